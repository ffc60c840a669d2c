/*
 * Lists the windows of an X11 screen from front to back, with their bounds, layer, opacity and
 * ownership, and tests whether this process can open the display and read its pixels. Each listing
 * opens its own connection and builds a reader for that one call, which takes the window manager's
 * stacking list or, when that yields nothing, the root window's children. The reader sends the
 * requests for all windows before it collects the first reply, then works out the results without
 * asking the server again. Requests and reads are matched by index, so the two lists must stay
 * parallel.
 */
#include "platform/WindowServer.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/XcbSupport.h"

#include <QGuiApplication>
#include <QHostInfo>
#include <QSet>
#include <QWindow>

#include <algorithm>
#include <array>
#include <ranges>

#include <unistd.h>

namespace korvane::platform {

namespace {

using namespace Qt::StringLiterals;

// These are indexes into atomNames and atoms_, not the server's atom numbers; atom() translates
// one into the other. The window types must stay together at the end, because layer() searches
// from NET_WM_WINDOW_TYPE_NORMAL to the end of the table.
enum Atom : std::size_t {
    NET_SUPPORTING_WM_CHECK,
    NET_CLIENT_LIST_STACKING,
    NET_ACTIVE_WINDOW,
    NET_WM_WINDOW_TYPE,
    NET_WM_STATE,
    NET_WM_PID,
    WM_CLIENT_MACHINE,
    WM_CLIENT_LEADER,
    NET_WM_WINDOW_OPACITY,
    NET_FRAME_EXTENTS,
    GTK_FRAME_EXTENTS,
    NET_WM_STATE_HIDDEN,
    NET_WM_STATE_ABOVE,
    NET_WM_WINDOW_TYPE_NORMAL,
    NET_WM_WINDOW_TYPE_DIALOG,
    // Every type from here on is outside the layer of ordinary windows.
    NET_WM_WINDOW_TYPE_DESKTOP,
    NET_WM_WINDOW_TYPE_DOCK,
    NET_WM_WINDOW_TYPE_TOOLBAR,
    NET_WM_WINDOW_TYPE_MENU,
    NET_WM_WINDOW_TYPE_UTILITY,
    NET_WM_WINDOW_TYPE_SPLASH,
    NET_WM_WINDOW_TYPE_DROPDOWN_MENU,
    NET_WM_WINDOW_TYPE_POPUP_MENU,
    NET_WM_WINDOW_TYPE_TOOLTIP,
    NET_WM_WINDOW_TYPE_NOTIFICATION,
    NET_WM_WINDOW_TYPE_COMBO,
    NET_WM_WINDOW_TYPE_DND,
    atomCount
};

// Must follow the order of the enum above, entry by entry. The compiler rejects a surplus name,
// but a forgotten one leaves a null pointer at the end and may shift the others unnoticed.
constexpr std::array<const char*, atomCount> atomNames = {"_NET_SUPPORTING_WM_CHECK",
                                                          "_NET_CLIENT_LIST_STACKING",
                                                          "_NET_ACTIVE_WINDOW",
                                                          "_NET_WM_WINDOW_TYPE",
                                                          "_NET_WM_STATE",
                                                          "_NET_WM_PID",
                                                          "WM_CLIENT_MACHINE",
                                                          "WM_CLIENT_LEADER",
                                                          "_NET_WM_WINDOW_OPACITY",
                                                          "_NET_FRAME_EXTENTS",
                                                          "_GTK_FRAME_EXTENTS",
                                                          "_NET_WM_STATE_HIDDEN",
                                                          "_NET_WM_STATE_ABOVE",
                                                          "_NET_WM_WINDOW_TYPE_NORMAL",
                                                          "_NET_WM_WINDOW_TYPE_DIALOG",
                                                          "_NET_WM_WINDOW_TYPE_DESKTOP",
                                                          "_NET_WM_WINDOW_TYPE_DOCK",
                                                          "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                                          "_NET_WM_WINDOW_TYPE_MENU",
                                                          "_NET_WM_WINDOW_TYPE_UTILITY",
                                                          "_NET_WM_WINDOW_TYPE_SPLASH",
                                                          "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                                                          "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                                          "_NET_WM_WINDOW_TYPE_TOOLTIP",
                                                          "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                                                          "_NET_WM_WINDOW_TYPE_COMBO",
                                                          "_NET_WM_WINDOW_TYPE_DND"};

// The properties read from every window, in this order.
constexpr std::array<Atom, 8> windowProperties = {NET_WM_WINDOW_TYPE, NET_WM_STATE,     NET_WM_PID,
                                                  WM_CLIENT_MACHINE,  WM_CLIENT_LEADER, NET_WM_WINDOW_OPACITY,
                                                  NET_FRAME_EXTENTS,  GTK_FRAME_EXTENTS};

// Which program a window belongs to: its process on its machine, else its client leader.
struct Owner
{
    std::optional<std::uint32_t> pid;
    QByteArray machine;
    xcb_window_t leader = XCB_NONE;

    // Two known process numbers settle the question alone: process 500 on machine "a" and process
    // 500 on machine "b" are different programs, even under one client leader. The leader counts
    // only when either side lacks a process number, and two windows without a leader do not match.
    bool sameAs(const Owner& other) const
    {
        if (pid && other.pid)
            return *pid == *other.pid && machine == other.machine;
        return leader != XCB_NONE && leader == other.leader;
    }
};

// The cookies of one window's requests, already sent but not yet answered. Each cookie has to be
// redeemed once, which collect() does.
struct Pending
{
    xcb_window_t window = XCB_NONE;
    xcb_get_window_attributes_cookie_t attributes{};
    xcb_get_geometry_cookie_t geometry{};
    xcb_translate_coordinates_cookie_t position{};
    std::array<xcb_get_property_cookie_t, windowProperties.size()> properties{};
};

// One window's replies. The defaults stand for a window that gave no answer: it is not viewable,
// so windows() leaves it out.
struct Read
{
    bool viewable = false;
    bool overrideRedirect = false;
    std::optional<QRect> clientRect; // root pixels, inside the border
    int borderWidth = 0;
    std::array<std::optional<xcb::Property>, windowProperties.size()> properties;

    // `atom` must be one of windowProperties, as the position found there is used as the index
    // without a check; NET_WM_PID, for example, is at 2.
    const std::optional<xcb::Property>& property(Atom atom) const
    {
        const auto at = std::ranges::find(windowProperties, atom) - windowProperties.begin();
        return properties[std::size_t(at)];
    }
};

// Holds a reference to the connection, which must therefore outlive it. What it knows of our own
// windows is a snapshot from its construction, so a reader serves one listing and is not kept.
class EwmhReader
{
public:
    explicit EwmhReader(const xcb::Connection& x) : x_(x), c_(x.get())
    {
        const auto atoms = xcb::internAtoms(c_, atomNames);
        std::ranges::copy(atoms, atoms_.begin());
    }

    // Waiting for each window's replies in turn would cost at least one round trip per window;
    // sending everything first lets the server answer in one go.
    std::vector<ServerWindow> windows()
    {
        std::vector<xcb_window_t> stack = clientStack();
        // An empty list covers both no window manager and one that publishes no usable stacking
        // list. The flag also selects the filter and the kind of bounds used below.
        const bool managed = !stack.empty();
        if (!managed)
            stack = rootChildren();
        const xcb_window_t active = activeWindow();

        std::vector<Pending> pending;
        pending.reserve(stack.size() + 1);
        for (xcb_window_t window : stack)
            pending.push_back(request(window));
        // The active window may be missing from the list, yet its owner is needed for comparison.
        // It goes after the stack, so indexes below stack.size() still fit both lists and it gets
        // no entry in the result.
        if (active != XCB_NONE && std::ranges::find(stack, active) == stack.end())
            pending.push_back(request(active));
        std::vector<Read> reads;
        reads.reserve(pending.size());
        for (const Pending& p : pending)
            reads.push_back(collect(p));

        // Stays empty when no window is active; then no window is marked as the active
        // application's.
        std::optional<Owner> activeOwner;
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (pending[i].window == active)
                activeOwner = owner(reads[i]);

        std::vector<ServerWindow> result;
        // Both lists run bottom to top.
        for (std::size_t i = stack.size(); i-- > 0;) {
            const Read& r = reads[i];
            // Among bare root children, override-redirect windows are the ones that bypass window
            // management, such as menus and tooltips, so they are dropped. In a managed list the
            // window manager has already chosen. The hidden state is checked as well because a
            // minimized window can remain mapped.
            if (!r.viewable || (!managed && r.overrideRedirect) || hidden(r))
                continue;
            const Owner own = owner(r);
            ServerWindow w;
            w.id = stack[i];
            w.layer = layer(r);
            w.isOwn = isOwn(stack[i], own);
            w.alpha = alpha(r);
            // Without a window manager there is no frame to add, only the border the X server
            // draws.
            w.bounds = managed ? decoratedBounds(r) : outerBounds(r);
            // The active window is the front application's whatever it says of its owner: a program
            // that names neither its process nor a client leader (Tk) still has a front window.
            w.belongsToActiveApplication = stack[i] == active || (activeOwner && own.sameAs(*activeOwner));
            result.push_back(w);
        }
        return result;
    }

private:
    xcb_atom_t atom(Atom a) const { return atoms_[a]; }

    std::optional<xcb::Property> rootProperty(Atom a) const
    {
        return xcb::takeProperty(c_, xcb::requestProperty(c_, x_.root(), atom(a)));
    }

    // An EWMH window manager is running when the root names a check window that names itself.
    bool windowManagerRuns() const
    {
        const auto check = rootProperty(NET_SUPPORTING_WM_CHECK);
        const auto window = check ? check->item32(XCB_ATOM_WINDOW) : std::nullopt;
        if (!window || *window == XCB_NONE)
            return false;
        // The root's property can outlast the window manager that set it, and its window may be
        // gone or its id reused by then. Only a live check window carries the same property
        // pointing to itself.
        const auto self = xcb::takeProperty(c_, xcb::requestProperty(c_, *window, atom(NET_SUPPORTING_WM_CHECK)));
        const auto selfWindow = self ? self->item32(XCB_ATOM_WINDOW) : std::nullopt;
        // `window` holds a value here, so a missing answer compares unequal and counts as no
        // window manager.
        return selfWindow == window;
    }

    std::vector<xcb_window_t> clientStack() const
    {
        if (!windowManagerRuns())
            return {};
        const auto list = rootProperty(NET_CLIENT_LIST_STACKING);
        auto items = list ? list->items32(XCB_ATOM_WINDOW) : std::nullopt;
        return items ? *items : std::vector<xcb_window_t>{};
    }

    std::vector<xcb_window_t> rootChildren() const
    {
        xcb::Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, x_.root()), nullptr));
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        // Copied out because `children` points into the reply that `tree` owns.
        return {children, children + xcb_query_tree_children_length(tree.get())};
    }

    xcb_window_t activeWindow() const
    {
        const auto property = rootProperty(NET_ACTIVE_WINDOW);
        return property ? property->item32(XCB_ATOM_WINDOW).value_or(XCB_NONE) : XCB_NONE;
    }

    // Only sends; nothing here waits for the server. Every cookie stored must have its counterpart
    // in collect().
    Pending request(xcb_window_t window) const
    {
        Pending p;
        p.window = window;
        p.attributes = xcb_get_window_attributes(c_, window);
        p.geometry = xcb_get_geometry(c_, window);
        // The geometry's own x and y are relative to the parent, which is often the window
        // manager's frame. Translating the window's origin gives root coordinates whatever the
        // nesting.
        p.position = xcb_translate_coordinates(c_, window, x_.root(), 0, 0);
        for (std::size_t i = 0; i < windowProperties.size(); ++i)
            p.properties[i] = xcb::requestProperty(c_, window, atom(windowProperties[i]));
        return p;
    }

    // A window can be destroyed between listing and reading. The null error arguments discard the
    // server's error, so such a window shows up merely as null replies.
    Read collect(const Pending& p) const
    {
        Read r;
        xcb::Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c_, p.attributes, nullptr));
        xcb::Owned<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, p.geometry, nullptr));
        xcb::Owned<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(c_, p.position, nullptr));
        // Taken even when the attributes failed, so that no reply is left waiting in xcb's queue.
        for (std::size_t i = 0; i < windowProperties.size(); ++i)
            r.properties[i] = xcb::takeProperty(c_, p.properties[i]);
        if (attributes) {
            r.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            r.overrideRedirect = attributes->override_redirect;
        }
        // Size comes from one reply and position from the other; with either missing the bounds
        // stay unknown rather than half filled.
        if (geometry && position) {
            r.clientRect = QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
            r.borderWidth = geometry->border_width;
        }
        return r;
    }

    // A missing or malformed state counts as not hidden.
    bool hidden(const Read& r) const
    {
        const auto& state = r.property(NET_WM_STATE);
        const auto atoms = state ? state->items32(XCB_ATOM_ATOM) : std::nullopt;
        return atoms && std::ranges::find(*atoms, atom(NET_WM_STATE_HIDDEN)) != atoms->end();
    }

    // Gives 0 for ordinary windows, 1 for those outside that layer, and none when the type or
    // state property is there but cannot be read as a list of atoms. A window with an unknown type
    // followed by the dialog type gets 0; if its state also holds "above", it gets 1.
    std::optional<int> layer(const Read& r) const
    {
        int layer = 0;
        if (const auto& type = r.property(NET_WM_WINDOW_TYPE)) {
            const auto types = type->items32(XCB_ATOM_ATOM);
            if (!types || types->empty())
                return std::nullopt;
            // The first type we know decides; unknown ones are skipped, and none known means normal.
            for (xcb_atom_t t : *types) {
                // Starting at the first window type keeps other interned atoms, such as the state
                // ones, from being taken for a type.
                const auto known = std::ranges::find(atoms_.begin() + NET_WM_WINDOW_TYPE_NORMAL, atoms_.end(), t);
                if (known == atoms_.end())
                    continue;
                layer = std::size_t(known - atoms_.begin()) >= NET_WM_WINDOW_TYPE_DESKTOP ? 1 : 0;
                break;
            }
        }
        if (const auto& state = r.property(NET_WM_STATE)) {
            const auto states = state->items32(XCB_ATOM_ATOM);
            if (!states)
                return std::nullopt;
            if (std::ranges::find(*states, atom(NET_WM_STATE_ABOVE)) != states->end())
                layer = 1;
        }
        return layer;
    }

    // Fields whose property is absent or unreadable keep their defaults, which sameAs() and
    // isOwn() treat as unknown.
    Owner owner(const Read& r) const
    {
        Owner o;
        if (const auto& pid = r.property(NET_WM_PID))
            o.pid = pid->item32(XCB_ATOM_CARDINAL);
        if (const auto& machine = r.property(WM_CLIENT_MACHINE))
            o.machine = machine->text8(XCB_ATOM_STRING).value_or(QByteArray());
        if (const auto& leader = r.property(WM_CLIENT_LEADER))
            o.leader = leader->item32(XCB_ATOM_WINDOW).value_or(XCB_NONE);
        return o;
    }

    // Tries the surest evidence first: the ids of Qt's windows, then any window created over Qt's
    // connection, then the process number the window claims.
    bool isOwn(xcb_window_t window, const Owner& o) const
    {
        if (ownWindows_.contains(window))
            return true;
        // The server gives each client a base and a mask, and the client's ids differ from the
        // base only within the mask. With base 0x04600000 and mask 0x001fffff, window 0x04600007
        // reduces to 0x04600000 and is ours.
        if (qtResources_ && (window & ~qtResources_->second) == qtResources_->first)
            return true;
        // Without a machine name a matching process number is taken as ours: better to leave out
        // a stranger's window than to list one of our own panels.
        return o.pid == std::uint32_t(::getpid()) && (o.machine.isEmpty() || o.machine == hostName_);
    }

    // Maps the 32-bit range onto 0 to 1: 0xffffffff gives 1.0 and 0x80000000 about 0.5. A window
    // without the property gets none, leaving the default to the caller.
    static std::optional<double> alpha(const Read& r)
    {
        const auto& opacity = r.property(NET_WM_WINDOW_OPACITY);
        const auto value = opacity ? opacity->item32(XCB_ATOM_CARDINAL) : std::nullopt;
        if (!value)
            return std::nullopt;
        return double(*value) / double(0xffffffffu);
    }

    // Four margins (left, right, top, bottom); none unless well formed and smaller than `size`
    // together, since a client may write anything there.
    static std::optional<QMargins> margins(const std::optional<xcb::Property>& property, QSize size)
    {
        const auto items = property ? property->items32(XCB_ATOM_CARDINAL, 4) : std::nullopt;
        if (!items)
            return std::nullopt;
        const auto& m = *items;
        // Checked before the casts below, so each value fits an int.
        if (std::ranges::any_of(m, [](std::uint32_t v) { return v > 0x7fff; }))
            return std::nullopt;
        // Equality is refused too, since it would leave no area: margins of 50 and 50 on a width
        // of 100 are rejected.
        if (std::int64_t(m[0]) + m[1] >= size.width() || std::int64_t(m[2]) + m[3] >= size.height())
            return std::nullopt;
        // QMargins takes left, top, right, bottom, while the property has left, right, top,
        // bottom; hence the swapped middle indexes.
        return QMargins(int(m[0]), int(m[2]), int(m[1]), int(m[3]));
    }

    // Cuts off the shadow a client draws inside its own window, then adds the window manager's
    // frame outside it. A client of 800x600 at (100, 100) with shadows of 20 on each side becomes
    // 760x560 at (120, 120); a frame of 1, 1, 30, 1 makes that 762x591 at (119, 90).
    std::optional<QRect> decoratedBounds(const Read& r) const
    {
        if (!r.clientRect)
            return std::nullopt;
        QRect rect = *r.clientRect;
        if (auto shadow = margins(r.property(GTK_FRAME_EXTENTS), rect.size()))
            rect = rect.marginsRemoved(*shadow);
        // The window manager's extents count outwards from the client, so only their sum with the
        // client is bounded; a frame wider than the root window is no frame.
        const QSize root(x_.screen()->width_in_pixels, x_.screen()->height_in_pixels);
        if (auto frame = margins(r.property(NET_FRAME_EXTENTS), root))
            rect = rect.marginsAdded(*frame);
        return rect;
    }

    // The client rectangle lies inside the border, so the border is added on each side: 100x50 at
    // (10, 10) with a border of 2 becomes 104x54 at (8, 8).
    static std::optional<QRect> outerBounds(const Read& r)
    {
        if (!r.clientRect)
            return std::nullopt;
        const int b = r.borderWidth;
        return r.clientRect->adjusted(-b, -b, b, b);
    }

    // Base and mask of the ids that Qt's connection may create, in that order; none when there is
    // no such connection. The reader's own connection has a different range and would not do.
    static std::optional<std::pair<std::uint32_t, std::uint32_t>> qtResourceRange()
    {
        xcb_connection_t* qt = xcb::qtConnection();
        if (!qt)
            return std::nullopt;
        const xcb_setup_t* setup = xcb_get_setup(qt);
        return std::pair{setup->resource_id_base, setup->resource_id_mask};
    }

    static QSet<xcb_window_t> ownWindowIds()
    {
        QSet<xcb_window_t> ids;
        // On another Qt platform winId() is not an X window id and could match a stranger's window
        // by chance.
        if (!xcb::onQtXcb())
            return ids;
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->handle())
                ids.insert(xcb_window_t(window->winId()));
        return ids;
    }

    const xcb::Connection& x_;
    xcb_connection_t* c_;
    std::array<xcb_atom_t, atomCount> atoms_{};
    // These initializers run before the constructor's body, at the moment the listing starts.
    QSet<xcb_window_t> ownWindows_ = ownWindowIds();
    std::optional<std::pair<std::uint32_t, std::uint32_t>> qtResources_ = qtResourceRange();
    QByteArray hostName_ = QHostInfo::localHostName().toUtf8();
};

// Keeps no state between calls, so each listing sees the server as it is then. A display that
// cannot be opened gives an empty list, just as a screen without windows does.
class EwmhWindowServer final : public WindowServer
{
public:
    std::vector<ServerWindow> onScreenWindows() override
    {
        xcb::Connection x;
        if (!x.isOpen())
            return {};
        return EwmhReader(x).windows();
    }
};

} // namespace

std::shared_ptr<WindowServer> makeEwmhWindowServer()
{
    return std::make_shared<EwmhWindowServer>();
}

// Goes from the cheap checks to the real one: Qt's platform, the session type, a connection, and
// finally a read of the root window. The first that fails supplies the reason.
std::expected<void, QString> screenCaptureAccess()
{
    if (!xcb::onQtXcb())
        return std::unexpected(
            u"Korvane is not running on an X11 display (Qt platform “%1”)"_s.arg(QGuiApplication::platformName()));
    // Qt can run on X11 inside a Wayland session through XWayland, so the check above does not
    // rule this out.
    if (isWaylandSession())
        return std::unexpected(u"This is a Wayland session, where an X11 program cannot see other programs’ windows"_s);
    xcb::Connection x;
    if (!x.isOpen())
        return std::unexpected(x.error());
    xcb_generic_error_t* error = nullptr;
    // Reads the single pixel at the root's origin with all planes; whether a reply comes is what
    // matters, not its colour.
    xcb::Owned<xcb_get_image_reply_t> pixel(xcb_get_image_reply(
        x.get(), xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), 0, 0, 1, 1, ~0u), &error));
    // Takes over freeing the error, which stays valid for the message below until the function
    // returns.
    xcb::Owned<xcb_generic_error_t> ownedError(error);
    if (!pixel)
        return std::unexpected(u"The X server does not let Korvane read the screen (%1)"_s.arg(
            error ? xcb::errorName(error->error_code) : u"no answer"_s));
    return {};
}

// The connection is opened just for the test and closed on return. An unset and an empty DISPLAY
// are treated alike.
std::optional<QString> x11DisplayStartProblem()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return u"Korvane needs an X11 display, and DISPLAY is not set. Start Korvane from an X11 desktop session, "
               u"or set DISPLAY to your display (for example DISPLAY=:0)."_s;
    const xcb::Connection x;
    if (!x.isOpen())
        return u"Korvane cannot open the X display “%1”: %2. Check that the X server is running and that you may "
               u"use it (DISPLAY and XAUTHORITY), then start Korvane again."_s.arg(display, x.error());
    return std::nullopt;
}

} // namespace korvane::platform
