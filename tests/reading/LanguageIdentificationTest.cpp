#include "support/QtPrinting.h"
#include "reading/Cld2LanguageIdentificationService.h"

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
