/*
 * Keeps chosen windows stacked by level above those of other programs on X11, and tells whether a
 * compositing manager runs. The layer list is sorted from lowest to highest level, and windows are
 * raised in that order, so the last one raised ends on top. While layers exist, a second
 * connection can watch the root; its events schedule one check from the event loop, which raises
 * the layers again if a foreign window is shown above them.
 */
#include "platform/WindowLevels.h"

#include "platform/x11/XcbSupport.h"

#include <QGuiApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace korvane::platform {

// A compositing manager announces itself by owning this selection. Without an X connection from Qt
// the answer is yes; an atom or reply that cannot be had means no.
bool isCompositing()
{
    xcb_connection_t* connection = xcb::qtConnection();
    if (!connection)
        return true;
    const char* names[] = {"_NET_WM_CM_S0"};
    const xcb_atom_t selection = xcb::internAtoms(connection, names).front();
    if (selection == XCB_NONE)
        return false;
    xcb::Owned<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply && reply->owner != XCB_NONE;
}

// Another connection listens to the root window's children being mapped and restacked, so Qt's
// own event handling is left alone.
struct WindowLevels::Watcher
{
    xcb::Connection connection;
    // Declared after the connection so that it is destroyed first, while the descriptor it watches
    // is still open.
    std::unique_ptr<QSocketNotifier> notifier;
};

WindowLevels& WindowLevels::instance()
{
    // Created on first use and never deleted, so its destructor does not run while the program
    // shuts down.
    static WindowLevels* const levels = new WindowLevels;
    return *levels;
}

WindowLevels::WindowLevels() = default;
WindowLevels::~WindowLevels() = default;

int WindowLevels::levelOf(const QWindow* window) const
{
    for (const Layer& layer : layers_)
        if (layer.window == window)
            return layer.level;
    return -1;
}

void WindowLevels::raise(QWindow* window)
{
    xcb_connection_t* connection = xcb::qtConnection();
    if (!connection || !window || !window->handle())
        return;
    const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection, xcb_window_t(window->winId()), XCB_CONFIG_WINDOW_STACK_MODE, values);
}

void WindowLevels::orderFront(QWindow* window, int level)
{
    // Dropping the window's old entry first keeps it in the list once, so a second call moves it;
    // entries of vanished windows go too.
    layers_.removeIf([window](const Layer& layer) { return !layer.window || layer.window == window; });
    // In front of its level: after the last layer of this level or below, before the higher ones.
    const auto higher =
        std::find_if(layers_.begin(), layers_.end(), [level](const Layer& l) { return l.level > level; });
    // With levels 1, 2, 2, 3 and a new 2, the index is 3: the new window is raised, then the level
    // 3 one after it, which puts that back on top.
    const qsizetype index = higher - layers_.begin();
    layers_.insert(index, Layer{window, level});
    raise(window);
    for (qsizetype i = index + 1; i < layers_.size(); ++i)
        raise(layers_[i].window);
    if (xcb_connection_t* connection = xcb::qtConnection())
        xcb_flush(connection);
    watchRoot(true);
}

void WindowLevels::forget(QWindow* window)
{
    layers_.removeIf([window](const Layer& layer) { return !layer.window || layer.window == window; });
    if (layers_.isEmpty())
        watchRoot(false);
}

void WindowLevels::watchRoot(bool watch)
{
    if (!watch) {
        watcher_.reset();
        return;
    }
    if (watcher_ || !xcb::qtConnection())
        return;
    auto watcher = std::make_unique<Watcher>();
    if (!watcher->connection.isOpen())
        return;
    const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(watcher->connection.get(), watcher->connection.root(), XCB_CW_EVENT_MASK, mask);
    xcb_flush(watcher->connection.get());
    watcher->notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(watcher->connection.get()), QSocketNotifier::Read);
    connect(watcher->notifier.get(), &QSocketNotifier::activated, this, &WindowLevels::readRootEvents);
    watcher_ = std::move(watcher);
}

void WindowLevels::readRootEvents()
{
    if (!watcher_)
        return;
    bool stackingMayHaveChanged = false;
    // One wake-up may bring several events into the connection's queue, so it is emptied here; the
    // notifier reports only data waiting on the socket.
    while (xcb::Owned<xcb_generic_event_t> event{xcb_poll_for_event(watcher_->connection.get())}) {
        const auto type = event->response_type & 0x7f;
        stackingMayHaveChanged |=
            type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_CIRCULATE_NOTIFY;
    }
    if (!stackingMayHaveChanged || restackPending_)
        return;
    // A burst of changes is looked at once, from the event loop.
    restackPending_ = true;
    QTimer::singleShot(0, this, [this] {
        restackPending_ = false;
        restackIfCovered();
    });
}

void WindowLevels::restackIfCovered()
{
    xcb_connection_t* connection = xcb::qtConnection();
    if (!connection)
        return;
    QSet<xcb_window_t> ours;
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle())
            ours.insert(xcb_window_t(window->winId()));
    QSet<xcb_window_t> layered;
    for (const Layer& layer : std::as_const(layers_))
        if (layer.window && layer.window->isVisible() && layer.window->handle())
            layered.insert(xcb_window_t(layer.window->winId()));
    if (layered.isEmpty())
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb::Owned<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Children run bottom to top: look above our lowest layer for a shown window of someone else.
    int lowest = count;
    for (int i = 0; i < count && lowest == count; ++i)
        if (layered.contains(children[i]))
            lowest = i;
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    // The requests go out before the first reply is awaited, which costs about one round trip
    // rather than one per window. If no layer was found, `lowest` equals `count` and nothing is
    // asked.
    for (int i = lowest + 1; i < count; ++i)
        if (!ours.contains(children[i]))
            cookies.push_back(xcb_get_window_attributes(connection, children[i]));
    bool covered = false;
    // Each reply is taken even after a hit, so none stays queued. A window destroyed meanwhile
    // gives no attributes and does not count.
    for (const auto cookie : cookies) {
        xcb::Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, cookie, nullptr));
        covered |= attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    if (!covered)
        return;
    // The list runs from lowest to highest, so raising in order restores the levels. The events
    // this causes lead to another check, which raises nothing once no foreign window is above.
    for (const Layer& layer : std::as_const(layers_))
        raise(layer.window);
    xcb_flush(connection);
}

} // namespace korvane::platform
