#pragma once

#include "platform/ScreenCapture.h"

#include <QColor>

#include <functional>
#include <mutex>
#include <vector>

namespace korvane::testing {

// Answers grabs with images of the asked size (or the failure `fails` picks) and records the
// requests; counts how often our windows were hidden and put back.
class FakeScreenGrabber final : public platform::ScreenGrabber
{
public:
    std::function<std::optional<platform::ScreenGrabError>(const QRect&)> fails = [](const QRect&) {
        return std::optional<platform::ScreenGrabError>();
    };
    int hides = 0;
    int restores = 0;
    // Whether our windows were hidden at the time of each grab.
    std::vector<bool> hiddenDuringGrab;

    std::vector<QRect> grabs() const
    {
        std::lock_guard lock(mutex_);
        return grabs_;
    }

    std::expected<QImage, platform::ScreenGrabError> grab(QRect nativeRect) override
    {
        std::lock_guard lock(mutex_);
        grabs_.push_back(nativeRect);
        hiddenDuringGrab.push_back(hides > restores);
        if (auto failure = fails(nativeRect))
            return std::unexpected(*failure);
        QImage image(nativeRect.size(), QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image;
    }

    QCoro::Task<std::unique_ptr<platform::HiddenOwnWindows>> hideOwnWindows(std::stop_token) override
    {
        ++hides;
        struct Hidden final : platform::HiddenOwnWindows
        {
            FakeScreenGrabber* grabber;
            explicit Hidden(FakeScreenGrabber* g) : grabber(g) {}
            ~Hidden() override { ++grabber->restores; }
        };
        co_return std::make_unique<Hidden>(this);
    }

private:
    mutable std::mutex mutex_;
    std::vector<QRect> grabs_;
};

} // namespace korvane::testing
