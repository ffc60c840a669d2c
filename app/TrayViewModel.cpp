/*
 * Turns the app's current state into the list of tray menu entries, and turns a chosen action into
 * a call on the capture, navigation or update object. An action can travel as its name: rawValue()
 * gives the string and actionFromRawValue() finds the action again, or nullopt for an unknown
 * name. entries() asks the update service and the shortcut notes afresh on each call and stores
 * nothing, so perform() makes its own null checks when the choice arrives later.
 */
#include "app/TrayViewModel.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// Indexed by the enum's numeric value, so the names must stand in the order of Action and be as
// many: settings is 2, and actionNames[2] is "settings". An enumerator added without a name here
// would make rawValue() read past the end.
constexpr std::array actionNames{u"translateRegion", u"recentTranslations", u"settings",
                                 u"showWelcome",     u"checkForUpdates",    u"quit"};

} // namespace

QString TrayViewModel::rawValue(Action action)
{
    return QString::fromUtf16(actionNames[std::size_t(action)]);
}

std::optional<TrayViewModel::Action> TrayViewModel::actionFromRawValue(QStringView rawValue)
{
    for (std::size_t index = 0; index < actionNames.size(); ++index) {
        if (rawValue == QStringView(actionNames[index]))
            return Action(index);
    }
    return std::nullopt;
}

TrayViewModel::TrayViewModel(QString iconImageName, QString accessibilityLabel,
                             std::shared_ptr<CaptureControlling> capture, std::function<AppNavigating*()> navigator,
                             QPointer<UpdateService> updates)
    : TrayViewModel(std::move(iconImageName), std::move(accessibilityLabel), std::move(capture), std::move(navigator),
                    std::move(updates), Availability{})
{}

TrayViewModel::TrayViewModel(QString iconImageName, QString accessibilityLabel,
                             std::shared_ptr<CaptureControlling> capture, std::function<AppNavigating*()> navigator,
                             QPointer<UpdateService> updates, Availability availability)
    : iconImageName_(std::move(iconImageName)),
      accessibilityLabel_(std::move(accessibilityLabel)),
      capture_(std::move(capture)),
      navigator_(std::move(navigator)),
      updates_(std::move(updates)),
      availability_(availability)
{}

QList<TrayViewModel::Entry> TrayViewModel::entries() const
{
    // No entry carries a key: a tray menu never has the keyboard focus a key would need, and one
    // shown beside an entry would promise what pressing it never does.
    QList<Entry> entries;
    entries << Item{Action::translateRegion, u"Translate Region"_s, {}};
    if (shortcutNotes_)
        for (const QString& note : shortcutNotes_())
            entries << Note{note};
    if (availability_.recentTranslations)
        entries << Item{Action::recentTranslations, u"Recent Translations"_s, {}};
    if (availability_.settings)
        entries << Item{Action::settings, u"Settings…"_s, {}};
    if (availability_.showWelcome)
        entries << Item{Action::showWelcome, u"Show Welcome…"_s, {}};
    // The QPointer turns null when the service is destroyed, and the entry then goes with it. A
    // pending version "2.1" gives the title "Install Update (2.1)…"; the action is checkForUpdates
    // either way.
    if (updates_ && updates_->isAvailable()) {
        const auto pending = updates_->pendingUpdateVersion();
        entries << Item{Action::checkForUpdates,
                        pending ? u"Install Update ("_s + *pending + u")…"_s : u"Check for Updates…"_s,
                        {}};
    }
    entries << Separator{};
    entries << Item{Action::quit, u"Quit"_s, {}};
    return entries;
}

void TrayViewModel::perform(Action action)
{
    // Asked for once per call and never kept, since the navigator may be gone by the next choice.
    // When it is null, the four cases that need it return without doing anything.
    AppNavigating* navigator = navigator_ ? navigator_() : nullptr;
    switch (action) {
    case Action::translateRegion:
        if (capture_)
            capture_->translateRegion();
        return;
    case Action::recentTranslations:
        if (navigator)
            navigator->showRecentTranslations();
        return;
    case Action::settings:
        if (navigator)
            navigator->showSettings();
        return;
    case Action::showWelcome:
        if (navigator)
            navigator->showWelcome();
        return;
    case Action::checkForUpdates:
        if (updates_)
            updates_->checkForUpdates();
        return;
    case Action::quit:
        if (navigator)
            navigator->quit();
        return;
    }
}

} // namespace korvane
