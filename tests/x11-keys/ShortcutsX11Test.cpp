#include "support/QtPrinting.h"
#include "platform/Shortcuts.h"

#include "capture/GlobalShortcutHotkeyService.h"
#include "capture/ShortcutName.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "platform/core/Log.h"
#include "platform/x11/XcbSupport.h"
#include "platform/x11/X11Backend.h"
#include "support/AsyncTesting.h"
#include "support/ShortcutTesting.h"

#include <QProcess>

#include <gtest/gtest.h>

// Global shortcuts on the Xvfb display that scripts/test starts, with keys pressed by xdotool. Qt
// itself paints offscreen here: the shortcuts have an X connection of their own.

using namespace korvane;
using namespace korvane::platform;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
const KeyCombo ctrlAltA = *ShortcutName::translateRegion.defaultValue;
const KeyCombo ctrlAltD{Qt::Key_D, Qt::ControlModifier | Qt::AltModifier};

// Runs xdotool (or another X tool) to its end.
void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
                && process.exitCode() == 0)
        << program.toStdString() << ' ' << arguments.join(u' ').toStdString() << ": "
        << process.readAllStandardError().toStdString();
}

void xdotool(const QStringList& arguments)
{
    run(u"xdotool"_s, arguments);
}

QString lockState()
{
    QProcess xset;
    xset.start(u"xset"_s, {u"q"_s});
    xset.waitForFinished(20000);
    return QString::fromUtf8(xset.readAllStandardOutput());
}

// Another program on the same display: it can hold a key, and tell whether anybody else holds one.
class OtherClient
{
public:
    xcb_keycode_t keycode(xcb_keysym_t sym) const
    {
        const xcb_setup_t* setup = xcb_get_setup(x_.get());
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb::Owned<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
            x_.get(), xcb_get_keyboard_mapping(x_.get(), setup->min_keycode, std::uint8_t(count)), nullptr));
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        for (int k = 0; k < count; ++k)
            if (syms[std::ptrdiff_t(k) * mapping->keysyms_per_keycode] == sym)
                return xcb_keycode_t(setup->min_keycode + k);
        return 0;
    }

    bool grab(xcb_keycode_t keycode, std::uint16_t modifiers)
    {
        xcb::Owned<xcb_generic_error_t> error(
            xcb_request_check(x_.get(),
                              xcb_grab_key_checked(x_.get(), 0, x_.root(), modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC)));
        return !error;
    }

    void ungrab(xcb_keycode_t keycode, std::uint16_t modifiers)
    {
        xcb_ungrab_key(x_.get(), keycode, x_.root(), modifiers);
        xcb::sync(x_.get());
    }

    // Whether another client (we, here) holds the key with exactly these modifiers.
    bool isTaken(xcb_keycode_t keycode, std::uint16_t modifiers)
    {
        if (!grab(keycode, modifiers))
            return true;
        ungrab(keycode, modifiers);
        return false;
    }
    bool isTaken(char letter, std::uint16_t modifiers) { return isTaken(keycode(xcb_keysym_t(letter)), modifiers); }

    // Whether the server repeats `keycode` while it is held: auto-repeat is on, and on for this key.
    bool repeats(xcb_keycode_t keycode)
    {
        xcb::Owned<xcb_get_keyboard_control_reply_t> control(
            xcb_get_keyboard_control_reply(x_.get(), xcb_get_keyboard_control(x_.get()), nullptr));
        return control && control->global_auto_repeat == XCB_AUTO_REPEAT_MODE_ON
            && (control->auto_repeats[keycode / 8] & (1u << (keycode % 8))) != 0;
    }

private:
    xcb::Connection x_;
};

class ShortcutsX11 : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs scripts/test's display"; }
    // Cancelled listening tasks end on a later turn of the event loop, and they hold the component.
    void TearDown() override
    {
        EXPECT_TRUE(runUntil([&] { return shortcuts.use_count() == 1; }));
    }

    // Presses a key of its own and waits for it: every key pressed before has been handled by then.
    void handleKeysSoFar()
    {
        KeyEventObserver marker(*shortcuts, KeyCombo{Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier});
        xdotool({u"key"_s, u"ctrl+shift+F12"_s});
        ASSERT_TRUE(marker.waitFor(2));
    }

    TemporaryDefaults settings;
    std::shared_ptr<GlobalShortcuts> shortcuts = makeX11GlobalShortcuts(settings.defaults);
    OtherClient other;
};

} // namespace

TEST_F(ShortcutsX11, ANamedShortcutActsWhenItsKeyIsReleasedWhateverTheModifiersDo)
{
    GlobalShortcutHotkeyService service(shortcuts);
    int regions = 0;
    service.onTranslateRegion([&] { ++regions; });
    processEvents();
    KeyEventObserver observer(*shortcuts, ShortcutName::translateRegion);

    xdotool({u"keydown"_s, u"ctrl+alt+a"_s});
    ASSERT_TRUE(observer.waitFor(1));
    EXPECT_EQ(regions, 0);
    // Modifiers let go first: the release of A still belongs to the press.
    xdotool({u"keyup"_s, u"ctrl"_s, u"keyup"_s, u"alt"_s});
    xdotool({u"keyup"_s, u"a"_s});
    ASSERT_TRUE(observer.waitFor(2));
    EXPECT_EQ(observer.events(), (std::vector{keyDown, keyUp}));
    EXPECT_EQ(regions, 1);
}

TEST_F(ShortcutsX11, LockKeysDoNotStopAShortcut)
{
    GlobalShortcutHotkeyService service(shortcuts);
    int regions = 0;
    service.onTranslateRegion([&] { ++regions; });
    processEvents();

    const struct
    {
        QString key;
        QString shown; // as xset reports the lock
    } locks[] = {{u"Num_Lock"_s, u"Num Lock:    on"_s}, {u"Caps_Lock"_s, u"Caps Lock:   on"_s}};
    for (const auto& [key, shown] : locks) {
        xdotool({u"key"_s, key});
        EXPECT_TRUE(lockState().contains(shown)) << key.toStdString();
        const int before = regions;
        xdotool({u"key"_s, u"ctrl+alt+a"_s});
        EXPECT_TRUE(runUntil([&] { return regions == before + 1; })) << key.toStdString();
    }
    // Both locks on together, then both off again.
    xdotool({u"key"_s, u"ctrl+alt+a"_s});
    EXPECT_TRUE(runUntil([&] { return regions == 3; }));
    xdotool({u"key"_s, u"Num_Lock"_s, u"Caps_Lock"_s});
    EXPECT_FALSE(lockState().contains(u"Lock:    on"_s));
}

TEST_F(ShortcutsX11, AHeldKeyActsOnce)
{
    GlobalShortcutHotkeyService service(shortcuts);
    int spaces = 0;
    service.onSpace([&] { ++spaces; });
    processEvents();
    KeyEventObserver observer(*shortcuts, FixedShortcut::space);

    // Held well past a short repeat delay, so the server repeats the key about ten times: first
    // make sure that it does repeat space, after 100 ms, 25 times a second.
    run(u"xset"_s, {u"r"_s, u"rate"_s, u"100"_s, u"25"_s});
    const QString settings = lockState().simplified();
    const bool repeating = other.repeats(other.keycode(xcb_keysym_t(' ')))
        && settings.contains(u"auto repeat delay: 100 repeat rate: 25"_s);
    if (repeating)
        xdotool({u"keydown"_s, u"space"_s, u"sleep"_s, u"0.5"_s, u"keyup"_s, u"space"_s});
    run(u"xset"_s, {u"r"_s, u"rate"_s});
    ASSERT_TRUE(repeating) << "the server would not repeat the held key: " << settings.toStdString();
    handleKeysSoFar();
    EXPECT_EQ(observer.events(), (std::vector{keyDown, keyUp}));
    EXPECT_EQ(spaces, 1);
}

TEST_F(ShortcutsX11, TwoListenersOfOneKeyEachKeepItWhenTheOtherGoes)
{
    shortcuts->setValue(ShortcutName::translateAgain, FixedShortcut::copy);
    for (const bool namedGoesFirst : {true, false}) {
        auto named = std::make_unique<KeyEventObserver>(*shortcuts, ShortcutName::translateAgain);
        auto fixed = std::make_unique<KeyEventObserver>(*shortcuts, FixedShortcut::copy);
        auto& gone = namedGoesFirst ? named : fixed;
        auto& kept = namedGoesFirst ? fixed : named;
        gone.reset();
        EXPECT_TRUE(other.isTaken('c', XCB_MOD_MASK_CONTROL));
        xdotool({u"key"_s, u"ctrl+c"_s});
        EXPECT_TRUE(kept->waitFor(2));
        EXPECT_EQ(kept->events(), (std::vector{keyDown, keyUp}));
        kept.reset();
        EXPECT_FALSE(other.isTaken('c', XCB_MOD_MASK_CONTROL));
    }
}

TEST_F(ShortcutsX11, ChangingTheStoredValueMovesTheGrab)
{
    KeyEventObserver observer(*shortcuts, ShortcutName::translateRegion);
    EXPECT_TRUE(other.isTaken('a', ctrlAlt));

    shortcuts->setValue(ShortcutName::translateRegion, ctrlAltD);
    EXPECT_FALSE(other.isTaken('a', ctrlAlt));
    EXPECT_TRUE(other.isTaken('d', ctrlAlt));
    // The old combination first: had it still arrived, it would come before the new one.
    xdotool({u"key"_s, u"ctrl+alt+a"_s, u"ctrl+alt+d"_s});
    ASSERT_TRUE(observer.waitFor(2));
    EXPECT_EQ(observer.events(), (std::vector{keyDown, keyUp}));

    shortcuts->setValue(ShortcutName::translateRegion, std::nullopt);
    EXPECT_FALSE(other.isTaken('d', ctrlAlt));
}

// A key another program holds (as a copy of ours that is quitting does) is reported, to the log and
// to observers, and taken as soon as that program lets go of it.
TEST_F(ShortcutsX11, AKeyHeldByAnotherProgramIsTakenOnceItIsFree)
{
    auto holder = std::make_unique<OtherClient>();
    const xcb_keycode_t x = holder->keycode('x');
    ASSERT_TRUE(holder->grab(x, ctrlAlt));
    LogCapture log;
    int changes = 0;
    QObject context;
    QObject::connect(&shortcuts->notifier(), &ShortcutsNotifier::changed, &context, [&] { ++changes; });
    shortcuts->setValue(ShortcutName::translateWindow, KeyCombo{Qt::Key_X, Qt::ControlModifier | Qt::AltModifier});
    changes = 0;

    KeyEventObserver observer(*shortcuts, ShortcutName::translateWindow);
    KeyEventObserver region(*shortcuts, ShortcutName::translateRegion);
    EXPECT_TRUE(shortcuts->isTakenElsewhere(u"translateWindow"_s));
    EXPECT_FALSE(shortcuts->isTakenElsewhere(u"translateRegion"_s));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(log.messages(defaultLogSubsystem() + u".Shortcuts"_s)
                    .contains(u"Shortcut Ctrl+Alt+X for translateWindow is taken by another program; Korvane takes it "
                              "once it is free"_s));

    // The other program ends, and its grabs with its connection.
    holder.reset();
    ASSERT_TRUE(runUntil([&] { return !shortcuts->isTakenElsewhere(u"translateWindow"_s); }));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(other.isTaken('x', ctrlAlt));
    EXPECT_TRUE(log.messages(defaultLogSubsystem() + u".Shortcuts"_s)
                    .contains(u"Shortcut Ctrl+Alt+X for translateWindow is free again and reaches Korvane"_s));
    xdotool({u"key"_s, u"ctrl+alt+x"_s});
    ASSERT_TRUE(observer.waitFor(2));
    EXPECT_EQ(observer.events(), (std::vector{keyDown, keyUp}));
}

TEST_F(ShortcutsX11, RecordingLetsTheKeysGoAndTakesThemBack)
{
    KeyEventObserver observer(*shortcuts, ShortcutName::translateRegion);
    {
        const ShortcutSuspension recording = shortcuts->suspend();
        EXPECT_FALSE(other.isTaken('a', ctrlAlt));
        xdotool({u"key"_s, u"ctrl+alt+a"_s});
    }
    EXPECT_TRUE(other.isTaken('a', ctrlAlt));
    xdotool({u"key"_s, u"ctrl+alt+a"_s});
    handleKeysSoFar();
    EXPECT_EQ(observer.events(), (std::vector{keyDown, keyUp}));
}

TEST_F(ShortcutsX11, AChangedKeyboardMappingMovesTheGrab)
{
    // Swap A and Q, as a change of layout would.
    const xcb_keycode_t a = other.keycode('a');
    const xcb_keycode_t q = other.keycode('q');
    ASSERT_TRUE(a && q);
    KeyEventObserver observer(*shortcuts, ShortcutName::translateRegion);
    ASSERT_TRUE(other.isTaken(a, ctrlAlt));

    const auto map = [](xcb_keycode_t code, const char* keysyms) {
        return u"keycode %1 = %2"_s.arg(code).arg(QString::fromLatin1(keysyms));
    };
    run(u"xmodmap"_s, {u"-e"_s, map(a, "q Q"), u"-e"_s, map(q, "a A")});
    const bool moved = runUntil([&] { return other.isTaken(q, ctrlAlt) && !other.isTaken(a, ctrlAlt); });
    if (moved) {
        xdotool({u"key"_s, u"ctrl+alt+a"_s});
        EXPECT_TRUE(observer.waitFor(2));
    }
    run(u"xmodmap"_s, {u"-e"_s, map(a, "a A"), u"-e"_s, map(q, "q Q")});
    EXPECT_TRUE(moved);
    EXPECT_TRUE(runUntil([&] { return other.isTaken(a, ctrlAlt) && !other.isTaken(q, ctrlAlt); }));
}

TEST_F(ShortcutsX11, AKeyHeldThroughAMappingChangeStillActsOnRelease)
{
    // The server reports a mapping change also when typing moves to another keyboard; a press
    // before it must still pair with its release.
    constexpr xcb_keycode_t spare = 93; // no keysym on Xvfb's keyboard
    KeyEventObserver region(*shortcuts, ShortcutName::translateRegion);
    KeyEventObserver spareKey(*shortcuts, KeyCombo{Qt::Key_F35, Qt::ControlModifier | Qt::AltModifier});
    xdotool({u"keydown"_s, u"ctrl+alt+a"_s});
    ASSERT_TRUE(region.waitFor(1));

    run(u"xmodmap"_s, {u"-e"_s, u"keycode %1 = F35"_s.arg(spare)});
    // Taking the new key shows that the change was seen.
    const bool seen = runUntil([&] { return other.isTaken(spare, ctrlAlt); });
    xdotool({u"keyup"_s, u"ctrl+alt+a"_s});
    run(u"xmodmap"_s, {u"-e"_s, u"keycode %1 ="_s.arg(spare)});
    ASSERT_TRUE(seen);
    EXPECT_TRUE(region.waitFor(2));
    EXPECT_EQ(region.events(), (std::vector{keyDown, keyUp}));
}
