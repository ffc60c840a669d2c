#pragma once

namespace korvane {

// The window-level actions the tray menu asks of the application. Main thread.
class AppNavigating
{
public:
    virtual ~AppNavigating() = default;

    virtual void showRecentTranslations() = 0;
    virtual void showSettings() = 0;
    virtual void showWelcome() = 0;
    // Ends the process, without asking.
    virtual void quit() = 0;
};

} // namespace korvane
