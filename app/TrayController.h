#pragma once

#include "app/TrayViewModel.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace korvane {

// The tray icon and its menu, rebuilt from the model every time it opens. Main thread.
class TrayController final : public QObject
{
    Q_OBJECT

public:
    // `showsIcon` false builds the menu without putting an icon in the tray (tests).
    // `isTrayAvailable` says whether a tray host runs now (Qt's answer unless a test gives one).
    explicit TrayController(std::shared_ptr<TrayViewModel> viewModel, bool showsIcon = true,
                            std::function<bool()> isTrayAvailable = {}, QObject* parent = nullptr);
    ~TrayController() override;

    const std::shared_ptr<TrayViewModel>& viewModel() const { return viewModel_; }
    QMenu* menu() const { return menu_.get(); }
    // None until a tray host is there to show it.
    QSystemTrayIcon* statusItem() const { return statusItem_; }

    // Replaces every item of `menu` by the model's current entries.
    void rebuildMenu(QMenu* menu);
    // The action of every item: performs the model action named by the item's data.
    void menuItemSelected(QAction* sender);

    // A tray host came or went: an icon that has no tray yet is put into the new one.
    void trayHostChanged();
    // Whether the icon waits for a tray host to appear.
    bool isWaitingForTray() const { return waitingForTray_; }
    // A click on the icon. The right click's menu needs nothing here: Qt or the tray host shows it.
    void iconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    void showIcon();

    std::shared_ptr<TrayViewModel> viewModel_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* statusItem_ = nullptr;
    std::function<bool()> isTrayAvailable_;
    bool waitingForTray_ = false;
};

} // namespace korvane
