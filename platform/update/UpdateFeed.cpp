/*
 * Turns the bytes of a feed into one checked update, in two steps that keep reading apart from
 * judging. The reader walks the XML once and keeps each item's values as trimmed text; after that
 * the entries are compared with the installed version, and the newest one is checked for address,
 * length and signature. The version order rests on a split into numbers and words and also serves
 * the updater when it checks an unpacked archive. Nothing here keeps state between calls.
 */
#include "platform/update/UpdateFeed.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <variant>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

UpdateError malformed(const QString& message)
{
    return {UpdateError::Kind::malformedFeed, message};
}

UpdateError readerError(const QXmlStreamReader& reader)
{
    return malformed(
        u"The update feed can’t be read: %1 (line %2)."_s.arg(reader.errorString()).arg(reader.lineNumber()));
}

bool isPlain(const QXmlStreamReader& reader, QStringView name)
{
    return reader.name() == name && reader.namespaceUri().isEmpty();
}

bool isAppcast(const QXmlStreamReader& reader, QStringView name)
{
    return reader.name() == name && reader.namespaceUri() == appcastNamespace;
}

// Expects the reader on the start of an item and leaves it on that item's end, because each branch
// consumes its child element whole. An element nested inside a version makes readElementText raise
// a reader error, which parseUpdateFeed reports at its end.
FeedEntry readItem(QXmlStreamReader& reader)
{
    FeedEntry entry;
    QString enclosureVersion;
    QString enclosureDisplayVersion;
    while (reader.readNextStartElement()) {
        if (isAppcast(reader, u"version")) {
            entry.version = reader.readElementText().trimmed();
        } else if (isAppcast(reader, u"shortVersionString")) {
            entry.displayVersion = reader.readElementText().trimmed();
        } else if (isPlain(reader, u"enclosure")) {
            // Taken before the element is skipped, since moving on replaces the reader's
            // attributes. With several enclosures the last one sets address, length and signature
            // together.
            const QXmlStreamAttributes attributes = reader.attributes();
            entry.url = attributes.value(u"url"_s).toString().trimmed();
            entry.length = attributes.value(u"length"_s).toString().trimmed();
            entry.signature = attributes.value(appcastNamespace.toString(), u"edSignature"_s).toString().trimmed();
            enclosureVersion = attributes.value(appcastNamespace.toString(), u"version"_s).toString().trimmed();
            enclosureDisplayVersion =
                attributes.value(appcastNamespace.toString(), u"shortVersionString"_s).toString().trimmed();
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    // Decided after the loop, so the item's own elements win over the enclosure's attributes
    // whichever comes first.
    if (entry.version.isEmpty())
        entry.version = enclosureVersion;
    if (entry.displayVersion.isEmpty())
        entry.displayVersion = enclosureDisplayVersion;
    return entry;
}

// A version as a list of numbers and words; separators only divide them.
struct Number
{
    QStringView digits; // without leading zeros
};
using Word = QStringView;
using VersionPart = std::variant<Number, Word>;

// Splits "2.1b10" into 2, 1, "b" and 10. The parts are views into `version`, so its text must
// outlive them; text without a digit or letter gives no parts.
std::vector<VersionPart> versionParts(QStringView version)
{
    std::vector<VersionPart> parts;
    qsizetype i = 0;
    while (i < version.size()) {
        const qsizetype begin = i;
        if (version[i].isDigit()) {
            while (i < version.size() && version[i].isDigit())
                ++i;
            QStringView digits = version.sliced(begin, i - begin);
            // One digit stays, so "000" becomes "0" and still equals the zero that compareVersions
            // fills in.
            while (digits.size() > 1 && digits.front() == u'0')
                digits = digits.sliced(1);
            parts.emplace_back(Number{digits});
        } else if (version[i].isLetter()) {
            while (i < version.size() && version[i].isLetter())
                ++i;
            parts.emplace_back(Word(version.sliced(begin, i - begin)));
        } else {
            ++i;
        }
    }
    return parts;
}

// Compares as text, so a long build number can't overflow. Without leading zeros the longer one is
// larger: "10" beats "9" by size before a digit is looked at.
int compareNumbers(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return std::clamp(a.compare(b), -1, 1);
}

int compareParts(const VersionPart& a, const VersionPart& b)
{
    const auto* numberA = std::get_if<Number>(&a);
    const auto* numberB = std::get_if<Number>(&b);
    if (numberA && numberB)
        return compareNumbers(numberA->digits, numberB->digits);
    // A number is newer than a word at the same place: "2.1.1" > "2.1b".
    if (numberA || numberB)
        return numberA ? 1 : -1;
    return std::clamp(std::get<Word>(a).compare(std::get<Word>(b), Qt::CaseInsensitive), -1, 1);
}

} // namespace

int compareVersions(QStringView a, QStringView b)
{
    const auto partsA = versionParts(a);
    const auto partsB = versionParts(b);
    const VersionPart zero = Number{u"0"};
    for (std::size_t i = 0; i < std::max(partsA.size(), partsB.size()); ++i) {
        int order = 0;
        if (i < partsA.size() && i < partsB.size()) {
            order = compareParts(partsA[i], partsB[i]);
        } else {
            // The shorter one goes on as zeros ("2.1" = "2.1.0"), but a word after its end marks a
            // pre-release of it ("2.1b1" < "2.1").
            const bool aLonger = i < partsA.size();
            const VersionPart& extra = aLonger ? partsA[i] : partsB[i];
            // For "2.1" against "2.1b1" the extra part is the word "b": -1 for the longer side,
            // turned into 1 because `a` is the shorter. For "2.1.3" against "2.1" it is 3 against
            // 0, which gives 1.
            order = std::holds_alternative<Word>(extra) ? -1 : compareParts(extra, zero);
            order = aLonger ? order : -order;
        }
        if (order != 0)
            return order;
    }
    return 0;
}

bool isHttpsAddressWithHost(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // QUrl lowers the scheme while parsing, so the test on the text itself is what refuses
    // "HTTPS:".
    return url.isValid() && text.startsWith(u"https:") && url.scheme() == u"https" && !url.host().isEmpty();
}

std::expected<std::vector<FeedEntry>, UpdateError> parseUpdateFeed(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    std::vector<FeedEntry> entries;
    if (!reader.readNextStartElement())
        return std::unexpected(reader.hasError() ? readerError(reader) : malformed(u"The update feed is empty."_s));
    if (!isPlain(reader, u"rss"))
        return std::unexpected(malformed(u"The update feed is not an RSS feed."_s));
    bool sawChannel = false;
    while (reader.readNextStartElement()) {
        if (!isPlain(reader, u"channel")) {
            reader.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (reader.readNextStartElement()) {
            if (isPlain(reader, u"item"))
                entries.push_back(readItem(reader));
            else
                reader.skipCurrentElement();
        }
    }
    // The whole text must be well-formed, not only the part that was read.
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    // Items read before the fault are dropped with it: a cut-off feed gives an error, not a
    // shorter list.
    if (reader.hasError())
        return std::unexpected(readerError(reader));
    if (!sawChannel)
        return std::unexpected(malformed(u"The update feed has no channel."_s));
    return entries;
}

// Chooses first and checks afterwards, so a flawed newest entry ends in an error instead of
// falling back to an older one. With 200 installed and 205 and 210 offered, only the 210 is
// checked.
UpdateCheckResult newestUpdate(const std::vector<FeedEntry>& entries, const QString& installedVersion)
{
    const FeedEntry* newest = nullptr;
    for (const FeedEntry& entry : entries) {
        if (entry.version.isEmpty() || compareVersions(entry.version, installedVersion) <= 0)
            continue;
        // Strictly above, so of two equal versions the first in the feed stays.
        if (!newest || compareVersions(entry.version, newest->version) > 0)
            newest = &entry;
    }
    if (!newest)
        return std::nullopt;

    const QString shown = newest->displayVersion.isEmpty() ? newest->version : newest->displayVersion;
    const auto unusable = [&shown](const QString& lack) {
        return std::unexpected(UpdateError{UpdateError::Kind::unusableUpdate,
                                           u"The announcement of Korvane %1 has no %2."_s.arg(shown, lack)});
    };
    if (!isHttpsAddressWithHost(newest->url))
        return unusable(u"secure download address"_s);
    bool isNumber = false;
    const qint64 length = newest->length.toLongLong(&isNumber);
    if (!isNumber || length <= 0)
        return unusable(u"valid size"_s);
    const auto signature = decodeStrictBase64(newest->signature);
    if (!signature || signature->size() != 64)
        return unusable(u"valid signature"_s);
    return UpdateItem{.version = newest->version,
                      .displayVersion = shown,
                      .url = QUrl(newest->url, QUrl::StrictMode),
                      .length = length,
                      .signature = *signature};
}

} // namespace korvane::platform
