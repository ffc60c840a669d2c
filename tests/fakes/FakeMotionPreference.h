#pragma once

#include "platform/MotionPreference.h"

namespace korvane::testing {

// The desktop's reduce-motion setting, switched by the test.
class FakeMotionPreference final : public platform::MotionPreference
{
public:
    bool reducesMotion() const override { return reduces; }
    void set(bool value)
    {
        reduces = value;
        Q_EMIT reducesMotionChanged();
    }

    bool reduces = false;
};

} // namespace korvane::testing
