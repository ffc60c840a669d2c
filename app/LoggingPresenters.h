#pragma once

// Stand-ins for run windows that are not built yet: each says in the log what its window would
// show, so a run can go on without it. They show nothing on screen.

#include "capture/LanguageBarPresenting.h"
#include "platform/log.h"

#include <memory>

namespace korvane {

// "<subsystem>.MissingWindow": one category for every stand-in.
const platform::Logger& missingWindowLogger();

class LoggingLanguageBarPresenter final : public LanguageBarPresenting
{
public:
    void show(std::shared_ptr<LanguageBarViewModel> viewModel) override;
    void hide() override;
};

} // namespace korvane
