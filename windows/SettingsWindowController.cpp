#include "windows/SettingsWindowController.h"

#include "windows/SettingsView.h"
#include "windows/SettingsViewModel.h"
#include "theme/ApplicationWindow.h"

#include <QLayout>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace korvane {

SettingsWindowController::SettingsWindowController(std::shared_ptr<SettingsViewModel> viewModel,
                                                   std::shared_ptr<platform::GlobalShortcuts> shortcuts,
                                                   ViewEnvironment environment)
    : window_(makeTitledWindow(u"SettingsWindow"_s))
{
    window_->setWindowTitle(viewModel->windowTitle);
    // The form scrolls where its display is not tall enough for all of it.
    auto* scroll = new QScrollArea(window_.get());
    scroll->setObjectName(u"SettingsScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own for Tab: the keys go from row to row, and the form follows the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    view_ = new SettingsView(std::move(viewModel), std::move(shortcuts), std::move(environment));
    scroll->setWidget(view_);
    // The form holds the focus when the window opens; it took it before it had a window.
    view_->setFocus(Qt::OtherFocusReason);
    window_->layout()->addWidget(scroll);
    FixedWidthFit::install(window_.get(), SettingsView::width, scroll);
    centerOnPointerScreen(window_.get());
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::show()
{
    view_->startRefresh();
    activateWindow(window_.get());
    // A window left where its display has since shrunk, or first placed before its frame was known.
    keepWithinAvailableArea(window_.get());
}

} // namespace korvane
