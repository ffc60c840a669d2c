/*
 * Builds the permission window's content from its model's texts and keeps one long-lived window to
 * show it in. Each show() wraps the model it is given in a new PermissionView, retires the view
 * before it, refits the window and brings it forward; hide() only takes the window off the screen.
 * The buttons and keys of a view call straight into the model it shares, so the controller takes
 * no part in what they do.
 */
#include "windows/PermissionWindowController.h"

#include "capture/PermissionViewModel.h"
#include "reading/TextLayout.h"
#include "theme/ApplicationWindow.h"
#include "theme/KorvaneTheme.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace korvane {

PermissionView::PermissionView(std::shared_ptr<PermissionViewModel> viewModel, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel))
{
    setObjectName(u"PermissionView"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* headline =
        makeTextLabel(viewModel_->headline(), fontFromPoints(13, QFont::Bold), KorvaneTheme::textPrimary());
    headline->setObjectName(u"headline"_s);
    auto* explanation = makeTextLabel(viewModel_->explanation(), fontFromPoints(13), KorvaneTheme::textPrimary());
    explanation->setObjectName(u"explanation"_s);
    layout->addWidget(headline);
    layout->addWidget(explanation);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = makePushButton(viewModel_->closeButtonTitle(), this);
    close->setObjectName(u"close"_s);
    buttons->addWidget(close);
    // A button that would open nothing is not offered; the close button is then the default.
    QPushButton* openSettings = nullptr;
    if (!viewModel_->openSettingsButtonTitle().isEmpty()) {
        openSettings = makePushButton(viewModel_->openSettingsButtonTitle(), this);
        openSettings->setObjectName(u"openSettings"_s);
        buttons->addWidget(openSettings);
    }
    (openSettings ? openSettings : close)->setDefault(true);
    layout->addLayout(buttons);

    // Each action holds the model itself: the close callback may replace this view.
    const auto closeAction = [model = viewModel_] { model->close(); };
    const auto defaultAction = [model = viewModel_] { model->defaultAction(); };
    connect(close, &QPushButton::clicked, this, closeAction);
    if (openSettings)
        connect(openSettings, &QPushButton::clicked, this, [model = viewModel_] { model->openSettings(); });
    // Esc and Return act wherever the focus is in the window.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, closeAction);
    // Qt reports the main Return key and the keypad's Enter as two different keys, so each needs
    // its own shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, defaultAction);
}

PermissionWindowController::PermissionWindowController() = default;
PermissionWindowController::~PermissionWindowController() = default;

void PermissionWindowController::show(std::shared_ptr<PermissionViewModel> viewModel)
{
    // Read before the window is made, because the centring further down has to know whether this
    // is the first show.
    const bool isNew = !window_;
    if (isNew)
        window_ = makeTitledWindow(u"PermissionWindow"_s);
    // The previous model's view goes; the window stays where it is.
    if (view_) {
        // Hidden and out of the layout at once, but deleted only on a later turn of the event
        // loop: this show() may have been reached from one of the old view's own buttons, whose
        // click is then still being handled.
        view_->hide();
        window_->layout()->removeWidget(view_);
        view_->deleteLater();
    }
    view_ = new PermissionView(std::move(viewModel), window_.get());
    window_->layout()->addWidget(view_);
    // The model was moved into the view above, so its title is read back through the view.
    window_->setWindowTitle(view_->viewModel()->windowTitle());
    FixedWidthFit::install(window_.get(), width);
    if (isNew)
        centerOnPointerScreen(window_.get());
    activateWindow(window_.get());
}

void PermissionWindowController::hide()
{
    if (window_)
        window_->hide();
}

} // namespace korvane
