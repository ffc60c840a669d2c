#pragma once

#include "reading/LanguageGuess.h"

#include <QString>

#include <optional>

namespace korvane {

// The language of a piece of text, as the run's planner needs it.
class LanguageIdentificationService
{
public:
    virtual ~LanguageIdentificationService() = default;

    // The most likely language of `text` with its confidence; none when the recogniser has no
    // hypothesis. Synchronous and cheap enough for the main thread.
    virtual std::optional<LanguageGuess> identify(const QString& text) = 0;
};

} // namespace korvane
