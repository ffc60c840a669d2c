#include "app/LoggingPresenters.h"

#include "capture/PermissionViewModel.h"
#include "platform/bundle.h"

using namespace Qt::StringLiterals;

namespace korvane {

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

void LoggingLanguageBarPresenter::show(std::shared_ptr<LanguageBarViewModel>)
{
    missingWindowLogger().log("No language bar: would show the language bar");
}

void LoggingLanguageBarPresenter::hide() {}

} // namespace korvane
