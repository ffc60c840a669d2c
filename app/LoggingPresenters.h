#pragma once

// Stand-ins for run windows that are not built yet: each says in the log what its window would
// show, so a run can go on without it. They show nothing on screen.

#include "capture/NotchPresenting.h"
#include "capture/NotchStatus.h"
#include "capture/PermissionPresenting.h"
#include "capture/TranslationPanelPresenting.h"
#include "platform/log.h"

#include <memory>

namespace korvane {

// "<subsystem>.MissingWindow": one category for every stand-in.
const platform::Logger& missingWindowLogger();

class LoggingPermissionPresenter final : public PermissionPresenting
{
public:
    void show(std::shared_ptr<PermissionViewModel> viewModel) override;
    void hide() override;
};

class LoggingTranslationPanelPresenter final : public TranslationPanelPresenting
{
public:
    void show(std::shared_ptr<TranslationPanelViewModel> viewModel) override;
    void hide() override;
};

class LoggingNotchPresenter final : public NotchPresenting
{
public:
    void showStatus(NotchStatus status, std::optional<std::uint32_t> displayID) override;
    void clearStatus() override;
};

} // namespace korvane
