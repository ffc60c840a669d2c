/*
 * Checks key combinations as text, the stored value of each named shortcut, and the listeners that
 * follow those values. Most tests use a fake backend whose keys can be pressed from code. It sits
 * on a SettingsFile, so that a second instance over the same path stands for a restart. A listener
 * may be registered for a fixed combination or for a name, and in the second case it moves when
 * the value changes, even when the file is edited from outside. The last tests cover nested
 * suspensions of the key grabs and the X11 backend without a display.
 */
#include "support/QtPrinting.h"
#include "platform/Shortcuts.h"

#include "capture/ShortcutName.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "platform/core/Log.h"
#include "platform/x11/X11Backend.h"
#include "support/ShortcutTesting.h"

#include <QFile>
#include <QObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvane;
using namespace korvane::platform;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

// This is also the default of translateRegion, so finding it there shows that the default was
// used.
const KeyCombo ctrlAltA{Qt::Key_A, Qt::ControlModifier | Qt::AltModifier};
// No shortcut used here has this as its default, so it can only come from a test or a file that
// set it.
const KeyCombo ctrlAltD{Qt::Key_D, Qt::ControlModifier | Qt::AltModifier};

} // namespace

TEST(KeyCombo, DisplayAndStoredFormReadsBackAndOddTextsAreRefused)
{
    const struct
    {
        KeyCombo combo;
        QString text;
    } named[] = {
        {ctrlAltA, u"Ctrl+Alt+A"_s},
        {{Qt::Key_S, Qt::ControlModifier | Qt::AltModifier}, u"Ctrl+Alt+S"_s},
        {{Qt::Key_Escape, Qt::NoModifier}, u"Esc"_s},
        {{Qt::Key_Space, Qt::NoModifier}, u"Space"_s},
        {{Qt::Key_C, Qt::ControlModifier}, u"Ctrl+C"_s},
        {{Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier}, u"Ctrl+Shift+F5"_s},
        {{Qt::Key_T, Qt::MetaModifier | Qt::AltModifier}, u"Meta+Alt+T"_s},
    };
    // Both directions are checked with the same text, since the displayed form is also the stored
    // one.
    for (const auto& [combo, text] : named) {
        EXPECT_EQ(combo.toString(), text);
        EXPECT_EQ(KeyCombo::fromString(text), combo) << text.toStdString();
    }
    EXPECT_EQ(ctrlAltA.keyNames(), (QStringList{u"Ctrl"_s, u"Alt"_s, u"A"_s}));
    // The plus sign is both a key and the separator, so cutting the text "Ctrl++" at every plus
    // would lose the key's name.
    EXPECT_EQ((KeyCombo{Qt::Key_Plus, Qt::ControlModifier}.keyNames()), (QStringList{u"Ctrl"_s, u"+"_s}));
    EXPECT_EQ((KeyCombo{Qt::Key_Escape, Qt::NoModifier}.keyNames()), QStringList{u"Esc"_s});
    // Refused are empty text, a separator with no key after it, a sequence of two combinations, an
    // unknown key name, and modifiers without a key.
    for (const QString& odd : {u""_s, u"Ctrl+"_s, u"Ctrl+Alt+A, B"_s, u"Nonsense"_s, u"Shift"_s, u"Ctrl+Alt"_s})
        EXPECT_EQ(KeyCombo::fromString(odd), std::nullopt) << odd.toStdString();
}

TEST(ShortcutValues, FirstUseStoresTheDefaultAndAClearedValueStaysCleared)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"settings.ini"_s);
    {
        FakeGlobalShortcuts shortcuts(std::make_shared<SettingsFile>(file));
        EXPECT_EQ(shortcuts.value(ShortcutName::translateRegion), ctrlAltA);
        // This shortcut is only read here and never set, yet its default must be in the file
        // afterwards.
        EXPECT_EQ(shortcuts.displayString(ShortcutName::translateWindow), u"Ctrl+Alt+S"_s);
        // This one has no default, so first use leaves it without a value.
        EXPECT_EQ(shortcuts.value(ShortcutName::translateAgain), std::nullopt);
        EXPECT_EQ(shortcuts.displayString(ShortcutName::translateAgain), std::nullopt);
        // Clearing is stored as empty text. If the key were removed instead, the next start would
        // take it for a first use and bring the default back.
        shortcuts.setValue(ShortcutName::translateRegion, std::nullopt);
        shortcuts.setValue(ShortcutName::translateAgain, ctrlAltD);
    }
    // Read afresh, as after a restart.
    SettingsFile stored(file);
    // Empty text, and not an absent key, is what marks the shortcut as cleared.
    EXPECT_EQ(stored.stringValue(u"KeyboardShortcuts/translateRegion"), QString());
    EXPECT_EQ(stored.stringValue(u"KeyboardShortcuts/translateWindow"), u"Ctrl+Alt+S"_s);
    EXPECT_EQ(stored.stringValue(u"KeyboardShortcuts/translateAgain"), u"Ctrl+Alt+D"_s);
    FakeGlobalShortcuts again(std::make_shared<SettingsFile>(file));
    // The new instance must not put Ctrl+Alt+A back over the cleared value.
    EXPECT_EQ(again.value(ShortcutName::translateRegion), std::nullopt);
    EXPECT_EQ(again.value(ShortcutName::translateAgain), ctrlAltD);
}

TEST(ShortcutValues, AnUnreadableStoredValueGivesTheDefaultAndIsKept)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"settings.ini"_s);
    {
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        // The same bad text is given to a shortcut with a default and to one without, because they
        // fall back differently: to Ctrl+Alt+A and to no value.
        written.write("[KeyboardShortcuts]\ntranslateRegion=Ctrl+Nonsense\ntranslateAgain=Ctrl+Nonsense\n");
    }
    LogCapture log;
    FakeGlobalShortcuts shortcuts(std::make_shared<SettingsFile>(file));
    EXPECT_EQ(shortcuts.value(ShortcutName::translateRegion), ctrlAltA);
    EXPECT_EQ(shortcuts.value(ShortcutName::translateAgain), std::nullopt);
    // The log names the shortcut whose stored keys were passed over.
    const QStringList logged = log.messages(defaultLogSubsystem() + u".Shortcuts"_s);
    EXPECT_TRUE(std::ranges::any_of(logged, [](const QString& line) { return line.contains(u"translateRegion"_s); }))
        << logged.join(u'\n').toStdString();
    // Falling back must not write the default over the text, so what was typed is still there to
    // be corrected.
    EXPECT_EQ(SettingsFile(file).stringValue(u"KeyboardShortcuts/translateRegion"), u"Ctrl+Nonsense"_s);
}

// A value changed in the settings file by a hand moves the listeners of its name at once, as the
// settings window's own recorder would, and tells observers; the old key no longer acts.
TEST(ShortcutValues, AValueEditedInTheFileTakesEffectAtOnce)
{
    TemporaryDefaults settings;
    const QString file = settings.defaults->filePath();
    // Shares the SettingsFile with the test's settings, so an edit of the file on disk reaches the
    // shortcuts through it.
    auto shortcuts = std::make_shared<FakeGlobalShortcuts>(settings.defaults);
    // Registered by name and not by combination, which is why it moves when the value changes.
    KeyEventObserver observer(*shortcuts, ShortcutName::translateRegion);
    ASSERT_EQ(shortcuts->listenerCount(ctrlAltA), 1u);
    int changes = 0;
    // Declared after the counter and so destroyed before it, which cuts the connection while the
    // counter still exists.
    QObject context;
    QObject::connect(&shortcuts->notifier(), &ShortcutsNotifier::changed, &context, [&] { ++changes; });

    const auto edit = [&](const QByteArray& contents) {
        // As an editor saves: a new file put in the old one's place.
        QSaveFile saved(file);
        // A failed assertion leaves only this lambda and not the test; the wait after the edit
        // then fails as well, because the value never changes.
        ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
        saved.write(contents);
        ASSERT_TRUE(saved.commit());
    };
    edit("[KeyboardShortcuts]\ntranslateRegion=Ctrl+Alt+D\n");
    // The change in the file is noticed through the event loop, so the test has to wait for it.
    ASSERT_TRUE(runUntil([&] { return shortcuts->listenerCount(ctrlAltD) == 1; }));
    EXPECT_EQ(shortcuts->listenerCount(ctrlAltA), 0u);
    EXPECT_EQ(changes, 1);
    // The old key is clicked first. Were it still listened to, the list below would hold four
    // events instead of two.
    shortcuts->click(ctrlAltA);
    shortcuts->click(ctrlAltD);
    EXPECT_EQ(observer.events(), (std::vector{keyDown, keyUp}));

    // Cleared by hand, and then set again in place (the same file written over).
    edit("[KeyboardShortcuts]\ntranslateRegion=\n");
    // With no value there is no combination to listen for, so the name's listener is on no key at
    // all.
    ASSERT_TRUE(runUntil([&] { return shortcuts->listenerCount(ctrlAltD) == 0; }));
    EXPECT_EQ(shortcuts->value(ShortcutName::translateRegion), std::nullopt);
    {
        QFile inPlace(file);
        // By now the path holds a different file from the one first opened, since the earlier
        // edits replaced it. The change is seen only if watching has carried on with the new file.
        ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
        inPlace.write("[KeyboardShortcuts]\ntranslateRegion=Ctrl+Alt+A\n");
    }
    ASSERT_TRUE(runUntil([&] { return shortcuts->listenerCount(ctrlAltA) == 1; }));
    // One change for each of the three edits: set to Ctrl+Alt+D, cleared, and set to Ctrl+Alt+A.
    EXPECT_EQ(changes, 3);
}

TEST(KeyEventStream, DeliversInOrderAndEndsOnceItsListenerStops)
{
    auto shortcuts = std::make_shared<FakeGlobalShortcuts>();
    {
        // Listens for the combination itself, so no stored value plays a part here.
        KeyEventObserver observer(*shortcuts, ctrlAltA);
        shortcuts->press(ctrlAltA);
        shortcuts->release(ctrlAltA);
        EXPECT_EQ(observer.events(), (std::vector{keyDown, keyUp}));

        observer.stop();
        // Stopped but not yet woken: an event now is not handed on.
        shortcuts->press(ctrlAltA);
        // The stream ends only when the event loop wakes it, not inside stop.
        EXPECT_TRUE(runUntil([&] { return observer.hasEnded(); }));
        EXPECT_EQ(observer.events(), (std::vector{keyDown, keyUp}));
        // The ended stream was dropped, and with it the registration.
        EXPECT_EQ(shortcuts->listenerCount(ctrlAltA), 0u);
    }
}

// Suspensions are counted, so they may end in any order.
TEST(ShortcutSuspension, GrabsComeBackOnlyWhenTheLastSuspensionEnds)
{
    auto shortcuts = std::make_shared<FakeGlobalShortcuts>();
    auto first = shortcuts->suspend();
    {
        auto second = shortcuts->suspend();
        // The one taken first ends first: two are open, one is left, and the grabs stay off.
        first.end();
        EXPECT_TRUE(shortcuts->suspended);
    }
    // The second suspension ended with its scope, without a call to end.
    EXPECT_FALSE(shortcuts->suspended);
    // A suspension that outlives the component ends quietly.
    auto late = std::make_shared<FakeGlobalShortcuts>()->suspend();
    // The shared pointer above was a temporary, so the component is already gone when the
    // suspension ends.
    late.end();
}

TEST(GlobalShortcuts, WithoutAnXDisplayValuesStillWorkAndTheReasonIsLogged)
{
    // The variable belongs to the whole process. It is put back as soon as the backend has been
    // made, so that other tests in the same run still find it. An unset variable reads as empty
    // and is left unset.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    LogCapture log;
    TemporaryDefaults settings;
    const auto shortcuts = makeX11GlobalShortcuts(settings.defaults);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    // The log says what to mend: the display variable.
    const QStringList logged = log.messages(defaultLogSubsystem() + u".Shortcuts"_s);
    EXPECT_TRUE(std::ranges::any_of(logged, [](const QString& line) { return line.contains(u"DISPLAY"_s); }))
        << logged.join(u'\n').toStdString();
    {
        // A listener, a suspension and a change of value are all tried at once, to show that none
        // of them needs a connection to the display. The suspension ends before the listener goes,
        // in reverse order of declaration.
        KeyEventObserver observer(*shortcuts, ShortcutName::translateRegion);
        const ShortcutSuspension recording = shortcuts->suspend();
        shortcuts->setValue(ShortcutName::translateRegion, ctrlAltD);
    }
    // The value lives in the settings, so it holds although no key could be grabbed for it.
    EXPECT_EQ(shortcuts->value(ShortcutName::translateRegion), ctrlAltD);
}
