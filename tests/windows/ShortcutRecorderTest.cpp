/*
 * Drives a shortcut recorder with synthetic key and focus events and checks what it does to a fake
 * shortcut store. The fixture starts recording before each test body, so a test calls
 * startRecording again only after a recording has ended. Recorder and assertions share the one
 * fake: its value shows what was stored, and its suspended flag must be set during recording and
 * clear again after a combination, Esc or loss of focus.
 */
#include "support/QtPrinting.h"
#include "windows/ShortcutRecorder.h"

#include "capture/ShortcutName.h"
#include "fakes/FakeGlobalShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::platform;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

class ShortcutRecorderTest : public ::testing::Test
{
protected:
    ShortcutRecorderTest()
    {
        window.show();
        recorder->startRecording();
    }

    // Delivers the key straight to the field, so no test depends on the window having the focus.
    // sendEvent returns after handling, so results can be checked at once and the event can live
    // on the stack.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(field(), &event);
    }
    QPushButton* field() const { return recorder->findChild<QPushButton*>(u"field"_s); }
    QToolButton* clear() const { return recorder->findChild<QToolButton*>(u"clear"_s); }
    std::optional<KeyCombo> stored() const { return shortcuts->value(ShortcutName::translateRegion); }

    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>();
    QWidget window;
    // The window owns the recorder as its parent. It must stay declared after the two members its
    // initializer uses.
    ShortcutRecorder* recorder = new ShortcutRecorder(shortcuts, ShortcutName::translateRegion, &window);
};

} // namespace

TEST_F(ShortcutRecorderTest, RecordsACombinationWhileOurShortcutsAreOff)
{
    EXPECT_TRUE(shortcuts->suspended);
    EXPECT_EQ(field()->text(), u"Press Shortcut…"_s);
    // Modifiers alone wait for their key; a plain key or Shift with a key is refused.
    press(Qt::Key_Control, Qt::ControlModifier);
    press(Qt::Key_D);
    press(Qt::Key_D, Qt::ShiftModifier);
    // Control is not enough for a digit from the keypad: this press is refused too.
    press(Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(stored(), ShortcutName::translateRegion.defaultValue);

    press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(shortcuts->suspended);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(stored(), (KeyCombo{Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier}));
    EXPECT_EQ(field()->text(), u"Ctrl+Shift+D"_s);

    // A function key needs no modifier.
    recorder->startRecording();
    press(Qt::Key_F7);
    EXPECT_EQ(stored(), (KeyCombo{Qt::Key_F7, Qt::NoModifier}));
}

TEST_F(ShortcutRecorderTest, EscKeepsTheShortcutAndBackspaceOrTheButtonClearsIt)
{
    press(Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(shortcuts->suspended);
    EXPECT_EQ(field()->text(), u"Ctrl+Alt+A"_s);
    EXPECT_TRUE(clear()->isVisibleTo(recorder));

    recorder->startRecording();
    press(Qt::Key_Backspace);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(field()->text(), u"Record Shortcut"_s);
    EXPECT_FALSE(clear()->isVisibleTo(recorder));

    // Backspace left nothing to clear, so a value is put back to test the button outside a
    // recording.
    shortcuts->setValue(ShortcutName::translateRegion, ShortcutName::translateWindow.defaultValue);
    clear()->click();
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(ShortcutRecorderTest, LeavingTheFieldStopsRecording)
{
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field(), &focusOut);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(shortcuts->suspended);
    EXPECT_EQ(stored(), ShortcutName::translateRegion.defaultValue);
}
