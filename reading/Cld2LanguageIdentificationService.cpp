#include "reading/Cld2LanguageIdentificationService.h"

namespace korvane {

std::optional<LanguageGuess> Cld2LanguageIdentificationService::identify(const QString& text)
{
    const auto hypothesis = recognizer_->topHypothesis(text);
    if (!hypothesis)
        return std::nullopt;
    return LanguageGuess{hypothesis->language, hypothesis->probability};
}

} // namespace korvane
