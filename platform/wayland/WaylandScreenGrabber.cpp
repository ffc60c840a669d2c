/*
 * Turns a rectangle of root pixels into an image of the Wayland screen. A grab opens its own
 * connection, gets from its route a function that copies one output, lays the outputs out in
 * pixels with nativeLayout() and hands both to composeDisplays(). The route defined here copies
 * through the wlroots protocol into shared memory and turns the result the way the display shows
 * it. Scales come from WaylandOutputScales, shared with the screens under a mutex, so that both
 * sides work out the same rectangles.
 */
#include "platform/wayland/WaylandScreenGrabber.h"

#include "platform/wayland/WaylandBackend.h"
#include "platform/shared/QtXcb.h"

#include <wayland-client.h>
#include <wlr-screencopy-unstable-v1-client-protocol.h>

#include <QGuiApplication>
#include <QTransform>
#include <qpa/qplatformnativeinterface.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

namespace korvane::platform {

using namespace Qt::StringLiterals;

void WaylandOutputScales::set(QPoint layoutPosition, double scale)
{
    const std::scoped_lock lock(mutex_);
    scales_.insert(layoutPosition, scale);
}

// Returns a copy, so nothing points into the hash after the lock is released. No value means no
// screen has reported this corner; grab() then uses the output's own scale.
std::optional<double> WaylandOutputScales::of(QPoint layoutPosition) const
{
    const std::scoped_lock lock(mutex_);
    if (auto it = scales_.constFind(layoutPosition); it != scales_.constEnd())
        return *it;
    return std::nullopt;
}

namespace {

// One axis of a display's start in pixels, against display `a` already placed: edge to edge where
// they touch on this axis, else its layout offset from a's start in a's pixels.
int nativeStart(int start, int length, int nativeLength, int aStart, int aLength, int aNativeStart, int aNativeLength,
                double aScale)
{
    // Right or lower neighbour: with `a` at 0, 1920 points long at scale 2, a start of 1920 gives
    // 3840.
    if (start == aStart + aLength)
        return aNativeStart + aNativeLength;
    // Left or upper neighbour, so its own pixel length counts: 1280 points at scale 2, ending
    // where `a` starts at 0, begin at -2560.
    if (start + length == aStart)
        return aNativeStart - nativeLength;
    // No shared edge on this axis: 200 points past a's start at scale 1.5 become 300 pixels.
    return aNativeStart + int(std::round((start - aStart) * aScale));
}

// Uses left() + width() because QRect's right() is one less. Equality counts, so sharing an edge
// or just a corner is touching.
bool touchesOrOverlaps(const QRect& a, const QRect& b)
{
    return a.left() <= b.left() + b.width() && b.left() <= a.left() + a.width() && a.top() <= b.top() + b.height()
        && b.top() <= a.top() + a.height();
}

} // namespace

// Fixes one display and places the others against it, neighbour by neighbour. With A at (0, 0),
// 1920 × 1080 at scale 2, and B at (1920, 0), 1280 × 1024 at scale 1, A becomes 3840 × 2160 at (0,
// 0) and B keeps its size at (3840, 0).
std::vector<QRect> nativeLayout(const std::vector<LayoutOutput>& outputs)
{
    std::vector<QRect> native(outputs.size());
    if (outputs.empty())
        return native;
    // Placed in an order of the layout's own, so that Qt's order and the compositor's agree.
    std::vector<std::size_t> order(outputs.size());
    std::iota(order.begin(), order.end(), 0);
    // The smallest x + y comes first, so a display at (-1920, 0) precedes one at (0, 0) and
    // becomes the fixed one. Sorting indices leaves the result in the caller's order.
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        const QRect& p = outputs[a].layout;
        const QRect& q = outputs[b].layout;
        return std::tuple(p.x() + p.y(), p.x(), p.y(), p.width(), p.height())
            < std::tuple(q.x() + q.y(), q.x(), q.y(), q.width(), q.height());
    });
    const auto sizeOf = [&](std::size_t i) {
        return QSize(int(std::round(outputs[i].layout.width() * outputs[i].scale)),
                     int(std::round(outputs[i].layout.height() * outputs[i].scale)));
    };
    std::vector<bool> placed(outputs.size());
    // Reads native[a], so `a` must be placed already. The axes are settled apart: a display can
    // touch `a` in x and be offset in y.
    const auto place = [&](std::size_t i, std::size_t a) {
        const QRect& l = outputs[i].layout;
        const QRect& al = outputs[a].layout;
        const QSize size = sizeOf(i);
        const int x = nativeStart(l.x(), l.width(), size.width(), al.x(), al.width(), native[a].x(), native[a].width(),
                                  outputs[a].scale);
        const int y = nativeStart(l.y(), l.height(), size.height(), al.y(), al.height(), native[a].y(),
                                  native[a].height(), outputs[a].scale);
        native[i] = QRect(QPoint(x, y), size);
        placed[i] = true;
    };
    const std::size_t first = order.front();
    native[first] = QRect(outputs[first].layout.topLeft(), sizeOf(first));
    placed[first] = true;
    // A display whose neighbour is placed later in a pass waits for the next one. A pass that
    // places nothing ends the loop, so there are at most as many passes as displays.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i : order) {
            if (placed[i])
                continue;
            for (std::size_t a : order) {
                if (placed[a] && touchesOrOverlaps(outputs[i].layout, outputs[a].layout)) {
                    place(i, a);
                    progress = true;
                    break;
                }
            }
        }
    }
    // What no chain of neighbours links to the first display is measured from it, in its pixels.
    for (std::size_t i : order)
        if (!placed[i])
            place(i, first);
    return native;
}

namespace {

ScreenGrabError failed(QString description)
{
    return {ScreenGrabError::Kind::failed, std::move(description)};
}

// Shared memory that lives in RAM only (memfd), mapped for reading the copied frame.
class SharedBuffer
{
public:
    // A failure leaves buffer_ null, which copyOutput() checks; the destructor frees whatever was
    // made until then.
    SharedBuffer(wl_shm* shm, std::uint32_t format, int width, int height, int stride)
    {
        size_ = std::size_t(stride) * std::size_t(height);
        fd_ = memfd_create("korvane-screen", MFD_CLOEXEC);
        if (fd_ < 0 || ftruncate(fd_, off_t(size_)) != 0)
            return;
        void* data = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (data == MAP_FAILED)
            return;
        data_ = static_cast<std::uint8_t*>(data);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd_, std::int32_t(size_));
        buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
        // The buffer keeps the pool's memory in use, so the pool object can go at once.
        wl_shm_pool_destroy(pool);
    }
    ~SharedBuffer()
    {
        if (buffer_)
            wl_buffer_destroy(buffer_);
        if (data_)
            munmap(data_, size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;

    wl_buffer* buffer() const { return buffer_; }
    const std::uint8_t* data() const { return data_; }

private:
    int fd_ = -1;
    std::size_t size_ = 0;
    std::uint8_t* data_ = nullptr;
    wl_buffer* buffer_ = nullptr;
};

// What the compositor has said so far about one copy. The listener writes here while copyOutput()
// waits on hasBuffer, ready and failed.
struct Frame
{
    bool hasBuffer = false;
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint32_t flags = 0;
    bool ready = false;
    bool failed = false;
};

const zwlr_screencopy_frame_v1_listener frameEvents = {
    .buffer =
        [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
           std::uint32_t stride) {
            // Starts the record afresh: flags, ready and failed go back to their defaults.
            auto* frame = static_cast<Frame*>(data);
            *frame = Frame{true, format, width, height, stride};
        },
    .flags = [](void* data, zwlr_screencopy_frame_v1*,
                std::uint32_t flags) { static_cast<Frame*>(data)->flags = flags; },
    .ready = [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                std::uint32_t) { static_cast<Frame*>(data)->ready = true; },
    .failed = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; },
};

// The shared-memory formats the compositor may offer, as Qt lays them out on a little-endian machine.
std::optional<QImage::Format> imageFormat(std::uint32_t shmFormat)
{
    switch (shmFormat) {
    // The name describes a little-endian 32-bit word, so XRGB lies in memory as B, G, R, X, and
    // XBGR below as R, G, B, X. The alpha variants share these formats, so their alpha is not
    // used.
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
        return QImage::Format_RGB32;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        return QImage::Format_RGBX8888;
    default:
        return std::nullopt;
    }
}

// The copied frame turned the way the output shows it: screen copies come in the output's own
// pixel order, before the rotation or mirroring the compositor applies for the display.
QImage shownAsOnScreen(QImage image, std::int32_t transform, bool yInverted)
{
    if (yInverted)
        image = image.mirrored(false, true);
    // The output turns after it mirrors: undone in the opposite order.
    const int quarterTurns = transform % 4;
    // Transform 5 gives one quarter turn (5 % 4) here and is then mirrored left to right below,
    // being at least 4. An odd transform swaps width and height.
    if (quarterTurns != 0)
        image = image.transformed(QTransform().rotate(90.0 * quarterTurns));
    if (transform >= WL_OUTPUT_TRANSFORM_FLIPPED)
        image = image.mirrored(true, false);
    return image;
}

// Takes two steps: the compositor describes the buffer it wants, then fills the one it is sent.
// Both waits also end on `failed`, which would otherwise go unnoticed until the time limit.
std::expected<QImage, ScreenGrabError> copyOutput(wayland::Connection& c, const wayland::Output& output)
{
    Frame frame;
    // The 0 leaves the mouse pointer out of the image.
    zwlr_screencopy_frame_v1* request = zwlr_screencopy_manager_v1_capture_output(c.screencopy(), 0, output.output);
    // Declared after `frame`, so on return the request goes before the record its listener writes
    // to.
    const auto done = qScopeGuard([request] { zwlr_screencopy_frame_v1_destroy(request); });
    zwlr_screencopy_frame_v1_add_listener(request, &frameEvents, &frame);
    const auto lost = [&c] { return failed(c.error()); };
    if (!c.dispatchUntil([&] { return frame.hasBuffer || frame.failed; }))
        return std::unexpected(lost());
    if (frame.failed)
        return std::unexpected(failed(u"The compositor could not copy the screen of “%1”"_s.arg(output.name)));
    const auto format = imageFormat(frame.format);
    constexpr auto largest = std::uint32_t(std::numeric_limits<std::int32_t>::max());
    // A row takes 4 bytes a pixel, so 3840 pixels need a stride of at least 15360. The total is
    // worked out in 64 bits, where it cannot wrap, and has to fit the signed 32-bit size that
    // wl_shm takes.
    if (!format || frame.width == 0 || frame.height == 0 || frame.stride < frame.width * 4
        || std::uint64_t(frame.stride) * frame.height > largest)
        return std::unexpected(failed(
            u"The compositor offers the screen of “%1” only in a form Korvane cannot read (format 0x%2, %3 × %4)"_s
                .arg(output.name)
                .arg(frame.format, 0, 16)
                .arg(frame.width)
                .arg(frame.height)));
    SharedBuffer buffer(c.shm(), frame.format, int(frame.width), int(frame.height), int(frame.stride));
    if (!buffer.buffer())
        return std::unexpected(failed(u"No memory for a %1 × %2 screen image"_s.arg(frame.width).arg(frame.height)));
    zwlr_screencopy_frame_v1_copy(request, buffer.buffer());
    if (!c.dispatchUntil([&] { return frame.ready || frame.failed; }))
        return std::unexpected(lost());
    if (frame.failed)
        return std::unexpected(failed(u"The compositor could not copy the screen of “%1”"_s.arg(output.name)));

    // The QImage over the mapping owns no pixels; copy() takes them before `buffer` unmaps the
    // memory on return.
    QImage image = QImage(buffer.data(), int(frame.width), int(frame.height), int(frame.stride), *format).copy();
    if (image.isNull())
        return std::unexpected(failed(u"No memory for a %1 × %2 screen image"_s.arg(frame.width).arg(frame.height)));
    return shownAsOnScreen(opaqueRgb32(std::move(image)), output.transform,
                           frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT);
}

// Makes sure the compositor has had every request Qt sent, our windows' unmapping among them,
// before the grab asks on a connection of its own.
void flushQtConnection()
{
    // An X11 connection of Qt's is synced; failing that, its wl_display makes a round trip. With
    // neither, nothing happens.
    if (xcb_connection_t* connection = xcb::qtConnection()) {
        xcb::sync(connection);
        return;
    }
    if (QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface()) {
        if (auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")))
            wl_display_roundtrip(display);
    }
}

// Serves different routes: the route decides how an output is read, this class where its pixels
// belong. No connection is held between grabs.
class WaylandScreenGrabber final : public ScreenGrabber
{
public:
    WaylandScreenGrabber(std::shared_ptr<WaylandOutputScales> scales, std::shared_ptr<Clock> clock, Duration settleTime,
                         OutputRoute route)
        : scales_(std::move(scales)),
          clock_(std::move(clock)),
          settleTime_(settleTime),
          route_(std::move(route))
    {}

    std::expected<QImage, ScreenGrabError> grab(QRect nativeRect) override
    {
        if (nativeRect.isEmpty())
            return std::unexpected(failed(u"Nothing to capture: the area is empty"_s));
        wayland::Connection c;
        if (!c.isOpen())
            return std::unexpected(failed(c.error()));
        // The function may refer to `c`, as the screen copy's does, so it must not outlive this
        // call. A refusal is passed on with its kind unchanged.
        const auto copy = route_(c);
        if (!copy)
            return std::unexpected(copy.error());

        std::vector<LayoutOutput> layout;
        // Qt's scale comes first because it can be fractional, while the output's own is a whole
        // number. The list follows c.outputs(), so index i below means the same output in both.
        for (const auto& output : c.outputs())
            layout.push_back({QRect(output->logicalPosition, output->logicalSize),
                              scales_->of(output->logicalPosition).value_or(output->scale)});
        return composeDisplays(nativeRect, nativeLayout(layout),
                               [&](std::size_t i) { return (*copy)(*c.outputs()[i]); });
    }

    QCoro::Task<std::unique_ptr<HiddenOwnWindows>> hideOwnWindows(std::stop_token token) override
    {
        // The compositor may keep showing a window until its next layout is settled: hence the wait.
        return hideOwnTopLevelWindows(flushQtConnection, clock_, settleTime_, std::move(token));
    }

private:
    std::shared_ptr<WaylandOutputScales> scales_;
    std::shared_ptr<Clock> clock_;
    Duration settleTime_;
    OutputRoute route_;
};

} // namespace

std::shared_ptr<ScreenGrabber> makeWaylandOutputGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                                        std::shared_ptr<Clock> clock, Duration settleTime,
                                                        OutputRoute route)
{
    return std::make_shared<WaylandScreenGrabber>(std::move(scales), std::move(clock), settleTime, std::move(route));
}

std::shared_ptr<ScreenGrabber> makeWaylandScreenGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                                        std::shared_ptr<Clock> clock, Duration settleTime)
{
    return makeWaylandOutputGrabber(
        std::move(scales), std::move(clock), settleTime,
        [](wayland::Connection& c) -> std::expected<OutputCopy, ScreenGrabError> {
            // A missing protocol counts as a refusal by the desktop (accessDenied), missing shared
            // memory as a plain failure.
            if (!c.screencopy())
                return std::unexpected(
                    ScreenGrabError{ScreenGrabError::Kind::accessDenied, wayland::noScreenCopyReason()});
            if (!c.shm())
                return std::unexpected(failed(u"The Wayland compositor offers no shared memory"_s));
            return [&c](const wayland::Output& output) { return copyOutput(c, output); };
        });
}

// Connects just to see whether the screen copy is offered and disconnects on return; no frame is
// copied.
std::expected<void, QString> waylandScreenCaptureAccess()
{
    const wayland::Connection c;
    if (!c.isOpen())
        return std::unexpected(c.error());
    if (!c.screencopy())
        return std::unexpected(wayland::noScreenCopyReason());
    return {};
}

} // namespace korvane::platform
