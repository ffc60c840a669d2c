/*
 * Drives the hotkey service against a fake shortcut component and records which handlers run, and
 * in what order. Handlers are registered first, then the event loop turns so that the listening
 * tasks start, and only then do simulated presses and releases reach them. Removing or replacing a
 * handler takes effect at once, while its listener goes away later, so several tests press keys
 * inside that gap.
 */
#include "support/QtPrinting.h"
#include "capture/GlobalShortcutHotkeyService.h"

#include "capture/ShortcutName.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::platform;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Dereferencing the optional relies on this shortcut having a default value.
const KeyCombo ctrlAltA = *ShortcutName::translateRegion.defaultValue;
const KeyCombo ctrlAltD{Qt::Key_D, Qt::ControlModifier | Qt::AltModifier};

class HotkeyServiceTest : public ::testing::Test
{
protected:
    ~HotkeyServiceTest() override
    {
        // Lets the cancelled listening tasks end, so their streams are gone before the component.
        service.reset();
        runUntil([&] { return shortcuts->listeners.empty(); });
    }

    // Lets the listening tasks start (they begin on the next turn of the event loop).
    void settle() { processEvents(); }

    HotkeyService::Handler record(const QString& name)
    {
        // The name is copied into the handler, but the fixture is captured by pointer, so the
        // handler must not run after the fixture is gone.
        return [this, name] { calls.append(name); };
    }

    // The fake is shared with the service and kept here too, so tests can press keys and count
    // listeners, even after the service has been reset.
    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>();
    std::unique_ptr<GlobalShortcutHotkeyService> service = std::make_unique<GlobalShortcutHotkeyService>(shortcuts);
    QStringList calls;
};

} // namespace

TEST_F(HotkeyServiceTest, NamedShortcutsActOnKeyUpAndFixedKeysOnKeyDown)
{
    service->onTranslateRegion(record(u"region"_s));
    service->onTranslateWindow(record(u"window"_s));
    service->onCancel(record(u"cancel"_s));
    service->onCopy(record(u"copy"_s));
    service->onSpace(record(u"space"_s));
    settle();

    const struct
    {
        KeyCombo combo;
        QString name;
        bool onKeyUp;
    } keys[] = {
        {ctrlAltA, u"region"_s, true},
        {*ShortcutName::translateWindow.defaultValue, u"window"_s, true},
        {FixedShortcut::escape, u"cancel"_s, false},
        {FixedShortcut::copy, u"copy"_s, false},
        {FixedShortcut::space, u"space"_s, false},
    };
    // Each key is pressed and released separately. A named shortcut must leave the list empty
    // after the press and fill it on release; a fixed key fills it on the press, and its release
    // must add nothing.
    for (const auto& [combo, name, onKeyUp] : keys) {
        calls.clear();
        shortcuts->press(combo);
        EXPECT_EQ(calls, onKeyUp ? QStringList() : QStringList{name}) << name.toStdString();
        shortcuts->release(combo);
        EXPECT_EQ(calls, QStringList{name}) << name.toStdString();
    }
}

TEST_F(HotkeyServiceTest, RegisteringAgainReplacesTheHandlerEvenBeforeTheNewOneListens)
{
    service->onCancel(record(u"first"_s));
    settle();
    service->onCancel(record(u"second"_s));
    // The first listener is still registered until its task notices; it must not answer.
    shortcuts->press(FixedShortcut::escape);
    // This press reaches nobody: the first handler has been replaced and the second one's task has
    // not started yet.
    EXPECT_EQ(calls, QStringList());
    settle();
    shortcuts->press(FixedShortcut::escape);
    EXPECT_EQ(calls, QStringList{u"second"_s});
    // The replaced listener has to go away as well, leaving one for the key.
    EXPECT_TRUE(runUntil([&] { return shortcuts->listenerCount(FixedShortcut::escape) == 1; }));
}

TEST_F(HotkeyServiceTest, AHandlerMayRemoveItsOwnSlotAndIsNotCalledAgain)
{
    // The handler removes its own slot while it is still running, so the service must cope with
    // the slot being emptied in the middle of the call.
    service->onCancel([&] {
        calls.append(u"cancel"_s);
        service->removeCancel();
        service->removeSpace();
    });
    service->onSpace(record(u"space"_s));
    settle();

    // Two presses arrive before the listener's task has seen its end.
    shortcuts->press(FixedShortcut::escape);
    shortcuts->press(FixedShortcut::escape);
    shortcuts->press(FixedShortcut::space);
    // The second escape and the space press are both dropped, since the first call had already
    // emptied the two slots.
    EXPECT_EQ(calls, QStringList{u"cancel"_s});
    EXPECT_TRUE(runUntil([&] { return shortcuts->listeners.empty(); }));

    // Removing empty slots does nothing; registering again works.
    service->removeCancel();
    service->removeCopy();
    service->onCancel(record(u"again"_s));
    settle();
    shortcuts->press(FixedShortcut::escape);
    EXPECT_EQ(calls, (QStringList{u"cancel"_s, u"again"_s}));
}

TEST_F(HotkeyServiceTest, AnUnassignedOrClearedShortcutStartsNothingUntilOneIsRecorded)
{
    shortcuts->setValue(ShortcutName::translateWindow, std::nullopt);
    service->onTranslateAgain(record(u"again"_s));
    service->onTranslateWindow(record(u"window"_s));
    settle();
    for (const KeyCombo& combo : {ctrlAltA, ctrlAltD, *ShortcutName::translateWindow.defaultValue})
        shortcuts->click(combo);
    EXPECT_EQ(calls, QStringList());

    // The handler was registered while no key was assigned. Recording one now must bring it to
    // life without a new registration, and the click follows with no settle() between.
    shortcuts->setValue(ShortcutName::translateAgain, ctrlAltD);
    shortcuts->click(ctrlAltD);
    EXPECT_EQ(calls, QStringList{u"again"_s});
}

TEST_F(HotkeyServiceTest, TheSameKeyOnTwoSlotsKeepsWorkingForTheOneLeft)
{
    shortcuts->setValue(ShortcutName::translateAgain, FixedShortcut::copy);
    service->onTranslateAgain(record(u"again"_s));
    service->onCopy(record(u"copy"_s));
    settle();
    shortcuts->click(FixedShortcut::copy);
    // One click calls both handlers: the fixed copy slot answers the press, the named shortcut the
    // release, hence this order.
    EXPECT_EQ(calls, (QStringList{u"copy"_s, u"again"_s}));

    service->removeCopy();
    // Waiting until a single listener is left makes sure the copy slot's own has ended before the
    // key is clicked again.
    EXPECT_TRUE(runUntil([&] { return shortcuts->listenerCount(FixedShortcut::copy) == 1; }));
    shortcuts->click(FixedShortcut::copy);
    // The list is not cleared between clicks, so the second click accounts for just the last
    // entry.
    EXPECT_EQ(calls, (QStringList{u"copy"_s, u"again"_s, u"again"_s}));
}
