/*
 * Checks the tray menu at two levels: the model that decides which entries exist and where each
 * action goes, and the controller that turns them into a QMenu and a tray icon. A fixture supplies
 * a recorder of calls, a fake update service and a navigator that can vanish; tests change these
 * after the model is built and read the entries or the menu again. Whether a tray runs is passed
 * in as a callback, so icon tests do not depend on the desktop they run on. Log warnings are
 * caught through Qt's message handler.
 */
#include "support/QtPrinting.h"
#include "app/TrayController.h"
#include "app/TrayViewModel.h"
#include "fakes/TrayCalls.h"
#include "platform/WindowLevels.h"
#include "windows/DesktopTexts.h"

#include <QAction>
#include <QMenu>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

using Action = TrayViewModel::Action;
using Item = TrayViewModel::Item;
using Separator = TrayViewModel::Separator;

// An update service whose state the tests set directly. Requests to check are only counted, and
// the automatic setting stays off whatever is stored.
class FakeUpdates final : public UpdateService
{
public:
    bool available = false;
    // The version waiting to be installed; while it is set, the menu's update entry offers to
    // install it instead of checking.
    std::optional<QString> pending;
    int checks = 0;

    bool isAvailable() const override { return available; }
    std::optional<QString> pendingUpdateVersion() const override { return pending; }
    bool checksForUpdatesAutomatically() const override { return false; }
    void setChecksForUpdatesAutomatically(bool) override {}
    void checkForUpdates() override { ++checks; }
};

// The model keeps a pointer to the updates and a callback that captures this fixture, so the
// fixture must outlive the models and controllers made from it. Tests declare it first for that
// reason.
struct Fixture
{
    // Serves twice: the model receives it directly and also gets it as the navigator through the
    // callback.
    std::shared_ptr<korvane::testing::TrayCalls> calls = std::make_shared<korvane::testing::TrayCalls>();
    FakeUpdates updates;
    // Read each time the callback runs, so clearing it makes the navigator vanish from a model
    // that already exists.
    bool navigatorAlive = true;

    std::shared_ptr<TrayViewModel> model(TrayViewModel::Availability availability = {})
    {
        return std::make_shared<TrayViewModel>(
            u"TrayIcon"_s, u"Korvane"_s, calls,
            [this]() -> AppNavigating* { return navigatorAlive ? calls.get() : nullptr; }, &updates, availability);
    }
};

// Flattens a menu for comparison: a separator becomes a dash, and an item its text, a space and
// its shortcut. An item without a shortcut therefore ends in a space, as in "Quit ".
QStringList titles(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles << (action->isSeparator() ? u"—"_s : action->text() + u" "_s + action->shortcut().toString());
    return titles;
}

TEST(TrayViewModelTest, EntriesFollowTheUpdateServiceAtEachRead)
{
    Fixture f;
    const auto model = f.model();
    const QList<TrayViewModel::Entry> withoutUpdates{Item{Action::translateRegion, u"Translate Region"_s, {}},
                                                     Separator{}, Item{Action::quit, u"Quit"_s, {}}};
    EXPECT_EQ(model->entries(), withoutUpdates);

    f.updates.available = true;
    auto expected = withoutUpdates;
    // The update entry belongs between "Translate Region" and the separator, which is index 1
    // here; the later steps replace that same element.
    expected.insert(1, Item{Action::checkForUpdates, u"Check for Updates…"_s, {}});
    EXPECT_EQ(model->entries(), expected);

    f.updates.pending = u"2.1"_s;
    expected[1] = Item{Action::checkForUpdates, u"Install Update (2.1)…"_s, {}};
    EXPECT_EQ(model->entries(), expected);

    // Going back to no pending version shows that the title is worked out at each read and not
    // kept from the last one.
    f.updates.pending.reset();
    expected[1] = Item{Action::checkForUpdates, u"Check for Updates…"_s, {}};
    EXPECT_EQ(model->entries(), expected);
}

TEST(TrayViewModelTest, WindowEntriesAppearOnceTheirWindowsExist)
{
    Fixture f;
    f.updates.available = true;
    // Availability only adds the three window entries; the update entry still comes from the
    // service.
    const auto model = f.model({.recentTranslations = true, .settings = true, .showWelcome = true});
    const QList<TrayViewModel::Entry> expected{Item{Action::translateRegion, u"Translate Region"_s, {}},
                                               Item{Action::recentTranslations, u"Recent Translations"_s, {}},
                                               Item{Action::settings, u"Settings…"_s, {}},
                                               Item{Action::showWelcome, u"Show Welcome…"_s, {}},
                                               Item{Action::checkForUpdates, u"Check for Updates…"_s, {}},
                                               Separator{},
                                               Item{Action::quit, u"Quit"_s, {}}};
    EXPECT_EQ(model->entries(), expected);
}

TEST(TrayViewModelTest, EachActionReachesItsReceiverAndNothingOnceTheNavigatorIsGone)
{
    Fixture f;
    const auto model = f.model();
    for (const Action action : {Action::translateRegion, Action::recentTranslations, Action::settings,
                                Action::showWelcome, Action::checkForUpdates, Action::quit})
        model->perform(action);
    // Six actions give five recorded calls, because the update check goes to the update service
    // and is counted there.
    EXPECT_EQ(f.calls->calls,
              (QStringList{u"translateRegion"_s, u"showRecentTranslations"_s, u"showSettings"_s, u"showWelcome"_s,
                           u"quit"_s}));
    EXPECT_EQ(f.updates.checks, 1);

    // The recorder is still alive here; only the callback now returns null. Both actions must then
    // do nothing, without a call through the null navigator.
    f.calls->calls.clear();
    f.navigatorAlive = false;
    model->perform(Action::quit);
    model->perform(Action::settings);
    EXPECT_TRUE(f.calls->calls.isEmpty());
}

TEST(TrayViewModelTest, ActionsRoundTripThroughTheirNamesAndNothingElseIsOne)
{
    for (const Action action : {Action::translateRegion, Action::recentTranslations, Action::settings,
                                Action::showWelcome, Action::checkForUpdates, Action::quit})
        EXPECT_EQ(TrayViewModel::actionFromRawValue(TrayViewModel::rawValue(action)), action);
    EXPECT_EQ(TrayViewModel::rawValue(Action::checkForUpdates), u"checkForUpdates"_s);
    // "Quit" is the entry's title, not an action's name, and a title must not be accepted in place
    // of a name.
    EXPECT_EQ(TrayViewModel::actionFromRawValue(u"Quit"), std::nullopt);
    EXPECT_EQ(TrayViewModel::actionFromRawValue(u""), std::nullopt);
}

TEST(TrayControllerTest, OpeningTheMenuRebuildsItFromTheModel)
{
    Fixture f;
    TrayController controller(f.model(), /*showsIcon=*/false);
    // The constructor has already filled the menu, before it is ever opened.
    EXPECT_EQ(titles(*controller.menu()), (QStringList{u"Translate Region "_s, u"—"_s, u"Quit "_s}));

    f.updates.available = true;
    f.updates.pending = u"2.1&b"_s;
    // Invokes the signal by name, which is what QMenu emits just before it shows, so the rebuild
    // runs without a menu on screen.
    QMetaObject::invokeMethod(controller.menu(), "aboutToShow");
    // "&" stays a character of the version, not a mnemonic mark.
    EXPECT_EQ(titles(*controller.menu()),
              (QStringList{u"Translate Region "_s, u"Install Update (2.1&&b)… "_s, u"—"_s, u"Quit "_s}));
}

// A tray menu never has the keyboard focus a key needs: no entry shows one, whichever entries show.
TEST(TrayControllerTest, NoEntryShowsAKey)
{
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "update pending" : "no update");
        Fixture f;
        f.updates.available = true;
        if (pending)
            f.updates.pending = u"2.1"_s;
        TrayController controller(f.model({.recentTranslations = true, .settings = true, .showWelcome = true}),
                                  /*showsIcon=*/false);
        // Six items and one separator; a smaller menu would let the loop below pass without
        // looking at every entry.
        ASSERT_EQ(controller.menu()->actions().size(), 7);
        for (const QAction* action : controller.menu()->actions()) {
            EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
            // Qt menus show the text after a tab in the shortcut column, so a key could appear
            // there even with an empty shortcut.
            EXPECT_FALSE(action->text().contains(u'\t')) << action->text().toStdString();
        }
    }
}

// The guide's last page lists what the tray menu offers: every item of its list is the title of one
// of the menu's entries, as the menu shows it.
TEST(TrayControllerTest, TheGuideNamesOnlyEntriesOfTheMenu)
{
    Fixture f;
    f.updates.available = true;
    TrayController controller(f.model({.recentTranslations = true, .settings = true, .showWelcome = true}),
                              /*showsIcon=*/false);
    QStringList titles;
    for (const QAction* action : controller.menu()->actions())
        titles << action->text();

    const QString body = DesktopTexts::doneBody(platform::DesktopScreenAccess{}, /*hasTray=*/true);
    const qsizetype start = body.indexOf(u" for "_s);
    ASSERT_GE(start, 0) << body.toStdString();
    // Skips the five characters of " for " to reach the quoted titles, which run up to the final
    // full stop.
    QString list = body.mid(start + 5);
    ASSERT_TRUE(list.endsWith(u'.')) << body.toStdString();
    list.chop(1);
    // Turns the sentence into a plain list: “A”, “B” and “C” becomes three names. A comma before
    // "and" would leave a stray comma on “B” and fail the quote check below.
    const QStringList named = list.replace(u" and "_s, u", "_s).split(u", "_s);
    EXPECT_GE(named.size(), 2) << body.toStdString();
    for (const QString& name : named) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(name.startsWith(u'“') && name.endsWith(u'”')) << "named as the menu names it";
        EXPECT_TRUE(titles.contains(name.mid(1, name.size() - 2))) << titles.join(u" | "_s).toStdString();
    }
}

// A note is a line to read: shown as written and never chosen.
TEST(TrayControllerTest, NotesShowAsTheyAreWrittenAndCannotBeChosen)
{
    Fixture f;
    const auto model = f.model();
    // Set before the controller is made, since its constructor builds the menu and this test does
    // not open it again.
    model->setShortcutNotes([] { return QStringList{u"Ctrl+Alt+E is in use by another program & more"_s}; });
    TrayController controller(model, /*showsIcon=*/false);
    ASSERT_EQ(titles(*controller.menu()),
              (QStringList{u"Translate Region "_s, u"Ctrl+Alt+E is in use by another program && more "_s, u"—"_s,
                           u"Quit "_s}));
    QAction* note = controller.menu()->actions().at(1);
    EXPECT_FALSE(note->isEnabled());
    // Triggering a disabled QAction does nothing, so no call may be recorded.
    note->trigger();
    EXPECT_TRUE(f.calls->calls.isEmpty());
}

TEST(TrayControllerTest, ItemsPerformTheActionTheyNameAndIgnoreAnyOtherData)
{
    Fixture f;
    TrayController controller(f.model(), /*showsIcon=*/false);
    controller.menu()->actions().constFirst()->trigger();
    EXPECT_EQ(f.calls->calls, QStringList{u"translateRegion"_s});

    QAction stray(u"Stray"_s);
    // A string that names no action, a value of another type and no data at all: each must be
    // ignored, as must the null action after the loop.
    for (const QVariant& data : {QVariant(u"nothing"_s), QVariant(3), QVariant()}) {
        stray.setData(data);
        controller.menuItemSelected(&stray);
    }
    controller.menuItemSelected(nullptr);
    EXPECT_EQ(f.calls->calls, QStringList{u"translateRegion"_s});
}

TEST(TrayControllerTest, TheTrayIconIsNeverBlank)
{
    Fixture f;
    // The image name matches no shipped image, so the icon has to come from a fallback.
    const auto model =
        std::make_shared<TrayViewModel>(u"NoSuchImage"_s, u"Korvane"_s, f.calls, [] { return nullptr; }, &f.updates);
    // Claims that a tray runs, because without one the controller makes no icon to examine.
    const auto trayRuns = [] { return true; };
    TrayController missing(model, true, trayRuns);
    ASSERT_NE(missing.statusItem(), nullptr);
    EXPECT_FALSE(missing.statusItem()->icon().isNull());
    EXPECT_EQ(missing.statusItem()->toolTip(), u"Korvane"_s);

    TrayController shipped(f.model(), true, trayRuns);
    EXPECT_FALSE(shipped.statusItem()->icon().isNull());
}

// A left click on the icon opens the menu at the pointer where a window can be put there; where
// not (Wayland), a menu of ours would open as a toplevel window, so the click translates a region.
TEST(TrayControllerTest, ALeftClickOpensTheMenuOnlyWhereItCanPopUp)
{
    for (const bool placesWindows : {true, false}) {
        SCOPED_TRACE(placesWindows ? "windows placed" : "windows not placed");
        // This override is shared by the whole process and not tied to the fixture, so it is set
        // before each controller and cleared after the loop.
        platform::setPlacesWindowsForTesting(placesWindows);
        Fixture f;
        TrayController controller(f.model(), true, [] { return true; });
        ASSERT_NE(controller.statusItem(), nullptr);
        // Only a plain left click, Trigger, may act; the context and middle clicks must neither
        // open the menu nor start a translation.
        Q_EMIT controller.statusItem()->activated(QSystemTrayIcon::Context);
        Q_EMIT controller.statusItem()->activated(QSystemTrayIcon::MiddleClick);
        EXPECT_FALSE(controller.menu()->isVisible());
        EXPECT_TRUE(f.calls->calls.isEmpty());

        Q_EMIT controller.statusItem()->activated(QSystemTrayIcon::Trigger);
        EXPECT_EQ(controller.menu()->isVisible(), placesWindows);
        EXPECT_EQ(f.calls->calls, placesWindows ? QStringList() : QStringList{u"translateRegion"_s});
        controller.menu()->hide();
    }
    platform::setPlacesWindowsForTesting(std::nullopt);
}

// The menu's warnings logged while it exists (not Qt's own).
class Warnings
{
public:
    Warnings()
    {
        // The lines are static and survive the previous instance, so each new one starts by
        // emptying them.
        lines_.clear();
        previous_ = qInstallMessageHandler(&Warnings::handle);
    }
    ~Warnings() { qInstallMessageHandler(previous_); }
    QStringList lines() const { return lines_; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The category can be null, so it is tested before its ending is compared. Messages that
        // do not match are dropped while this handler is installed.
        if (type == QtWarningMsg && context.category && QByteArray(context.category).endsWith(".Tray"))
            lines_ << message;
    }
    // Static because Qt takes a plain function as its handler, with no object to pass along.
    // Instances therefore share one list and must not overlap.
    static inline QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

// With no tray host the icon shows nowhere: one warning says so and what to do, and the icon goes
// into a tray that appears later. With a tray, nothing is said.
TEST(TrayControllerTest, WarnsOnceWithoutATrayAndTakesOneThatAppearsLater)
{
    Fixture f;
    // Captured by reference below, so the test can make a tray appear while the controller lives.
    bool trayRuns = false;
    {
        // Must exist before the controller, which logs its warning while it is being constructed.
        Warnings warnings;
        TrayController controller(f.model(), true, [&] { return trayRuns; });
        const QStringList lines = warnings.lines();
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.front().startsWith(u"No system tray:"_s)) << lines.front().toStdString();
        EXPECT_TRUE(lines.front().contains(u"GNOME"_s));
        EXPECT_TRUE(controller.isWaitingForTray());
        EXPECT_EQ(controller.statusItem(), nullptr) << "an icon made before its tray may never show";

        // A change notice alone is not enough: the controller asks the callback again and keeps
        // waiting while it says no. After the second notice the icon is made and shown, with no
        // further warning.
        controller.trayHostChanged();
        EXPECT_TRUE(controller.isWaitingForTray()) << "no tray came";
        trayRuns = true;
        controller.trayHostChanged();
        EXPECT_FALSE(controller.isWaitingForTray());
        EXPECT_TRUE(controller.statusItem()->isVisible());
        EXPECT_EQ(warnings.lines().size(), 1);
    }
    // The block above has ended, so its handler is already removed and this one starts with an
    // empty list.
    Warnings warnings;
    TrayController withTray(f.model(), true, [] { return true; });
    EXPECT_FALSE(withTray.isWaitingForTray());
    EXPECT_TRUE(warnings.lines().isEmpty());
}

} // namespace
