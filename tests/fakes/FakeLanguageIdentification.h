#pragma once

#include "reading/LanguageIdentificationService.h"

#include <QHash>

namespace korvane::testing {

// The guess the test gave for each text; none for any other.
class FakeLanguageIdentification final : public LanguageIdentificationService
{
public:
    QHash<QString, LanguageGuess> guesses;

    std::optional<LanguageGuess> identify(const QString& text) override
    {
        if (const auto found = guesses.constFind(text); found != guesses.cend())
            return *found;
        return std::nullopt;
    }
};

} // namespace korvane::testing
