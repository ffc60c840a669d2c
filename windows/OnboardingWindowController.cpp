#include "windows/OnboardingWindowController.h"

#include "windows/OnboardingView.h"
#include "theme/ApplicationWindow.h"
#include "platform/ScreenCapture.h"
#include "theme/KorvaneTheme.h"

#include <QWindow>

#include <QCloseEvent>

namespace korvane {

OnboardingWindowController::OnboardingWindowController(ViewEnvironment environment,
                                                       std::shared_ptr<platform::Clock> clock, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      clock_(std::move(clock))
{}

OnboardingWindowController::~OnboardingWindowController()
{
    delete window_.data();
}

void OnboardingWindowController::show(std::unique_ptr<OnboardingViewModel> viewModel)
{
    close();
    OnboardingViewModel* model = viewModel.get();
    auto* view = new OnboardingView(model, environment_, clock_);
    // The model lives as long as its window.
    model->setParent(view);
    (void)viewModel.release();
    view->setWindowTitle(model->windowTitle());
    view->setWindowFlags(titledWindowFlags);
    applyDarkAppearance(view);
    applyDarkChrome(view);
    view->installEventFilter(this);
    // The try-it page's sample menu is read off the screen: the guide stays in the run's still image.
    view->winId();
    view->windowHandle()->setProperty(platform::shownInScreenGrabsProperty, true);
    window_ = view;
    viewModel_ = model;
    centerOnPointerScreen(view);
    activateWindow(view);
}

void OnboardingWindowController::close()
{
    QWidget* window = window_.data();
    window_.clear();
    viewModel_.clear();
    if (!window)
        return;
    window->removeEventFilter(this);
    window->hide();
    window->deleteLater();
}

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The user closed the current window with its close button: the guide counts as completed.
    if (event->type() == QEvent::Close && watched == window_.data()) {
        if (viewModel_)
            viewModel_->markCompleted();
        QWidget* window = window_.data();
        window_.clear();
        viewModel_.clear();
        window->removeEventFilter(this);
        window->deleteLater();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvane
