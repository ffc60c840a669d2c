#include "platform/wayland/ScreenCastGrabber.h"

#include "platform/wayland/WaylandConnection.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

ScreenGrabError failed(QString description)
{
    return {ScreenGrabError::Kind::failed, std::move(description)};
}

// One display's image and where it lies in root pixels.
struct PlacedImage
{
    QRect native;
    QImage image;
};
using Screenshot = std::vector<PlacedImage>;

// The display each stream shows, where it lies in the layout and how much of it it covers. Portals
// differ in what they say of a stream: its place and size in the layout, in pixels, or nothing at
// all; so the stream is matched to one of the compositor's outputs, whose own description places it.
// Each stream's display in root pixels, laid out with all the compositor's displays.
std::expected<std::vector<QRect>, ScreenGrabError> nativePlaces(const std::vector<ScreenCastStream>& streams,
                                                                const std::vector<QImage>& images,
                                                                const WaylandOutputScales& scales)
{
    const wayland::Connection connection;
    if (!connection.isOpen())
        return std::unexpected(failed(connection.error()));
    const auto& outputs = connection.outputs();
    const auto pixels = [](const wayland::Output& output) {
        return output.transform % 2 == 1 ? output.modeSize.transposed() : output.modeSize;
    };
    std::vector<LayoutOutput> layout;
    std::vector<double> layoutScales;
    for (const auto& output : outputs) {
        layout.push_back({QRect(output->logicalPosition, output->logicalSize), 1});
        layoutScales.push_back(output->logicalSize.width() > 0
                                   ? double(pixels(*output).width()) / output->logicalSize.width()
                                   : output->scale);
    }
    // Each test finds the output for a stream when exactly one output not yet taken passes it.
    const std::function<bool(const wayland::Output&, const ScreenCastStream&, const QImage&)> tests[] = {
        [](const wayland::Output& o, const ScreenCastStream& s, const QImage&) {
            return s.position && s.size && o.logicalPosition == *s.position && o.logicalSize == *s.size;
        },
        [](const wayland::Output& o, const ScreenCastStream& s, const QImage&) {
            return s.position && o.logicalPosition == *s.position;
        },
        [&pixels](const wayland::Output& o, const ScreenCastStream& s, const QImage&) {
            return s.size && (o.logicalSize == *s.size || pixels(o) == *s.size || o.modeSize == *s.size);
        },
        [&pixels](const wayland::Output& o, const ScreenCastStream&, const QImage& image) {
            return pixels(o) == image.size();
        },
        [](const wayland::Output&, const ScreenCastStream&, const QImage&) { return true; },
    };
    std::vector<QRect> places;
    std::set<std::size_t> taken;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        std::optional<std::size_t> match;
        for (const auto& test : tests) {
            std::vector<std::size_t> passing;
            for (std::size_t o = 0; o < outputs.size(); ++o)
                if (!taken.contains(o) && test(*outputs[o], streams[i], images[i]))
                    passing.push_back(o);
            if (passing.size() == 1) {
                match = passing.front();
                break;
            }
        }
        if (!match)
            return std::unexpected(failed(u"The desktop shared a display Korvane cannot tell from the others"_s));
        taken.insert(*match);
        places.push_back(layout[*match].layout);
        layoutScales[*match] = double(images[i].width()) / std::max(1, layout[*match].layout.width());
    }
    // The scale Qt gives each display; else what its image, or the compositor, says of it.
    for (std::size_t o = 0; o < outputs.size(); ++o)
        layout[o].scale = scales.of(layout[o].layout.topLeft()).value_or(layoutScales[o]);
    const std::vector<QRect> native = nativeLayout(layout);
    for (QRect& place : places)
        for (std::size_t o = 0; o < outputs.size(); ++o)
            if (layout[o].layout == place) {
                place = native[o];
                break;
            }
    return places;
}

class ScreenCastGrabber final : public ScreenGrabber
{
public:
    ScreenCastGrabber(std::shared_ptr<WaylandOutputScales> scales, std::shared_ptr<ScreenCastPortal> portal,
                      std::shared_ptr<Clock> clock, Duration settleTime)
        : scales_(std::move(scales)),
          portal_(std::move(portal)),
          // Our windows leave the screen as they do for the screen copy.
          hider_(makeWaylandScreenGrabber(scales_, std::move(clock), settleTime)),
          capture_(std::make_shared<Capture>())
    {}

    std::expected<QImage, ScreenGrabError> grab(QRect nativeRect) override
    {
        if (nativeRect.isEmpty())
            return std::unexpected(failed(u"Nothing to capture: the area is empty"_s));
        auto screenshot = screenshotForThisCapture();
        if (!screenshot)
            return std::unexpected(screenshot.error());

        const Screenshot& displays = **screenshot;
        std::vector<QRect> places;
        for (const PlacedImage& display : displays)
            places.push_back(display.native);
        return composeDisplays(nativeRect, places, [&](std::size_t i) -> std::expected<QImage, ScreenGrabError> {
            return displays[i].image;
        });
    }

    QCoro::Task<std::unique_ptr<HiddenOwnWindows>> hideOwnWindows(std::stop_token token) override
    {
        auto hidden = co_await hider_->hideOwnWindows(std::move(token));
        co_return std::make_unique<CaptureUnderWay>(std::move(hidden), capture_);
    }

private:
    // The images of the capture under way, taken by its first grab.
    struct Capture
    {
        std::mutex mutex;
        int underWay = 0;
        std::shared_ptr<const Screenshot> screenshot;
    };

    class CaptureUnderWay final : public HiddenOwnWindows
    {
    public:
        CaptureUnderWay(std::unique_ptr<HiddenOwnWindows> hidden, std::shared_ptr<Capture> capture)
            : hidden_(std::move(hidden)),
              capture_(std::move(capture))
        {
            const std::scoped_lock lock(capture_->mutex);
            ++capture_->underWay;
        }
        ~CaptureUnderWay() override
        {
            const std::scoped_lock lock(capture_->mutex);
            if (--capture_->underWay == 0)
                capture_->screenshot.reset();
        }

    private:
        std::unique_ptr<HiddenOwnWindows> hidden_;
        std::shared_ptr<Capture> capture_;
    };

    std::expected<std::shared_ptr<const Screenshot>, ScreenGrabError> screenshotForThisCapture()
    {
        // Held while the portal is asked, so that the grabs of one capture ask it once.
        const std::scoped_lock lock(capture_->mutex);
        if (capture_->screenshot)
            return capture_->screenshot;
        auto taken = takeScreenshot();
        if (!taken)
            return std::unexpected(taken.error());
        auto screenshot = std::make_shared<const Screenshot>(std::move(*taken));
        if (capture_->underWay > 0)
            capture_->screenshot = screenshot;
        return screenshot;
    }

    std::expected<Screenshot, ScreenGrabError> takeScreenshot()
    {
        auto session = portal_->start();
        if (!session)
            return std::unexpected(screenGrabError(session.error()));
        auto images = portal_->takeFrames(**session);
        if (!images)
            return std::unexpected(screenGrabError(images.error()));
        const std::vector<ScreenCastStream> streams = (*session)->streams();
        // The streams end before the images are cut.
        session->reset();
        auto places = nativePlaces(streams, *images, *scales_);
        if (!places)
            return std::unexpected(places.error());

        Screenshot screenshot;
        for (std::size_t i = 0; i < images->size(); ++i) {
            const QRect native = (*places)[i];
            QImage& image = (*images)[i];
            // A fractional scale (or a Qt scale of its own) gives pixels of another size than the
            // desktop's: the image is brought to the display's size here, once.
            if (image.size() != native.size())
                image = image.scaled(native.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            screenshot.push_back({native, std::move(image)});
        }
        return screenshot;
    }

    std::shared_ptr<WaylandOutputScales> scales_;
    std::shared_ptr<ScreenCastPortal> portal_;
    std::shared_ptr<ScreenGrabber> hider_;
    std::shared_ptr<Capture> capture_;
};

} // namespace

ScreenGrabError screenGrabError(const ScreenCastError& error)
{
    switch (error.kind) {
    case ScreenCastError::Kind::noPortal:
    case ScreenCastError::Kind::refused:
        return {ScreenGrabError::Kind::accessDenied, error.description};
    case ScreenCastError::Kind::noAnswer:
    case ScreenCastError::Kind::failed:
        break;
    }
    return failed(error.description);
}

std::shared_ptr<ScreenGrabber> makeScreenCastGrabber(std::shared_ptr<WaylandOutputScales> scales,
                                                     std::shared_ptr<ScreenCastPortal> portal,
                                                     std::shared_ptr<Clock> clock, Duration settleTime)
{
    return std::make_shared<ScreenCastGrabber>(std::move(scales), std::move(portal), std::move(clock), settleTime);
}

} // namespace korvane::platform
