#pragma once

// A Wayland connection of Korvane's own, apart from Qt's, with the globals the screen reading needs:
// the outputs with their names and places in the compositor's layout, shared memory, and the
// wlroots screen copy. Blocking; one thread at a time.

#include <QPoint>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_output;
struct wl_shm;
struct zwlr_screencopy_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace korvane::platform::wayland {

struct Output
{
    std::uint32_t globalName = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    QString name;
    // The compositor's layout (logical units): where the output sits and how much of it it covers.
    QPoint logicalPosition;
    QSize logicalSize;
    bool hasLogicalGeometry = false;
    // The output's pixels, before its transform.
    QSize modeSize;
    int scale = 1;
    std::int32_t transform = 0;

    // The logical size from the output's own description when the compositor gives no other.
    QSize layoutSize() const;
};

// How long the compositor may take to answer one request before the connection counts as lost: a
// compositor that never answers ends the read with an error instead of leaving the run hanging.
inline constexpr std::chrono::milliseconds answerTimeLimit = std::chrono::seconds(10);

class Connection
{
public:
    explicit Connection(std::chrono::milliseconds timeLimit = answerTimeLimit);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    // Why the connection is not open, as a sentence.
    QString error() const { return error_; }

    wl_display* display() const { return display_; }
    wl_shm* shm() const { return shm_; }
    zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
    const std::vector<std::unique_ptr<Output>>& outputs() const { return outputs_; }

    // Handles events until `done` holds; false when the connection breaks first, or the compositor
    // sends nothing for the time limit (error() then says which).
    template <typename Predicate> bool dispatchUntil(Predicate done);
    // Waits until the compositor has handled every request sent so far.
    bool roundtrip();

private:
    bool dispatchOnce();
    void close();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    QString error_;
    std::chrono::milliseconds timeLimit_;

    friend struct RegistryEvents;
};

template <typename Predicate> bool Connection::dispatchUntil(Predicate done)
{
    while (!done())
        if (!dispatchOnce())
            return false;
    return true;
}

// The desktop's name for the user (XDG_CURRENT_DESKTOP's first entry), else a plain stand-in.
QString desktopName();

// Why a compositor without the screen copy, on a desktop without a screen sharing portal, lets
// Korvane read nothing, as a sentence.
QString noScreenCopyReason();

} // namespace korvane::platform::wayland
