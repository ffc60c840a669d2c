#include "app/LoggingPresenters.h"

#include "platform/bundle.h"

using namespace Qt::StringLiterals;

namespace korvane {

const platform::Logger& missingWindowLogger()
{
    static const platform::Logger logger(platform::Bundle::main().bundleIdentifier(), u"MissingWindow"_s);
    return logger;
}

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
