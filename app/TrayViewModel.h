#pragma once

#include "app/AppNavigating.h"
#include "services/UpdateService.h"
#include "capture/CaptureControlling.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace korvane {

// Which entries the tray menu shows and what each does. The menu reads it each time it opens, so
// it needs no tray and no change notification. Main thread.
class TrayViewModel
{
public:
    // The string value of each action is its name.
    enum class Action { translateRegion, recentTranslations, settings, showWelcome, checkForUpdates, quit };
    static QString rawValue(Action action);
    static std::optional<Action> actionFromRawValue(QStringView rawValue);

    struct Item
    {
        Action action;
        QString title;
        QString keyEquivalent; // empty for none; the tray's entries have none
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Separator
    {
        friend bool operator==(const Separator&, const Separator&) = default;
    };
    // A line to read, not to choose.
    struct Note
    {
        QString text;
        friend bool operator==(const Note&, const Note&) = default;
    };
    using Entry = std::variant<Item, Separator, Note>;

    // Which of the optional entries have a window to open yet. The navigator's actions stay
    // reachable through perform() either way.
    struct Availability
    {
        bool recentTranslations = false;
        bool settings = false;
        bool showWelcome = false;
    };

    // `navigator` is a weak handle: the menu does nothing once it is gone.
    TrayViewModel(QString iconImageName, QString accessibilityLabel, std::shared_ptr<CaptureControlling> capture,
                  std::function<AppNavigating*()> navigator, QPointer<UpdateService> updates);
    TrayViewModel(QString iconImageName, QString accessibilityLabel, std::shared_ptr<CaptureControlling> capture,
                  std::function<AppNavigating*()> navigator, QPointer<UpdateService> updates,
                  Availability availability);

    // What the menu tells about the shortcuts that do not work now, read each time it opens; each
    // shows as a note under "Translate Region".
    void setShortcutNotes(std::function<QStringList()> notes) { shortcutNotes_ = std::move(notes); }

    const QString& iconImageName() const { return iconImageName_; }
    const QString& accessibilityLabel() const { return accessibilityLabel_; }
    UpdateService* updates() const { return updates_; }

    // The entries in menu order, computed anew on each read.
    QList<Entry> entries() const;
    void perform(Action action);

private:
    QString iconImageName_;
    QString accessibilityLabel_;
    std::shared_ptr<CaptureControlling> capture_;
    std::function<AppNavigating*()> navigator_;
    QPointer<UpdateService> updates_;
    Availability availability_;
    std::function<QStringList()> shortcutNotes_;
};

} // namespace korvane
