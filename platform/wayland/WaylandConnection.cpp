/*
 * Opens a private Wayland connection and learns what the compositor offers. The constructor makes
 * two round trips: in the first RegistryEvents binds the globals, in the second the outputs
 * describe themselves. The listeners write straight into Output objects, which stay on the heap so
 * that their addresses hold while outputs_ grows. Waits go through dispatchUntil() to
 * dispatchOnce(), which polls with a time limit and leaves a sentence in error_ when it fails.
 */
#include "platform/wayland/WaylandConnection.h"

#include <wayland-client.h>
#include <wlr-screencopy-unstable-v1-client-protocol.h>
#include <xdg-output-unstable-v1-client-protocol.h>

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>

namespace korvane::platform::wayland {

using namespace Qt::StringLiterals;

// Turns the mode first, then divides by the scale: 3840 × 2160 with transform 1 and scale 2 gives
// 2160 × 3840, then 1080 × 1920. A scale of 0 or less skips the division.
QSize Output::layoutSize() const
{
    const bool sideways = transform % 2 == 1; // 90° and 270°, flipped or not
    const QSize turned = sideways ? modeSize.transposed() : modeSize;
    return scale > 0 ? turned / scale : turned;
}

namespace {

const wl_output_listener outputEvents = {
    .geometry =
        [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
           const char*, const char*, std::int32_t transform) {
            auto* output = static_cast<Output*>(data);
            // Once xdg-output has placed the output, a geometry event that comes later must not
            // overwrite that position.
            if (!output->hasLogicalGeometry)
                output->logicalPosition = QPoint(x, y);
            output->transform = transform;
        },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
            if (flags & WL_OUTPUT_MODE_CURRENT)
                static_cast<Output*>(data)->modeSize = QSize(width, height);
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void* data, wl_output*, std::int32_t factor) { static_cast<Output*>(data)->scale = factor; },
    .name =
        [](void* data, wl_output*, const char* name) {
            auto* output = static_cast<Output*>(data);
            // Fills in a missing name, whereas xdg-output's handler overwrites, so its name wins
            // in whichever order the two come.
            if (output->name.isEmpty())
                output->name = QString::fromUtf8(name);
        },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener xdgOutputEvents = {
    .logical_position =
        [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
            auto* output = static_cast<Output*>(data);
            output->logicalPosition = QPoint(x, y);
            output->hasLogicalGeometry = true;
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
            auto* output = static_cast<Output*>(data);
            output->logicalSize = QSize(width, height);
            output->hasLogicalGeometry = true;
        },
    .done = [](void*, zxdg_output_v1*) {},
    // The layout's name is the one Qt and the compositor's own tools use.
    .name = [](void* data, zxdg_output_v1*,
               const char* name) { static_cast<Output*>(data)->name = QString::fromUtf8(name); },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

} // namespace

// Stays outside the unnamed namespace because Connection's friend declaration means the struct in
// the enclosing one; inside, it would be another type without access.
struct RegistryEvents
{
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version)
    {
        auto* c = static_cast<Connection*>(data);
        // Binding above the announced version is a protocol error, and going beyond `newest` could
        // bring events the listeners have no handler for: an output announced at 3 is bound at 3,
        // one at 5 at 4.
        const auto bind = [&](const wl_interface* wanted, std::uint32_t newest) {
            return wl_registry_bind(registry, name, wanted, std::min(version, newest));
        };
        if (std::strcmp(interface, wl_shm_interface.name) == 0 && !c->shm_) {
            c->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !c->screencopy_) {
            c->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 1));
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !c->xdgOutputs_) {
            c->xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            auto output = std::make_unique<Output>();
            output->globalName = name;
            output->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
            wl_output_add_listener(output->output, &outputEvents, output.get());
            c->outputs_.push_back(std::move(output));
        }
    }

    // The number may belong to another kind of global; then it matches no output and nothing
    // happens. The proxies go before erase_if frees the Output their listeners point to.
    static void globalRemove(void* data, wl_registry*, std::uint32_t name)
    {
        auto* c = static_cast<Connection*>(data);
        std::erase_if(c->outputs_, [&](const std::unique_ptr<Output>& output) {
            if (output->globalName != name)
                return false;
            if (output->xdgOutput)
                zxdg_output_v1_destroy(output->xdgOutput);
            wl_output_destroy(output->output);
            return true;
        });
    }
};

namespace {

const wl_registry_listener registryEvents = {
    .global = RegistryEvents::global,
    .global_remove = RegistryEvents::globalRemove,
};

} // namespace

Connection::Connection(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit)
{
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        error_ = u"Korvane cannot reach the Wayland compositor (WAYLAND_DISPLAY “%1”)"_s.arg(
            qEnvironmentVariable("WAYLAND_DISPLAY", u"wayland-0"_s));
        return;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryEvents, this);
    // The globals, then what each output says of itself.
    bool ok = roundtrip();
    // Waits for the first round trip because the manager may be announced after the outputs.
    if (ok && xdgOutputs_) {
        for (const auto& output : outputs_) {
            output->xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output->output);
            zxdg_output_v1_add_listener(output->xdgOutput, &xdgOutputEvents, output.get());
        }
    }
    // Brings the events of the outputs bound during the first round trip, along with those of
    // xdg-output.
    ok = ok && roundtrip();
    for (const auto& output : outputs_)
        if (!output->hasLogicalGeometry || output->logicalSize.isEmpty())
            output->logicalSize = output->layoutSize();
    if (!ok)
        close();
}

Connection::~Connection()
{
    close();
}

// Proxies must go before the display they belong to. The null display_ left behind makes a second
// call, such as the destructor's, return at once.
void Connection::close()
{
    if (!display_)
        return;
    for (const auto& output : outputs_) {
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_destroy(output->output);
    }
    outputs_.clear();
    if (xdgOutputs_)
        zxdg_output_manager_v1_destroy(std::exchange(xdgOutputs_, nullptr));
    if (screencopy_)
        zwlr_screencopy_manager_v1_destroy(std::exchange(screencopy_, nullptr));
    if (shm_)
        wl_shm_destroy(std::exchange(shm_, nullptr));
    if (registry_)
        wl_registry_destroy(std::exchange(registry_, nullptr));
    wl_display_disconnect(std::exchange(display_, nullptr));
}

// The compositor answers a sync after the requests before it. wl_display_roundtrip() would do the
// same, but without a time limit.
bool Connection::roundtrip()
{
    bool done = false;
    static const wl_callback_listener syncEvents = {
        .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
    };
    wl_callback* sync = wl_display_sync(display_);
    wl_callback_add_listener(sync, &syncEvents, &done);
    const bool answered = dispatchUntil([&done] { return done; });
    // Needed after a failed wait too: a late answer would write to the local `done`.
    wl_callback_destroy(sync);
    return answered;
}

bool Connection::dispatchOnce()
{
    // wl_display_dispatch() would wait for the compositor for ever; this waits at most the time
    // limit for its next message.
    const auto broke = [this] {
        error_ = u"The connection to the Wayland compositor broke"_s;
        return false;
    };
    // Non-zero means events are already queued: they are handled without reading the socket.
    if (wl_display_prepare_read(display_) != 0)
        return wl_display_dispatch_pending(display_) >= 0 || broke();
    pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
    for (;;) {
        // A full socket buffer (EAGAIN) is no failure. After wl_display_prepare_read() each way
        // out has to read or cancel.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return broke();
        }
        // Rounded up, so 0.4 ms left waits 1 ms, not 0. The floor of 0 below matters because a
        // negative timeout makes poll() wait without end. After a signal the same deadline still
        // counts.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int polled = ::poll(&ready, 1, int(std::max<std::int64_t>(left.count(), 0)));
        if (polled > 0)
            break;
        if (polled < 0 && errno == EINTR)
            continue;
        wl_display_cancel_read(display_);
        if (polled < 0)
            return broke();
        error_ = u"The Wayland compositor did not answer within %1 s"_s.arg(double(timeLimit_.count()) / 1000.0);
        return false;
    }
    if (wl_display_read_events(display_) < 0)
        return broke();
    // Success may mean that no event was complete yet. Each call sets a new deadline, so the limit
    // bounds the compositor's silence, not the whole wait.
    return wl_display_dispatch_pending(display_) >= 0 || broke();
}

QString desktopName()
{
    // The variable is a colon-separated list: “ubuntu:GNOME” gives “ubuntu”.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").section(u':', 0, 0);
    return desktop.isEmpty() ? u"this desktop"_s : desktop;
}

QString noScreenCopyReason()
{
    return u"This Wayland desktop (%1) offers neither the wlroots screen copy, nor KWin’s screenshot interface, "
           u"nor a screen sharing portal, the ways Korvane reads the screen on Wayland; sway, Hyprland, river and "
           u"other wlroots desktops offer the first, KDE Plasma the second, GNOME the third"_s.arg(desktopName());
}

} // namespace korvane::platform::wayland
