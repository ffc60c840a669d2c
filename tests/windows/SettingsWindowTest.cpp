#include "windows/SettingsTesting.h"
#include "windows/SettingsView.h"
#include "windows/SettingsWindowController.h"

#include "services/PostHogAnalyticsService.h"
#include "capture/GlobalShortcutHotkeyService.h"
#include "capture/ShortcutName.h"
#include "windows/ShortcutRecorder.h"
#include "fakes/FakeAnalyticsClient.h"
#include "support/QtPrinting.h"
#include "theme/ApplicationWindow.h"
#include "theme/SwitchButton.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct SettingsWindowFixture : SettingsFixture
{
    std::unique_ptr<SettingsWindowController> controller;

    void open(bool withUpdates = true)
    {
        controller = std::make_unique<SettingsWindowController>(
            makeModel(withUpdates), shortcuts, ViewEnvironment{std::make_shared<ManualFrameClock>(), nullptr});
        controller->show();
        settle();
    }

    // Lets the refreshes run to their end.
    void settle()
    {
        processEvents();
        clock->advance(2s);
        processEvents();
    }

    template <typename T = QWidget> T* find(const QString& name) const
    {
        auto* widget = controller->window()->findChild<T*>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }
    bool shows(const QString& name) const { return find(name)->isVisibleTo(controller->window()); }
    SettingsViewModel& model() const { return *controller->view()->viewModel(); }
    int height() const { return controller->window()->height(); }
    // The height of all the form's rows at its width.
    int formHeight() const { return controller->view()->layout()->totalHeightForWidth(SettingsView::width); }
};

} // namespace

// The login switch shows on for an enabled or waiting entry, the note and its button show only when
// the entry cannot simply be switched, the update rows only with an updater; the window is 520 wide
// and exactly as tall as the rows that show, also when an error row comes and goes.
TEST(SettingsWindow, ConditionalRowsAndFittedHeight)
{
    struct Row
    {
        LoginItemStatus status;
        bool switchOn;
        std::optional<QString> note;
    };
    const Row rows[] = {
        {LoginItemStatus::enabled, true, std::nullopt},
        {LoginItemStatus::disabled, false, std::nullopt},
        {LoginItemStatus::requiresApproval, true, u"Allow Korvane in your desktop’s Autostart settings."_s},
        {LoginItemStatus::unavailable, false, u"Korvane can’t use its autostart entry."_s},
    };
    for (const Row& row : rows) {
        for (const bool withUpdates : {true, false}) {
            SCOPED_TRACE(std::to_string(int(row.status)) + (withUpdates ? " with updates" : " without"));
            SettingsWindowFixture f;
            f.loginItems->current = row.status;
            f.open(withUpdates);
            QWidget* window = f.controller->window();
            EXPECT_EQ(window->width(), SettingsView::width);
            EXPECT_EQ(window->height(), f.formHeight());
            EXPECT_EQ(f.find<SwitchButton>(u"loginSwitch"_s)->isChecked(), row.switchOn);
            EXPECT_EQ(f.shows(u"loginNoteRow"_s), row.note.has_value());
            if (row.note)
                EXPECT_EQ(f.find<QLabel>(u"loginNote"_s)->text(), *row.note);
            EXPECT_EQ(f.shows(u"updateSwitchRow"_s), withUpdates);
            EXPECT_EQ(f.shows(u"checkNowRow"_s), withUpdates);
            EXPECT_FALSE(f.shows(u"loginErrorRow"_s));
            EXPECT_FALSE(f.shows(u"downloadErrorRow"_s));
        }
    }

    SettingsWindowFixture f;
    f.open();
    const int before = f.height();
    f.loginItems->failure = u"no"_s;
    QTest::mouseClick(f.find<SwitchButton>(u"loginSwitch"_s), Qt::LeftButton);
    f.settle();
    ASSERT_TRUE(f.shows(u"loginErrorRow"_s));
    EXPECT_EQ(f.height(), before + f.find(u"loginErrorRow"_s)->height() + 1);
    EXPECT_EQ(f.controller->window()->width(), SettingsView::width);
    f.loginItems->failure.reset();
    QTest::mouseClick(f.find<SwitchButton>(u"loginSwitch"_s), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(f.shows(u"loginErrorRow"_s));
    EXPECT_EQ(f.height(), before);
}

// An autostart entry that cannot be used shows what is wrong and where, and the note follows the
// entry when the window is shown again.
TEST(SettingsWindow, UnavailableAutostartSaysWhatIsWrong)
{
    SettingsWindowFixture f;
    f.loginItems->current = LoginItemStatus::unavailable;
    f.loginItems->reason =
        u"Korvane can’t read its autostart entry ~/.config/autostart/a.desktop (Permission denied)."_s;
    f.open();
    EXPECT_TRUE(f.shows(u"loginNoteRow"_s));
    EXPECT_EQ(f.find<QLabel>(u"loginNote"_s)->text(), f.loginItems->reason);

    f.controller->window()->close();
    f.loginItems->reason = u"Korvane’s autostart entry ~/.config/autostart/a.desktop is not a file."_s;
    f.controller->show();
    f.settle();
    EXPECT_EQ(f.find<QLabel>(u"loginNote"_s)->text(), f.loginItems->reason);

    f.controller->window()->close();
    f.loginItems->current = LoginItemStatus::disabled;
    f.controller->show();
    f.settle();
    EXPECT_FALSE(f.shows(u"loginNoteRow"_s));
}

// A shortcut whose keys another program holds says so under its row while it is held (the window
// growing by that row and shrinking back), and names the keys the user set.
TEST(SettingsWindow, AShortcutAnotherProgramHoldsSaysSoInItsRow)
{
    SettingsWindowFixture f;
    f.open();
    const int before = f.height();
    for (const QString& name : {u"translateRegion"_s, u"translateWindow"_s, u"translateAgain"_s})
        EXPECT_FALSE(f.shows(u"takenRow."_s + name)) << name.toStdString();

    f.shortcuts->setTakenElsewhere(ShortcutName::translateRegion.name, true);
    f.settle();
    ASSERT_TRUE(f.shows(u"takenRow.translateRegion"_s));
    EXPECT_FALSE(f.shows(u"takenRow.translateWindow"_s));
    EXPECT_EQ(f.find<QLabel>(u"taken.translateRegion"_s)->text(),
              u"Another program is using Ctrl+Alt+A, so it does not reach Korvane. Korvane takes it as soon as it "
              u"is free; or record another shortcut."_s);
    EXPECT_EQ(f.height(), before + f.find(u"takenRow.translateRegion"_s)->height() + 1);

    // An unassigned shortcut holds no keys to speak of.
    f.shortcuts->setTakenElsewhere(ShortcutName::translateAgain.name, true);
    f.settle();
    EXPECT_FALSE(f.shows(u"takenRow.translateAgain"_s));

    f.shortcuts->setTakenElsewhere(ShortcutName::translateRegion.name, false);
    f.settle();
    EXPECT_FALSE(f.shows(u"takenRow.translateRegion"_s));
    EXPECT_EQ(f.height(), before);
}

// Where no key reaches Korvane, each shortcut row shows the command to bind in the desktop's keyboard
// settings instead of a recorder, with a note on where; where no window is listed, the front-window
// row says it is not offered and why.
TEST(SettingsWindow, ShortcutRowsFollowWhatTheSessionOffers)
{
    struct Case
    {
        bool grabsKeys;
        bool picksWindows;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(::testing::Message() << "grabs keys " << c.grabsKeys << ", picks windows " << c.picksWindows);
        SettingsWindowFixture f;
        f.shortcuts->grabsKeys = c.grabsKeys;
        auto model = f.makeModel();
        model->setShortcutSession(c.picksWindows, u"/opt/Korvane Apps/bin/korvane"_s);
        f.controller = std::make_unique<SettingsWindowController>(
            model, f.shortcuts, ViewEnvironment{std::make_shared<ManualFrameClock>(), nullptr});
        f.controller->show();
        f.settle();
        QWidget* window = f.controller->window();
        for (const QString& name : {u"translateRegion"_s, u"translateWindow"_s, u"translateAgain"_s}) {
            SCOPED_TRACE(name.toStdString());
            const bool offered = name != u"translateWindow"_s || c.picksWindows;
            EXPECT_EQ(window->findChild<QWidget*>(u"recorder."_s + name) != nullptr, offered && c.grabsKeys);
            auto* command = window->findChild<QLabel*>(u"command."_s + name);
            ASSERT_EQ(command != nullptr, offered && !c.grabsKeys);
            if (command)
                EXPECT_EQ(command->text(), u"\"/opt/Korvane Apps/bin/korvane\" --"_s + ShortcutCommand::option(name));
            auto* unavailable = window->findChild<QLabel*>(u"unavailable."_s + name);
            ASSERT_EQ(unavailable != nullptr, !offered);
            if (unavailable) {
                EXPECT_EQ(unavailable->text(), u"Not available here"_s);
                EXPECT_TRUE(f.shows(u"unavailableRow."_s + name));
            }
        }
        auto* note = window->findChild<QLabel*>(u"commandsNote"_s);
        ASSERT_EQ(note != nullptr, !c.grabsKeys);
        if (note)
            EXPECT_EQ(note->text(),
                      u"Korvane cannot take keys itself on this desktop. In your desktop’s keyboard "
                      u"settings, add a custom shortcut for each command above, with the keys you "
                      u"want."_s);
        EXPECT_EQ(window->height(), f.formHeight());
    }
}

// Opening writes back nothing of its own; controls change the model only when the user acts, and
// then show what the model holds.
TEST(SettingsWindow, ControlsNeverWriteBackByThemselves)
{
    SettingsWindowFixture f;
    AppSettings stored = f.store->load();
    stored.dimOpacity = 0.2234;
    f.store->store.save(stored);
    f.loginItems->failure = u"read-only"_s;
    f.open();
    EXPECT_EQ(f.store->load().dimOpacity, 0.2234);
    EXPECT_EQ(f.store->load().targetLanguage, platform::Language::fromIdentifier(u"en"));
    EXPECT_TRUE(f.events().isEmpty());
    EXPECT_EQ(f.find<QComboBox>(u"targetPicker"_s)->currentText(), u"English"_s);
    EXPECT_EQ(f.find<QLabel>(u"dimPercent"_s)->text(), u"22%"_s);

    auto* slider = f.find<QSlider>(u"dimSlider"_s);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(f.store->load().dimOpacity, 0.224);
    slider->setValue(125);
    EXPECT_EQ(f.find<QLabel>(u"dimPercent"_s)->text(), u"13%"_s);

    // A refused switch snaps back to the system's state with one request and one event.
    auto* login = f.find<SwitchButton>(u"loginSwitch"_s);
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_EQ(f.loginItems->requests, QList<bool>{true});
    EXPECT_FALSE(login->isChecked());
    EXPECT_EQ(f.events(), QStringList{u"setting_changed setting=launch_at_login value=on"_s});

    auto* picker = f.find<QComboBox>(u"targetPicker"_s);
    Q_EMIT picker->activated(picker->findData(u"fr"_s));
    EXPECT_EQ(f.model().targetLanguage().minimalIdentifier(), u"fr"_s);
    EXPECT_EQ(picker->currentText(), u"French"_s);
    EXPECT_EQ(f.find<QLabel>(u"packStatus"_s)->text(), u"Checking…"_s);

    auto* dismiss = f.find<QComboBox>(u"dismissPicker"_s);
    Q_EMIT dismiss->activated(1);
    EXPECT_EQ(f.store->load().dismissBehavior, DismissBehavior::escOnly);
}

// The target picker's entries say from which languages a target is reached ("French (from Spanish
// only)"): each shows whole in the open list, and the chosen one in the closed picker.
TEST(SettingsWindow, TheTargetPickerShowsEveryEntryWhole)
{
    for (const char16_t* target : {u"en", u"fr"}) {
        SCOPED_TRACE(QString::fromUtf16(target).toStdString());
        SettingsWindowFixture f;
        AppSettings stored = f.store->load();
        stored.targetLanguage = platform::Language::fromIdentifier(target);
        f.store->store.save(stored);
        // As in Debian: no pair takes English into French.
        f.packs->unsupported << u"en>fr"_s;
        f.open();
        auto* picker = f.find<QComboBox>(u"targetPicker"_s);
        ASSERT_TRUE(runUntil([&] { return picker->findText(u"French (from Spanish only)"_s) >= 0; }));
        QAbstractItemView* list = picker->view();
        picker->showPopup();
        ASSERT_TRUE(runUntil([&] { return list->isVisible(); }));
        for (int row = 0; row < picker->count(); ++row) {
            const QString text = picker->itemText(row);
            SCOPED_TRACE(text.toStdString());
            const QRect entry = list->visualRect(list->model()->index(row, 0));
            EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
            EXPECT_GE(entry.width(), QFontMetrics(list->font()).horizontalAdvance(text));
        }
        picker->hidePopup();
        QStyleOptionComboBox option;
        option.initFrom(picker);
        option.editable = false;
        const QRect field =
            picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
        EXPECT_GE(field.width(), QFontMetrics(picker->font()).horizontalAdvance(picker->currentText()))
            << picker->currentText().toStdString();
    }
}

// The statistics switch says what this build does: with a statistics key it shows the stored choice
// and changes it; without one it shows off, cannot be changed and says that nothing is sent.
TEST(SettingsWindow, TheStatisticsSwitchSaysWhatThisBuildDoes)
{
    const QString sends = u"Counts such as how often Korvane translates and which languages. Never your text, your "
                          u"screen or your windows."_s;
    const QString sendsNone = u"This build of Korvane has no statistics service: it sends no usage statistics."_s;
    const struct
    {
        const char* why;
        bool withKey;
        bool stored;
        bool checked;
        bool enabled;
        QString help;
    } rows[] = {
        {"key, on", true, true, true, true, sends},
        {"key, off", true, false, false, true, sends},
        {"no key, on", false, true, false, false, sendsNone},
        {"no key, off", false, false, false, false, sendsNone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        SettingsWindowFixture f;
        AppSettings stored = f.store->load();
        stored.sharesUsageStatistics = row.stored;
        f.store->store.save(stored);
        QVariantMap info;
        if (row.withKey)
            info.insert(u"KorvanePostHogToken"_s, u"phc_TestProjectToken"_s);
        const auto client = std::make_shared<FakeAnalyticsClient>();
        const auto service =
            std::make_shared<PostHogAnalyticsService>(platform::ApplicationInfo(info), row.stored, client);
        auto model = std::make_shared<SettingsViewModel>(f.packs, f.store, f.loginItems, service, f.updates,
                                                         f.translator, f.applicationInfo);
        model->setDesktop({});
        f.controller = std::make_unique<SettingsWindowController>(
            model, f.shortcuts, ViewEnvironment{std::make_shared<ManualFrameClock>(), nullptr});
        f.controller->show();
        f.settle();

        auto* toggle = f.find<SwitchButton>(u"statisticsSwitch"_s);
        EXPECT_EQ(toggle->isChecked(), row.checked);
        EXPECT_EQ(toggle->isEnabled(), row.enabled);
        EXPECT_EQ(f.find<QLabel>(u"statisticsHelp"_s)->text(), row.help);

        // A click changes the choice and the service only where there is a service to change.
        QTest::mouseClick(toggle, Qt::LeftButton);
        f.settle();
        const bool flipped = row.withKey ? !row.stored : row.stored;
        EXPECT_EQ(f.store->load().sharesUsageStatistics, flipped);
        EXPECT_EQ(service->isActive(), row.withKey && flipped);
        EXPECT_EQ(toggle->isChecked(), row.withKey && flipped);
        if (!row.withKey)
            EXPECT_TRUE(client->calls.isEmpty());
    }
}

// "Download" shows beside a missing pack only, runs the pair's preparation once and gives way to
// "Downloading…" until it ends.
TEST(SettingsWindow, DownloadRunsThePairsPreparation)
{
    SettingsWindowFixture f;
    AppSettings stored = f.store->load();
    stored.targetLanguage = platform::Language::fromIdentifier(u"fr");
    f.store->store.save(stored);
    // As in Debian: no pair takes English into French, Spanish → French is still to be installed.
    f.packs->unsupported << u"en>fr"_s;
    f.open();
    auto* download = f.find<QPushButton>(u"download"_s);
    auto* status = f.find<QLabel>(u"packStatus"_s);
    ASSERT_TRUE(runUntil([&] { return status->text() == u"Not downloaded"_s; }));
    // The row speaks of the direction the runs take, and says what English pages cannot do.
    auto* note = f.find<QLabel>(u"languageNote"_s);
    EXPECT_TRUE(note->isVisibleTo(f.controller->window()));
    EXPECT_EQ(note->text(), u"English pages can't be translated into French; only Spanish pages are."_s);
    ASSERT_TRUE(download->isVisibleTo(f.controller->window()));

    QTest::mouseClick(download, Qt::LeftButton);
    EXPECT_EQ(status->text(), u"Downloading…"_s);
    EXPECT_FALSE(download->isVisibleTo(f.controller->window()));
    ASSERT_TRUE(runUntil([&] { return !f.translator->preparations.empty(); }));
    ASSERT_EQ(f.translator->preparations.size(), 1u);
    EXPECT_EQ(f.translator->preparations[0]->source.minimalIdentifier(), u"es"_s);
    EXPECT_EQ(f.translator->preparations[0]->target.minimalIdentifier(), u"fr"_s);

    f.packs->installed << u"es>fr"_s;
    f.translator->preparations[0]->outcome.complete({});
    f.settle();
    EXPECT_EQ(status->text(), u"Downloaded — works offline"_s);
    EXPECT_EQ(f.translator->preparations.size(), 1u);
    EXPECT_FALSE(f.controller->view()->viewModel()->packDownload().isRunning());
}

// A target chosen elsewhere while the window is open (the language bar beside a result, the guide)
// shows in the window at once, with its pair's pack status, and is reported only where it was chosen.
TEST(SettingsWindow, FollowsATargetChosenElsewhere)
{
    SettingsWindowFixture f;
    f.open();
    auto* picker = f.find<QComboBox>(u"targetPicker"_s);
    auto* status = f.find<QLabel>(u"packStatus"_s);
    ASSERT_EQ(picker->currentData().toString(), u"en"_s);
    f.analytics->events.clear();

    // As the run saves the language bar's new target: load, change the one field, save.
    AppSettings stored = f.store->load();
    stored.targetLanguage = platform::Language::fromIdentifier(u"fr");
    f.store->save(stored);
    EXPECT_EQ(f.model().targetLanguage().minimalIdentifier(), u"fr"_s);
    EXPECT_EQ(picker->currentData().toString(), u"fr"_s);
    f.settle();
    EXPECT_EQ(status->text(), u"Not downloaded"_s);
    EXPECT_TRUE(f.analytics->events.empty());
}

// No recorder takes the focus when the window opens; one that records has our shortcuts off, so
// the region shortcut pressed there is recorded instead of starting a run, and the new combination
// is stored and listened for, with no settings save or usage event.
TEST(SettingsWindow, RecorderTakesTheShortcutItRecords)
{
    SettingsWindowFixture f;
    auto hotkeys = std::make_unique<GlobalShortcutHotkeyService>(f.shortcuts);
    int runs = 0;
    hotkeys->onTranslateRegion([&] { ++runs; });
    processEvents();
    f.open();
    const int saves = f.store->saves;
    f.controller->window()->activateWindow();
    for (auto* recorder : f.controller->window()->findChildren<ShortcutRecorder*>())
        EXPECT_FALSE(recorder->isAncestorOf(QApplication::focusWidget()));

    auto* recorder = f.find<ShortcutRecorder>(u"recorder.translateRegion"_s);
    auto* field = recorder->findChild<QPushButton*>(u"field"_s);
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    const platform::KeyCombo region{Qt::Key_A, Qt::ControlModifier | Qt::AltModifier};
    f.shortcuts->click(region);
    processEvents();
    EXPECT_EQ(runs, 0);
    QTest::keyClick(field, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    const platform::KeyCombo recorded{Qt::Key_T, Qt::ControlModifier | Qt::AltModifier};
    EXPECT_EQ(f.shortcuts->value(ShortcutName::translateRegion), recorded);

    f.shortcuts->click(recorded);
    processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(f.store->saves, saves);
    EXPECT_TRUE(f.events().isEmpty());
    // Its listening task ends on a later turn of the event loop.
    hotkeys.reset();
    processEvents();
}

// Closing only hides the window; the next show brings back the same window and model where they
// were, error text included, and refreshes once more.
TEST(SettingsWindow, ReopensWhereItWasWithTheSameModel)
{
    SettingsWindowFixture f;
    f.loginItems->failure = u"no"_s;
    f.open();
    QWidget* window = f.controller->window();
    SettingsViewModel* model = &f.model();
    model->setLaunchAtLogin(true);
    window->move(123, 77);
    const QPoint position = window->pos();
    window->close();
    EXPECT_FALSE(window->isVisible());

    const auto queries = f.packs->queries.size();
    f.controller->show();
    f.settle();
    EXPECT_EQ(f.controller->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), position);
    EXPECT_EQ(&f.model(), model);
    EXPECT_TRUE(f.shows(u"loginErrorRow"_s));
    EXPECT_GT(f.packs->queries.size(), queries);
}

// Where Korvane takes no keys, the note under the commands says where this desktop binds them, and
// where the desktop starts no autostart entries, the login switch says what to do instead.
TEST(SettingsWindow, SaysWhereThisDesktopBindsKeysAndStartsPrograms)
{
    const struct
    {
        const char* xdgCurrentDesktop;
        QString commandsNote;
        std::optional<QString> autostartNote;
    } rows[] = {
        {"GNOME",
         u"Korvane cannot take keys itself on GNOME. In Settings → Keyboard → Keyboard Shortcuts → Custom "
         u"Shortcuts, add a custom shortcut for each command above, with the keys you want."_s,
         std::nullopt},
        {"sway",
         u"Korvane cannot take keys itself on sway, and sway has no keyboard settings: bind each command above in "
         u"~/.config/sway/config, as in “bindsym Ctrl+Alt+a exec korvane --translate-region”, then reload sway’s "
         u"configuration."_s,
         u"sway doesn’t start autostart programs by itself: add “exec dex -a” to ~/.config/sway/config."_s},
        {"X-Unknown",
         u"Korvane cannot take keys itself on this desktop. In your desktop’s keyboard settings, add a custom "
         u"shortcut for each command above, with the keys you want."_s,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xdgCurrentDesktop);
        SettingsWindowFixture f;
        f.shortcuts->grabsKeys = false;
        f.loginItems->current = LoginItemStatus::enabled;
        auto model = f.makeModel();
        model->setShortcutSession(false, u"korvane"_s);
        model->setDesktop(platform::describeWaylandDesktop(QString::fromUtf8(row.xdgCurrentDesktop)));
        f.controller = std::make_unique<SettingsWindowController>(
            model, f.shortcuts, ViewEnvironment{std::make_shared<ManualFrameClock>(), nullptr});
        f.controller->show();
        f.settle();
        EXPECT_EQ(f.find<QLabel>(u"commandsNote"_s)->text(), row.commandsNote);
        EXPECT_EQ(f.shows(u"loginNoteRow"_s), row.autostartNote.has_value());
        if (row.autostartNote)
            EXPECT_EQ(f.find<QLabel>(u"loginNote"_s)->text(), *row.autostartNote);
        EXPECT_EQ(f.height(), f.formHeight());
    }
}

// The window fits the display it opens on: on one shorter than the form it stays within the
// display's available area with room for its title bar, and the form keeps its width and scrolls;
// on a tall one the whole form shows, unscrolled.
TEST(SettingsWindow, FitsTheDisplayItOpensOn)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "two offscreen displays, from tests/windows/screens.json";
    for (QScreen* screen : screens) {
        SCOPED_TRACE(screen->name().toStdString());
        QCursor::setPos(screen->geometry().center());
        SettingsWindowFixture f;
        f.open();
        QWidget* window = f.controller->window();
        const QRect available = screen->availableGeometry();
        const bool tall = available.height() >= f.formHeight() + decorationAllowance;
        EXPECT_EQ(tall, screen->name() == u"Large"_s) << "the small display must be too short for the form";
        EXPECT_EQ(window->screen(), screen);
        EXPECT_TRUE(available.contains(window->frameGeometry()));
        EXPECT_EQ(f.controller->view()->geometry().width(), SettingsView::width);
        auto* scroll = f.find<QScrollArea>(u"SettingsScroll"_s);
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), !tall);
        if (tall) {
            EXPECT_EQ(window->height(), f.formHeight());
        } else {
            EXPECT_LE(window->height() + decorationAllowance, available.height());
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), f.formHeight() - scroll->viewport()->height());
            // The last rows are reached by scrolling.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QWidget* last = f.find(u"checkNowRow"_s);
            const QRect seen(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(seen));
        }
    }
}
