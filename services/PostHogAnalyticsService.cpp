#include "services/PostHogAnalyticsService.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace korvane {

using namespace Qt::StringLiterals;

namespace {

// The user running the process: home folders ($HOME and the user database's entry) and login
// names (the user database's and $USER's).
struct CurrentUser
{
    QStringList homes;
    QStringList names;
};

CurrentUser currentUser()
{
    CurrentUser user;
    const auto addHome = [&user](const QString& home) {
        const QString clean = QDir::cleanPath(home);
        // "/" (no home) would mask every path.
        if (clean.size() > 1 && !user.homes.contains(clean))
            user.homes << clean;
    };
    const auto addName = [&user](const QString& name) {
        if (!name.isEmpty() && !name.contains(u'/') && !user.names.contains(name))
            user.names << name;
    };
    addHome(QDir::homePath());
    addName(qEnvironmentVariable("USER"));
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        addHome(QFile::decodeName(found->pw_dir));
        addName(QFile::decodeName(found->pw_name));
    }
    return user;
}

// A text in both Unicode normal forms: a name typed with accents may be stored composed ("é") and
// written into a path decomposed ("e" and a combining accent), or the other way round.
QStringList bothNormalForms(const QString& text)
{
    QStringList forms{text.normalized(QString::NormalizationForm_C)};
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    if (!forms.contains(decomposed))
        forms << decomposed;
    return forms;
}

// The folders of the standard Linux layout. A login name that is also one of their names ("lib",
// "share", "user") names the system's folder there, not the user.
bool isSystemFolder(QStringView path)
{
    static const QSet<QString> folders = [] {
        QSet<QString> all;
        const auto add = [&all](QStringView parent, std::initializer_list<QStringView> names) {
            for (QStringView name : names)
                all.insert(parent.toString() + u'/' + name.toString());
        };
        add(u"", {u"bin", u"boot", u"dev",  u"etc", u"home", u"lib", u"lib32", u"lib64", u"libx32", u"media", u"mnt",
                  u"opt", u"proc", u"root", u"run", u"sbin", u"srv", u"sys",   u"tmp",   u"usr",    u"var"});
        for (QStringView usr : {u"/usr", u"/usr/local"})
            add(usr,
                {u"bin", u"etc", u"games", u"include", u"lib", u"lib32", u"lib64", u"libexec", u"libx32", u"local",
                 u"man", u"sbin", u"share", u"src"});
        add(u"/usr/share",
            {u"applications", u"doc", u"fonts", u"icons", u"info", u"locale", u"man", u"mime", u"pixmaps", u"themes"});
        add(u"/var",
            {u"backups", u"cache", u"games", u"lib", u"local", u"lock", u"log", u"mail", u"opt", u"run", u"spool",
             u"tmp"});
        add(u"/run", {u"lock", u"media", u"user"});
        return all;
    }();
    return folders.contains(path.toString());
}

// Characters that continue a path part's name: a login name followed by one of these (and, for
// the end of the part, preceded) lies inside a longer name.
bool continuesName(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_' || c == u'.' || c == u'-';
}

class UserPathMask
{
public:
    UserPathMask()
    {
        const CurrentUser user = currentUser();
        // A home ends where its last part does: at a slash, the end, or a character that cannot
        // continue a folder's name ("/home/al" is not in "/home/alice", but is in "/home/al: …").
        for (const QString& home : user.homes)
            for (const QString& form : bothNormalForms(home))
                ownHomes_.emplace_back(u"(?<![\\w.-])"_s + QRegularExpression::escape(form)
                                       + u"(?![\\p{L}\\p{M}\\p{N}_.~-])"_s);
        // The name as a word of its own: not inside a longer one ("dmitrij", "ldmitri", "josé" for
        // "jose"), but with a number after it ("alice2-build"), unless the name ends in a digit
        // itself ("bob1" is not in "bob12").
        for (const QString& name : user.names) {
            const bool endsInDigit = name.back().isDigit();
            for (const QString& form : bothNormalForms(name))
                ownNames_.emplace_back(u"(?<![\\p{L}\\p{M}\\p{N}])"_s + QRegularExpression::escape(form)
                                           + (endsInDigit ? u"(?![\\p{L}\\p{M}\\p{N}])"_s : u"(?![\\p{L}\\p{M}])"_s),
                                       QRegularExpression::CaseInsensitiveOption);
        }
    }

    QVariant scrub(const QVariant& value) const
    {
        switch (value.typeId()) {
        case QMetaType::QString:
            return scrubText(value.toString());
        case QMetaType::QStringList:
            return scrubEach(value.toStringList());
        case QMetaType::QVariantList:
            return scrubEach(value.toList());
        case QMetaType::QVariantMap:
            return scrubEach(value.toMap());
        case QMetaType::QVariantHash:
            return scrubEach(value.toHash());
        default:
            return value;
        }
    }

    // A list or a dictionary with text keys, each value scrubbed.
    template <typename Container> Container scrubEach(Container values) const
    {
        for (auto& element : values)
            element = scrubElement(element);
        return values;
    }

private:
    QString scrubElement(const QString& text) const { return scrubText(text); }
    QVariant scrubElement(const QVariant& value) const { return scrub(value); }

    QString scrubText(QString text) const
    {
        // macOS and Linux homes by their folder's name; then the user's own home wherever it lies.
        static const QRegularExpression vendorHomes(u"/(Users|home)/[^/]+"_s);
        text.replace(vendorHomes, u"/\\1/~"_s);
        for (const QRegularExpression& home : ownHomes_)
            text.replace(home, u"~"_s);
        return ownNames_.empty() ? text : maskedNamesInPaths(text);
    }

    // Whether the name found at [start, end) is the whole name of a folder of the standard layout:
    // "lib" in "/usr/lib/…" or "/usr/lib64", but not in "/media/lib/…" or "x/usr/lib".
    static bool namesSystemFolder(const QString& text, qsizetype start, qsizetype end)
    {
        if (start == 0 || text[start - 1] != u'/')
            return false;
        qsizetype partEnd = end;
        while (partEnd < text.size() && continuesName(text[partEnd]))
            ++partEnd;
        qsizetype pathStart = start;
        while (pathStart > 0 && (text[pathStart - 1] == u'/' || continuesName(text[pathStart - 1])))
            --pathStart;
        return isSystemFolder(QStringView(text).sliced(pathStart, partEnd - pathStart));
    }

    // The login name as a word in a path, in any letter case: in any of its parts ("/media/alice/…",
    // "/tmp/alice-build/…", "/opt/app (alice)/bin", "/opt/ALICE/"), and at the start of a relative
    // one ("alice/.local/bin/…"). A path is a run of text without white space that holds a slash,
    // or, since a part may hold spaces, whatever lies between two slashes on one line. The name
    // elsewhere in prose ("alice opened /opt/…"), and as the name of a system folder, is left as it is.
    QString maskedNamesInPaths(const QString& text) const
    {
        std::vector<std::pair<qsizetype, qsizetype>> masks; // start, end
        const auto isSpace = [&text](qsizetype i) { return text[i].isSpace(); };
        for (const QRegularExpression& name : ownNames_) {
            for (const QRegularExpressionMatch& found : name.globalMatch(text)) {
                const qsizetype start = found.capturedStart();
                const qsizetype end = found.capturedEnd();
                qsizetype wordStart = start;
                while (wordStart > 0 && !isSpace(wordStart - 1))
                    --wordStart;
                qsizetype wordEnd = end;
                while (wordEnd < text.size() && !isSpace(wordEnd))
                    ++wordEnd;
                const bool inPathWord = QStringView(text).sliced(wordStart, wordEnd - wordStart).contains(u'/');
                const qsizetype lineStart = text.lastIndexOf(u'\n', start) + 1;
                qsizetype lineEnd = text.indexOf(u'\n', end);
                if (lineEnd < 0)
                    lineEnd = text.size();
                const bool betweenSlashes = QStringView(text).sliced(lineStart, start - lineStart).contains(u'/')
                    && QStringView(text).sliced(end, lineEnd - end).contains(u'/');
                if ((inPathWord || betweenSlashes) && !namesSystemFolder(text, start, end))
                    masks.emplace_back(start, end);
            }
        }
        // Leftmost first and, of names found at one place, the longest.
        std::ranges::sort(masks, [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
        });
        QString masked;
        qsizetype copied = 0;
        for (const auto& [start, end] : masks) {
            if (start < copied)
                continue; // inside a name already masked
            masked += QStringView(text).sliced(copied, start - copied);
            masked += u'~';
            copied = end;
        }
        masked += QStringView(text).sliced(copied);
        return masked;
    }

    std::vector<QRegularExpression> ownHomes_;
    std::vector<QRegularExpression> ownNames_;
};

bool isDictionary(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

QVariant toAnalyticsVariant(const AnalyticsValue& value)
{
    return std::visit([](const auto& payload) { return QVariant::fromValue(payload); }, value.payload);
}

} // namespace

QUrl PostHogAnalyticsService::defaultIngestionHost()
{
    return QUrl(u"https://eu.i.posthog.com"_s);
}

PostHogAnalyticsService::PostHogAnalyticsService(const platform::ApplicationInfo& applicationInfo, bool enabled,
                                                 std::shared_ptr<platform::AnalyticsClient> client)
    : client_(std::move(client))
{
    const QVariant token = applicationInfo.object(platform::info_key::postHogToken);
    const QString host = applicationInfo.string(platform::info_key::analyticsHost);
    host_ = host.isEmpty() ? defaultIngestionHost() : QUrl(host);
    // A build with a host it cannot use sends nothing, as one without a token.
    const bool validToken = token.typeId() == QMetaType::QString && token.toString().startsWith(projectTokenPrefix);
    if (validToken && platform::isUsableAnalyticsHost(host_))
        token_ = token.toString();
    setEnabled(enabled);
}

void PostHogAnalyticsService::setEnabled(bool enabled)
{
    isEnabled_ = enabled;
    if (!token_)
        return;
    if (enabled) {
        setUp();
        if (client_->isOptedOut())
            client_->optIn();
    } else if (isSetUp_) {
        client_->optOut();
    }
}

void PostHogAnalyticsService::setUp()
{
    if (isSetUp_)
        return;
    // The client has no automatic life-cycle, screen-view or notification events, no feature
    // flags and no step trail to switch off; what remains to choose is below.
    platform::AnalyticsConfiguration configuration;
    configuration.projectToken = *token_;
    configuration.host = host_;
    configuration.capturesExceptions = true;
    configuration.beforeSend = {&PostHogAnalyticsService::scrubBeforeSend};
    client_->setup(std::move(configuration));
    isSetUp_ = true;
}

void PostHogAnalyticsService::track(const AnalyticsEvent& event)
{
    if (!isActive())
        return;
    QVariantMap properties;
    const AnalyticsProperties values = event.properties();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        properties.insert(it.key(), toAnalyticsVariant(it.value()));
    client_->capture(event.name(), properties);
}

platform::OutgoingAnalyticsEvent PostHogAnalyticsService::scrubBeforeSend(platform::OutgoingAnalyticsEvent event)
{
    event.properties = scrubExceptionProperties(event.event, event.properties);
    return event;
}

QVariantMap scrubExceptionProperties(const QString& event, const QVariantMap& properties)
{
    if (event != u"$exception")
        return properties;
    QVariantMap result = UserPathMask().scrubEach(properties);

    const QVariant level = properties.value(u"$exception_level"_s);
    const QString kind = level.typeId() == QMetaType::QString && level.toString() == u"fatal" ? u"Crash"_s : u"Error"_s;
    const auto list = result.find(u"$exception_list"_s);
    if (list != result.end() && list->typeId() == QMetaType::QVariantList) {
        QVariantList entries = list->toList();
        if (std::all_of(entries.cbegin(), entries.cend(), isDictionary)) {
            for (QVariant& entry : entries)
                entry = scrubExceptionEntry(entry.toMap(), kind);
            *list = entries;
        }
    }
    result.remove(u"$exception_steps"_s);
    return result;
}

QVariant scrubUserPaths(const QVariant& value)
{
    return UserPathMask().scrub(value);
}

QVariantMap scrubExceptionEntry(QVariantMap entry, const QString& kind)
{
    // The message may quote what the user was reading; the kind word says enough.
    entry.insert(u"value"_s, kind);
    const QVariant mechanismValue = entry.value(u"mechanism"_s);
    if (!isDictionary(mechanismValue))
        return entry;
    QVariantMap mechanism = mechanismValue.toMap();
    const QVariant metaValue = mechanism.value(u"meta"_s);
    if (!isDictionary(metaValue))
        return entry;
    QVariantMap meta = metaValue.toMap();
    const QVariant signalValue = meta.value(u"signal"_s);
    if (!isDictionary(signalValue))
        return entry;
    QVariantMap signal = signalValue.toMap();
    signal.remove(u"crash_info_message"_s);
    meta.insert(u"signal"_s, signal);
    mechanism.insert(u"meta"_s, meta);
    entry.insert(u"mechanism"_s, mechanism);
    return entry;
}

} // namespace korvane
