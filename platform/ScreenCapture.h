#pragma once

// Still images of the screen in root-window pixels, and the hiding of this process's own windows
// while one is taken: X11 has no way to leave chosen windows out of a grab, so they are taken off
// the screen for its duration and put back afterwards.

#include "platform/core/Concurrency.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace korvane::platform {

struct ScreenGrabError
{
    enum class Kind {
        accessDenied, // the display server refuses to let us read the screen, or offers no way to
        failed,       // anything else; see the description
    };

    Kind kind = Kind::failed;
    QString description;

    friend bool operator==(const ScreenGrabError&, const ScreenGrabError&) = default;
};

// While it exists, the windows hidden for a grab stay hidden; destroying it shows again each one
// that still exists and that the application has not hidden itself in the meantime. GUI thread.
// A window whose QWindow carries this property set to true stays on screen for grabs: its content is
// what the user selects (the onboarding guide's sample menu), not one of the run's panels.
inline constexpr char shownInScreenGrabsProperty[] = "korvaneShownInScreenGrabs";

class HiddenOwnWindows
{
public:
    virtual ~HiddenOwnWindows() = default;
};

// Raised while this process's windows are off the screen for a grab, so that a window about to
// show itself waits until the grab is over instead of landing in the image. GUI thread.
class GrabShield final : public QObject
{
    Q_OBJECT

public:
    static GrabShield& instance();

    bool isRaised() const { return raised_ > 0; }
    // Grabs may overlap: the shield is lowered when the last one ends.
    void raise() { ++raised_; }
    void lower();
    // Returns at once when no grab runs, else when the last one has ended.
    QCoro::Task<void> untilLowered();

Q_SIGNALS:
    void lowered();

private:
    int raised_ = 0;
};

// `image` as opaque RGB32: where it is RGB32 already, the unused top byte is whatever the desktop
// left there, and is made opaque; any other format is converted.
QImage opaqueRgb32(QImage image);

// The opaque black image of `size` a grab draws the screen's parts into, so that whatever lies
// outside every display stays black; an error when there is no memory for it.
std::expected<QImage, ScreenGrabError> blackScreenImage(QSize size);

// One display's picture as a grab takes it, asked for only when the display lies in the grabbed
// area: the display's index in the places handed to composeDisplays.
using DisplayPicture = std::function<std::expected<QImage, ScreenGrabError>(std::size_t display)>;

// The image of `nativeRect` (root pixels) put together from displays that lie at `places`: each
// display's part of the rectangle is drawn at its place, and whatever lies outside every display
// stays black. A picture of another size than its place (a fractional scale, or a Qt scale of its
// own) is brought to the display's size first. The first picture that fails ends it with its error.
std::expected<QImage, ScreenGrabError> composeDisplays(QRect nativeRect, const std::vector<QRect>& places,
                                                       const DisplayPicture& picture);

// Takes this process's visible top-level windows (but those marked shownInScreenGrabsProperty, the
// tray icon's and desktop ones) off the screen, calls `flush` so that the display server has had
// the requests, and when there were any waits `settleTime` (or until `token` is stopped) for the
// windows below them to redraw. The windows themselves see no hide or show event: only their
// native windows are unmapped and mapped again. What the grabbers share. GUI thread.
QCoro::Task<std::unique_ptr<HiddenOwnWindows>> hideOwnTopLevelWindows(std::function<void()> flush,
                                                                      std::shared_ptr<Clock> clock, Duration settleTime,
                                                                      std::stop_token token);

class ScreenGrabber
{
public:
    virtual ~ScreenGrabber() = default;

    // The pixels of `nativeRect` (root pixels) as an opaque RGB32 image of exactly its size; parts
    // that lie outside the root window are black. The pointer is never in it. Blocking, on a
    // connection of its own: call it off the GUI thread, from several threads at once if need be.
    virtual std::expected<QImage, ScreenGrabError> grab(QRect nativeRect) = 0;

    // Takes this process's visible top-level windows (but those marked shownInScreenGrabsProperty)
    // off the screen and, when there were any, waits
    // until the windows below them have had time to redraw (or `token` is stopped). The windows
    // themselves see no hide or show event: only their native windows are unmapped and mapped again.
    // GUI thread.
    virtual QCoro::Task<std::unique_ptr<HiddenOwnWindows>> hideOwnWindows(std::stop_token token) = 0;
};

} // namespace korvane::platform
