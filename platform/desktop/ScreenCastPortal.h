#pragma once

// The desktop's ScreenCast portal (GNOME, KDE Plasma, and the wlroots desktops through
// xdg-desktop-portal-wlr): a screen-sharing session that hands over each display as a PipeWire
// stream. Korvane opens one for a single still image of every display and closes it at once.
//
// The desktop asks the user the first time, in its own dialog, and gives back a restore token that
// lets later sessions pick the same displays without asking again. The token is kept in a file of
// this user's alone: it is a standing permission to read the screen.
//
// Blocking: every call waits for the portal's answers on the calling thread, with a time limit,
// so it belongs off the GUI thread (but for offered(), which waits briefly).

#include <QDBusConnection>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace korvane::platform {

struct ScreenCastError
{
    enum class Kind {
        noPortal, // nothing on the session bus offers the ScreenCast portal for displays
        refused,  // the user said no in the desktop's dialog, or the desktop ended the request
        noAnswer, // the portal did not answer in time
        failed,   // anything else; see the description
    };

    Kind kind = Kind::failed;
    QString description;

    friend bool operator==(const ScreenCastError&, const ScreenCastError&) = default;
};

// One display as the portal hands it over: its PipeWire node, and where it sits in the desktop's
// layout and how much of it it covers (logical units), where the portal says.
struct ScreenCastStream
{
    std::uint32_t nodeId = 0;
    std::optional<QPoint> position;
    std::optional<QSize> size;
};

// A started session: PipeWire streams on a connection of their own. Closing the session (the
// destructor) ends the streams.
class ScreenCastSession
{
public:
    ScreenCastSession(QDBusConnection bus, QString handle, int pipeWireFd, std::vector<ScreenCastStream> streams);
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    // The remote PipeWire connection to the streams; this session keeps it open.
    int pipeWireFd() const { return fd_; }
    const std::vector<ScreenCastStream>& streams() const { return streams_; }

private:
    QDBusConnection bus_;
    QString handle_;
    int fd_ = -1;
    std::vector<ScreenCastStream> streams_;
};

class ScreenCastPortal
{
public:
    struct TimeLimits
    {
        // For each answer that needs no one to decide anything.
        std::chrono::milliseconds answer = std::chrono::seconds(30);
        // For the answer to the start, which may wait for the user in the desktop's dialog.
        std::chrono::milliseconds choice = std::chrono::minutes(2);
        // For the first frame of each display once its stream runs.
        std::chrono::milliseconds frame = std::chrono::seconds(30);
    };

    // The portal on `bus`; the restore token is kept in `tokenFile` (created user-only).
    ScreenCastPortal(QDBusConnection bus, QString tokenFile, TimeLimits limits);

    // The portal on the session bus, with the token in the standard place: one for the process, so
    // that what the user answered is known to every part that asks.
    static std::shared_ptr<ScreenCastPortal> sessionPortal();
    // "$XDG_STATE_HOME/<application id>/screencast-restore-token" (XDG_STATE_HOME defaults to
    // ~/.local/state).
    static QString standardTokenFile();

    // Whether the bus offers the portal for displays (asked at most once with success, each time
    // waiting at most `wait`); never asks the user anything.
    std::expected<void, ScreenCastError> offered(std::chrono::milliseconds wait = std::chrono::seconds(3));

    // Whether Korvane may read the screen through the portal as far as is known without asking:
    // not where there is no portal, nor after the user said no in this process.
    std::expected<void, ScreenCastError> access(std::chrono::milliseconds wait = std::chrono::seconds(3));
    // Forgets that the user said no, so that the next start asks them again.
    void forgetRefusal();

    // Opens a session for every display, asking the user in the desktop's dialog unless the stored
    // token stands for an earlier yes, and starts it. Stores the token the desktop gives back.
    std::expected<std::unique_ptr<ScreenCastSession>, ScreenCastError> start();

    // One still image of each stream of a started session, in the order of its streams, taken
    // through PipeWire into memory; the streams stop once each has given one.
    std::expected<std::vector<QImage>, ScreenCastError> takeFrames(const ScreenCastSession& session);

    QString tokenFile() const { return tokenFile_; }

private:
    std::optional<QString> storedToken() const;
    void storeToken(const QString& token) const;

    QDBusConnection bus_;
    QString tokenFile_;
    TimeLimits limits_;
    std::mutex mutex_;
    bool offered_ = false;
    std::uint32_t version_ = 0;
    std::uint32_t cursorModes_ = 0;
    std::optional<ScreenCastError> refusal_;
};

// One still image of each of `nodes` over the PipeWire connection `fd` (not taken over), in the
// order of `nodes`, received in shared memory; waits at most `limit` for all of them.
std::expected<std::vector<QImage>, QString> takePipeWireFrames(int fd, const std::vector<std::uint32_t>& nodes,
                                                               std::chrono::milliseconds limit);

} // namespace korvane::platform
