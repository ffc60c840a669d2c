/*
 * Holds each screen capture open until a test ends it. A capture method records its name, queues
 * its arguments with a completion and waits on that completion, which the test finishes with
 * images or an error. Captures can therefore overlap and end in any order.
 */
#pragma once

#include "capture/ScreenCaptureService.h"
#include "fakes/EventRecorder.h"
#include "platform/core/Concurrency.h"

#include <deque>

namespace korvane::testing {

// Captures that end when the test completes them, each call recorded with its token.
class FakeScreenCaptureService final : public ScreenCaptureService
{
public:
    using AllDisplaysAnswer = std::expected<DisplayImages, ScreenCaptureError>;
    using RegionAnswer = std::expected<QImage, ScreenCaptureError>;

    struct AllDisplaysCall
    {
        // A stop request does not end the wait by itself; the test still has to complete the
        // answer.
        std::stop_token token;
        platform::Completion<AllDisplaysAnswer> answer;
    };
    struct RegionCall
    {
        SelectionResult selection;
        std::stop_token token;
        platform::Completion<RegionAnswer> answer;
    };

    explicit FakeScreenCaptureService(EventRecorder& recorder) : recorder_(recorder) {}

    // Calls stay here until the test removes them, and adding one to a deque keeps references to
    // earlier ones valid.
    std::deque<AllDisplaysCall> allDisplaysCalls;
    std::deque<RegionCall> regionCalls;

    QCoro::Task<AllDisplaysAnswer> captureAllDisplays(std::stop_token token) override
    {
        recorder_.record(QStringLiteral("capture.allDisplays"));
        const platform::Completion<AllDisplaysAnswer> answer;
        allDisplaysCalls.push_back({token, answer});
        co_return co_await answer;
    }

    QCoro::Task<RegionAnswer> capture(SelectionResult selection, std::stop_token token) override
    {
        recorder_.record(QStringLiteral("capture.region on %1").arg(selection.screen.displayID));
        const platform::Completion<RegionAnswer> answer;
        regionCalls.push_back({selection, token, answer});
        co_return co_await answer;
    }

private:
    EventRecorder& recorder_;
};

} // namespace korvane::testing
