/*
 * Hands out Qt's X connection and makes blocking requests on it; qtConnection() may give null,
 * which callers rule out before internAtoms() or sync().
 */
#include "platform/shared/QtXcb.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstring>

namespace korvane::platform::xcb {

using namespace Qt::StringLiterals;

bool onQtXcb()
{
    return QGuiApplication::platformName() == u"xcb"_s;
}

xcb_connection_t* qtConnection()
{
    if (!onQtXcb())
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection, std::span<const char* const> names)
{
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    // All requests go out before any reply is awaited, so three names cost one wait, not three.
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name));
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (auto cookie : cookies) {
        Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        // A failed name still takes its slot, so atoms[i] belongs to names[i].
        atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_NONE));
    }
    return atoms;
}

void sync(xcb_connection_t* connection)
{
    // The server handles a connection's requests in order, so this reply, itself unused, shows the
    // earlier ones are done.
    Owned<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace korvane::platform::xcb
