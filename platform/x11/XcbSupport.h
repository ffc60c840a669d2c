#pragma once

// Small pieces the X11 backend's parts share: an owned connection, a readable name for an error,
// and property readings that check what another client wrote before trusting it.

#include "platform/shared/QtXcb.h"

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace korvane::platform::xcb {

// A connection of our own to the X server named by DISPLAY, closed on destruction. Safe to use from
// any one thread at a time; Qt's connection belongs to the GUI thread and is not used off it.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Whether the server accepted us; when not, error() says why.
    bool isOpen() const { return connection_ != nullptr; }
    QString error() const { return error_; }

    xcb_connection_t* get() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_ ? screen_->root : XCB_NONE; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    QString error_;
};

// A readable name for an X protocol error code ("BadMatch").
QString errorName(std::uint8_t code);

// A property as read, or none when it is missing or the request failed.
struct Property
{
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    QByteArray data;

    // The 32-bit items when the property has `expected` type and format 32, else none. Another
    // client chooses what it writes, so everything is checked before it is read.
    std::optional<std::vector<std::uint32_t>> items32(xcb_atom_t expected) const;
    // Exactly `count` 32-bit items of type `expected`, at least `count` when `atLeast`.
    std::optional<std::vector<std::uint32_t>> items32(xcb_atom_t expected, std::size_t count,
                                                      bool atLeast = false) const;
    std::optional<std::uint32_t> item32(xcb_atom_t expected) const;
    // Text of 8-bit format and type `expected`, up to its first NUL.
    std::optional<QByteArray> text8(xcb_atom_t expected) const;
};

// Longest property value read, in 32-bit units: a window list of 16384 windows, far more than real.
inline constexpr std::uint32_t maxPropertyLength = 16384;

xcb_get_property_cookie_t requestProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property);
// Collects the reply of requestProperty; none for a missing property, a failed request or a value
// longer than maxPropertyLength (no honest client writes one).
std::optional<Property> takeProperty(xcb_connection_t* connection, xcb_get_property_cookie_t cookie);

} // namespace korvane::platform::xcb
