#pragma once

#include "platform/LanguageRecognizer.h"
#include "reading/LanguageIdentificationService.h"

#include <memory>

namespace korvane {

// Language guesses from the machine's language recogniser: its top hypothesis, its probability as
// the confidence. Keeps no state of its own between calls.
class Cld2LanguageIdentificationService final : public LanguageIdentificationService
{
public:
    Cld2LanguageIdentificationService() : Cld2LanguageIdentificationService(platform::makeCld2LanguageRecognizer()) {}
    explicit Cld2LanguageIdentificationService(std::shared_ptr<const platform::LanguageRecognizer> recognizer)
        : recognizer_(std::move(recognizer))
    {}

    std::optional<LanguageGuess> identify(const QString& text) override;

private:
    std::shared_ptr<const platform::LanguageRecognizer> recognizer_;
};

} // namespace korvane
