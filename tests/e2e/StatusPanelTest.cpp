// The status panel at the top of the screen, with the installed application: a run shows "Select
// area" at the top of the display and then "Translated", which clears by itself; the tray menu's
// "Recent Translations" then shows that run's record. The tray menu is reached through a small
// tray host of the test's own, since Xvfb has no desktop panel.

#include "e2e/InstalledApp.h"
#include "support/AsyncTesting.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

const QColor background(0xf4, 0xe8, 0xc8);
const QStringList paragraphs = {
    QStringLiteral("The house is very big and the garden is green."),
    QStringLiteral("My friend reads a book every morning."),
};
const QStringList spanishWords = {u"casa"_s, u"muy"_s, u"grande"_s, u"verde"_s, u"amigo"_s, u"libro"_s, u"cada"_s};

// A system tray of one icon (the freedesktop tray protocol): it owns the tray selection, and
// docks the first icon that asks into a small window of its own at a known place.
class TrayHost
{
public:
    static constexpr int iconSize = 32;

    TrayHost()
    {
        int screenNumber = 0;
        connection_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection_))
            return;
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&roots);
        const xcb_screen_t* screen = roots.data;
        root_ = screen->root;
        at_ = QPoint(screen->width_in_pixels - iconSize - 8, screen->height_in_pixels - iconSize - 8);

        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, std::int16_t(at_.x()),
                          std::int16_t(at_.y()), iconSize, iconSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        xcb_map_window(connection_, window_);

        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
        opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(connection_, window_, selection, XCB_CURRENT_TIME);
        // Tell the clients already running that a tray is here.
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = root_;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = window_;
        xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        xcb_flush(connection_);
    }

    ~TrayHost() { xcb_disconnect(connection_); }

    bool isReady() const { return window_ != 0; }

    // Handles the dock requests that came in; true once an icon is docked.
    bool dockIcon()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                // SYSTEM_TRAY_REQUEST_DOCK is opcode 0; the icon's window comes third.
                if (message->type == opcode_ && message->data.data32[1] == 0 && !icon_) {
                    icon_ = message->data.data32[2];
                    xcb_reparent_window(connection_, icon_, window_, 0, 0);
                    const std::uint32_t size[] = {iconSize, iconSize};
                    xcb_configure_window(connection_, icon_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                    xcb_map_window(connection_, icon_);
                    xcb_flush(connection_);
                }
            }
            std::free(event);
        }
        return icon_ != 0;
    }

    QPoint iconCentre() const { return at_ + QPoint(iconSize / 2, iconSize / 2); }
    int screenWidth() const { return at_.x() + iconSize + 8; }

private:
    xcb_atom_t atom(const QByteArray& name)
    {
        const auto cookie = xcb_intern_atom(connection_, 0, std::uint16_t(name.size()), name.constData());
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_window_t icon_ = 0;
    xcb_atom_t opcode_ = XCB_ATOM_NONE;
    QPoint at_;
};

// The panel's text, read from the strip at the top centre of the screen: light text on a dark panel,
// turned dark on light and enlarged for the recogniser.
QString readTopOfScreen(platform::TextRecognizer& recognizer, int screenWidth, int height)
{
    const int width = 640;
    QImage strip = grab(QRect(screenWidth / 2 - width / 2, 0, width, height));
    strip.invertPixels();
    return read(recognizer, strip.scaled(strip.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

TEST(StatusPanel, ShowsTheRunAtTheTopAndItsRecordUnderRecentTranslations)
{
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));
    TrayHost tray;
    ASSERT_TRUE(tray.isReady());

    TextWindow window(QRect(120, 160, 1000, 260), background, paragraphs);
    ASSERT_TRUE(window.isReady()) << window.error().toStdString();
    const QRect text = window.client().adjusted(10, 10, -10, -60);
    const auto recognizer = platform::makeTesseractRecognizer();

    ASSERT_TRUE(app.start());
    ASSERT_TRUE(testing::runUntil([&] { return tray.dockIcon(); }, 30s)) << "no tray icon";
    const QPoint probe = window.client().topLeft() + QPoint(4, 4);
    ASSERT_TRUE(app.openSelection(probe, background)) << "the selection overlay never came up";

    // Reads the top of the screen until `shows` holds for what it read.
    QString top;
    const auto topShows = [&](int height, const std::function<bool(const QString&)>& shows,
                              std::chrono::seconds bound) {
        return testing::runUntil(
            [&] {
                top = readTopOfScreen(*recognizer, tray.screenWidth(), height);
                return shows(top);
            },
            bound);
    };
    EXPECT_TRUE(topShows(80, [](const QString& t) { return t.contains(u"select area"_s); }, 20s))
        << "last read: " << top.toStdString();

    ASSERT_TRUE(drag(text.topLeft(), text.bottomRight()));
    EXPECT_TRUE(topShows(80, [](const QString& t) { return t.contains(u"translated"_s); }, 60s))
        << "last read: " << top.toStdString();
    // It goes by itself while the translation stays.
    EXPECT_TRUE(topShows(
        80, [](const QString& t) { return !t.contains(u"translated"_s) && !t.contains(u"select"_s); }, 10s))
        << "last read: " << top.toStdString();
    EXPECT_GE(countWords(read(*recognizer, grab(text)), spanishWords), 2) << app.output().toStdString();
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));

    // The tray menu's second entry.
    const QPoint icon = tray.iconCentre();
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(icon.x()), QString::number(icon.y())}));
    const QRect besideIcon(icon - QPoint(60, 40), QSize(1, 1));
    const QColor bare = grab(besideIcon).pixelColor(0, 0);
    ASSERT_TRUE(xdotool({u"click"_s, u"3"_s}));
    // The menu opens over the corner, above and left of the pointer.
    ASSERT_TRUE(testing::runUntil([&] { return !near(grab(besideIcon).pixelColor(0, 0), bare, 2); }, 10s))
        << "the tray menu never opened";
    ASSERT_TRUE(xdotool({u"key"_s, u"Down"_s, u"Down"_s, u"Return"_s}));
    EXPECT_TRUE(topShows(
        360,
        [](const QString& t) { return t.contains(u"recent translations"_s) && countWords(t, spanishWords) >= 2; },
        20s))
        << "last read: " << top.toStdString();
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

} // namespace
} // namespace korvane::e2e
