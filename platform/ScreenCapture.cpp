#include "platform/ScreenCapture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <vector>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

class HiddenTopLevelWindows final : public HiddenOwnWindows
{
public:
    explicit HiddenTopLevelWindows(std::vector<QPointer<QWindow>> windows) : windows_(std::move(windows))
    {
        GrabShield::instance().raise();
    }

    ~HiddenTopLevelWindows() override
    {
        for (const auto& window : windows_) {
            // A window the application hid or closed meanwhile stays as the application left it.
            if (window && window->isVisible() && window->handle())
                window->handle()->setVisible(true);
        }
        GrabShield::instance().lower();
    }

private:
    std::vector<QPointer<QWindow>> windows_;
};

} // namespace

QCoro::Task<std::unique_ptr<HiddenOwnWindows>> hideOwnTopLevelWindows(std::function<void()> flush,
                                                                      std::shared_ptr<Clock> clock, Duration settleTime,
                                                                      std::stop_token token)
{
    std::vector<QPointer<QWindow>> hidden;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // Only windows on the screen now: a minimised one must not come back restored, and our
        // tray icon sits inside another program's panel.
        // An unmanaged window cannot be minimised: shown, it is on the screen or about to be,
        // even before its first expose arrives.
        const bool onScreen = window->isExposed() || window->flags().testFlag(Qt::BypassWindowManagerHint);
        if (!window->isVisible() || !onScreen || !window->handle() || window->type() == Qt::Desktop
            || window->objectName() == u"QSystemTrayIconSysWindow"_s
            || window->property(shownInScreenGrabsProperty).toBool())
            continue;
        window->handle()->setVisible(false);
        hidden.emplace_back(window);
    }
    auto guard = std::make_unique<HiddenTopLevelWindows>(hidden);
    if (hidden.empty())
        co_return guard;
    flush();
    co_await clock->sleep(settleTime, std::move(token));
    co_return guard;
}

GrabShield& GrabShield::instance()
{
    static GrabShield shield;
    return shield;
}

void GrabShield::lower()
{
    if (raised_ == 0)
        return;
    --raised_;
    if (raised_ > 0)
        return;
    Q_EMIT lowered();
}

QCoro::Task<void> GrabShield::untilLowered()
{
    while (isRaised()) {
        Completion<bool> ended;
        // Queued, so that waiters go on from the event loop rather than inside the grab's clean-up.
        const auto connection =
            connect(this, &GrabShield::lowered, this, [ended] { ended.complete(true); }, Qt::QueuedConnection);
        co_await ended;
        disconnect(connection);
    }
}

QImage opaqueRgb32(QImage image)
{
    if (image.format() != QImage::Format_RGB32)
        return image.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < image.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = 0; column < image.width(); ++column)
            line[column] |= 0xff000000u;
    }
    return image;
}

std::expected<QImage, ScreenGrabError> blackScreenImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return std::unexpected(ScreenGrabError{
            ScreenGrabError::Kind::failed, u"No memory for a %1 × %2 image"_s.arg(size.width()).arg(size.height())});
    image.fill(Qt::black);
    return image;
}

std::expected<QImage, ScreenGrabError> composeDisplays(QRect nativeRect, const std::vector<QRect>& places,
                                                       const DisplayPicture& picture)
{
    auto canvas = blackScreenImage(nativeRect.size());
    if (!canvas)
        return std::unexpected(canvas.error());
    QImage& image = *canvas;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (std::size_t i = 0; i < places.size(); ++i) {
        const QRect native = places[i];
        const QRect part = native.intersected(nativeRect);
        if (part.isEmpty())
            continue;
        auto shown = picture(i);
        if (!shown)
            return std::unexpected(shown.error());
        // Every part is cut from pixels of the desktop's size.
        if (shown->size() != native.size())
            *shown = shown->scaled(native.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(part.topLeft() - nativeRect.topLeft(), *shown,
                          QRect(part.topLeft() - native.topLeft(), part.size()));
    }
    painter.end();
    return image;
}

} // namespace korvane::platform
