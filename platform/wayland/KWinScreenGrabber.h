#pragma once

// KDE Plasma's way to read the screen in memory: KWin's screenshot interface on the session bus
// (org.kde.KWin.ScreenShot2). Each call hands KWin the write end of a pipe; the reply describes the
// image (width, height, bytes a row, QImage format) and KWin writes the raw pixels into the pipe,
// so nothing of the screen touches the disk. KWin serves only programs whose desktop entry lists
// the interface under X-KDE-DBUS-Restricted-Interfaces, as Korvane's installed entry does, and
// answers every other one with an error instead of asking the user.

#include "platform/core/Concurrency.h"
#include "platform/ScreenCapture.h"

#include <QDBusConnection>
#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>

namespace korvane::platform {

class WaylandOutputScales;

// How long one exchange with KWin may take, from the request to the image's last byte: long
// enough for a busy desktop to draw a frame, short enough that a KWin that never sends the pixels
// ends the run with an error instead of leaving it hanging.
inline constexpr Duration kwinScreenShotTimeLimit = std::chrono::seconds(15);

// Whether KWin's screenshot interface is on `bus`.
bool kwinScreenShotAnswers(const QDBusConnection& bus = QDBusConnection::sessionBus());

// The screen KWin calls `screenName` (the output's name in the Wayland layout) in its own pixels,
// as shown, without the pointer, as an opaque RGB32 image. Blocking, needs no event loop: call it
// from any thread.
std::expected<QImage, ScreenGrabError> kwinCaptureScreen(const QDBusConnection& bus, const QString& screenName,
                                                         Duration timeLimit = kwinScreenShotTimeLimit);

// An area of KWin's layout (logical units) the same way.
std::expected<QImage, ScreenGrabError> kwinCaptureArea(const QDBusConnection& bus, QRect area,
                                                       Duration timeLimit = kwinScreenShotTimeLimit);

// Reads each display through KWin, cut and sized by the displays' scales as the screens report them.
std::shared_ptr<ScreenGrabber> makeKWinScreenGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                                     std::shared_ptr<Clock> clock,
                                                     QDBusConnection bus = QDBusConnection::sessionBus(),
                                                     Duration timeLimit = kwinScreenShotTimeLimit,
                                                     Duration settleTime = std::chrono::milliseconds(100));

// Whether KWin lets Korvane read the screen, found by reading one pixel of it (KWin asks the user
// nothing); otherwise why not, as a sentence.
std::expected<void, QString> kwinScreenCaptureAccess(const QDBusConnection& bus = QDBusConnection::sessionBus());

// KWin's answer for this process, asked through `check`. KWin decides by the program's desktop
// entry, which holds while the program runs: once KWin let Korvane read, the answer is kept, so
// that a shortcut press does not read a pixel over D-Bus on the GUI thread each time. A refusal is
// asked again, since the user may install the entry meanwhile. Any thread.
class KWinScreenCaptureAccess
{
public:
    using Check = std::function<std::expected<void, QString>()>;
    explicit KWinScreenCaptureAccess(Check check = [] { return kwinScreenCaptureAccess(); });

    std::expected<void, QString> operator()();

private:
    Check check_;
    std::atomic<bool> granted_ = false;
};

} // namespace korvane::platform
