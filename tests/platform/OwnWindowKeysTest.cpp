#include "platform/shared/NullGlobalShortcuts.h"

#include "fakes/FakeGlobalShortcuts.h"
#include "support/ShortcutTesting.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;

namespace {

// Whether the window saw the key: one taken for a listener never reaches it.
class KeyWindow final : public QWindow
{
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

void press(QWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers, bool repeat = false)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, QString(), repeat);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, QString(), repeat);
    QCoreApplication::sendEvent(&window, &down);
    QCoreApplication::sendEvent(&window, &up);
}

} // namespace

// Where keys cannot be taken from other programs, a run's fixed keys come from our own window that
// has the keyboard: the listened combination only, once however long it is held, and never while
// a recorder records.
TEST(OwnWindowKeys, ARunsFixedKeysComeFromOurOwnWindow)
{
    TemporaryDefaults settings;
    const auto shortcuts = platform::makeNullGlobalShortcuts(settings.defaults);
    KeyEventObserver escape(*shortcuts, platform::KeyCombo{Qt::Key_Escape, {}});
    KeyEventObserver copy(*shortcuts, platform::KeyCombo{Qt::Key_C, Qt::ControlModifier});
    KeyWindow window;

    press(window, Qt::Key_Escape, Qt::NoModifier);
    press(window, Qt::Key_Escape, Qt::NoModifier, true);
    press(window, Qt::Key_C, Qt::NoModifier);
    press(window, Qt::Key_C, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(escape.events(), (std::vector{keyDown, keyUp}));
    EXPECT_EQ(copy.events(), (std::vector{keyDown, keyUp}));
    EXPECT_EQ(window.keys, 1) << "only the plain C reaches the window";

    {
        const platform::ShortcutSuspension recording = shortcuts->suspend();
        press(window, Qt::Key_Escape, Qt::NoModifier);
    }
    EXPECT_EQ(escape.events().size(), 2u);
    EXPECT_EQ(window.keys, 2);
}
