#include "support/QtPrinting.h"
#include "overlays/OverlayPanel.h"

#include "theme/FrameClock.h"
#include "capture/ResultOverlayViewModel.h"
#include "capture/SelectionViewModel.h"
#include "reading/StyledBlock.h"
#include "overlays/ResultWindowController.h"
#include "overlays/SelectionWindowController.h"
#include "platform/Screens.h"
#include "platform/WindowLevels.h"
#include "platform/x11/XcbSupport.h"
#include "support/AsyncTesting.h"
#include "support/ColorTesting.h"
#include "x11/XTesting.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

// The run's windows under Xvfb, with time that moves only when a test says so.
class OverlaysX11 : public ::testing::Test
{
protected:
    std::shared_ptr<ManualFrameClock> clock = std::make_shared<ManualFrameClock>();
    ViewEnvironment environment{clock, platform::fixedMotionPreference(false)};
    std::shared_ptr<platform::Screens> screens = platform::makeQtScreens();
    SelectionWindowController selection{screens, environment};
    ResultWindowController result{screens, environment};

    std::vector<std::shared_ptr<SelectionViewModel>> models;
    std::vector<ScreenDescriptor> descriptors;
    std::optional<SelectionOutcome> outcome;
    int dismissals = 0;

    void TearDown() override
    {
        selection.dismiss();
        result.hide();
        clock->advance(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void present(const QImage& frozen = {}, const QList<Rect>& windowFrames = {})
    {
        selection.present([this, frozen, windowFrames](const ScreenDescriptor& screen) {
            descriptors.push_back(screen);
            auto model = std::make_shared<SelectionViewModel>(
                screen, frozen, windowFrames, 0.22, true, [this](SelectionOutcome o) { outcome = o; },
                [this] { ++dismissals; }, [](bool) {}, [] {});
            models.push_back(model);
            return model;
        });
    }

    static bool exposed(QWidget* panel) { return panel->windowHandle() && panel->windowHandle()->isExposed(); }

    static xcb_window_t idOf(QWidget* panel) { return xcb_window_t(panel->winId()); }

    static bool moveAndClick(int x, int y)
    {
        return run(u"xdotool"_s, {u"mousemove"_s, QString::number(x), QString::number(y), u"click"_s, u"1"_s})
            .has_value();
    }

    static bool isMapped(xcb_window_t window)
    {
        xcb_connection_t* c = platform::xcb::qtConnection();
        platform::xcb::Owned<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The root's children, bottom to top.
    static std::vector<xcb_window_t> stacking()
    {
        xcb_connection_t* c = platform::xcb::qtConnection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        platform::xcb::Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return {children, children + xcb_query_tree_children_length(tree.get())};
    }
};

// Says to every client that a compositing manager runs, as one would by owning the selection of
// the screen, for as long as it lives. Nothing composites: windows with an alpha channel show on
// the screen as they are drawn.
class ClaimedCompositor
{
public:
    ClaimedCompositor()
    {
        const char* names[] = {"_NET_WM_CM_S0"};
        const xcb_atom_t selection = platform::xcb::internAtoms(x_.get(), names).front();
        window_ = xcb_generate_id(x_.get());
        xcb_create_window(x_.get(), XCB_COPY_FROM_PARENT, window_, x_.root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(x_.get(), window_, selection, XCB_CURRENT_TIME);
        platform::xcb::Owned<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(x_.get(), xcb_get_selection_owner(x_.get(), selection), nullptr));
        ok_ = owner && owner->owner == window_;
    }
    ~ClaimedCompositor()
    {
        xcb_destroy_window(x_.get(), window_);
        xcb_flush(x_.get());
    }
    bool ok() const { return ok_; }

private:
    platform::xcb::Connection x_;
    xcb_window_t window_ = XCB_NONE;
    bool ok_ = false;
};

// Everything Qt has sent is on the screen.
void syncWithServer()
{
    processEvents();
    processEvents();
    xcb_connection_t* c = platform::xcb::qtConnection();
    xcb_flush(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

// Picking windows: the outline glides from the window under the pointer to the next one and leaves
// nothing behind on its way, whether the panel draws composited or plain. Every frame of the glide
// reaches the screen before the next one.
TEST_F(OverlaysX11, WindowOutlineGlidesWithoutLeavingATrail)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "composited" : "plain");
        std::optional<ClaimedCompositor> compositor;
        if (composited) {
            compositor.emplace();
            ASSERT_TRUE(compositor->ok());
        }
        const auto displays = screens->displays();
        const platform::Display& display = displays.front();
        const double k = testScaleFactor();
        // Root pixels, far apart so that the glide crosses open screen.
        const QRect first(80, 80, 240, 160);
        const QRect second(900, 560, 400, 260);
        const QColor screenColor(0x30, 0x70, 0x40);
        QImage frozen(display.nativeGeometry.size(), QImage::Format_RGB32);
        frozen.fill(screenColor);

        ASSERT_TRUE(run(u"xdotool"_s,
                        {u"mousemove"_s, QString::number(first.center().x()), QString::number(first.center().y())}));
        models.clear();
        present(frozen,
                {platform::globalRectFromNative(displays, QRectF(second)),
                 platform::globalRectFromNative(displays, QRectF(first))});
        OverlayPanel* panel = selection.panels().front();
        ASSERT_EQ(panel->isComposited(), composited);
        SelectionViewModel& model = *models.front();
        model.setIsWindowMode(true);
        model.updateWindowHover(screens->pointerLocation());
        ASSERT_TRUE(model.windowHighlight().has_value());
        const Rect firstHighlight = *model.windowHighlight();
        ASSERT_TRUE(runUntil([&] { return exposed(panel); }));
        const auto play = [&](double seconds) {
            for (double t = 0; t < seconds; t += 1.0 / 60) {
                clock->advance(1.0 / 60);
                syncWithServer();
            }
        };
        play(1);

        if (composited) {
            // Under the claimed compositor the X server does not route the pointer to the
            // translucent panel here; the move reaches the model as the panel would hand it on.
            model.updateWindowHover(
                platform::globalRectFromNative(displays, QRectF(second.center(), QSizeF(1, 1))).origin);
        } else {
            ASSERT_TRUE(
                run(u"xdotool"_s,
                    {u"mousemove"_s, QString::number(second.center().x()), QString::number(second.center().y())}));
        }
        ASSERT_TRUE(runUntil([&] { return model.windowHighlight() != firstHighlight; }));
        play(1);
        const QImage screen = grabRoot();
        ASSERT_FALSE(screen.isNull());

        // Outside both outlines (and their glow) and the pointer's companion, only the dimmed screen.
        const int reach = int(std::ceil(16 * k));
        QRegion drawn = QRegion(first.adjusted(-reach, -reach, reach, reach))
            + QRegion(second.adjusted(-reach, -reach, reach, reach));
        for (OverlayPanel* p : selection.panels())
            if (p != panel && p->isVisible())
                drawn += windowManagerFrame(idOf(p)).adjusted(-2, -2, 2, 2);
        const QColor dimmed = screen.pixelColor(display.nativeGeometry.right() - 2, display.nativeGeometry.top() + 2);
        EXPECT_NE(dimmed, screenColor);
        qsizetype left = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (!drawn.contains(QPoint(x, y)) && screen.pixelColor(x, y) != dimmed)
                    ++left;
        EXPECT_EQ(left, 0) << "pixels of the outline left behind";
        // The outline stands at the second window, and no longer at the first.
        EXPECT_NE(screen.pixelColor(second.center().x(), second.top() + 1), dimmed);
        EXPECT_EQ(screen.pixelColor(first.center().x(), first.top() + 1), dimmed);

        selection.dismiss();
        clock->advance(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// One display: a selection panel that covers it pixel for pixel, and a drag made with the real
// pointer reaches its model as the rectangle under the pointer.
TEST_F(OverlaysX11, SelectionPanelCoversItsDisplayAndTakesTheDrag)
{
    ASSERT_TRUE(run(u"xdotool"_s, {u"mousemove"_s, u"40"_s, u"40"_s}));
    present();
    const auto displays = screens->displays();
    ASSERT_EQ(descriptors.size(), displays.size());
    EXPECT_EQ(descriptors.front(), displays.front().descriptor());
    ASSERT_EQ(selection.panels().size(), 2 * displays.size());
    OverlayPanel* panel = selection.panels().front();
    ASSERT_TRUE(runUntil([&] { return exposed(panel); }));
    EXPECT_EQ(windowManagerFrame(idOf(panel)), displays.front().nativeGeometry);

    // The pointer was on this display when the panels opened: its companion shows at once.
    const double k = testScaleFactor();
    EXPECT_EQ(models.front()->pointerLocation(), (Point{40 / k, 40 / k}));

    ASSERT_TRUE(run(u"xdotool"_s,
                    {u"mousemove"_s, u"100"_s, u"120"_s, u"mousedown"_s, u"1"_s, u"mousemove"_s, u"300"_s, u"200"_s,
                     u"mousemove"_s, u"500"_s, u"320"_s, u"mouseup"_s, u"1"_s}));
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->isCancelled());
    const Rect local(100 / k, 120 / k, 400 / k, 200 / k);
    EXPECT_EQ(models.front()->holeRect(), local);
    EXPECT_EQ(outcome->selection()->rectInScreenPoints, Geometry::globalRect(local, displays.front().frame));
}

// A click on a painted paragraph goes through the result overlay to the selection panel below,
// whose model ends the run.
TEST_F(OverlaysX11, ResultOverlayLetsAClickThroughToTheSelectionPanel)
{
    present();
    const platform::Display display = screens->displays().front();
    const double k = testScaleFactor();
    models.front()->setHole(Geometry::globalRect(Rect(50 / k, 50 / k, 600 / k, 300 / k), display.frame));
    const Rect paragraph(100 / k, 100 / k, 400 / k, 100 / k);
    auto overlay = std::make_shared<ResultOverlayViewModel>(
        display.descriptor(), std::nullopt,
        QList<ResultOverlayViewModel::Placeholder>{{paragraph, {1, 1, 1}, {0, 0, 0}}});
    result.show(overlay);
    overlay->update({StyledBlock{paragraph, u"Translated"_s, {1, 1, 1}, {0, 0, 0}, 14, TextAlignmentHint::leading}});
    clock->advance(1);
    OverlayPanel* panel = result.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->ignoresMouseEvents());
    ASSERT_TRUE(runUntil([&] { return exposed(panel) && exposed(selection.panels().front()); }));
    ASSERT_TRUE(isMapped(idOf(panel)));

    ASSERT_TRUE(moveAndClick(300, 150));
    EXPECT_TRUE(runUntil([&] { return dismissals == 1; }));
}

// Without a compositor the result window has no alpha: it is shaped to the patches and shows what
// it draws there as it is. Over a light window, painted paragraphs whose edges fall between pixels
// show only their sampled background and their text (and blends of the two at the glyphs' edges):
// no dark line along an edge, no specks in the rounded corners.
TEST_F(OverlaysX11, PlainResultShowsOnlyTheSampledBackgroundAndTheText)
{
    if (platform::isCompositing())
        GTEST_SKIP() << "a compositor runs";
    const QColor page(0xf6, 0xf0, 0xe2);
    const QColor ink(30, 60, 160);
    FixtureWindows light({u"--window"_s, u"name=page,x=80,y=120,w=700,h=320,color=f6f0e2"_s});
    ASSERT_TRUE(light.isReady());
    const QRect client = light[u"page"_s].client;
    const platform::Display display = screens->displays().front();
    const double k = testScaleFactor();
    const auto inPoints = [&](int x, int y, double w, double h) {
        return Rect((client.x() + x) / k + 0.4, (client.y() + y) / k + 0.45, w / k + 0.3, h / k + 0.35);
    };
    const QList<Rect> paragraphs{inPoints(30, 30, 520, 26), inPoints(30, 90, 360, 52), inPoints(40, 180, 240, 24)};
    const QStringList texts{u"La casa es muy grande y el jardín es verde."_s, u"Mi amigo lee un libro cada mañana."_s,
                            u"Último cambio: hoy"_s};
    const RGBColor sampled{page.redF(), page.greenF(), page.blueF()};
    const RGBColor foreground{ink.redF(), ink.greenF(), ink.blueF()};
    QList<ResultOverlayViewModel::Placeholder> placeholders;
    QList<std::optional<StyledBlock>> styled;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        placeholders.append({paragraphs[i], sampled, foreground});
        styled.append(StyledBlock{paragraphs[i], texts[i], sampled, foreground, 14, TextAlignmentHint::leading});
    }
    auto overlay = std::make_shared<ResultOverlayViewModel>(display.descriptor(), std::nullopt, placeholders);
    result.show(overlay);
    overlay->update(styled);
    clock->advance(1);
    OverlayPanel* panel = result.panel();
    ASSERT_TRUE(panel);
    ASSERT_FALSE(panel->isComposited());
    ASSERT_TRUE(runUntil([&] { return exposed(panel); }));

    // Around each patch, with a few pixels of the page beyond it.
    QList<QRect> areas;
    for (const Rect& p : paragraphs)
        areas.append(QRectF((p.minX() - 2) * k, (p.minY() - 2) * k, (p.width() + 4) * k, (p.height() + 4) * k)
                         .toAlignedRect()
                         .adjusted(-3, -3, 3, 3));
    QImage screen;
    const auto inked = [&] {
        qsizetype count = 0;
        for (const QRect& area : areas)
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    count += qAbs(screen.pixelColor(x, y).blue() - ink.blue()) < 20
                        && qAbs(screen.pixelColor(x, y).red() - ink.red()) < 20;
        return count;
    };
    ASSERT_TRUE(runUntil([&] {
        syncWithServer();
        screen = grabRoot();
        return !screen.isNull() && inked() > 100;
    })) << "the translations never showed";

    for (const QRect& area : areas) {
        double worst = 0;
        QPoint where;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (const double off = distanceFromBlends(screen.pixelColor(x, y), page, ink); off > worst) {
                    worst = off;
                    where = QPoint(x, y);
                }
        EXPECT_LE(worst, 8) << "at " << where.x() << "," << where.y() << ": "
                            << screen.pixelColor(where).name().toStdString();
    }
}

// Our windows keep the order of their levels whatever order they come in, above another program's
// window even when it is raised over them.
TEST_F(OverlaysX11, PanelsStackInLevelOrderAboveOtherWindows)
{
    // The levels themselves, from the bottom: selection, result, side panel and language bar,
    // statusPanel, pointer companion.
    EXPECT_EQ(OverlayPanel::selectionLevel, 1000);
    EXPECT_EQ(OverlayPanel::resultLevel, 1001);
    EXPECT_EQ(OverlayPanel::floatingPanelLevel, 1002);
    EXPECT_EQ(OverlayPanel::statusPanelLevel, 1003);
    EXPECT_EQ(OverlayPanel::pointerCompanionLevel, 1004);
    const struct
    {
        int level;
        QString role;
    } made[] = {{OverlayPanel::pointerCompanionLevel, u"companion"_s}, {OverlayPanel::selectionLevel, u"selection"_s},
                {OverlayPanel::floatingPanelLevel, u"side panel"_s},   {OverlayPanel::resultLevel, u"result"_s},
                {OverlayPanel::statusPanelLevel, u"status panel"_s},   {OverlayPanel::selectionLevel, u"selection"_s}};
    std::vector<std::unique_ptr<OverlayPanel>> panels;
    for (const auto& m : made) {
        panels.push_back(std::make_unique<OverlayPanel>(QRectF(20, 20, 200, 100), m.level, environment));
        panels.back()->setObjectName(m.role);
        panels.back()->orderFront();
    }
    ASSERT_TRUE(
        runUntil([&] { return std::ranges::all_of(panels, [](const auto& p) { return isMapped(idOf(p.get())); }); }));
    const auto ourOrder = [&] {
        QStringList order;
        for (const xcb_window_t w : stacking())
            for (const auto& p : panels)
                if (idOf(p.get()) == w)
                    order.push_back(p->objectName());
        return order;
    };
    const QStringList ascending{u"selection"_s,  u"selection"_s,    u"result"_s,
                                u"side panel"_s, u"status panel"_s, u"companion"_s};
    EXPECT_EQ(ourOrder(), ascending);
    // Within a level, the one ordered front last is in front.
    const auto stack = stacking();
    const auto position = [&](const OverlayPanel* p) {
        return std::ranges::find(stack, idOf(const_cast<OverlayPanel*>(p))) - stack.begin();
    };
    EXPECT_GT(position(panels[5].get()), position(panels[1].get()));

    FixtureWindows other({u"--window"_s, u"name=front,x=0,y=0,w=300,h=200,color=a02020"_s});
    ASSERT_TRUE(other.isReady());
    const QRect frame = windowManagerFrame(other[u"front"_s].id);
    const auto frameIndex = [&] {
        const auto now = stacking();
        for (std::size_t i = 0; i < now.size(); ++i) {
            xcb_connection_t* c = platform::xcb::qtConnection();
            platform::xcb::Owned<xcb_get_geometry_reply_t> g(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, now[i]), nullptr));
            if (g && QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width) == frame)
                return std::ptrdiff_t(i);
        }
        return std::ptrdiff_t(-1);
    };
    EXPECT_TRUE(runUntil([&] {
        const auto now = stacking();
        const auto lowest = std::ranges::find(now, idOf(panels[1].get())) - now.begin();
        return frameIndex() >= 0 && lowest > frameIndex() && ourOrder() == ascending;
    }));
}

// Esc ends the run: the coordinator dismisses the selection and hides the result, and every panel
// stops taking the mouse at once, leaves the screen and is released afterwards.
TEST_F(OverlaysX11, EndingTheRunFadesEveryPanelOut)
{
    present();
    const platform::Display display = screens->displays().front();
    auto overlay = std::make_shared<ResultOverlayViewModel>(
        display.descriptor(), std::nullopt,
        QList<ResultOverlayViewModel::Placeholder>{{Rect(10, 10, 100, 20), {1, 1, 1}, {0, 0, 0}}});
    result.show(overlay);
    QList<QPointer<OverlayPanel>> panels;
    for (OverlayPanel* p : selection.panels())
        panels.append(p);
    panels.append(result.panel());
    ASSERT_TRUE(runUntil([&] { return exposed(panels.front()) && exposed(panels.back()); }));

    selection.dismiss();
    result.hide();
    EXPECT_TRUE(selection.panels().isEmpty());
    EXPECT_EQ(result.panel(), nullptr);
    for (const auto& p : panels) {
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->ignoresMouseEvents());
    }
    clock->run(0.2);
    for (const auto& p : panels)
        EXPECT_TRUE(!p || !p->isVisible());
    // Released from the event loop, never inside the call that ended the run.
    EXPECT_TRUE(std::ranges::all_of(panels, [](const auto& p) { return !p.isNull(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(std::ranges::all_of(panels, [](const auto& p) { return p.isNull(); }));
}
