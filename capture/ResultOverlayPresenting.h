#pragma once

#include <memory>

namespace korvane {

class ResultOverlayViewModel;

// The click-through overlay that paints the paragraphs over one display. Main thread.
class ResultOverlayPresenting
{
public:
    virtual ~ResultOverlayPresenting() = default;

    // Replaces any overlay with one for `viewModel` over its display; the overlay follows the model's
    // blocks as they change (placeholders first, then the painted paragraphs).
    virtual void show(std::shared_ptr<ResultOverlayViewModel> viewModel) = 0;
    // Fades the overlay out over 0.16 s and lets go of it; safe with none shown.
    virtual void hide() = 0;
};

} // namespace korvane
