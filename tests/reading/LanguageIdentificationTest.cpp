#include "support/QtPrinting.h"
#include "reading/Cld2LanguageIdentificationService.h"

#include "support/AsyncTesting.h"
#include "platform/Translation.h"
#include "reading/LiveLanguagePackService.h"
#include "reading/LanguageReach.h"
#include "reading/TranslationPlanner.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

const QString german = u"Die Sitzung wurde auf nächste Woche verschoben. Bitte bringen Sie alle Unterlagen mit."_s;

QString withInserted(QString text, qsizetype position, QStringView inserted)
{
    return text.insert(position, inserted);
}

} // namespace

// The real recogniser on real text: the guesses the planner's thresholds were chosen for.
TEST(Cld2LanguageIdentificationService, GuessesWithTheMachinesRecognizer)
{
    struct Case
    {
        QString text;
        std::optional<QString> identifier; // none: no guess
    };
    const QChar loneSurrogate(char16_t(0xD800));
    const Case cases[] = {
        {german, u"de"_s},
        {u"La reunión ha sido aplazada. Por favor traiga todos los documentos."_s, u"es"_s},
        {u"這是一個測試，我們今天去公園散步。"_s, u"zh-Hant"_s},
        {u"这是一个测试，我们今天去公园散步。"_s, u"zh-Hans"_s},
        {u"זהו מבחן קטן של זיהוי שפה בעברית"_s, u"he"_s},
        {u"Jeg heter Ola og jeg bor i Oslo. Jeg liker å gå på tur i skogen."_s, u"nb"_s},
        // Only the full model knows Esperanto, which has an English pair.
        {u"Mi nomas Johano kaj mi loĝas en Berlino. Mi ŝatas lerni lingvojn."_s, u"eo"_s},
        // A stray control character, noncharacter or broken surrogate does not spoil the rest.
        {withInserted(german, 20, u"\f\u000B\u007F"), u"de"_s},
        {withInserted(german, 20, u"\uFDD0\U0001FFFE"), u"de"_s},
        {withInserted(german, 20, QStringView(&loneSurrogate, 1)), u"de"_s},
        // Too short, no letters, nothing at all.
        {u"Cancel"_s, std::nullopt},
        {u"3,50 €"_s, std::nullopt},
        {u"12:30"_s, std::nullopt},
        {QString(), std::nullopt},
        {u"   \n"_s, std::nullopt},
        {u"\u0301"_s, std::nullopt},
    };
    Cld2LanguageIdentificationService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto guess = service.identify(c.text);
        ASSERT_EQ(guess.has_value(), c.identifier.has_value())
            << (guess ? guess->language.identifier().toStdString() : std::string("no guess"));
        if (!guess)
            continue;
        EXPECT_EQ(guess->language.identifier(), *c.identifier);
        // Whole sentences in one language are trusted as a paragraph's own guess.
        EXPECT_GE(guess->confidence, 0.8);
        EXPECT_LE(guess->confidence, 1.0);
    }
}

namespace {

// What this machine's Apertium translates into `target`: the pairs installed here and those a
// Debian package would bring.
TranslationPlanner::Directions reachInto(const platform::Language& target)
{
    const auto translator = platform::makeApertiumTranslator();
    const auto packs = std::make_shared<LiveLanguagePackService>(QList<platform::Duration>{}, translator,
                                                                 std::make_shared<platform::ManualClock>());
    const auto reach = korvane::testing::start(LanguageReach::into(translator, packs, target, PackCheck::once, {}));
    EXPECT_TRUE(korvane::testing::runUntil([&] { return reach->has_value(); }));
    TranslationPlanner::Directions directions;
    if (*reach)
        directions.sources = (*reach)->sourcesOf(target);
    return directions;
}

} // namespace

namespace {

// Where the run plans each text of one selection: the guesses of the real recogniser for each text
// and for all of them together, and what this machine translates. "=" marks a text kept for being in
// the target's language, "" one kept for being in none.
QStringList planned(const QStringList& texts, const QString& target, const TranslationPlanner::Directions& directions)
{
    Cld2LanguageIdentificationService service;
    QList<std::optional<LanguageGuess>> guesses;
    for (const QString& text : texts)
        guesses << service.identify(text);
    const auto pageGuess = service.identify(texts.join(u'\n'));
    const platform::Language preferred = platform::Language::fromIdentifier(u"es");
    const platform::Language into = platform::Language::fromIdentifier(target);
    const auto plan = TranslationPlanner::plan(texts, guesses, pageGuess, into, preferred, directions);
    const bool inTarget =
        TranslationPlanner::keepsTextInTargetLanguage(texts, guesses, pageGuess, into, preferred, directions);
    QStringList sources(texts.size());
    for (const TranslationPlanner::Batch& batch : plan.batches)
        for (const qsizetype i : batch.indices)
            sources[i] = batch.source.identifier();
    for (const qsizetype i : plan.keptIndices)
        sources[i] = inTarget && !TranslationPlanner::isUntranslatable(texts[i]) ? u"="_s : QString();
    return sources;
}

} // namespace

// Short dialog lines, as a dialog shows them, planned with the real recogniser and this machine's
// Apertium catalogue: alone and with their dialog around them. A language is taken from the text
// (the dialog's, else the line's own when it rests on a few words), whether or not it can be
// translated; only a line of a word or two that tells nothing ("Annuler", "Cancel") goes where it
// can be translated. A few words of French or German are never sent through Spanish.
TEST(Cld2LanguageIdentificationService, ShortDialogLinesKeepTheLanguageTheyAreIn)
{
    struct Dialog
    {
        QString language;
        QStringList lines;
    };
    const Dialog dialogs[] = {
        {u"fr"_s,
         {u"Le fichier a \u00E9t\u00E9 enregistr\u00E9."_s, u"Voulez-vous enregistrer les modifications ?"_s,
          u"Annuler"_s}},
        {u"de"_s,
         {u"Die Datei wurde gespeichert."_s, u"M\u00F6chten Sie die \u00C4nderungen speichern?"_s, u"Abbrechen"_s}},
        {u"it"_s, {u"Il file \u00E8 stato salvato."_s, u"Vuoi salvare le modifiche?"_s, u"Annulla"_s}},
        {u"es"_s, {u"El archivo se ha guardado."_s, u"\u00BFDesea guardar los cambios?"_s, u"Cancelar"_s}},
        {u"en"_s, {u"The file has been saved."_s, u"Do you want to save the changes?"_s, u"Cancel"_s}},
    };
    struct Case
    {
        QString dialog;
        QString target;
        QStringList whole; // each line, planned with its dialog around it
        QStringList alone; // each line, planned on its own
    };
    const Case cases[] = {
        {u"fr"_s, u"en"_s, {u"fr"_s, u"fr"_s, u"fr"_s}, {u"fr"_s, u"fr"_s, u"es"_s}},
        {u"fr"_s, u"es"_s, {u"fr"_s, u"fr"_s, u"fr"_s}, {u"fr"_s, u"fr"_s, u"en"_s}},
        {u"de"_s, u"en"_s, {u"de"_s, u"de"_s, u"de"_s}, {u"de"_s, u"de"_s, u"es"_s}},
        {u"de"_s, u"es"_s, {u"de"_s, u"de"_s, u"de"_s}, {u"de"_s, u"de"_s, u"en"_s}},
        {u"it"_s, u"en"_s, {u"it"_s, u"it"_s, u"it"_s}, {u"it"_s, u"it"_s, u"es"_s}},
        {u"it"_s, u"es"_s, {u"it"_s, u"it"_s, u"it"_s}, {u"it"_s, u"it"_s, u"en"_s}},
        {u"es"_s, u"en"_s, {u"es"_s, u"es"_s, u"es"_s}, {u"es"_s, u"es"_s, u"es"_s}},
        // "Cancelar" alone is Galician to the recogniser, which Apertium also translates into Spanish.
        {u"es"_s, u"es"_s, {u"="_s, u"="_s, u"="_s}, {u"="_s, u"="_s, u"gl"_s}},
        {u"en"_s, u"en"_s, {u"="_s, u"="_s, u"="_s}, {u"="_s, u"="_s, u"es"_s}},
        {u"en"_s, u"es"_s, {u"en"_s, u"en"_s, u"en"_s}, {u"en"_s, u"en"_s, u"en"_s}},
    };
    const TranslationPlanner::Directions intoEnglish = reachInto(platform::Language::fromIdentifier(u"en"));
    const TranslationPlanner::Directions intoSpanish = reachInto(platform::Language::fromIdentifier(u"es"));
    ASSERT_TRUE(intoEnglish.sources && intoSpanish.sources);
    for (const Case& c : cases) {
        SCOPED_TRACE((c.dialog + u" into "_s + c.target).toStdString());
        const QStringList& lines = std::ranges::find(dialogs, c.dialog, &Dialog::language)->lines;
        const TranslationPlanner::Directions& directions = c.target == u"en"_s ? intoEnglish : intoSpanish;
        EXPECT_EQ(planned(lines, c.target, directions), c.whole);
        QStringList alone;
        for (const QString& line : lines)
            alone << planned({line}, c.target, directions);
        EXPECT_EQ(alone, c.alone);
    }
}

// A label that tells no language of its own (or too little) goes where the page, the last run or the
// user's languages say, and is translated from there; codes and versions are nobody's language.
TEST(Cld2LanguageIdentificationService, LabelsThatTellNoLanguageGoWhereTheyCanBeTranslated)
{
    struct Case
    {
        QStringList texts; // the label first, then the page around it
        QString target;
        std::optional<QString> lastSource;
        QString source; // the label's: as planned()
    };
    const auto none = std::optional<QString>();
    const QString frenchPage =
        u"Le fichier a \u00E9t\u00E9 enregistr\u00E9 dans votre dossier. Voulez-vous fermer la fen\u00EAtre maintenant ?"_s;
    const QString spanishPage = u"\u00BFDesea guardar los cambios antes de cerrar el documento?"_s;
    const Case cases[] = {
        // Guarani to the recogniser, alone: too few letters to tell.
        {{u"Guardar cambios"_s}, u"en"_s, none, u"es"_s},
        {{u"Guardar cambios"_s}, u"en"_s, u"es"_s, u"es"_s},
        {{u"Guardar cambios"_s, spanishPage}, u"en"_s, none, u"es"_s},
        // English to the recogniser, alone; on a French page it is French, whatever the last run.
        {{u"Enregistrer le document"_s, frenchPage}, u"en"_s, u"es"_s, u"fr"_s},
        {{u"Enregistrer le document"_s, frenchPage}, u"es"_s, u"en"_s, u"fr"_s},
        {{u"OK"_s}, u"en"_s, none, u"es"_s},
        {{u"OK"_s}, u"es"_s, none, u"en"_s},
        {{u"Speichern unter"_s}, u"es"_s, u"en"_s, u"en"_s},
        {{u"-a, --all"_s}, u"en"_s, none, QString()},
        {{u"v2.1"_s}, u"es"_s, none, QString()},
        {{u"--all"_s}, u"es"_s, none, QString()},
    };
    const TranslationPlanner::Directions intoEnglish = reachInto(platform::Language::fromIdentifier(u"en"));
    const TranslationPlanner::Directions intoSpanish = reachInto(platform::Language::fromIdentifier(u"es"));
    ASSERT_TRUE(intoEnglish.sources && intoSpanish.sources);
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.texts.join(u" | "_s) + u" into "_s + c.target + u" after "_s + c.lastSource.value_or(u"nothing"_s))
                .toStdString());
        TranslationPlanner::Directions directions = c.target == u"en"_s ? intoEnglish : intoSpanish;
        if (c.lastSource)
            directions.lastSource = platform::Language::fromIdentifier(*c.lastSource);
        EXPECT_EQ(planned(c.texts, c.target, directions).first(), c.source);
    }
}
