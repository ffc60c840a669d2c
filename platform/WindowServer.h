#pragma once

// What the X server and the window manager say about the windows on screen (EWMH), and whether
// this session lets Korvane read the screen at all.

#include <QRect>
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::platform {

// One top-level window shown on the current desktop. Every field is read from properties that the
// window's own program (or the window manager) wrote, and is checked for type and length first; a
// field whose property is malformed is left empty.
struct ServerWindow
{
    std::uint32_t id = 0; // the client window
    // 0 for ordinary application windows (normal windows and dialogs that are not kept above the
    // others); 1 for docks, desktops, menus, utility palettes and windows kept above; none when the
    // window type or state property is malformed.
    std::optional<int> layer;
    // Made by this process.
    bool isOwn = false;
    // The window's opacity (0 … 1) when it sets a well-formed one.
    std::optional<double> alpha;
    // Root pixels: the window with the window manager's decorations and without the shadow margins
    // that client-side decorated windows draw inside themselves.
    std::optional<QRect> bounds;
    // Belongs to the same program as the active window.
    bool belongsToActiveApplication = false;

    friend bool operator==(const ServerWindow&, const ServerWindow&) = default;
};

class WindowServer
{
public:
    virtual ~WindowServer() = default;

    // The top-level windows on screen, front to back: the window manager's stacking list, or
    // without a window manager the root window's mapped children. Empty when the X server cannot
    // be reached. GUI thread.
    virtual std::vector<ServerWindow> onScreenWindows() = 0;
    // Whether this session shows Korvane other programs' windows at all; when not, the list is
    // always empty and nothing that picks a window is offered.
    virtual bool listsWindows() const { return true; }
};

} // namespace korvane::platform
