#include "platform/DisplayBackend.h"
#include "platform/core/Log.h"
#include "platform/null/NullBackend.h"

#include "capture/ShortcutName.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

// The backend follows the session it starts in: X11 where an X server answers and the session is
// not a Wayland one, the null backend otherwise.
TEST(DisplayBackend, X11WhereAnXServerAnswersElseTheNullBackend)
{
    const QByteArray display = qgetenv("DISPLAY");
    const struct
    {
        const char* display;
        const char* wayland;
        QString chosen;
    } cases[] = {
        {display.constData(), nullptr, u"x11"_s},
        {display.constData(), "wayland-0", u"null"_s},
        {":4711", nullptr, u"null"_s},
        {"", nullptr, u"null"_s},
    };
    for (const auto& c : cases) {
        qputenv("DISPLAY", c.display);
        if (c.wayland)
            qputenv("WAYLAND_DISPLAY", c.wayland);
        const std::unique_ptr<platform::DisplayBackend> backend = platform::loadDisplayBackend();
        qunsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(backend->name(), c.chosen) << c.display << " " << (c.wayland ? c.wayland : "");
        // X11 lists windows and takes keys itself.
        if (c.chosen == u"x11"_s) {
            TemporaryDefaults settings;
            EXPECT_TRUE(backend->makeWindowServer()->listsWindows());
            EXPECT_TRUE(backend->makeGlobalShortcuts(settings.defaults)->canGrabKeys());
        }
    }
    qputenv("DISPLAY", display);
}

// KORVANE_DISPLAY_BACKEND forces a backend past the session's choice, for tests and bug reports: the
// null one where the forced backend's server does not answer. A name it does not know is logged as
// an error, and the session chooses.
TEST(DisplayBackend, TheVariableForcesABackendAndAnUnknownNameLeavesTheChoiceToTheSession)
{
    const struct
    {
        const char* forced;
        const char* wayland;
        QString chosen;
        bool refused;
    } cases[] = {
        {"null", nullptr, u"null"_s, false},
        {"x11", "wayland-0", u"x11"_s, false}, // in a Wayland session, through its X server
        {"wayland", "korvane-no-compositor", u"null"_s, false},
        {"", nullptr, u"x11"_s, false},
        {"mir", nullptr, u"x11"_s, true},
        {"kwin", "korvane-no-compositor", u"null"_s, true}, // a route, not a backend
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forced);
        qputenv("KORVANE_DISPLAY_BACKEND", c.forced);
        if (c.wayland)
            qputenv("WAYLAND_DISPLAY", c.wayland);
        platform::LogCapture log;
        const std::unique_ptr<platform::DisplayBackend> backend = platform::loadDisplayBackend();
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("KORVANE_DISPLAY_BACKEND");
        EXPECT_EQ(backend->name(), c.chosen);
        const auto lines = log.lines();
        const auto refusal = std::ranges::find_if(lines, [](const platform::LogCapture::Line& line) {
            return line.type == QtWarningMsg && line.message.contains(u"KORVANE_DISPLAY_BACKEND"_s);
        });
        ASSERT_EQ(refusal != lines.end(), c.refused);
        if (c.refused)
            EXPECT_TRUE(refusal->message.contains(u"“%1”"_s.arg(QString::fromUtf8(c.forced)))
                        && refusal->message.contains(u"x11, wayland, null"_s))
                << refusal->message.toStdString();
    }
}

// In a session it cannot serve, the application still starts: it reads nothing and says why, lists
// no windows, and keeps the shortcuts the user sets, though none ever fires.
TEST(DisplayBackend, TheNullBackendRefusesWithTheSessionsReasonAndKeepsShortcuts)
{
    const std::unique_ptr<platform::DisplayBackend> backend = platform::makeNullBackend();
    EXPECT_EQ(backend->name(), u"null"_s);

    qputenv("WAYLAND_DISPLAY", "wayland-0");
    const auto access = backend->screenCaptureAccess();
    const auto grabbed = backend->makeScreenGrabber(platform::systemClock())->grab(QRect(0, 0, 10, 10));
    qunsetenv("WAYLAND_DISPLAY");
    ASSERT_FALSE(access.has_value());
    EXPECT_TRUE(access.error().contains(u"Wayland"_s)) << access.error().toStdString();
    ASSERT_FALSE(grabbed.has_value());
    EXPECT_EQ(grabbed.error().kind, platform::ScreenGrabError::Kind::accessDenied);
    EXPECT_EQ(grabbed.error().description, access.error());

    const auto hidden = start(backend->makeScreenGrabber(platform::systemClock())->hideOwnWindows({}));
    ASSERT_TRUE(runUntil([&] { return hidden->has_value(); }));
    EXPECT_TRUE(backend->makeWindowServer()->onScreenWindows().empty());
    // It says so, so that nothing that picks a window is offered.
    EXPECT_FALSE(backend->makeWindowServer()->listsWindows());
    EXPECT_FALSE(backend->makeScreens()->displays().empty());

    TemporaryDefaults settings;
    const auto shortcuts = backend->makeGlobalShortcuts(settings.defaults);
    const platform::KeyCombo ctrlAltD{Qt::Key_D, Qt::ControlModifier | Qt::AltModifier};
    shortcuts->setValue(ShortcutName::translateRegion, ctrlAltD);
    EXPECT_EQ(backend->makeGlobalShortcuts(settings.defaults)->value(ShortcutName::translateRegion), ctrlAltD);
    EXPECT_FALSE(shortcuts->isTakenElsewhere(ShortcutName::translateRegion.name));
    // It says so, so that the commands to bind are shown instead of a recorder.
    EXPECT_FALSE(shortcuts->canGrabKeys());
}
