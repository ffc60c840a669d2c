#include "app/LoggingPresenters.h"

#include "capture/PermissionViewModel.h"
#include "capture/SelectionViewModel.h"
#include "platform/bundle.h"

#include <array>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

QString kindName(NotchStatus::Kind kind)
{
    static const std::array names{u"working"_s, u"error"_s, u"selecting"_s, u"pickingWindow"_s, u"done"_s};
    return names[std::size_t(kind)];
}

} // namespace

const platform::Logger& missingWindowLogger()
{
    static const platform::Logger logger(platform::Bundle::main().bundleIdentifier(), u"MissingWindow"_s);
    return logger;
}

LoggingSelectionPresenter::LoggingSelectionPresenter(std::shared_ptr<platform::Screens> screens)
    : screens_(std::move(screens))
{}

void LoggingSelectionPresenter::present(ViewModelFactory makeViewModel)
{
    // The run expects one model per display before present() returns, window or not; Esc still
    // ends the selection.
    models_.clear();
    for (const platform::Display& display : screens_->displays()) {
        models_.push_back(makeViewModel(display.descriptor()));
        missingWindowLogger().log("No selection window: would show the selection on display %{public}u",
                                  {display.id});
    }
}

void LoggingSelectionPresenter::dismiss()
{
    if (models_.empty())
        return;
    models_.clear();
    missingWindowLogger().log("No selection window: would close the selection");
}

void LoggingPermissionPresenter::show(std::shared_ptr<PermissionViewModel> viewModel)
{
    missingWindowLogger().log("No permission window: would show “%{public}s”", {viewModel->headline()});
}

void LoggingPermissionPresenter::hide() {}

void LoggingTranslationPanelPresenter::show(std::shared_ptr<TranslationPanelViewModel>)
{
    missingWindowLogger().log("No side panel: would show the side panel");
}

void LoggingTranslationPanelPresenter::hide() {}

void LoggingResultOverlayPresenter::show(std::shared_ptr<ResultOverlayViewModel>)
{
    missingWindowLogger().log("No result window: would show the translated paragraphs");
}

void LoggingResultOverlayPresenter::hide() {}

void LoggingLanguageBarPresenter::show(std::shared_ptr<LanguageBarViewModel>)
{
    missingWindowLogger().log("No language bar: would show the language bar");
}

void LoggingLanguageBarPresenter::hide() {}

void LoggingNotchPresenter::showStatus(NotchStatus status, std::optional<std::uint32_t> displayID)
{
    missingWindowLogger().log("No notch: would show %{public}s “%{public}s” on display %{public}s",
                              {kindName(status.kind()), status.text(),
                               displayID ? QString::number(*displayID) : u"–"_s});
}

void LoggingNotchPresenter::clearStatus() {}

} // namespace korvane
