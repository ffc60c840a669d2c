#include "windows/SettingsWindowController.h"

#include "windows/SettingsView.h"
#include "windows/SettingsViewModel.h"
#include "theme/ApplicationWindow.h"

#include <QLayout>

using namespace Qt::StringLiterals;

namespace korvane {

SettingsWindowController::SettingsWindowController(std::shared_ptr<SettingsViewModel> viewModel,
                                                   std::shared_ptr<platform::GlobalShortcuts> shortcuts,
                                                   ViewEnvironment environment)
    : window_(makeTitledWindow(u"SettingsWindow"_s))
{
    window_->setWindowTitle(viewModel->windowTitle);
    view_ = new SettingsView(std::move(viewModel), std::move(shortcuts), std::move(environment), window_.get());
    window_->layout()->addWidget(view_);
    FixedWidthFit::install(window_.get(), SettingsView::width);
    centerOnPointerScreen(window_.get());
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::show()
{
    view_->startRefresh();
    activateWindow(window_.get());
}

} // namespace korvane
