#pragma once

#include "fakes/EventRecorder.h"
#include "platform/core/Concurrency.h"
#include "reading/OCRService.h"

#include <deque>

namespace korvane::testing {

// Recognitions that end when the test completes them; warm-ups end at once. Every call is recorded.
class FakeOCRService final : public OCRService
{
public:
    using Answer = std::expected<QList<TextLine>, OCRError>;

    struct Call
    {
        QImage image;
        std::stop_token token;
        platform::Completion<Answer> answer;
    };

    explicit FakeOCRService(EventRecorder& recorder) : recorder_(recorder) {}

    std::deque<Call> calls;

    QCoro::Task<Answer> recognizeText(QImage image, std::stop_token token) override
    {
        recorder_.record(QStringLiteral("ocr.recognize %1 × %2").arg(image.width()).arg(image.height()));
        const platform::Completion<Answer> answer;
        calls.push_back({image, token, answer});
        co_return co_await answer;
    }

    QCoro::Task<void> warmUp(std::stop_token) override
    {
        recorder_.record(QStringLiteral("ocr.warmUp"));
        co_return;
    }

    // Counted, not recorded: it comes after an idle while, outside any run's trace.
    int relaxes = 0;
    QCoro::Task<void> relax() override
    {
        ++relaxes;
        co_return;
    }

private:
    EventRecorder& recorder_;
};

} // namespace korvane::testing
