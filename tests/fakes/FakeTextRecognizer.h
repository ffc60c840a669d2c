#pragma once

#include "platform/TextRecognizer.h"

#include <QSize>
#include <QThread>

#include <mutex>

namespace korvane::testing {

// Answers every request with the observations (or the failure) the test set, and remembers what it
// was asked. Safe to call from a pool thread.
class FakeTextRecognizer final : public platform::TextRecognizer
{
public:
    std::expected<std::vector<platform::TextObservation>, QString> answer = std::vector<platform::TextObservation>{};

    struct Call
    {
        platform::TextRecognitionRequest request;
        QSize imageSize;
        QThread* thread = nullptr; // the thread that asked
    };

    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::expected<std::vector<platform::TextObservation>, QString> perform(
        const platform::TextRecognitionRequest& request, const QImage& image, std::stop_token) override
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({request, image.size(), QThread::currentThread()});
        return answer;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

} // namespace korvane::testing
