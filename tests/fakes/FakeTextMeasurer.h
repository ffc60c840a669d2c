#pragma once

#include "reading/TextMeasuringService.h"

#include <functional>
#include <vector>

namespace korvane::testing {

// Measures by a rule the test gives, and counts what it was asked.
class FakeTextMeasurer final : public TextMeasuringService
{
public:
    struct Call
    {
        QString text;
        double fontSize;
        double maxWidth;
        bool bold = false;
    };

    std::function<Size(const QString& text, double fontSize, double maxWidth)> rule;

    Size size(const QString& text, double fontSize, double maxWidth) const override
    {
        calls.push_back({text, fontSize, maxWidth});
        return rule(text, fontSize, maxWidth);
    }

    // Bold text measures by the same rule.
    Size boldSize(const QString& text, double fontSize, double maxWidth) const override
    {
        calls.push_back({text, fontSize, maxWidth, true});
        return rule(text, fontSize, maxWidth);
    }

    mutable std::vector<Call> calls;
};

} // namespace korvane::testing
