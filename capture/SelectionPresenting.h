#pragma once

#include "geometry/ScreenDescriptor.h"

#include <functional>
#include <memory>

namespace korvane {

class SelectionViewModel;

// The selection panels, one per display. Main thread.
class SelectionPresenting
{
public:
    // Builds the model of one display's panel. The panel shares the model with the run, so the run
    // can let go of it while one of the model's own handlers is still on the stack.
    using ViewModelFactory = std::function<std::shared_ptr<SelectionViewModel>(const ScreenDescriptor&)>;

    virtual ~SelectionPresenting() = default;

    // Closes the panels still shown; then, for every display that has an identifier, in the system's
    // order (primary first), calls `makeViewModel` once with that display's own identifier, frame and
    // scale, before returning, and shows that display's panel bound to the model.
    virtual void present(ViewModelFactory makeViewModel) = 0;
    // Fades every panel out and lets it go once the fade is over; safe with no panel open.
    virtual void dismiss() = 0;
};

} // namespace korvane
