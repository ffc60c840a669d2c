#include "platform/apertium/ApertiumStream.h"

namespace korvane::platform::apertium {

using namespace Qt::StringLiterals;

namespace {

// Characters with a meaning in the stream format, escaped as Apertium's text deformatter escapes them.
bool isSpecial(QChar c)
{
    return u"[]^$@/\\<>{}"_s.contains(c);
}

// One space between words, and none at the start of a line: where a generator leaves out a mark it
// cannot make (Spanish "¿" from English), a blank stands in its place.
QString collapsedSpaces(const QString& text)
{
    QString collapsed;
    collapsed.reserve(text.size());
    for (QChar c : text) {
        if (c == u' ' && (collapsed.isEmpty() || collapsed.endsWith(u' ') || collapsed.endsWith(u'\n')))
            continue;
        collapsed += c;
    }
    return collapsed;
}

// Marks a sentence or a quotation may open with, before its first word.
bool isOpeningPunctuation(QChar c)
{
    return u"\"'(\u00AB\u201C\u2018\u2039[\u2014-"_s.contains(c);
}

std::optional<std::uint64_t> markerNumber(QStringView content)
{
    if (content.size() < 2 || content[0] != u'k')
        return std::nullopt;
    const QStringView digits = content.mid(1);
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(value) : std::nullopt;
}

} // namespace

QByteArray frameRequest(std::uint64_t marker, QStringView text, const QList<std::pair<qsizetype, qsizetype>>& kept)
{
    QString framed = u"[k"_s + QString::number(marker) + u']';
    framed.reserve(framed.size() + text.size() + text.size() / 8 + 4 + 2 * kept.size());
    auto nextKept = kept.begin();
    qsizetype keptEnd = -1; // the end of the kept piece being written, else -1
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (keptEnd < 0) {
            while (nextKept != kept.end() && nextKept->first < i)
                ++nextKept; // overlapping or out of order: left to be translated
            if (nextKept != kept.end() && nextKept->first == i && nextKept->second > 0
                && i + nextKept->second <= text.size()) {
                // A superblank: Apertium passes it through as it is, between the words it translates.
                framed += u'[';
                keptEnd = i + nextKept->second;
                ++nextKept;
            }
        }
        const QChar c = text[i];
        // Apertium's first stage takes U+FFFF as the end of its input and splits the text there;
        // no noncharacter is meant to be shown, so all of them go.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(c, text[i + 1]);
            ++i;
            if (QChar::isNonCharacter(point))
                framed += u' ';
            else
                framed += QStringView(text).mid(i - 1, 2);
        } else if (c == QChar(u'\0') || c.isNonCharacter()) {
            framed += u' ';
        } else if (c == u'~' && keptEnd < 0) {
            framed += u"[~]"_s; // the generator joins words at a bare "~"; a superblank keeps it
        } else if (isSpecial(c)) {
            framed += u'\\' + QString(c);
        } else {
            framed += c;
        }
        if (keptEnd >= 0 && i + 1 >= keptEnd) {
            framed += u']';
            keptEnd = -1;
        }
    }
    if (keptEnd >= 0)
        framed += u']';
    // The closing full stop stands apart from the last word, behind an empty blank: glued to it, it
    // turns "No" into the abbreviation "No." (number) and a closing "no" into "núm.".
    framed += u"[].[]"_s;
    QByteArray bytes = framed.toUtf8();
    bytes.append('\0');
    return bytes;
}

Answer parseAnswer(QByteArrayView answer)
{
    const QString in = QString::fromUtf8(answer);
    Answer parsed;
    bool endsWithEmptyBlank = false;
    for (qsizetype i = 0; i < in.size();) {
        const QChar c = in[i];
        if (c == u'\\' && i + 1 < in.size()) {
            parsed.text += in[i + 1];
            i += 2;
            endsWithEmptyBlank = false;
            continue;
        }
        if (c != u'[') {
            parsed.text += c;
            ++i;
            endsWithEmptyBlank = false;
            continue;
        }
        // A superblank: its content passes through Apertium unchanged.
        QString content;
        qsizetype j = i + 1;
        while (j < in.size() && in[j] != u']') {
            if (in[j] == u'\\' && j + 1 < in.size())
                ++j;
            content += in[j];
            ++j;
        }
        if (j >= in.size()) { // unterminated: keep it as text
            parsed.text += in.mid(i);
            endsWithEmptyBlank = false;
            break;
        }
        i = j + 1;
        const auto marker = parsed.marker ? std::nullopt : markerNumber(content);
        if (marker)
            parsed.marker = marker;
        else
            parsed.text += content;
        endsWithEmptyBlank = content.isEmpty();
    }
    if (endsWithEmptyBlank && parsed.text.endsWith(u'.'))
        parsed.text.chop(1);
    parsed.text = collapsedSpaces(parsed.text);
    return parsed;
}

QString withOpeningMarks(QStringView text)
{
    QString result;
    result.reserve(text.size() + 8);
    // Where the sentence being copied starts in `result`, and whether it opened with each mark.
    qsizetype start = -1;
    bool openedQuestion = false;
    bool openedExclamation = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (start < 0 && !c.isSpace() && !isOpeningPunctuation(c)) {
            start = result.size();
            openedQuestion = false;
            openedExclamation = false;
        }
        if (c == u'\u00BF')
            openedQuestion = true;
        else if (c == u'\u00A1')
            openedExclamation = true;
        // A mark that ends words ("index.php?id=3" holds none): followed by a break, a closing mark
        // or the end.
        const bool ends =
            i + 1 == text.size() || text[i + 1].isSpace() || u"\"')\u00BB\u201D\u2019\u203A]?!"_s.contains(text[i + 1]);
        if (start >= 0 && ends && ((c == u'?' && !openedQuestion) || (c == u'!' && !openedExclamation))) {
            result.insert(start, c == u'?' ? u'\u00BF' : u'\u00A1');
            (c == u'?' ? openedQuestion : openedExclamation) = true;
        }
        result += c;
        // A full stop, a question or an exclamation, then a break, ends a sentence; so does a line.
        if (c == u'\n' || (c.isSpace() && i > 0 && u".?!\u2026"_s.contains(text[i - 1])))
            start = -1;
    }
    return result;
}

} // namespace korvane::platform::apertium
