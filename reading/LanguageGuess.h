#pragma once

#include "platform/core/Locale.h"

namespace korvane {

// The most likely language of a text, with the recogniser's probability for it (0 … 1).
struct LanguageGuess
{
    platform::Language language;
    double confidence = 0;

    friend bool operator==(const LanguageGuess&, const LanguageGuess&) = default;
};

} // namespace korvane
