#pragma once

#include "platform/Shortcuts.h"
#include "theme/ViewEnvironment.h"

#include <QWidget>

#include <memory>

namespace korvane {

class SettingsView;
class SettingsViewModel;

// Owns the one settings window of the process: titled, closable, dark, 520 pt wide and as tall as
// its rows, centred when it is made and never moved by the controller after that. Closing it only
// hides it; the next show() brings back the same window and model. Main thread.
class SettingsWindowController final
{
public:
    SettingsWindowController(std::shared_ptr<SettingsViewModel> viewModel,
                             std::shared_ptr<platform::GlobalShortcuts> shortcuts,
                             ViewEnvironment environment = ViewEnvironment::system());
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Refreshes the model (on a later turn of the event loop), then shows the window in front.
    void show();

    QWidget* window() const { return window_.get(); }
    SettingsView* view() const { return view_; }

private:
    std::unique_ptr<QWidget> window_;
    SettingsView* view_ = nullptr;
};

} // namespace korvane
