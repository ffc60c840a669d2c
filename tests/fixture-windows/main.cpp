// Shows top-level windows with known colours and properties for the X11 tests, then keeps them up
// until it is killed. The X server paints every window from its background pixel, so the pixels are
// right as soon as a window is mapped or uncovered, with no drawing of ours to wait for.
//
//   korvane_fixture_windows --window DESCRIPTION...
//
// DESCRIPTION is comma-separated: name=N, x=, y=, w=, h= (the client area in root pixels), color=RRGGBB,
// and any of child=X:Y:W:H:RRGGBB (repeatable), type=dock, above, opacity=F (0 … 1),
// gtk=L:R:T:B (client-side shadow margins), badtype (a malformed window type), nopid.
//
// Once every window is mapped it prints one line per window,
// "NAME 0xID X Y W H" with the client area where it ended up, then "ready".

#include <xcb/xcb.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Positions are relative to the top-left of the window that lists the child, because main creates
// it with that window as parent.
struct Child
{
    int x = 0, y = 0, w = 1, h = 1;
    std::uint32_t color = 0;
};

// One window as the command line asks for it.
struct Asked
{
    std::string name;
    int x = 0, y = 0, w = 100, h = 100;
    std::uint32_t color = 0x808080;
    std::vector<Child> children;
    // Empty leaves the window type property out; "dock" gives DOCK and any other text gives
    // NORMAL.
    std::string type;
    bool above = false;
    bool badType = false;
    bool noPid = false;
    // Negative means not asked for, so that 0 can still be asked for as fully transparent.
    double opacity = -1;
    std::vector<std::uint32_t> gtk;
    xcb_window_t id = 0;
};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "korvane_fixture_windows: %s\n", message.c_str());
    std::exit(2); // NOLINT(concurrency-mt-unsafe): a failed fixture ends at once, whatever its other threads do
}

// Keeps empty parts: "a::b" gives three parts and empty text gives one empty part, so the result
// always has at least one element.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // With no separator left, end is npos; end - start then exceeds what remains and substr
        // cuts it to the rest of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Items apply from left to right: a repeated scalar key replaces the earlier value, while each
// child or gtk item appends to its list.
Asked parse(const std::string& text)
{
    Asked asked;
    for (const std::string& item : split(text, ',')) {
        // A bare flag such as "above" has no '=', so the key is the whole item and the value is
        // empty. Flags ignore their value, so their mere presence turns them on.
        const std::size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        if (key == "name")
            asked.name = value;
        else if (key == "x")
            asked.x = std::stoi(value);
        else if (key == "y")
            asked.y = std::stoi(value);
        else if (key == "w")
            asked.w = std::stoi(value);
        else if (key == "h")
            asked.h = std::stoi(value);
        else if (key == "color")
            asked.color = std::uint32_t(std::stoul(value, nullptr, 16));
        else if (key == "type")
            asked.type = value;
        else if (key == "above")
            asked.above = true;
        else if (key == "badtype")
            asked.badType = true;
        else if (key == "nopid")
            asked.noPid = true;
        else if (key == "opacity")
            asked.opacity = std::stod(value);
        else if (key == "gtk") {
            for (const std::string& m : split(value, ':'))
                asked.gtk.push_back(std::uint32_t(std::stoul(m)));
        } else if (key == "child") {
            const auto f = split(value, ':');
            // The count is checked before the fields are indexed: 10:20:30:40:ff0000 gives five,
            // the last read as hexadecimal.
            if (f.size() != 5)
                fail("child needs X:Y:W:H:RRGGBB");
            asked.children.push_back({std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]),
                                      std::uint32_t(std::stoul(f[4], nullptr, 16))});
        } else
            fail("unknown key " + key);
    }
    return asked;
}

// Shared by atom, set32 and set8, so main must connect before it calls any of them. It stays open
// until the process ends, because the server destroys a client's windows when its connection
// closes.
xcb_connection_t* c = nullptr;

// Waits for a round trip to the server. The 0 passed as only_if_exists makes the server create a
// name it does not know yet; without a reply the result is 0, the "none" atom.
xcb_atom_t atom(const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : 0;
}

// Replaces the old value. At format 32 the length counts elements, not bytes.
void set32(xcb_window_t w, const char* property, xcb_atom_t type, const std::vector<std::uint32_t>& values)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(property), type, 32, std::uint32_t(values.size()),
                        values.data());
}

// The length comes from size(), so text with embedded NUL bytes, such as WM_CLASS, is sent whole.
void set8(xcb_window_t w, xcb_atom_t property, const std::string& text)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_STRING, 8, std::uint32_t(text.size()),
                        text.data());
}

} // namespace

int main(int argc, char** argv)
{
    // A test that dies must not leave its windows behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Every description is parsed before the connection is made, so a bad one ends the program
    // before any window appears.
    std::vector<Asked> askedFor;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window" && i + 1 < argc)
            askedFor.push_back(parse(argv[++i]));
        else
            fail("usage: korvane_fixture_windows --window DESCRIPTION...");
    }
    int screenNumber = 0;
    // xcb_connect returns a connection object even when it fails, so the error has to be asked for
    // separately.
    c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c))
        fail("cannot connect to the X server");
    // The iterator starts at the first screen and is advanced to the one the display name selects,
    // for example the second for ":0.1".
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    char host[256] = {};
    // The last byte is held back, so the zeroed buffer stays terminated even when the name is cut.
    gethostname(host, sizeof host - 1);

    for (Asked& asked : askedFor) {
        asked.id = xcb_generate_id(c);
        // Values must follow the ascending bit order of the mask. The 0 keeps override-redirect
        // off, so a window manager handles the window, and the structure mask delivers the
        // MapNotify events counted below.
        const std::uint32_t values[] = {asked.color, 0, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, asked.id, screen->root, std::int16_t(asked.x), std::int16_t(asked.y),
                          std::uint16_t(asked.w), std::uint16_t(asked.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        for (const Child& child : asked.children) {
            const xcb_window_t id = xcb_generate_id(c);
            // Children select no events, so mapping them does not add to the count of mapped
            // windows below.
            xcb_create_window(c, XCB_COPY_FROM_PARENT, id, asked.id, std::int16_t(child.x), std::int16_t(child.y),
                              std::uint16_t(child.w), std::uint16_t(child.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, XCB_CW_BACK_PIXEL, &child.color);
            xcb_map_window(c, id);
        }
        // Asks the window manager to keep the requested position and size.
        std::vector<std::uint32_t> hints(18, 0);
        // These are the ICCCM flags for user and program position and size.
        hints[0] = 1 | 2 | 4 | 8;
        hints[1] = std::uint32_t(asked.x), hints[2] = std::uint32_t(asked.y);
        hints[3] = std::uint32_t(asked.w), hints[4] = std::uint32_t(asked.h);
        set32(asked.id, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS, hints);
        set8(asked.id, XCB_ATOM_WM_NAME, "fixture " + asked.name);
        set8(asked.id, XCB_ATOM_WM_CLIENT_MACHINE, host);
        // WM_CLASS holds two strings, each ended by a NUL. The explicit one-character strings are
        // needed because appending "\0" as a literal would add nothing.
        const std::string wmClass = asked.name + std::string(1, '\0') + "KorvaneFixture" + std::string(1, '\0');
        set8(asked.id, XCB_ATOM_WM_CLASS, wmClass);
        if (!asked.noPid)
            set32(asked.id, "_NET_WM_PID", XCB_ATOM_CARDINAL, {std::uint32_t(getpid())});
        // A window type must hold atoms, so the CARDINAL type makes it malformed. This wins over
        // any type= given as well.
        if (asked.badType)
            set32(asked.id, "_NET_WM_WINDOW_TYPE", XCB_ATOM_CARDINAL, {7});
        else if (!asked.type.empty())
            set32(asked.id, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM,
                  {atom(("_NET_WM_WINDOW_TYPE_" + std::string(asked.type == "dock" ? "DOCK" : "NORMAL")).c_str())});
        if (asked.above)
            set32(asked.id, "_NET_WM_STATE", XCB_ATOM_ATOM, {atom("_NET_WM_STATE_ABOVE")});
        // Scales 0 … 1 to the full 32-bit range: 0.5 becomes 2147483647 after truncation, and 1
        // becomes 0xffffffff.
        if (asked.opacity >= 0)
            set32(asked.id, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, {std::uint32_t(asked.opacity * 0xffffffffu)});
        if (!asked.gtk.empty())
            set32(asked.id, "_GTK_FRAME_EXTENTS", XCB_ATOM_CARDINAL, asked.gtk);
        // Mapped last, so the window manager finds all the properties in place when it handles the
        // map request.
        xcb_map_window(c, asked.id);
    }
    // Waiting for events does not send buffered requests; without the flush the wait could block
    // on maps the server has not received.
    xcb_flush(c);

    const xcb_window_t root = screen->root;
    const auto nextEvent = [] {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_wait_for_event(c), &std::free);
        if (!event)
            fail("lost the X server");
        return event;
    };
    // Other structure events are read and dropped. The mask 0x7f removes the bit that marks events
    // sent by another client.
    for (std::size_t mapped = 0; mapped < askedFor.size();)
        if ((nextEvent()->response_type & 0x7f) == XCB_MAP_NOTIFY)
            ++mapped;

    for (const Asked& asked : askedFor) {
        // A window manager may have moved the window or put it inside a frame, so the client
        // area's origin is translated to root coordinates.
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, asked.id, root, 0, 0), nullptr),
            &std::free);
        std::printf("%s 0x%x %d %d %d %d\n", asked.name.c_str(), asked.id, at ? at->dst_x : -1, at ? at->dst_y : -1,
                    asked.w, asked.h);
    }
    std::printf("ready\n");
    // Output to a pipe is buffered in full, and this process does not exit by itself, so a reader
    // would otherwise keep waiting for "ready".
    std::fflush(stdout);
    // Keeps the connection, and so the windows, alive. The wait returns null only once the
    // connection is lost.
    while (std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>(xcb_wait_for_event(c), &std::free))
        ;
    return 0;
}
