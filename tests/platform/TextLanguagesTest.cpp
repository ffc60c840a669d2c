#include "platform/pages/TextLanguages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

// Lines 14 px tall, one every 20 px, across a tile 320 px wide.
QRect inkOfRow(int row)
{
    return QRect(10, 20 * row + 3, 300, 14);
}

QRect tileOf(int rows)
{
    return QRect(0, 0, 320, 20 * rows + 6);
}

// Over 40 letters each: long enough for their own language to be told.
const QString english = u"The harbour town wakes slowly in the winter months"_s;
const QString spanish = u"La ciudad del puerto despierta despacio en invierno"_s;
const QString english2 = u"and the boats stay tied to the quay until the fog lifts"_s;
// Between 12 and 40 letters: only tried in the language they are guessed to be in.
const QString shortSpanish = u"versión final del documento"_s;
// Too short to say anything.
const QString tiny = u"Menú"_s;

struct Row
{
    QString text;
    QString readWith;
    bool mostlyUnsure = false;
    int at = -1;           // the row it stands in; its place in the list when not given
    double confidence = 0; // its words' mean
};

struct ExpectedRun
{
    std::size_t from;
    std::size_t to;
    QString model;
    bool trial;
    QRect part;

    bool operator==(const ExpectedRun&) const = default;
};

std::string describe(const std::vector<ExpectedRun>& runs)
{
    std::string text;
    for (const ExpectedRun& run : runs)
        text += std::to_string(run.from) + ".." + std::to_string(run.to) + " " + run.model.toStdString()
            + (run.trial ? " on trial" : "") + " in " + std::to_string(run.part.top()) + ".."
            + std::to_string(run.part.bottom()) + "; ";
    return text;
}

} // namespace

// Each case: lines as first read (top to bottom unless said), what a language guesser says of each
// line's text and of the whole tile's, and which model each line's language is and what is read again.
TEST(TextLanguages, TellsEachLinesLanguageAndWhatToReadAgainInIt)
{
    const QStringList latin{u"eng"_s, u"spa"_s};
    const struct
    {
        const char* name;
        QStringList models;
        QStringList otherScript;
        std::vector<Row> rows;
        std::map<QString, QString> guesses; // a line's text, or "tile", to its language's model
        std::vector<QString> languages;
        std::vector<ExpectedRun> runs;
        bool told;
    } cases[] = {
        {"with one model there is nothing to tell",
         {u"eng"_s},
         {},
         {{spanish, u"eng"_s}},
         {{spanish, u"spa"_s}, {u"tile"_s, u"spa"_s}},
         {},
         {},
         true},
        {"lines read in their own language are left as they are",
         latin,
         {},
         {{english, u"eng"_s}, {english2, u"eng"_s}},
         {{english, u"eng"_s}, {english2, u"eng"_s}, {u"tile"_s, u"eng"_s}},
         {u"eng"_s, u"eng"_s},
         {},
         true},
        // The run is read from the top of the line above it (an umlaut's dots reach up between
        // its descenders) to the tile's end.
        {"a paragraph read with another language's model is read again as one run",
         latin,
         {},
         {{english, u"eng"_s}, {spanish, u"eng"_s}, {spanish, u"eng"_s}},
         {{english, u"eng"_s}, {spanish, u"spa"_s}, {u"tile"_s, u"spa"_s}},
         {u"eng"_s, u"spa"_s, u"spa"_s},
         {{1, 3, u"spa"_s, false, QRect(QPoint(0, inkOfRow(0).top()), QPoint(319, 65))}},
         true},
        {"a line too short to tell ends the paragraph above it",
         latin,
         {},
         {{spanish, u"eng"_s}, {tiny, u"eng"_s}, {english, u"eng"_s}},
         {{spanish, u"spa"_s}, {english, u"eng"_s}, {u"tile"_s, u"eng"_s}},
         {u"spa"_s, u"spa"_s, u"eng"_s},
         {{0, 2, u"spa"_s, false, QRect(QPoint(0, 0), QPoint(319, inkOfRow(2).bottom()))}},
         true},
        // Read alone, from halfway to the line above to halfway to the line below.
        {"a short line guessed to be in another language is only tried in it",
         latin,
         {},
         {{english, u"eng"_s}, {shortSpanish, u"eng"_s}, {english2, u"eng"_s}},
         {{english, u"eng"_s}, {shortSpanish, u"spa"_s}, {english2, u"eng"_s}, {u"tile"_s, u"eng"_s}},
         {u"eng"_s, u"spa"_s, u"eng"_s},
         {{1, 2, u"spa"_s, true, QRect(QPoint(0, 20), QPoint(319, 39))}},
         true},
        {"lines are taken top to bottom, whatever order they were read in",
         latin,
         {},
         {{spanish, u"eng"_s, false, 1}, {english, u"eng"_s, false, 0}},
         {{english, u"eng"_s}, {spanish, u"spa"_s}, {u"tile"_s, u"eng"_s}},
         {u"spa"_s, u"eng"_s},
         {{1, 2, u"spa"_s, false, QRect(QPoint(0, inkOfRow(0).top()), QPoint(319, 45))}},
         true},
        {"a short line another script's model read surely keeps that script",
         {u"eng"_s, u"srp"_s},
         {u"srp"_s},
         {{english, u"eng"_s}, {tiny, u"srp"_s}},
         {{english, u"eng"_s}, {u"tile"_s, u"eng"_s}},
         {u"eng"_s, {}},
         {},
         true},
        {"a short line another script's model read unsurely goes with the line above",
         {u"eng"_s, u"srp"_s},
         {u"srp"_s},
         {{english, u"eng"_s}, {tiny, u"srp"_s, true}},
         {{english, u"eng"_s}, {u"tile"_s, u"eng"_s}},
         {u"eng"_s, u"eng"_s},
         {{1, 2, u"eng"_s, false, QRect(QPoint(0, inkOfRow(0).top()), QPoint(319, 45))}},
         true},
        {"a few words that tell no language tell nothing", latin, {}, {{tiny, u"eng"_s}}, {}, {QString()}, {}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<LineAsRead> lines;
        lines.reserve(test.rows.size());
        for (const Row& row : test.rows)
            lines.push_back(
                {row.text, inkOfRow(row.at >= 0 ? row.at : int(lines.size())), row.readWith, row.mostlyUnsure});
        const ReadingModels reading{
            .models = test.models,
            .otherScript = test.otherScript,
            .usual = u"eng"_s,
            .modelOf =
                [&](const QString& text, double) {
                    const auto found = test.guesses.find(text.contains(u'\n') ? u"tile"_s : text);
                    return found != test.guesses.end() ? found->second : QString();
                },
        };
        const QRect tile = tileOf(int(lines.size()));
        const LineLanguages found = lineLanguages(lines, tile, reading);
        EXPECT_EQ(found.models, test.languages);
        EXPECT_EQ(found.told, test.told);
        std::vector<ExpectedRun> runs;
        runs.reserve(found.runs.size());
        for (const LinesToReadAgain& run : found.runs) {
            runs.push_back({run.from, run.to, run.model, run.trial, run.part});
            // The lines of the run are those whose ink lies between its top and bottom.
            for (std::size_t k = 0; k < found.order.size(); ++k)
                EXPECT_EQ(run.holds(lines[found.order[k]].ink), k >= run.from && k < run.to);
        }
        EXPECT_EQ(runs, test.runs) << describe(runs);
    }
}

// A language whose model only reads again (French) is told by a sentence or so: a title's few words
// the recogniser takes for it tell nothing, so the title is read again with the text around it.
TEST(TextLanguages, AFewWordsDoNotTellALanguageOnlyReadAgain)
{
    const QString title = u"Casa Marisol Menu del dia"_s;
    const QString sentence = u"La biblioth\u00E9que est tr\u00E9s grande et il ach\u00E9te une cr\u00E9me"_s;
    const ReadingModels reading{.models = {u"eng"_s, u"spa"_s, u"fra"_s},
                                .otherScript = {},
                                .usual = u"eng"_s,
                                .modelOf = [](const QString&, double) { return u"fra"_s; },
                                .readAgainOnly = {u"fra"_s}};
    for (const auto& [text, told] : {std::pair{title, false}, std::pair{sentence, true}}) {
        SCOPED_TRACE(text.toStdString());
        const std::vector<LineAsRead> lines{{text, inkOfRow(0), u"eng"_s, false}};
        const LineLanguages found = lineLanguages(lines, tileOf(1), reading);
        EXPECT_EQ(found.told, told);
        EXPECT_EQ(found.runs.size(), told ? 1u : 0u);
        EXPECT_EQ(found.tileModel, told ? u"fra"_s : QString());
    }
}

// The letters of lines whose language was told count for that language; a line on trial does not.
TEST(TextLanguages, CountsTheLettersOfEachLanguageItTold)
{
    const std::vector<LineAsRead> lines{
        {english, inkOfRow(0), u"eng"_s},
        {shortSpanish, inkOfRow(1), u"eng"_s},
        {english2, inkOfRow(2), u"eng"_s},
    };
    const ReadingModels reading{
        .models = {u"eng"_s, u"spa"_s},
        .otherScript = {},
        .usual = u"eng"_s,
        .modelOf = [](const QString& text, double) { return text == shortSpanish ? u"spa"_s : u"eng"_s; },
    };
    const LineLanguages found = lineLanguages(lines, tileOf(3), reading);
    EXPECT_EQ(found.tileModel, u"eng"_s);
    const std::map<QString, qsizetype> letters{{u"eng"_s, lettersIn(english) + lettersIn(english2)}};
    EXPECT_EQ(found.letters, letters);
    // 40 letters are enough to say which language the text is in; fewer are not.
    EXPECT_EQ(mostFoundModel(found.letters), u"eng"_s);
    EXPECT_EQ(mostFoundModel({{u"eng"_s, 39}, {u"spa"_s, 12}}), QString());
    EXPECT_EQ(mostFoundModel({{u"eng"_s, 40}, {u"spa"_s, 120}}), u"spa"_s);
    EXPECT_EQ(mostFoundModel({}), QString());
}

// A run's new reading replaces the first unless it found nothing; a run on trial only when it is
// surer. A tile read again in the text's language is kept unless clearly less sure.
TEST(TextLanguages, KeepsAReadingAgainWhenItIsTheBetterOne)
{
    const struct
    {
        bool trial;
        bool any;
        double before;
        double after;
        bool kept;
    } runs[] = {
        {false, true, 0.9, 0.6, true},   {false, false, 0.5, 0.0, false}, {true, true, 0.80, 0.81, true},
        {true, true, 0.80, 0.80, false}, {true, false, 0.2, 0.0, false},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(std::to_string(run.before) + " → " + std::to_string(run.after));
        LinesToReadAgain again;
        again.trial = run.trial;
        EXPECT_EQ(again.keeps(run.any, run.before, run.after), run.kept);
    }
    EXPECT_TRUE(keepsTileReadAgain(true, 0.90, 0.86));
    EXPECT_FALSE(keepsTileReadAgain(true, 0.90, 0.84));
    EXPECT_FALSE(keepsTileReadAgain(false, 0.0, 0.0));
}

// Only runs of neighbouring lines one model read mostly unsure of are read again in another script,
// each from halfway to the line above to halfway to the line below.
TEST(TextLanguages, ReadsAgainInAnotherScriptOnlyTheLinesReadUnsurely)
{
    const ReadingModels reading{.models = {u"eng"_s, u"srp"_s, u"mkd"_s},
                                .otherScript = {u"srp"_s, u"mkd"_s},
                                .usual = u"eng"_s,
                                .modelOf = {}};
    const struct
    {
        const char* name;
        ReadingModels reading;
        std::vector<Row> rows; // the text is of no account here
        std::vector<ExpectedRun> runs;
    } cases[] = {
        {"without another script nothing is read again",
         ReadingModels{.models = {u"eng"_s}, .otherScript = {}, .usual = u"eng"_s, .modelOf = {}},
         {{english, u"eng"_s, true}},
         {}},
        {"lines read surely are left as they are", reading, {{english, u"eng"_s}, {english2, u"eng"_s}}, {}},
        {"unsure lines between sure ones are one run",
         reading,
         {{english, u"eng"_s}, {tiny, u"eng"_s, true}, {tiny, u"eng"_s, true}, {english2, u"eng"_s}},
         {{1, 3, {}, false, QRect(QPoint(0, 20), QPoint(319, 59))}}},
        {"unsure lines of two models are two runs",
         reading,
         {{tiny, u"eng"_s, true}, {tiny, u"srp"_s, true}},
         {{0, 1, {}, false, QRect(QPoint(0, 0), QPoint(319, 19))},
          {1, 2, {}, false, QRect(QPoint(0, 20), QPoint(319, 45))}}},
        // As the Latin model read a man page's options and a prompt: the Macedonian one reads them
        // as "-а, --ац" and "изегечт:-5 Ш", more surely.
        {"an option or a prompt read unsurely is code, not another script",
         reading,
         {{u"sa, --all"_s, u"eng"_s, true, -1, 0.44},
          {u"*--block-size=M\";"_s, u"eng"_s, true, -1, 0.12},
          {u"userevm:~$ ff"_s, u"eng"_s, true, -1, 0.67}},
         {}},
        {"a line the other script's model read as code is read again in the usual one",
         reading,
         {{u"-а, --ац"_s, u"mkd"_s, true, -1, 0.5}},
         {{0, 1, {}, false, QRect(QPoint(0, 0), QPoint(319, 25))}}},
        // A small menu bar's items at 0.81 to 0.85, each word just short of sure.
        {"a line read unsurely word by word but fairly surely on the whole is left",
         reading,
         {{u"File Edit View Tools Help"_s, u"eng"_s, true, -1, 0.84}, {u"Edit"_s, u"eng"_s, true, -1, 0.81}},
         {}},
        {"an unsure line beside a code line is read again alone",
         reading,
         {{u"-a, --all"_s, u"eng"_s, true, -1, 0.3}, {u"Ao6po pownu y Hawy"_s, u"eng"_s, true, -1, 0.3}},
         {{1, 2, {}, false, QRect(QPoint(0, 20), QPoint(319, 45))}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<LineAsRead> lines;
        lines.reserve(test.rows.size());
        for (const Row& row : test.rows)
            lines.push_back({row.text, inkOfRow(int(lines.size())), row.readWith, row.mostlyUnsure, row.confidence});
        const LinesOfAnotherScript found = linesOfAnotherScript(lines, tileOf(int(lines.size())), test.reading);
        std::vector<ExpectedRun> runs;
        runs.reserve(found.runs.size());
        for (const LinesToReadAgain& run : found.runs)
            runs.push_back({run.from, run.to, run.model, run.trial, run.part});
        EXPECT_EQ(runs, test.runs) << describe(runs);
        EXPECT_EQ(found.order.empty(), test.runs.empty());
    }
    // The usual script's lines are tried in the other script's models, and those in the usual one.
    EXPECT_EQ(scriptModels(reading, u"eng"_s), QStringList({u"srp"_s, u"mkd"_s}));
    EXPECT_EQ(scriptModels(reading, u"mkd"_s), QStringList{u"eng"_s});
}

// Another script's reading is kept when it is surer, and sure of most words or twice as sure; read
// from the usual script into another, only when it is clearly surer, holds letters of that script's
// own and the first reading was no code. The confidences are those read on rendered lines.
TEST(TextLanguages, KeepsAnotherScriptsReadingWhenItIsSureEnough)
{
    const ReadingModels reading{.models = {u"eng"_s, u"mkd"_s, u"rus"_s},
                                .otherScript = {u"mkd"_s, u"rus"_s},
                                .usual = u"eng"_s,
                                .modelOf = {}};
    const struct
    {
        const char* name;
        RunAsRead first;
        RunAsRead again;
        bool kept;
    } cases[] = {
        {"Macedonian",
         {u"opr Kupo wuraat sechnun ceKoe yTpo."_s, u"eng"_s, 0.40},
         {u"Ѓорѓи и Ќиро читаат весници секое утро"_s, u"mkd"_s, 0.94},
         true},
        {"Russian, read mostly unsure but three times as sure",
         {u"Creuib Ke eulé 9THX MArKUX cpaHuy3ckux 6yn0k"_s, u"eng"_s, 0.21},
         {u"Сеше же еше зтих магких французских булок"_s, u"mkd"_s, 0.66, true},
         true},
        {"Russian, read mostly unsure and less than twice as sure",
         {u"Creuib Ke eulé 9THX MArKUX cpaHuy3ckux 6yn0k"_s, u"eng"_s, 0.35},
         {u"Сеше же еше зтих магких французских булок"_s, u"mkd"_s, 0.66, true},
         false},
        {"an option's look-alikes, a little surer",
         {u"-a, --all"_s, u"eng"_s, 0.70},
         {u"-а, --ац"_s, u"mkd"_s, 0.87},
         false},
        {"an option's look-alikes, far surer",
         {u"sa, --all"_s, u"eng"_s, 0.44},
         {u"-а, --ац"_s, u"mkd"_s, 0.82},
         false},
        {"a prompt", {u"useravm:~$ ff"_s, u"eng"_s, 0.45}, {u"изегачт:-5 Ш"_s, u"mkd"_s, 0.67}, false},
        {"a menu bar's look-alikes",
         {u"File Edit View Tools Help"_s, u"eng"_s, 0.55},
         {u"Ее ЕЧЕ Мем Тоо5 нею"_s, u"mkd"_s, 0.70},
         false},
        {"Latin capitals read back without a letter of Cyrillic's own",
         {u"BLOCK SIZE"_s, u"eng"_s, 0.30},
         {u"ВЕОСК 5ТЕ"_s, u"mkd"_s, 0.80},
         false},
        {"nothing found", {u"Ao6po pownu"_s, u"eng"_s, 0.10}, {QString(), u"mkd"_s, 0.0}, false},
        // Back into the usual script: surer, and sure of most words or twice as sure.
        {"Latin read by a Cyrillic model first",
         {u"Тће теетинг"_s, u"mkd"_s, 0.40},
         {u"The meeting"_s, u"eng"_s, 0.50},
         true},
        {"Latin read back unsure", {u"Тће"_s, u"mkd"_s, 0.30}, {u"The"_s, u"eng"_s, 0.50, true}, false},
        {"Latin read back unsure but twice as sure",
         {u"Тће"_s, u"mkd"_s, 0.20},
         {u"The"_s, u"eng"_s, 0.45, true},
         true},
        {"Latin read back no surer", {u"Тће"_s, u"mkd"_s, 0.50}, {u"The"_s, u"eng"_s, 0.50}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(keepsOtherScript(reading, test.first, test.again), test.kept);
    }
}

// What a Latin model reads of a command line, even with a sign misread, is code; words of a
// language, and a Cyrillic line as Latin letters, are not.
TEST(TextLanguages, TellsACommandLinesWordsFromALanguages)
{
    for (const QString& code :
         {u"-a, --all"_s, u"sa, --all"_s, u"- -block-size=SIZE"_s, u"*--block-size=M\";"_s, u"‘--block-size=M';"_s,
          u"*~-block-<"_s, u"user@vm:~$"_s, u"userevm:~$ ff"_s, u"root@host:/etc#"_s, u"/usr/share/doc"_s,
          u"ls ~/.config/korvane"_s, u"https://example.org/docs"_s, u"cd\n/usr/share/doc"_s})
        EXPECT_TRUE(readsAsCode(code)) << code.toStdString();
    for (const QString& words :
         {u"Ao6po pownu y Hawy"_s, u"Nyxanylicta, coxpakuTe u3MeHeHMa --all"_s, u"File Edit View Tools Help"_s,
          u"a well-known - and long - story"_s, u"Write to info@example.org"_s, u"-5 degrees"_s, u""_s})
        EXPECT_FALSE(readsAsCode(words)) << words.toStdString();
}

TEST(TextLanguages, CountsOnlyTheLettersNoLatinLetterLooksLike)
{
    const struct
    {
        QString text;
        qsizetype own;
    } cases[] = {
        {u"-а, --ац"_s, 1},  {u"Ее ЕЧЕ Мем Тоо5 нею"_s, 2}, {u"Текст СОХРАНЕН"_s, 0},
        {u"ВЕОСК 5ТЕ"_s, 0}, {u"јѕі ЈЅІ ёЁ їЇ"_s, 0},       {u"Добро дошли"_s, 6},
        {u"Ђорђе"_s, 2},     {u"Größe señora"_s, 0},        {u"--DLOCK-S17e=M':"_s, 0},
    };
    for (const auto& test : cases)
        EXPECT_EQ(lettersOfTheirOwn(test.text), test.own) << test.text.toStdString();
}
