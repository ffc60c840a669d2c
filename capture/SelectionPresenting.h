#pragma once

#include "capture/ScreenDescriptor.h"

#include <functional>
#include <memory>

namespace korvane {

class SelectionViewModel;

// The selection layer of a run, as the capture run sees it. Main thread only.
class SelectionPresenting
{
public:
    using ViewModelFactory = std::function<std::shared_ptr<SelectionViewModel>(const ScreenDescriptor&)>;

    virtual ~SelectionPresenting() = default;

    // Closes the selection panels still shown; then, for each display in the system's order, calls
    // `makeViewModel` once, synchronously, with the display's descriptor and opens its selection
    // and pointer-companion panels bound to the model it returns.
    virtual void present(ViewModelFactory makeViewModel) = 0;
    // Every panel stops taking the mouse, fades out over 0.16 s and goes; none is held when the
    // call returns. Safe when nothing is shown.
    virtual void dismiss() = 0;
};

} // namespace korvane
