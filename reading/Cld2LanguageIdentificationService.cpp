/*
 * Turns the recogniser's top hypothesis for a text into a language guess whose confidence shrinks
 * when little text backs it.
 */
#include "reading/Cld2LanguageIdentificationService.h"

#include "platform/language/UnicodeText.h"

#include <algorithm>

namespace korvane {

using namespace Qt::StringLiterals;

double Cld2LanguageIdentificationService::confidence(const platform::LanguageHypothesis& hypothesis,
                                                     const std::optional<QString>& script)
{
    // With no byte count there is nothing to scale by.
    if (!hypothesis.textBytes)
        return hypothesis.probability;
    static const QStringList wordScripts{u"Hani"_s, u"Hira"_s, u"Kana"_s, u"Hang"_s};
    // 16 bytes at probability 0.96 give 16 / 64 × 0.96 = 0.24; in Hangul they count as 32 and give
    // 0.48. The clamp keeps longer text from exceeding the probability.
    const double bytes = double(*hypothesis.textBytes) * (script && wordScripts.contains(*script) ? 2.0 : 1.0);
    return hypothesis.probability * std::clamp(bytes / double(wellFoundedTextBytes), 0.0, 1.0);
}

std::optional<LanguageGuess> Cld2LanguageIdentificationService::identify(const QString& text)
{
    const auto hypothesis = recognizer_->topHypothesis(text);
    if (!hypothesis)
        return std::nullopt;
    return LanguageGuess{hypothesis->language, confidence(*hypothesis, platform::unicode::scriptOf(text))};
}

} // namespace korvane
