#include "support/QtPrinting.h"
#include "reading/Cld2LanguageIdentificationService.h"

#include "support/AsyncTesting.h"
#include "platform/Translation.h"
#include "reading/LiveLanguagePackService.h"
#include "reading/LanguageReach.h"
#include "reading/TranslationPlanner.h"

#include <gtest/gtest.h>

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

// A button, a tab or a menu entry read alone, as the run plans it: the guesses of the real
// recogniser for the label and for the page of that one label, the last run's source, and what this
// machine translates. CLD2 is sure of a few words and often wrong ("Enregistrer le document" is
// English to it at 96 %, "Guardar cambios" Guarani): a label goes to the language of the last run or
// of the user when they can be translated, and what is in no language at all is never said to be in
// the target's already.
TEST(Cld2LanguageIdentificationService, ShortLabelsGoWhereTheyCanBeTranslated)
{
    struct Case
    {
        QString label;
        QString target;
        std::optional<QString> lastSource;
        std::optional<QString> source; // none: kept as it is
        bool inTarget = false;         // kept for being in the target's language
    };
    const auto none = std::optional<QString>();
    const Case cases[] = {
        // Into English, with Spanish the preferred source.
        {u"Enregistrer le document"_s, u"en"_s, none, u"es"_s},
        {u"Guardar cambios"_s, u"en"_s, none, u"es"_s},
        {u"Guardar cambios"_s, u"en"_s, u"gn"_s, u"es"_s}, // no Guarani pair, whatever the last run
        {u"Speichern unter"_s, u"en"_s, none, u"es"_s},
        {u"Do you want to keep the changes you made?"_s, u"en"_s, none, none, true},
        {u"OK"_s, u"en"_s, none, u"es"_s},
        {u"-a, --all"_s, u"en"_s, none, none},
        // Into Spanish, the preferred source itself: the last run, or the label's own guess.
        {u"Enregistrer le document"_s, u"es"_s, u"fr"_s, u"fr"_s},
        {u"Save changes"_s, u"es"_s, none, u"en"_s},
        {u"Speichern unter"_s, u"es"_s, u"en"_s, u"en"_s},
        {u"OK"_s, u"es"_s, none, u"en"_s},
        {u"\u00BFDesea guardar los cambios? Se perder\u00E1n los cambios que no guarde."_s, u"es"_s, none, none, true},
        // Options and versions are nobody's language.
        {u"v2.1"_s, u"es"_s, none, none},
        {u"--all"_s, u"es"_s, none, none},
    };
    const platform::Language preferred = platform::Language::fromIdentifier(u"es");
    const TranslationPlanner::Directions intoEnglish = reachInto(platform::Language::fromIdentifier(u"en"));
    const TranslationPlanner::Directions intoSpanish = reachInto(platform::Language::fromIdentifier(u"es"));
    ASSERT_TRUE(intoEnglish.sources && intoSpanish.sources);
    Cld2LanguageIdentificationService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.label + u" into "_s + c.target + u" after "_s + c.lastSource.value_or(u"nothing"_s)).toStdString());
        const platform::Language target = platform::Language::fromIdentifier(c.target);
        TranslationPlanner::Directions directions = c.target == u"en"_s ? intoEnglish : intoSpanish;
        if (c.lastSource)
            directions.lastSource = platform::Language::fromIdentifier(*c.lastSource);
        const QStringList texts{c.label};
        const auto guess = service.identify(c.label);
        const auto planned = TranslationPlanner::plan(texts, {guess}, guess, target, preferred, directions);
        if (c.source) {
            ASSERT_EQ(planned.batches.size(), 1);
            EXPECT_EQ(planned.batches[0].source.identifier(), *c.source);
        } else {
            EXPECT_TRUE(planned.batches.isEmpty());
            EXPECT_EQ(planned.keptIndices, QList<qsizetype>{0});
        }
        EXPECT_EQ(TranslationPlanner::keepsTextInTargetLanguage(texts, {guess}, guess, target, preferred, directions),
                  c.inTarget);
    }
}
