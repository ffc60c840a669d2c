#pragma once

#include "platform/Workspace.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace korvane {

// The content of the window shown when Korvane runs from outside an install folder: why it must
// move, and two ways out, both of which quit.
class InstallPromptView final : public QWidget
{
    Q_OBJECT

public:
    InstallPromptView(std::function<void()> openFolder, std::function<void()> quit, QWidget* parent = nullptr);

    // Opens the user's install folder, ~/.local (the home when there is none), in the file
    // manager, then quits.
    static void openInstallFolder(platform::Workspace& workspace, const QString& home,
                                  const std::function<void()>& quit);

    std::function<void()> openFolder;
    std::function<void()> quit;

protected:
    // The window has no way to stay open without the rest of Korvane: closing it quits.
    void closeEvent(QCloseEvent* event) override;
    // Return opens the folder, Esc quits.
    void keyPressEvent(QKeyEvent* event) override;
};

// Owns the move window; nothing else. Main thread.
class InstallPromptWindowController
{
public:
    // Whether `executablePath` (the executable) lies in an install folder: under "/usr/", "/opt/" or
    // `home` + "/.local/". The path is normalised first ("~", ".", "..", repeated separators); the
    // home is taken as given. Plain, case-sensitive prefix tests.
    static bool isInstalled(const QString& executablePath, const QString& home);

    // Builds and shows the window, centred and in front.
    void show(std::function<void()> openFolder, std::function<void()> quit);

    QWidget* window() const { return window_.get(); }

private:
    std::unique_ptr<QWidget> window_;
};

} // namespace korvane
