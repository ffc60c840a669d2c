/*
 * Wraps raw xcb calls in owned connections and checked property values. A connection ends up
 * either with its screen resolved or with an error text and no handle. A property is read in two
 * steps, so callers can send several requests before waiting for replies; the reply is validated
 * as a whole, and the accessors then accept it only with the expected type and format.
 */
#include "platform/x11/XcbSupport.h"

#include <QtGlobal>

#include <array>
#include <cstring>

namespace korvane::platform::xcb {

using namespace Qt::StringLiterals;

Connection::Connection()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and that object still has to be disconnected.
    if (const int failure = xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const QString display = qEnvironmentVariable("DISPLAY");
        error_ = display.isEmpty() ? u"No X display is set (DISPLAY is empty)"_s
                                   : u"Cannot connect to the X server at %1 (error %2)"_s.arg(display).arg(failure);
        return;
    }
    // The roots can only be walked one by one; for a DISPLAY of ":0.1" the number is 1 and the
    // loop steps once.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        error_ = u"The X server has no screen %1"_s.arg(screenNumber);
        return;
    }
    connection_ = connection;
    screen_ = it.data;
}

Connection::~Connection()
{
    if (connection_)
        xcb_disconnect(connection_);
}

QString errorName(std::uint8_t code)
{
    static constexpr std::array<const char*, 18> names = {
        "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
        "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
        "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
    // Core protocol codes from 0 to 17 index the table, so 10 gives BadAccess; 18 and up, such as
    // those of extensions, are shown by number.
    if (code < names.size())
        return QString::fromLatin1(names[code]);
    return u"X error %1"_s.arg(code);
}

std::optional<std::vector<std::uint32_t>> Property::items32(xcb_atom_t expected) const
{
    // Twelve bytes give three items; a length that is no multiple of 4 is refused.
    if (type != expected || format != 32 || data.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint32_t> items(std::size_t(data.size()) / 4);
    if (!items.empty())
        std::memcpy(items.data(), data.constData(), std::size_t(data.size()));
    return items;
}

std::optional<std::vector<std::uint32_t>> Property::items32(xcb_atom_t expected, std::size_t count, bool atLeast) const
{
    auto items = items32(expected);
    if (!items || items->size() < count || (!atLeast && items->size() != count))
        return std::nullopt;
    return items;
}

std::optional<std::uint32_t> Property::item32(xcb_atom_t expected) const
{
    // Asking for a count of 1 guarantees that front() has something to return.
    auto items = items32(expected, 1);
    if (!items)
        return std::nullopt;
    return items->front();
}

std::optional<QByteArray> Property::text8(xcb_atom_t expected) const
{
    if (type != expected || format != 8)
        return std::nullopt;
    const qsizetype end = data.indexOf('\0');
    return end < 0 ? data : data.left(end);
}

xcb_get_property_cookie_t requestProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxPropertyLength);
}

std::optional<Property> takeProperty(xcb_connection_t* connection, xcb_get_property_cookie_t cookie)
{
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    // Bytes left on the server mean that the value exceeded maxPropertyLength, and a cut value is
    // refused rather than passed on.
    if (!reply || reply->type == XCB_NONE || reply->bytes_after != 0)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    const int unit = reply->format / 8;
    // The declared item count must match the bytes that came.
    if (unit == 0 || length < 0 || std::int64_t(reply->value_len) * unit != length)
        return std::nullopt;
    Property property;
    property.type = reply->type;
    property.format = reply->format;
    property.data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    return property;
}

} // namespace korvane::platform::xcb
