// One still image of each screen-sharing stream, through libpipewire on a loop of our own that the
// calling thread turns: no thread of ours and nothing left running once the images are in. Buffers
// are shared memory (memfd) or plain memory only; dma-bufs, which would need the GPU to read, are
// never offered.

#include "platform/desktop/ScreenCastPortal.h"

#include "platform/ScreenCapture.h"

#include <QTransform>

#include <fcntl.h>
#include <unistd.h>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <limits>
#include <mutex>

// libpipewire's method calls (pw_core_add_listener and the like) are macros built on a GNU
// extension that its C headers take for granted.
#pragma clang diagnostic ignored "-Wgnu-statement-expression-from-macro-expansion"

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

// One display's stream and its outcome. The event callbacks fill it in while takePipeWireFrames()
// turns the loop and looks for either an image or an error. PipeWire holds raw pointers to the
// object and to its `listener`, so it must neither move nor die before the hook is removed.
struct Stream
{
    std::uint32_t node = 0;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    // Empty until formatChanged() has parsed the agreed format; frameArrived() cannot lay out any
    // pixels before that.
    std::optional<spa_video_info_raw> format;
    // Null until the first usable frame; once set, it marks this stream as done.
    QImage image;
    // One stream with a text here makes the whole take fail, even if other displays have their
    // image.
    QString error;
};

// How the frame's four bytes a pixel lie in memory, as Qt reads them on a little-endian machine.
std::optional<QImage::Format> imageFormat(spa_video_format format)
{
    // Memory order B, G, R, x reads as 0xffRRGGBB in a little-endian word: bytes 10 20 30 FF
    // become 0xFF302010, which is RGB32. The alpha variants share the opaque formats, so their
    // fourth byte is not taken as transparency. A format offered in formatsWanted() needs a case
    // here, or its frames end in an error.
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
        return QImage::Format_RGB32;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
        return QImage::Format_RGBX8888;
    default:
        return std::nullopt;
    }
}

// The frame as the display shows it: the stream may hand it over in the output's own pixel order,
// saying which turn (counter-clockwise) and mirroring the display applies to it.
QImage upright(QImage image, std::uint32_t transform)
{
    // Values 0 to 3 are plain quarter turns and 4 to 7 the same turns with mirroring. So 5 gives 5
    // % 4 = 1 quarter turn and then, being at least 4, the mirroring below.
    const int quarterTurns = int(transform % 4);
    if (quarterTurns != 0)
        image = image.transformed(QTransform().rotate(90.0 * quarterTurns));
    // Mirroring comes after the turn; for a single or triple quarter turn the other order would
    // give a different picture.
    if (transform >= SPA_META_TRANSFORMATION_Flipped)
        image = image.mirrored(true, false);
    return image;
}

// Builds the one format offer: raw video in any of four 32-bit pixel orders, at nearly any size
// and rate. The result points into the builder's memory, so the caller's array must outlive its
// use.
const spa_pod* formatsWanted(spa_pod_builder* builder)
{
    auto size = [](std::uint32_t w, std::uint32_t h) { return spa_rectangle{w, h}; };
    auto rate = [](std::uint32_t n, std::uint32_t d) { return spa_fraction{n, d}; };
    // A range choice is read as default, minimum, maximum: 1280 × 800 is only the preference, and
    // anything from 1 × 1 to 16384 × 16384 is accepted.
    const spa_rectangle sizes[] = {size(1280, 800), size(1, 1), size(16384, 16384)};
    // The same order for rates. 0/1 stands for a variable rate, which suits a screen that sends
    // frames only when something changes.
    const spa_fraction rates[] = {rate(0, 1), rate(0, 1), rate(1000, 1)};
    spa_pod_frame object;
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(builder, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(builder, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(builder, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(builder, SPA_MEDIA_SUBTYPE_raw);

    spa_pod_frame choice;
    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Enum, 0);
    // The first is the default; then every choice.
    for (const spa_video_format format : {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                          SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA})
        spa_pod_builder_id(builder, format);
    spa_pod_builder_pop(builder, &choice);

    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Range, 0);
    for (const spa_rectangle& r : sizes)
        spa_pod_builder_rectangle(builder, r.width, r.height);
    spa_pod_builder_pop(builder, &choice);

    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Range, 0);
    for (const spa_fraction& f : rates)
        spa_pod_builder_fraction(builder, f.num, f.denom);
    spa_pod_builder_pop(builder, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &object));
}

// Shared or plain memory, and the metadata that says whether a frame is whole and how it is turned.
std::array<const spa_pod*, 3> buffersWanted(spa_pod_builder* builder)
{
    std::array<const spa_pod*, 3> params{};
    spa_pod_frame object;
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(builder, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_frame choice;
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Flags, 0);
    // A mask with one bit for each memory type, not a type itself. Leaving out the dma-buf bit is
    // what keeps such buffers from being negotiated.
    spa_pod_builder_int(builder, (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
    spa_pod_builder_pop(builder, &choice);
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &object));

    // Asks for one kind of metadata on each buffer. The producer may still not supply it, so
    // frameArrived() copes with either kind being absent.
    const auto meta = [builder](std::uint32_t type, std::size_t size) {
        spa_pod_frame frame;
        spa_pod_builder_push_object(builder, &frame, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
        spa_pod_builder_prop(builder, SPA_PARAM_META_type, 0);
        spa_pod_builder_id(builder, type);
        spa_pod_builder_prop(builder, SPA_PARAM_META_size, 0);
        spa_pod_builder_int(builder, std::int32_t(size));
        return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &frame));
    };
    params[1] = meta(SPA_META_Header, sizeof(spa_meta_header));
    params[2] = meta(SPA_META_VideoTransform, sizeof(spa_meta_videotransform));
    return params;
}

// Called for each change of a stream parameter; only a format that is actually set matters here.
// It records the format for frameArrived() and answers with the buffers wanted, which can be
// settled only once the format is known.
void formatChanged(void* data, std::uint32_t id, const spa_pod* param)
{
    auto* s = static_cast<Stream*>(data);
    if (id != SPA_PARAM_Format || !param)
        return;
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    spa_video_info_raw raw{};
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &raw) < 0) {
        s->error = u"The display’s stream offers no raw video"_s;
        return;
    }
    s->format = raw;
    // The pods are built in this array on the stack, so it has to stay in scope until
    // pw_stream_update_params() has returned.
    std::array<std::uint8_t, 1024> space{};
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, space.data(), std::uint32_t(space.size()));
    auto params = buffersWanted(&builder);
    pw_stream_update_params(s->stream, params.data(), std::uint32_t(params.size()));
}

// Turns a stream that fails or ends early into an error, so that the wait stops at once instead of
// running to its limit.
void stateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error)
{
    auto* s = static_cast<Stream*>(data);
    // The outcome is already settled: a stream that ends after delivering its image has not
    // failed, and a later state must not replace an earlier reason.
    if (!s->error.isEmpty() || !s->image.isNull())
        return;
    if (state == PW_STREAM_STATE_ERROR)
        s->error = u"The display’s stream failed: %1"_s.arg(QString::fromUtf8(error ? error : "no reason given"));
    // Back to the start: the desktop ended the stream before its first frame.
    else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED)
        s->error = u"The desktop ended the display’s stream before it sent an image"_s;
}

// Takes the first whole frame; later ones go back unread.
void frameArrived(void* data)
{
    // Runs inside pw_loop_iterate() on the calling thread, since the stream is connected without
    // the realtime flag; that is why `Stream` needs no lock.
    auto* s = static_cast<Stream*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(s->stream);
    if (!buffer)
        return;
    // Every return below hands the buffer back. Without that the stream would run out of buffers,
    // and a skipped frame could not be followed by a good one.
    const auto giveBack = qScopeGuard([s, buffer] { pw_stream_queue_buffer(s->stream, buffer); });
    if (!s->image.isNull() || !s->error.isEmpty() || !s->format || buffer->buffer->n_datas < 1)
        return;
    const spa_buffer* b = buffer->buffer;
    // A frame marked as corrupted is skipped without an error, so the wait goes on for the next
    // one.
    if (const auto* header =
            static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)));
        header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
        return;
    // The accepted formats are packed, four bytes a pixel in a single plane, so the first data
    // block holds the whole picture.
    const spa_data& d = b->datas[0];
    // A buffer without pixels (a pointer move on some desktops) waits for the next.
    if (!d.data || !d.chunk || d.chunk->size == 0 || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
        return;
    const auto format = imageFormat(s->format->format);
    const std::uint32_t width = s->format->size.width;
    const std::uint32_t height = s->format->size.height;
    // Without a usable stride the rows are taken as tightly packed: 1920 pixels give 7680 bytes.
    // The product may wrap for an absurd width, but the `largest / 4` test below rejects such a
    // width.
    const std::int32_t stride = d.chunk->stride > 0 ? d.chunk->stride : std::int32_t(width * 4);
    constexpr auto largest = std::uint64_t(std::numeric_limits<std::int32_t>::max());
    // The rows must fit the mapped block, and the sums are done in 64 bits so that they cannot
    // wrap. For 1920 × 1080 at stride 7680 that is 8,294,400 bytes, plus the offset, against
    // `maxsize`. A mismatch is an error rather than a skipped frame.
    if (!format || width == 0 || height == 0 || width > largest / 4 || std::uint64_t(stride) < width * 4ull
        || std::uint64_t(d.chunk->offset) + std::uint64_t(stride) * height > d.maxsize
        || std::uint64_t(stride) * height > largest) {
        s->error =
            u"The display’s stream comes in a form Korvane cannot read (format %1, %2 × %3)"_s.arg(s->format->format)
                .arg(width)
                .arg(height);
        return;
    }
    const auto* pixels = static_cast<const uchar*>(d.data) + d.chunk->offset;
    // The inner QImage only wraps the stream's memory; copy() makes the pixels our own before
    // `giveBack` returns the buffer to be written again.
    QImage image = QImage(pixels, int(width), int(height), stride, *format).copy();
    if (image.isNull()) {
        s->error = u"No memory for a %1 × %2 screen image"_s.arg(width).arg(height);
        return;
    }
    image = opaqueRgb32(std::move(image));
    // Without transform metadata the frame counts as upright already.
    std::uint32_t transform = SPA_META_TRANSFORMATION_None;
    if (const auto* turned = static_cast<const spa_meta_videotransform*>(
            spa_buffer_find_meta_data(b, SPA_META_VideoTransform, sizeof(spa_meta_videotransform))))
        transform = turned->transform;
    // Set last, when the picture is complete, because a non-null image is what the waiting loop
    // takes as this stream's success.
    s->image = upright(std::move(image), transform);
}

// PipeWire keeps a pointer to this table, so it has static lifetime. The version tells the library
// which members exist, and events left null are not delivered.
const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = stateChanged;
    events.param_changed = formatChanged;
    events.process = frameArrived;
    return events;
}();

// What the connection itself reports, as opposed to a single stream; the waiting loop checks it
// first on each turn.
struct CoreState
{
    QString error;
};

// `res` is a negative errno, hence the sign change: -32 is looked up as 32, a broken pipe. Only
// the first error is kept, as later ones tend to follow from it.
const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
        auto* state = static_cast<CoreState*>(data);
        // Errors of single objects reach their streams; one of the core ends the connection.
        if (id == PW_ID_CORE && state->error.isEmpty())
            state->error = u"The PipeWire connection broke: %1 (%2)"_s.arg(
                QString::fromUtf8(message ? message : ""),
                QString::fromLocal8Bit(std::generic_category().message(-res).c_str()));
    };
    return events;
}();

} // namespace

// Answers one image for each node, in the order of `nodes`, or a single error for all of them; no
// nodes give an empty list. It blocks the caller for up to about `limit` while it waits. Each
// resource gets its scope guard as soon as it exists, so every return undoes the steps in reverse:
// leave the loop, then streams, core listener, core, context and loop.
std::expected<std::vector<QImage>, QString> takePipeWireFrames(int fd, const std::vector<std::uint32_t>& nodes,
                                                               std::chrono::milliseconds limit)
{
    // The library is set up once for the process, even when several threads arrive here together,
    // and stays initialised afterwards.
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    pw_loop* loop = pw_loop_new(nullptr);
    if (!loop)
        return std::unexpected(u"PipeWire could not make a loop"_s);
    const auto loopDone = qScopeGuard([loop] { pw_loop_destroy(loop); });
    pw_context* context = pw_context_new(loop, nullptr, 0);
    if (!context)
        return std::unexpected(u"PipeWire could not start"_s);
    const auto contextDone = qScopeGuard([context] { pw_context_destroy(context); });
    // The core takes over the descriptor it is given; the session keeps its own.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0)
        return std::unexpected(u"No descriptor left for the PipeWire connection: %1"_s.arg(
            QString::fromLocal8Bit(std::generic_category().message(errno).c_str())));
    // `own` is not closed here on either path: PipeWire closes it on disconnecting and also when
    // connecting fails.
    pw_core* core = pw_context_connect_fd(context, own, nullptr, 0);
    if (!core)
        return std::unexpected(u"Korvane could not reach the shared screens through PipeWire: %1"_s.arg(
            QString::fromLocal8Bit(std::generic_category().message(errno).c_str())));
    const auto coreDone = qScopeGuard([core] { pw_core_disconnect(core); });
    CoreState coreState;
    spa_hook coreListener{};
    pw_core_add_listener(core, &coreListener, &coreEvents, &coreState);
    // The hook and `coreState` live on this stack frame, so the hook is unlinked before they go,
    // and before the core is disconnected.
    const auto coreListenerDone = qScopeGuard([&coreListener] { spa_hook_remove(&coreListener); });

    // Held by pointer because the listeners keep each Stream's address, which must survive the
    // vector growing.
    std::vector<std::unique_ptr<Stream>> streams;
    // Declared after `streams`, so it runs before the vector frees them. Hooks go first, so that
    // destroying a stream no longer calls back into its Stream.
    const auto streamsDone = qScopeGuard([&streams] {
        for (const auto& s : streams) {
            spa_hook_remove(&s->listener);
            pw_stream_destroy(s->stream);
        }
    });
    for (const std::uint32_t node : nodes) {
        auto s = std::make_unique<Stream>();
        s->node = node;
        s->stream = pw_stream_new(core, "korvane-screen",
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                    PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        // Nothing is in `streams` for this node yet, so the guard never meets a null stream.
        if (!s->stream)
            return std::unexpected(u"PipeWire could not make a stream"_s);
        pw_stream_add_listener(s->stream, &s->listener, &streamEvents, s.get());
        Stream* raw = s.get();
        // Handed over before connecting, so that a failed connection below is cleaned up by
        // `streamsDone` too.
        streams.push_back(std::move(s));
        std::array<std::uint8_t, 1024> space{};
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space.data(), std::uint32_t(space.size()));
        const spa_pod* formats = formatsWanted(&builder);
        // Only starts the connection; the format, frames and later failures arrive through the
        // callbacks once the loop turns. MAP_BUFFERS has PipeWire map shared memory, which gives
        // frameArrived() its `data` pointer.
        if (pw_stream_connect(raw->stream, PW_DIRECTION_INPUT, node,
                              pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &formats, 1)
            < 0)
            return std::unexpected(u"PipeWire could not connect to the stream of display node %1"_s.arg(node));
    }

    // Waits for the frames' arrival only; a desktop that never sends one ends in an error at the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The loop must be entered by the thread that iterates it, and left again before it is
    // destroyed.
    pw_loop_enter(loop);
    const auto leave = qScopeGuard([loop] { pw_loop_leave(loop); });
    // Outcomes are checked before the time, so a frame that arrives in the last wait still counts
    // after the deadline has passed.
    for (;;) {
        if (!coreState.error.isEmpty())
            return std::unexpected(coreState.error);
        bool all = true;
        for (const auto& s : streams) {
            if (!s->error.isEmpty())
                return std::unexpected(s->error);
            all = all && !s->image.isNull();
        }
        if (all)
            break;
        // Rounded up, so that 0.4 ms left still waits 1 ms; rounding down would give 0 and report
        // the timeout early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::unexpected(u"The desktop sent no image of the screen within %1 seconds"_s.arg(
                std::chrono::duration<double>(limit).count()));
        // Returns after some events or when the time is up, and either way the checks above
        // decide. A signal (EINTR) is no failure: the loop goes round again with the time that
        // remains.
        if (const int result = pw_loop_iterate(loop, int(left.count())); result < 0 && result != -EINTR)
            return std::unexpected(u"The PipeWire loop failed: %1"_s.arg(
                QString::fromLocal8Bit(std::generic_category().message(-result).c_str())));
    }
    std::vector<QImage> images;
    images.reserve(streams.size());
    // The images own their pixels, so they outlast the streams that the guards destroy on return.
    for (const auto& s : streams)
        images.push_back(std::move(s->image));
    return images;
}

} // namespace korvane::platform
