#pragma once

#include "platform/LanguageRecognizer.h"
#include "reading/LanguageIdentificationService.h"

#include <memory>

namespace korvane {

// Language guesses from the machine's language recogniser: its top hypothesis, with its probability
// as the confidence, scaled down for an answer that rests on less than a sentence. CLD2's full model
// is as sure of a few words as of a page, and often wrong about them: "Enregistrer le document" is
// English to it at 96 %, "Guardar cambios" Guarani at 94 %. So the language of a label is taken from
// the rest of the page, the last run and what can be translated here, and its own guess only when
// nothing else fits (see TranslationPlanner::plan). Keeps no state of its own between calls.
class Cld2LanguageIdentificationService final : public LanguageIdentificationService
{
public:
    Cld2LanguageIdentificationService() : Cld2LanguageIdentificationService(platform::makeCld2LanguageRecognizer()) {}
    explicit Cld2LanguageIdentificationService(std::shared_ptr<const platform::LanguageRecognizer> recognizer)
        : recognizer_(std::move(recognizer))
    {}

    std::optional<LanguageGuess> identify(const QString& text) override;

    // The text, in bytes as CLD2 counts them (letters and the spaces between words), that its
    // answer needs to keep its whole probability: a sentence of eight words or so. A Han, kana or
    // Hangul character is three bytes but says about as much as a word, so text in those scripts
    // counts twice.
    static constexpr int wellFoundedTextBytes = 64;
    // The hypothesis's probability, times the share of those bytes it rests on; `script` is the
    // text's (an ISO 15924 code).
    static double confidence(const platform::LanguageHypothesis& hypothesis, const std::optional<QString>& script);

private:
    std::shared_ptr<const platform::LanguageRecognizer> recognizer_;
};

} // namespace korvane
