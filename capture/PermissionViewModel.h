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
    PermissionViewModel(std::shared_ptr<PermissionService> permissionService, std::function<void()> onClose);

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
    std::shared_ptr<PermissionService> permissionService_;
    std::function<void()> onClose_;
    ScreenAccessTexts texts_;
};

} // namespace korvane
