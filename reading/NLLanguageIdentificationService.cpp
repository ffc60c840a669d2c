/*
 * Takes the recogniser's top hypothesis as the text's language, with its probability unchanged, or
 * none without a hypothesis.
 */
#include "reading/NLLanguageIdentificationService.h"

namespace korvane {

std::optional<LanguageGuess> NLLanguageIdentificationService::identify(const QString& text)
{
    const auto hypothesis = recognizer_->topHypothesis(text);
    if (!hypothesis)
        return std::nullopt;
    return LanguageGuess{hypothesis->language, hypothesis->probability};
}

} // namespace korvane
