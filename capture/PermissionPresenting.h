#pragma once

#include <memory>

namespace korvane {

class PermissionViewModel;

// The screen-recording permission window. Main thread.
class PermissionPresenting
{
public:
    virtual ~PermissionPresenting() = default;

    // Shows the window for `viewModel` (made on first use, reused after) and brings it to the front.
    virtual void show(std::shared_ptr<PermissionViewModel> viewModel) = 0;
    // Orders the window out; it is kept for the next show.
    virtual void hide() = 0;
};

} // namespace korvane
