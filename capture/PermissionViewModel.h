#pragma once

#include "services/PermissionService.h"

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
    QString openSettingsButtonTitle() const;
    QString closeButtonTitle() const;

    const std::shared_ptr<PermissionService>& permissionService() const { return permissionService_; }
    const std::function<void()>& onClose() const { return onClose_; }

    // The open-settings button (Return): opens the settings page, then closes.
    void openSettings();
    // The close button (Esc).
    void close();

private:
    std::shared_ptr<PermissionService> permissionService_;
    std::function<void()> onClose_;
    bool waylandSession_;
};

} // namespace korvane
