#pragma once

#include "windows/OnboardingViewModel.h"
#include "platform/core/Concurrency.h"
#include "theme/ViewEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace korvane {

// Owns the onboarding window and the model shown in it, one of each at a time; every showing makes
// a new window. Closing the window with its close button completes the guide; close() (the model's
// own way out) hides it and marks nothing. Main thread.
class OnboardingWindowController final : public QObject
{
    Q_OBJECT

public:
    // `clock` times the permission page's access polling.
    explicit OnboardingWindowController(ViewEnvironment environment = ViewEnvironment::system(),
                                        std::shared_ptr<platform::Clock> clock = platform::systemClock(),
                                        QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    // Builds and shows a new window for `viewModel`, which the window owns from now on. A window
    // still open is closed first, quietly, so only the newest one is ever on screen.
    void show(std::unique_ptr<OnboardingViewModel> viewModel);
    // Hides the window; it and its model are released on a later turn of the event loop, since this
    // is reached from the model's own button.
    void close();

    QWidget* window() const { return window_; }
    OnboardingViewModel* viewModel() const { return viewModel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ViewEnvironment environment_;
    std::shared_ptr<platform::Clock> clock_;
    QPointer<QWidget> window_;
    QPointer<OnboardingViewModel> viewModel_;
};

} // namespace korvane
