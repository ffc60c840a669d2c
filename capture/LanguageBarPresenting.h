#pragma once

#include <memory>

namespace korvane {

class LanguageBarViewModel;

// The language bar beside a shown result. Main thread.
class LanguageBarPresenting
{
public:
    virtual ~LanguageBarPresenting() = default;

    // Replaces any bar with one for `viewModel`, laid out again whenever its target, working flag or
    // error text change.
    virtual void show(std::shared_ptr<LanguageBarViewModel> viewModel) = 0;
    // Fades the bar out and lets go of it and its model; safe with none open.
    virtual void hide() = 0;
};

} // namespace korvane
