#pragma once

#include "platform/screens.h"

namespace korvane::testing {

// Displays and a pointer the test sets; the displays are arranged as the real backend arranges them.
class FakeScreens final : public platform::Screens
{
public:
    std::vector<platform::Display> list;
    Point pointer;

    void setDisplays(std::vector<platform::Display> displays) { list = platform::arrangeDisplays(std::move(displays)); }
    void changeConfiguration() { noteConfigurationChange(); }

    std::vector<platform::Display> displays() const override { return list; }
    Point pointerLocation() const override { return pointer; }
};

} // namespace korvane::testing
