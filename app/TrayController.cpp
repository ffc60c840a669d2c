#include "app/TrayController.h"

#include "platform/core/ApplicationInfo.h"
#include "platform/core/Log.h"
#include "platform/SystemTray.h"
#include "platform/WindowLevels.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>

#include <utility>
#include <variant>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// Qt reads "&" in an item's title as a mnemonic mark; a version from the update feed may hold one.
QString literalTitle(QString title)
{
    return title.replace(u'&', u"&&"_s);
}

QIcon trayIcon(const QString& imageName)
{
    QIcon icon(u":/"_s + imageName + u".png"_s);
    // A tray entry without an icon is invisible; the application's icon stands in.
    return icon.isNull() ? QIcon(u":/TrayIcon.png"_s) : icon;
}

const platform::Logger& trayLogger()
{
    static const platform::Logger logger(platform::ApplicationInfo::main().applicationId(), u"Tray"_s);
    return logger;
}

} // namespace

TrayController::TrayController(std::shared_ptr<TrayViewModel> viewModel, bool showsIcon,
                               std::function<bool()> isTrayAvailable, QObject* parent)
    : QObject(parent),
      viewModel_(std::move(viewModel)),
      menu_(std::make_unique<QMenu>()),
      isTrayAvailable_(isTrayAvailable ? std::move(isTrayAvailable) : &platform::SystemTrayWatcher::isAvailable)
{
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { rebuildMenu(menu_.get()); });
    // Some tray hosts copy the menu when it changes rather than when it opens.
    if (UpdateService* updates = viewModel_->updates())
        connect(updates, &UpdateService::pendingUpdateVersionChanged, this, [this] { rebuildMenu(menu_.get()); });
    rebuildMenu(menu_.get());

    if (!showsIcon)
        return;
    // Without a tray host (GNOME without a status-notifier extension, a bare window manager, a
    // panel that starts after Korvane) the icon shows nowhere and the app would run unseen: say so
    // once, and make the icon when a tray starts. Not before: Qt decides at the first icon whether
    // the session has a status-notifier host, and on Wayland an icon made before the panel's host
    // never shows.
    connect(new platform::SystemTrayWatcher(this), &platform::SystemTrayWatcher::changed, this,
            &TrayController::trayHostChanged);
    if (isTrayAvailable_()) {
        showIcon();
    } else {
        waitingForTray_ = true;
        trayLogger().error("No system tray: the Korvane icon and its menu cannot show. On GNOME, a status-notifier "
                           "extension (AppIndicator) shows them; without one the shortcuts still work, the menu's "
                           "choices are the actions of Korvane's icon among the applications, and starting Korvane "
                           "again opens its settings");
    }
}

void TrayController::showIcon()
{
    statusItem_ = new QSystemTrayIcon(trayIcon(viewModel_->iconImageName()), this);
    statusItem_->setToolTip(viewModel_->accessibilityLabel());
    statusItem_->setContextMenu(menu_.get());
    connect(statusItem_, &QSystemTrayIcon::activated, this, &TrayController::iconActivated);
    statusItem_->show();
}

TrayController::~TrayController() = default;

void TrayController::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    // A left click opens the same menu as the right click, where a menu can pop up at the pointer.
    // Wayland gives a menu of ours no place next to the panel's icon (a popup needs a surface of
    // ours to hang from, and the panel's is not): it would open as an ordinary window, which a tiling
    // desktop stretches over the screen and nothing closes. There the panel shows the menu itself
    // (a right click), and a left click starts the menu's first choice, translating a region.
    if (platform::placesWindows())
        menu_->popup(QCursor::pos());
    else
        viewModel_->perform(TrayViewModel::Action::translateRegion);
}

void TrayController::rebuildMenu(QMenu* menu)
{
    menu->clear();
    for (const TrayViewModel::Entry& entry : viewModel_->entries()) {
        if (const auto* note = std::get_if<TrayViewModel::Note>(&entry)) {
            menu->addAction(literalTitle(note->text))->setEnabled(false);
            continue;
        }
        const auto* item = std::get_if<TrayViewModel::Item>(&entry);
        if (!item) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(literalTitle(item->title));
        action->setData(TrayViewModel::rawValue(item->action));
        // Qt shows a shortcut beside the entry; only the model decides whether one is there.
        if (!item->keyEquivalent.isEmpty())
            action->setShortcut(QKeySequence(u"Ctrl+"_s + item->keyEquivalent.toUpper()));
        connect(action, &QAction::triggered, this, [this, action] { menuItemSelected(action); });
    }
}

void TrayController::trayHostChanged()
{
    if (!waitingForTray_ || !isTrayAvailable_())
        return;
    waitingForTray_ = false;
    showIcon();
    trayLogger().log("A system tray appeared: the Korvane icon is in it");
}

void TrayController::menuItemSelected(QAction* sender)
{
    if (!sender)
        return;
    const QVariant data = sender->data();
    if (data.typeId() != QMetaType::QString)
        return;
    if (const auto action = TrayViewModel::actionFromRawValue(data.toString()))
        viewModel_->perform(*action);
}

} // namespace korvane
