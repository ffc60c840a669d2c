/*
 * Checks the text format exchanged with an Apertium pipeline, without running one. frameRequest()
 * puts a numbered marker such as [k7] before the text, escapes what Apertium would read as syntax,
 * and adds an ending and a NUL; parseAnswer() takes these off again and returns the marker and the
 * text. The first tests send a framed request straight back through the parser, the next feeds it
 * answers written by hand, and the last covers the opening marks put into Spanish text.
 */
#include "support/QtPrinting.h"
#include "platform/apertium/ApertiumStream.h"

#include <gtest/gtest.h>

using namespace korvane::platform::apertium;
using namespace Qt::StringLiterals;

namespace {

// What the pipeline writes back for a request it leaves unchanged: the request without its NUL.
QByteArray echoed(std::uint64_t marker, const QString& text)
{
    QByteArray frame = frameRequest(marker, text);
    // The NUL ends a request and is not part of the answer, so parseAnswer() is given the bytes
    // before it.
    EXPECT_TRUE(frame.endsWith('\0'));
    frame.chop(1);
    return frame;
}

} // namespace

TEST(ApertiumStream, OneTextIsOneRequestWhateverItHolds)
{
    // Most texts must come back as they went in. A NUL comes back as a blank, and Unicode
    // noncharacters are dropped: after "red" three of the blanks around them remain and collapse
    // into one. U+FDCF and U+FFFD lie just outside the noncharacters and stay.
    const struct
    {
        QString text;
        QString comesBack;
    } cases[] = {
        {u"Hello world."_s, u"Hello world."_s},
        {u"Price [5] ^a$ @b / c\\d <e> {f} *g"_s, u"Price [5] ^a$ @b / c\\d <e> {f} *g"_s},
        {u"[k1] looks like a marker"_s, u"[k1] looks like a marker"_s},
        {u"red~house"_s, u"red~house"_s},
        {u"trailing backslash \\"_s, u"trailing backslash \\"_s},
        {QString::fromUtf16(u"one\0two", 7), u"one two"_s},
        {u"The house \uFFFF is red \uFFFE\uFDD0 \U0001FFFF \U0010FFFE"_s, u"The house is red "_s},
        {u"kept \U0001F600 \uFDCF \uFFFD"_s, u"kept \U0001F600 \uFDCF \uFFFD"_s},
        {u"Ünïcödé – “quotes” …"_s, u"Ünïcödé – “quotes” …"_s},
        {u""_s, u""_s},
    };
    for (const auto& c : cases) {
        const QByteArray frame = frameRequest(7, c.text);
        // A second NUL would cut one text into two requests, and later answers would no longer
        // line up with their texts.
        EXPECT_EQ(frame.count('\0'), 1) << c.text.toStdString();
        const Answer answer = parseAnswer(echoed(7, c.text));
        EXPECT_EQ(answer.marker, 7u) << c.text.toStdString();
        EXPECT_EQ(answer.text, c.comesBack);
    }
}

// Kept pieces go in superblanks, which Apertium passes through untouched, and come back as they were.
TEST(ApertiumStream, KeptPiecesGoInSuperblanksAndComeBackWhole)
{
    const QString text = u"Open /etc/[a]\\b~c now, then --all"_s;
    const qsizetype path = text.indexOf(u'/');
    const qsizetype option = text.indexOf(u"--all"_s);
    // The path starts at 5 and is 12 characters long; the option starts at 28 and runs to the end
    // of the text, so a kept piece right before the ending is covered too.
    const QList<std::pair<qsizetype, qsizetype>> kept{{path, qsizetype(QStringView(u"/etc/[a]\\b~c").size())},
                                                      {option, 5}};
    const QByteArray frame = frameRequest(3, text, kept);
    // Inside a superblank the slashes, brackets and backslash are escaped and the tilde is left
    // bare. The NUL is added separately because a QByteArray built from a C string stops at the
    // first one.
    EXPECT_EQ(frame, QByteArray("[k3]Open [\\/etc\\/\\[a\\]\\\\b~c] now, then [--all][].[]") + '\0');
    QByteArray answer = frame;
    answer.chop(1);
    const Answer parsed = parseAnswer(answer);
    EXPECT_EQ(parsed.marker, 3u);
    EXPECT_EQ(parsed.text, text);
    // Pieces that overlap, run past the text or come out of order are translated like the rest.
    const QList<std::pair<qsizetype, qsizetype>> broken{{5, 4}, {6, 2}, {2, 1}, {30, 99}};
    // The text has 13 characters. {5, 4} is kept as /etc; {6, 2} begins inside it, {2, 1} lies
    // before it and {30, 99} is past the end, so those three get no brackets.
    EXPECT_EQ(frameRequest(3, u"Open /etc now"_s, broken), QByteArray("[k3]Open [\\/etc] now[].[]") + '\0');
}

TEST(ApertiumStream, ReadsAnswersAsThePipelineWritesThem)
{
    const struct
    {
        const char* name;
        QByteArray answer;
        // Empty when the answer cannot be tied to a request. The text is still returned, and a
        // marker too large for 64 bits is left in it without its brackets.
        std::optional<std::uint64_t> marker;
        QString text;
    } cases[] = {
        {"the text's own full stop stays", "[k3]Hola Mundo..[]", 3, u"Hola Mundo."_s},
        {"double spaces collapse", "[k0]Complacer traer todos los  documentos.[]", 0,
         u"Complacer traer todos los documentos"_s},
        {"escapes are undone", "[k12]x\\[k1\\]y \\^un\\$.[]", 12, u"x[k1]y ^un$"_s},
        {"a moved marker still names its text", "[]La casa[k2] roja.[]", 2, u"La casa roja"_s},
        {"a lost marker names nothing", "Hola.[]", std::nullopt, u"Hola"_s},
        {"a marker beyond 64 bits names nothing", "[k99999999999999999999999]x.[]", std::nullopt,
         u"k99999999999999999999999x"_s},
        {"without its ending nothing is cut", "[k1]sin final.", 1, u"sin final."_s},
        {"a kept tilde comes back", "[k1]casa[~]roja.[]", 1, u"casa~roja"_s},
        {"an empty text stays empty", "[k4].[]", 4, u""_s},
        {"only the added full stop goes", "[k6]No[].[]", 6, u"No"_s},
        {"a generated abbreviation keeps its own", "[k6]Dr.[].[]", 6, u"Dr."_s},
        {"an unterminated superblank is text", "[k1]abc[def", 1, u"abc[def"_s},
        {"line breaks stay", "[k5]Hola\nMundo.[]", 5, u"Hola\nMundo"_s},
        // A dropped "¿" leaves a blank in its place: no line starts with it.
        {"no line starts with a blank", "[k7] Realmente quieres?\n  Lo cierras ahora?.[]", 7,
         u"Realmente quieres?\nLo cierras ahora?"_s},
    };
    for (const auto& c : cases) {
        // Just one full stop goes with the ending: "[k6]Dr.[].[]" loses its last ".[]", then the
        // marker and the empty superblank, and leaves "Dr.". An escaped \\[k1\\] is text, so the
        // marker in that case stays 12.
        const Answer answer = parseAnswer(c.answer);
        EXPECT_EQ(answer.marker, c.marker) << c.name;
        EXPECT_EQ(answer.text, c.text) << c.name;
    }
}

TEST(ApertiumStream, SpanishQuestionsAndExclamationsOpenWithTheirMarks)
{
    // The mark goes before the first letter of the sentence, after any line break, quotation mark
    // or blank. A sentence that already holds its opening mark gets no second one, and the
    // question mark in index.php?id=3 ends no sentence because text follows it directly.
    const struct
    {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"a question", u"Realmente quieres eliminar el archivo?"_s, u"\u00BFRealmente quieres eliminar el archivo?"_s},
        {"one mark per sentence", u"D\u00F3nde est\u00E1? Lo quieres? S\u00ED."_s,
         u"\u00BFD\u00F3nde est\u00E1? \u00BFLo quieres? S\u00ED."_s},
        {"after a statement, on the next line", u"Guardado.\nLo cierras ahora?"_s,
         u"Guardado.\n\u00BFLo cierras ahora?"_s},
        {"an exclamation", u"Cuidado! Se borrar\u00E1."_s, u"\u00A1Cuidado! Se borrar\u00E1."_s},
        {"inside its quotation marks", u"\u00AB Vienes?\u00BB"_s, u"\u00AB \u00BFVienes?\u00BB"_s},
        {"a question that has its mark keeps it alone", u"Si no, \u00BFqu\u00E9 haces?"_s,
         u"Si no, \u00BFqu\u00E9 haces?"_s},
        {"an address is no question", u"Abre index.php?id=3 ahora."_s, u"Abre index.php?id=3 ahora."_s},
        {"nothing to open", u"El archivo se guard\u00F3."_s, u"El archivo se guard\u00F3."_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withOpeningMarks(c.text), c.expected) << c.name;
}
