#pragma once

#include "theme/FrameClock.h"
#include "platform/MotionPreference.h"

#include <memory>

namespace korvane {

// What every drawn view reads from its surroundings: the clock its pictures move by and the
// desktop's wish for less motion.
struct ViewEnvironment
{
    std::shared_ptr<FrameClock> clock;
    std::shared_ptr<platform::MotionPreference> motion;

    bool reducesMotion() const { return motion && motion->reducesMotion(); }

    // The process's clock and the desktop's setting.
    static ViewEnvironment system() { return {systemFrameClock(), platform::desktopMotionPreference()}; }
};

} // namespace korvane
