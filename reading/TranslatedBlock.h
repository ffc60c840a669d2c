#pragma once

#include "reading/TextBlock.h"

#include <QString>

namespace korvane {

// A paragraph after planning and translation.
struct TranslatedBlock
{
    TextBlock block;
    // The translation; the paragraph's own text when it was kept (or its translation only repeated it).
    QString text;
    // True only when `text` is a translation that differs from the original.
    bool wasTranslated = false;

    friend bool operator==(const TranslatedBlock&, const TranslatedBlock&) = default;
};

} // namespace korvane
