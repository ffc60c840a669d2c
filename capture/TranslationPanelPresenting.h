#pragma once

#include <memory>

namespace korvane {

class TranslationPanelViewModel;

// The side panel beside the selection. Main thread.
class TranslationPanelPresenting
{
public:
    virtual ~TranslationPanelPresenting() = default;

    // Replaces any open panel with one for `viewModel`, which then follows the model's later changes
    // (progress, message, items, the copy badge) without being shown again.
    virtual void show(std::shared_ptr<TranslationPanelViewModel> viewModel) = 0;
    // Fades the panel out and lets go of it and its model; safe with none open.
    virtual void hide() = 0;
};

} // namespace korvane
