#include "app/LoggingPresenters.h"

#include "capture/PermissionViewModel.h"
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

void LoggingNotchPresenter::showStatus(NotchStatus status, std::optional<std::uint32_t> displayID)
{
    missingWindowLogger().log("No notch: would show %{public}s “%{public}s” on display %{public}s",
                              {kindName(status.kind()), status.text(),
                               displayID ? QString::number(*displayID) : u"–"_s});
}

void LoggingNotchPresenter::clearStatus() {}

} // namespace korvane
