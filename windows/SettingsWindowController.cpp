#include "windows/SettingsWindowController.h"

#include "windows/SettingsView.h"
#include "windows/SettingsViewModel.h"
#include "platform/concurrency.h"
#include "theme/ApplicationWindow.h"

#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace korvane {

SettingsWindowController::SettingsWindowController(std::shared_ptr<SettingsViewModel> viewModel,
                                                   std::shared_ptr<platform::GlobalShortcuts> shortcuts,
                                                   ViewEnvironment environment)
    : window_(std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowCloseButtonHint))
{
    window_->setObjectName(u"SettingsWindow"_s);
    window_->setWindowTitle(viewModel->windowTitle);
    applyDarkAppearance(window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView(std::move(viewModel), std::move(shortcuts), std::move(environment), window_.get());
    layout->addWidget(view_);
    FixedWidthFit::install(window_.get(), SettingsView::width);
    centerOnPointerScreen(window_.get());
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::show()
{
    platform::spawnOnMain([model = QPointer<SettingsViewModel>(view_->viewModel().get())](std::stop_token token)
                              -> QCoro::Task<void> {
        if (model)
            co_await model->refresh(std::move(token));
    });
    activateWindow(window_.get());
}

} // namespace korvane
