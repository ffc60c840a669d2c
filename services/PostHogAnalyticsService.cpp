#include "services/PostHogAnalyticsService.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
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

class UserPathMask
{
public:
    UserPathMask()
    {
        const CurrentUser user = currentUser();
        for (const QString& home : user.homes)
            ownHomes_.emplace_back(u"(?<![\\w.-])"_s + QRegularExpression::escape(home) + u"(?=/|$)"_s);
        for (const QString& name : user.names)
            ownNames_.emplace_back(u"(?<![\\p{L}\\p{N}])"_s + QRegularExpression::escape(name)
                                       + u"(?![\\p{L}\\p{N}])"_s,
                                   QRegularExpression::CaseInsensitiveOption);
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

    // The login name as a word in a path, in any letter case: in any of its parts ("/media/alice/…",
    // "/tmp/alice-build/…", "/opt/app (alice)/bin", "/opt/ALICE/"), and at the start of a relative
    // one ("alice/.local/bin/…"). A path is a run of text without white space that holds a slash,
    // or, since a part may hold spaces, whatever lies between two slashes on one line. The name
    // elsewhere in prose ("alice opened /opt/…") is left as it is.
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
                if (inPathWord || betweenSlashes)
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
