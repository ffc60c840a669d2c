#pragma once

#include "services/PermissionService.h"
#include "services/ScreenAccessTexts.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace korvane {

// What the screen-recording permission window shows. Every field is set when it is made and never
// changes. GUI thread.
class PermissionViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString headline READ headline CONSTANT)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString openSettingsButtonTitle READ openSettingsButtonTitle CONSTANT)
    Q_PROPERTY(QString closeButtonTitle READ closeButtonTitle CONSTANT)

public:
    // Why access is refused, in the session's words, follows the explanation where asking again can
    // change the answer: after a "no" in the desktop's dialog the user sees what happened.
    PermissionViewModel(const std::shared_ptr<PermissionService>& permissionService, std::function<void()> onClose);
    // The same window for a capture that failed for another reason, where no run can go on without
    // the image (a Wayland desktop shows nothing of the live screen behind a run): what happened,
    // and a button that closes.
    static std::shared_ptr<PermissionViewModel> forFailedCapture(std::shared_ptr<PermissionService> permissionService,
                                                                 const QString& reason, std::function<void()> onClose);

    QString windowTitle() const;
    QString headline() const;
    QString explanation() const;
    // Empty when there is no settings page to open: the window then offers no such button.
    QString openSettingsButtonTitle() const;
    QString closeButtonTitle() const;

    const std::shared_ptr<PermissionService>& permissionService() const { return permissionService_; }
    const std::function<void()>& onClose() const { return onClose_; }

    // The open-settings button (Return): opens the settings page, then closes.
    void openSettings();
    // Return: the open-settings button where there is one, else the close button.
    void defaultAction();
    // The close button (Esc).
    void close();

private:
    PermissionViewModel(std::shared_ptr<PermissionService> permissionService, std::function<void()> onClose,
                        ScreenAccessTexts texts);

    std::shared_ptr<PermissionService> permissionService_;
    std::function<void()> onClose_;
    ScreenAccessTexts texts_;
};

} // namespace korvane
