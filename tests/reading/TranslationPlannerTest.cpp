#include "support/QtPrinting.h"
#include "reading/TranslationPlanner.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace korvane;
using namespace korvane::TranslationPlanner;
using namespace Qt::StringLiterals;
using platform::Language;

namespace korvane::TranslationPlanner {

void PrintTo(const Plan& plan, std::ostream* out)
{
    *out << "batches [";
    for (const Batch& batch : plan.batches) {
        *out << ' ' << batch.source.identifier().toStdString() << ':';
        for (qsizetype i : batch.indices)
            *out << ' ' << i;
        *out << ';';
    }
    *out << " ] kept [";
    for (qsizetype i : plan.keptIndices)
        *out << ' ' << i;
    *out << " ]";
}

void PrintTo(const MergedText& merged, std::ostream* out)
{
    *out << '"' << merged.text.toStdString() << '"' << (merged.wasTranslated ? " translated" : " kept");
}

} // namespace korvane::TranslationPlanner

namespace {

Language lang(QStringView identifier)
{
    return Language::fromIdentifier(identifier);
}

std::optional<LanguageGuess> guess(QStringView identifier, double confidence)
{
    return LanguageGuess{lang(identifier), confidence};
}

struct LeaveAsIsCase
{
    QString text;
    bool kept; // shown as it is rather than translated
};

// Ordinary words, exactly `length` characters long.
QString words(qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += u"lorem ipsum dolor sit amet "_s;
    return text.left(length);
}

} // namespace

TEST(TranslationPlanner, LeaveAsIsTest)
{
    const LeaveAsIsCase cases[] = {
        // Nothing, or one character (a character is what the user sees, not a code unit or scalar).
        {QString(), true},
        {u" \n\t"_s, true},
        {u" a \n"_s, true},
        {u"e\u0301"_s, true},
        {u"\u0301"_s, true},
        {u"\U0001F44D\U0001F3FD"_s, true},
        {u"ab"_s, false},
        // Figures, prices, times and phone numbers.
        {u"3,50 €"_s, true},
        {u"12:30"_s, true},
        {u"+49 (0) 30 1234"_s, true},
        {u"\u22125,5 %"_s, true},
        {u"1.000,00\u202F$"_s, true},
        {u"\u0663\u0664"_s, true}, // Arabic-Indic digits are decimal digits
        {u"2\u00BD"_s, false},     // ½ is a number but not a decimal digit
        {u"3,50 \u20AC each"_s, false},
        // An assignment as a manual shows its form.
        {u"name = value"_s, true},
        {u"SHELL = /bin/sh"_s, true},
        {u"the name = its value"_s, false},
        // Quantities: figures with their units' symbols, as lists and dialogs show sizes and times.
        {u"\u22125 \u00B0C"_s, true},
        {u"350 MB"_s, true},
        {u"2 GB"_s, true},
        {u"4.0K"_s, true},
        {u"1,5 GiB"_s, true},
        {u"12 MB/s"_s, true},
        {u"3 min 20 s"_s, true},
        {u"(350 MB)"_s, false}, // brackets make it more than a figure and its unit
        {u"MB"_s, false},
        {u"2 GB free"_s, false},
        {u"5 minutes"_s, false},
        // E-mail addresses.
        {u"anna@example.de"_s, true},
        {u" anna@example.de\n"_s, true},
        {u"anna@@example.de"_s, false},
        {u"@example.de"_s, false},
        {u"anna@example.d3"_s, false},
        {u"anna@example"_s, false},
        {u"anna@example..de"_s, false},
        {u"anna@example.d"_s, false},
        // Web addresses.
        {u"HTTPS://X"_s, true},
        {u"http://"_s, true},
        {u"www.example"_s, true},
        {u"example.com/path/to"_s, true},
        {u"m\u00FCnchen.de/stadtplan"_s, true},
        {u"example.com"_s, false},
        {u"exa_mple.com/path"_s, false},
        {u"example.c/path"_s, false},
        {u"https://example.com/a b"_s, false}, // a space inside: only the numeric rule keeps such text
        {u"www.x y"_s, false},
    };
    for (const LeaveAsIsCase& c : cases)
        EXPECT_EQ(isUntranslatable(c.text), c.kept) << c.text.toStdString();
    EXPECT_FALSE(isNumericLike(u"\u20AC\u20AC"_s)); // currency alone holds no number
}

// What a screen shows besides prose: commands, paths, addresses, and icons or key caps read as
// marks. They are shown as they are; sentences around or beside them are still translated.
TEST(TranslationPlanner, CodePathsAddressesAndIconMarksAreLeftAsTheyAre)
{
    const LeaveAsIsCase cases[] = {
        // Icons and key caps read as one mark, or as marks with no letter or number.
        {u"\u00AE"_s, true},
        {u"x"_s, true},
        {u"o"_s, true},
        {u"+"_s, true},
        {u"<"_s, true},
        {u"<<"_s, true},
        {u"\u00A9\u00AE"_s, true},
        {u"+ -"_s, true},
        {u"\u2190 \u2192"_s, true},
        {u"\u20AC\u20AC"_s, true},
        {u"Www"_s, true},
        {u"Www is the web"_s, false},
        // A window's round buttons, or a row of bullets, read as one letter again and again.
        {u"ooo"_s, true},
        {u"OO"_s, true},
        {u"oOo"_s, true},
        {u"Oo"_s, true},
        {u"Ooh"_s, false},
        {u"ooo and more"_s, false},
        // Command lines: after a prompt, or a program and its options, paths and files.
        {u"tar cfv etc.tar /etc"_s, true},
        {u"ls -la ~/notes"_s, true},
        {u"$ sudo apt install tesseract-ocr"_s, true},
        {u"anna@host:~$ make install"_s, true},
        {u"$ 5 million"_s, false},
        {u"# Installation"_s, false},
        {u"> see below"_s, false},
        {u"grep -r needle . | less"_s, true},
        {u"export PATH=$HOME/bin:$PATH"_s, true},
        {u"make CC=clang"_s, true},
        {u"run it with -v"_s, false},
        {u"cmake -S . -B build\nninja -C build"_s, true},
        {u"git status\nThen commit your changes."_s, false},
        {u"Run tar cfv etc.tar /etc to back up"_s, false},
        {u"see the notes for details"_s, false},
        {u"pay $5 now"_s, false},
        // Paths and addresses of any kind.
        {u"/etc/fstab"_s, true},
        {u"~/Documents/report.odt"_s, true},
        {u"../build"_s, true},
        {u"file:///home/anna/index.html"_s, true},
        {u"ftp://mirror.example.org"_s, true},
        {u"localhost:8080/admin/settings"_s, true},
        {u"127.0.0.1:3000/docs/getting-started"_s, true},
        {u"example.com:80a/path"_s, false},
        {u"and/or"_s, false},
        {u"1://x"_s, false},
        // Ordinary sentences are translated, also when they hold an address or a path.
        {u"The house is red."_s, false},
        {u"No"_s, false},
        {u"Open the file in /etc/fstab and save it."_s, false},
        {u"Visit https://example.com/docs for more information."_s, false},
        {u"Write to anna@example.de today"_s, false},
        // A file name, a host name or a number after words is prose about them, not a command.
        {u"see readme.txt"_s, false},
        {u"visit example.com"_s, false},
        {u"version 2.1"_s, false},
        {u"actualizar a 2.1"_s, false},
        {u"python3 script.py"_s, false},
        // Options and versions alone are a program's words.
        {u"--all"_s, true},
        {u"-a, --all"_s, true},
        // As read from a terminal: "--" as one long dash, a dash lost or taken for a quote.
        {u"\u201CA, \u2014catenate, \u2014concatenate"_s, true},
        {u"-b, \u2013escape"_s, true},
        {u"\u2014Hola, dijo Ana."_s, false},
        {u"A \u2014 B"_s, false},
        {u"v2.1"_s, true},
        {u"(v2.1)"_s, true},
        {u"v2.1 released"_s, false},
        {u"e.g."_s, false},
    };
    for (const LeaveAsIsCase& c : cases)
        EXPECT_EQ(isUntranslatable(c.text), c.kept) << c.text.toStdString();
}

TEST(TranslationPlanner, PlansBatchesPerSourceLanguage)
{
    struct Case
    {
        const char* name;
        QStringList texts;
        QList<std::optional<LanguageGuess>> guesses;
        std::optional<LanguageGuess> pageGuess;
        Plan expected;
        Language target = lang(u"en");
    };
    const auto none = std::optional<LanguageGuess>();
    const Language de = lang(u"de"), es = lang(u"es"), fr = lang(u"fr"), it = lang(u"it");
    const Case cases[] = {
        {"a paragraph already in the target's language, another region",
         {words(40)},
         {guess(u"en-GB", 0.9)},
         none,
         {{}, {0}}},
        {"11 characters do not trust their own guess over the page's",
         {words(11)},
         {guess(u"fr", 0.99)},
         guess(u"it", 0.99),
         {{{it, {0}}}, {}}},
        {"an untrusted guess still tells the language when nothing else does",
         {words(11)},
         {guess(u"fr", 0.99)},
         none,
         {{{fr, {0}}}, {}}},
        {"12 characters do", {words(12)}, {guess(u"fr", 0.99)}, guess(u"it", 0.99), {{{fr, {0}}}, {}}},
        {"11 characters plus spaces around count untrimmed",
         {u"  "_s + words(10)},
         {guess(u"fr", 0.99)},
         none,
         {{{fr, {0}}}, {}}},
        {"a guess below 0.8 is not trusted over the page's",
         {words(40)},
         {guess(u"fr", 0.79)},
         guess(u"it", 0.9),
         {{{it, {0}}}, {}}},
        {"a guess below 0.3 tells nothing", {words(40)}, {guess(u"fr", 0.29)}, none, {{{de, {0}}}, {}}},
        {"a guess of 0.8 is", {words(40)}, {guess(u"fr", 0.8)}, guess(u"it", 0.9), {{{fr, {0}}}, {}}},
        {"page guess below 0.5: the preferred source", {words(20)}, {none}, guess(u"it", 0.49), {{{de, {0}}}, {}}},
        {"page guess of 0.5", {words(20)}, {none}, guess(u"it", 0.5), {{{it, {0}}}, {}}},
        {"a page guess in the target's language keeps the unsure paragraphs",
         {words(20)},
         {none},
         guess(u"en-US", 0.7),
         {{}, {0}}},
        {"the dominant language is the fallback",
         {words(30), words(30), words(100), u"Kurz"_s},
         {guess(u"de", 0.9), guess(u"de", 0.9), guess(u"es", 0.9), none},
         guess(u"it", 0.9),
         {{{de, {0, 1}}, {es, {2, 3}}}, {}}},
        {"no dominant language when the target's text holds as many characters",
         {words(30), words(30), words(100), words(60), words(40), u"Kurz"_s},
         {guess(u"de", 0.9), guess(u"de", 0.9), guess(u"es", 0.9), guess(u"en", 0.9), guess(u"en-GB", 0.95), none},
         none,
         {{{de, {0, 1, 5}}, {es, {2}}}, {3, 4}}},
        {"one character fewer in the target's language",
         {words(30), words(30), words(100), words(99), u"Kurz"_s},
         {guess(u"de", 0.9), guess(u"de", 0.9), guess(u"es", 0.9), guess(u"en", 0.9), none},
         none,
         {{{de, {0, 1}}, {es, {2, 4}}}, {3}}},
        {"a tie goes to the language seen first",
         {words(50), words(50), u"Kurz"_s},
         {guess(u"fr", 0.9), guess(u"es", 0.9), none},
         none,
         {{{fr, {0, 2}}, {es, {1}}}, {}}},
        {"text left as is does not count towards the dominant language",
         {u"https://example.com/ein/sehr/langer/pfad"_s, u"Kurz"_s},
         {guess(u"fr", 0.95), none},
         none,
         {{{de, {1}}}, {0}}},
        {"regions of one language share the first one's batch",
         {words(20), words(20), u"Kurz"_s},
         {guess(u"pt-BR", 0.9), guess(u"pt-PT", 0.9), none},
         none,
         {{{lang(u"pt-BR"), {0, 1, 2}}}, {}}},
        {"figures, addresses and single characters stay",
         {u"3,50 €"_s, words(20), u"anna@example.de"_s, QString(), u"x"_s, u"www.example.de"_s},
         {none, guess(u"fr", 0.9), none, none, none, none},
         none,
         {{{fr, {1}}}, {0, 2, 3, 4, 5}}},
        {"an unknown language gets a batch of its own",
         {words(20), words(20)},
         {guess(u"xx", 0.9), guess(u"und", 0.9)},
         none,
         {{{lang(u"xx"), {0}}, {lang(u"und"), {1}}}, {}}},
        {"a missing guess counts as none", {words(20), words(20)}, {guess(u"fr", 0.9)}, none, {{{fr, {0, 1}}}, {}}},
        {"nothing to plan", {}, {}, guess(u"fr", 0.9), {{}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan planned = plan(c.texts, c.guesses, c.pageGuess, c.target, lang(u"de"));
        EXPECT_EQ(planned, c.expected);

        // Every position lies in exactly one batch or among the kept, each list ascending.
        QList<qsizetype> seen = planned.keptIndices;
        EXPECT_TRUE(std::ranges::is_sorted(planned.keptIndices));
        for (const Batch& batch : planned.batches) {
            EXPECT_FALSE(batch.indices.isEmpty());
            EXPECT_TRUE(std::ranges::is_sorted(batch.indices));
            seen += batch.indices;
        }
        std::ranges::sort(seen);
        QList<qsizetype> all;
        for (qsizetype i = 0; i < c.texts.size(); ++i)
            all << i;
        EXPECT_EQ(seen, all);
    }
}

TEST(TranslationPlanner, DominantLanguageKeepsTheFirstLanguageOfEachCode)
{
    const QStringList texts{words(20), words(20), words(30)};
    const QList<std::optional<LanguageGuess>> guesses{guess(u"pt-PT", 0.9), guess(u"pt-BR", 0.9), guess(u"fr", 0.9)};
    EXPECT_EQ(dominantLanguage(texts, guesses, lang(u"en")), lang(u"pt-PT"));
    // In the target's language the Portuguese totals go to the target, and French is not more.
    EXPECT_EQ(dominantLanguage(texts, guesses, lang(u"pt")), std::nullopt);
    EXPECT_EQ(dominantLanguage({}, {}, lang(u"en")), std::nullopt);
}

TEST(TranslationPlanner, PrimarySourceIsTheBatchWithTheMostCharacters)
{
    const QStringList texts{words(10), words(25), words(15), u"\U0001F1E9\U0001F1EA"_s.repeated(6)};
    const Language fr = lang(u"fr"), es = lang(u"es");
    EXPECT_EQ(primarySource({{fr, {0, 2}}, {es, {1}}}, texts, std::nullopt), fr); // a tie: the earlier batch
    EXPECT_EQ(primarySource({{fr, {0}}, {es, {1}}}, texts, std::nullopt), es);
    // Characters, not code units or scalars: six flags are six characters, fewer than 10 letters.
    EXPECT_EQ(primarySource({{fr, {0}}, {es, {3}}}, texts, std::nullopt), fr);
    // No batches: the page guess however unsure, else nothing.
    EXPECT_EQ(primarySource({}, texts, guess(u"it", 0.1)), lang(u"it"));
    EXPECT_EQ(primarySource({}, texts, std::nullopt), std::nullopt);
}

TEST(TranslationPlanner, MergeShowsRealTranslationsOnly)
{
    const QStringList texts{u"Bonjour le monde"_s, u"Hola amigos"_s, u"Salut  Paris"_s, u"3,50 €"_s};
    const QList<Batch> batches{{lang(u"fr"), {0, 2}}, {lang(u"es"), {1}}};
    const QList<QStringList> translations{{u"Hello world"_s, u" salut\nPARIS "_s}, {u"Hello friends"_s}};

    EXPECT_EQ(merge(texts, batches, translations, {}),
              (QList<MergedText>{{u"Hello world"_s, true},
                                 {u"Hello friends"_s, true},
                                 {u"Salut  Paris"_s, false}, // only case and spacing differ
                                 {u"3,50 €"_s, false}}));

    // A failed batch keeps its originals whatever its list holds.
    EXPECT_EQ(merge(texts, batches, translations, {0}),
              (QList<MergedText>{{u"Bonjour le monde"_s, false},
                                 {u"Hello friends"_s, true},
                                 {u"Salut  Paris"_s, false},
                                 {u"3,50 €"_s, false}}));

    // Lists shorter than promised, and positions past the texts, keep the originals in place
    // rather than shifting translations onto other paragraphs.
    const QList<Batch> overlong{{lang(u"fr"), {0, 2}}, {lang(u"es"), {1}}, {lang(u"it"), {9}}};
    EXPECT_EQ(
        merge(texts, overlong, {{u"Hello world"_s}, {}, {u"Nove"_s}}, {}),
        (QList<MergedText>{
            {u"Hello world"_s, true}, {u"Hola amigos"_s, false}, {u"Salut  Paris"_s, false}, {u"3,50 €"_s, false}}));
}

// The words a translation carries over as they are, without the punctuation around them.
TEST(TranslationPlanner, CodeSpansAreTheCodeAmongTheWords)
{
    const auto spanned = [](const QString& text) {
        QStringList pieces;
        for (const TextSpan& span : codeSpans(text))
            pieces << text.mid(span.start, span.length);
        return pieces;
    };
    EXPECT_EQ(spanned(u"see readme.txt"_s), QStringList{u"readme.txt"_s});
    EXPECT_EQ(spanned(u"visit example.com."_s), QStringList{u"example.com"_s});
    EXPECT_EQ(spanned(u"actualizar a 2.1"_s), QStringList{u"2.1"_s});
    EXPECT_EQ(spanned(u"Use --all (or -a) to list /etc/hosts, then ~/notes."_s),
              (QStringList{u"--all"_s, u"-a"_s, u"/etc/hosts"_s, u"~/notes"_s}));
    EXPECT_EQ(spanned(u"Write to anna@example.de or see https://example.com/a?b=c, v2.1"_s),
              (QStringList{u"anna@example.de"_s, u"https://example.com/a?b=c"_s, u"v2.1"_s}));
    EXPECT_EQ(spanned(u"Set PATH=$HOME/bin | less"_s), (QStringList{u"PATH=$HOME/bin"_s, u"|"_s}));
    EXPECT_EQ(spanned(u"The house is red, e.g. at 3 o\u2019clock."_s), QStringList());
    // Names in capitals among words in lower case ("SHELL" is no "CONCHA"); a word shouted in
    // capitals, and a heading all in capitals, are words.
    EXPECT_EQ(spanned(u"SHELL is set to /bin/sh, and HOME to the user's folder."_s),
              (QStringList{u"SHELL"_s, u"/bin/sh"_s, u"HOME"_s}));
    EXPECT_EQ(spanned(u"Do NOT remove the USB stick."_s), QStringList{u"USB"_s});
    EXPECT_EQ(spanned(u"FILE FORMAT"_s), QStringList());
    EXPECT_EQ(spanned(QString()), QStringList());
}

// Paragraphs too short to tell their own language, planned with what this machine translates into
// the target and the last run's source.
TEST(TranslationPlanner, UnsureParagraphsGoWhereTheyFitAndCanBeTranslated)
{
    struct Case
    {
        const char* name;
        QStringList texts;
        QList<std::optional<LanguageGuess>> guesses;
        std::optional<LanguageGuess> pageGuess;
        Directions directions;
        Plan expected;
        bool inTarget = false;
        Language target = lang(u"en");
    };
    const auto none = std::optional<LanguageGuess>();
    const Language de = lang(u"de"), es = lang(u"es"), fr = lang(u"fr"), en = lang(u"en"), mk = lang(u"mk"),
                   ru = lang(u"ru");
    const Directions intoEnglish{QList<Language>{es, mk}, std::nullopt};
    const QString cyrillic = u"\u041E\u0442\u043A\u0430\u0436\u0438"_s; // "Откажи"
    const Case cases[] = {
        {"a label too short to tell its language goes to the preferred source",
         {u"Guardar cambios"_s},
         {guess(u"gn", 0.25)},
         guess(u"gn", 0.25),
         intoEnglish,
         {{{es, {0}}}, {}}},
        {"a page guess with no pair is the language still: the translator says so",
         {u"Le fichier a \u00E9t\u00E9 enregistr\u00E9."_s, u"Annuler"_s},
         {guess(u"fr", 0.48), none},
         guess(u"fr", 0.98),
         {QList<Language>{es, mk}, es},
         {{{fr, {0, 1}}}, {}}},
        {"a few words tell their language, pair or not",
         {u"Die Datei wurde gespeichert."_s},
         {guess(u"de", 0.43)},
         guess(u"de", 0.43),
         {QList<Language>{es, mk}, es},
         {{{de, {0}}}, {}}},
        {"of what the text tells, the pairs choose: the page's language when it has none",
         {u"Guardar"_s},
         {guess(u"es", 0.4)},
         guess(u"fr", 0.6),
         intoEnglish,
         {{{es, {0}}}, {}}},
        {"the last run's source comes before the preferred one",
         {u"Enregistrer"_s},
         {none},
         none,
         {QList<Language>{es, fr}, fr},
         {{{fr, {0}}}, {}}},
        {"a last run with no pair into this target is passed over",
         {u"Enregistrer"_s},
         {none},
         none,
         {QList<Language>{es}, fr},
         {{{es, {0}}}, {}}},
        {"the preferred source that is the target is no language found: the label's own guess",
         {u"Save"_s},
         {guess(u"en", 0.3)},
         none,
         {QList<Language>{en, fr}, std::nullopt},
         {{{en, {0}}}, {}},
         false,
         es},
        {"nothing found at all: English, never the target",
         {u"OK"_s},
         {none},
         none,
         {QList<Language>{en, fr}, std::nullopt},
         {{{en, {0}}}, {}},
         false,
         es},
        {"a page guess in the target keeps the label, found in it",
         {u"Guardar"_s},
         {none},
         guess(u"en", 0.7),
         intoEnglish,
         {{}, {0}},
         true},
        {"a Latin language does not take Cyrillic text",
         {cyrillic},
         {none},
         guess(u"es", 0.9),
         intoEnglish,
         {{{mk, {0}}}, {}}},
        {"Cyrillic that nothing translates goes to its own guess, which says so",
         {cyrillic},
         {guess(u"ru", 0.3)},
         none,
         {QList<Language>{es}, std::nullopt},
         {{{ru, {0}}}, {}}},
        {"the page's dominant language takes its short paragraphs, pair or not",
         {words(40), words(40), u"Kurz"_s},
         {guess(u"de", 0.9), guess(u"de", 0.9), none},
         guess(u"de", 0.9),
         intoEnglish,
         {{{de, {0, 1, 2}}}, {}}},
        {"a trusted guess is kept whatever the pairs",
         {words(40)},
         {guess(u"de", 0.9)},
         none,
         intoEnglish,
         {{{de, {0}}}, {}}},
        {"figures are kept, but not for being in the target",
         {u"3,50 €"_s, u"--all"_s},
         {none, none},
         guess(u"en", 0.9),
         intoEnglish,
         {{}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan(c.texts, c.guesses, c.pageGuess, c.target, es, c.directions), c.expected);
        EXPECT_EQ(keepsTextInTargetLanguage(c.texts, c.guesses, c.pageGuess, c.target, es, c.directions), c.inTarget);
    }
}
