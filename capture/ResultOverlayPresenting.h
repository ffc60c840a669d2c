#pragma once

#include <memory>

namespace korvane {

class ResultOverlayViewModel;

// The overlay that paints a run's translations, as the capture run sees it. Main thread only.
class ResultOverlayPresenting
{
public:
    virtual ~ResultOverlayPresenting() = default;

    // Fades out any overlay still shown, then shows a click-through overlay over the model's display
    // that follows the model's blocks and peek as they change; fades in over 0.18 s.
    virtual void show(std::shared_ptr<ResultOverlayViewModel> viewModel) = 0;
    // Fades the overlay out over 0.16 s and lets it go. Safe when none is shown.
    virtual void hide() = 0;
};

} // namespace korvane
