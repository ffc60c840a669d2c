/*
 * Logs each translation's language pair, queues its arguments with a pending answer, then suspends
 * until that answer is completed. QCoro tasks start eagerly, so the entry is already queued when
 * the call returns.
 */
#pragma once

#include "fakes/EventRecorder.h"
#include "platform/core/Concurrency.h"
#include "reading/TranslationEngine.h"

#include <deque>

namespace korvane::testing {

// Translations that end when the test completes them; warm-ups end at once. Every call is recorded
// with its languages as minimal identifiers ("de → en", "? → en" without a source).
class FakeTranslationEngine final : public TranslationEngine
{
public:
    using Answer = std::expected<QStringList, TranslationEngineError>;

    struct Call
    {
        QStringList texts;
        std::optional<platform::Language> source;
        platform::Language target;
        // Only stored here: a stop request does not end the wait, so the answer must still be
        // completed.
        std::stop_token token;
        platform::Completion<Answer> answer;
    };

    explicit FakeTranslationEngine(EventRecorder& recorder) : recorder_(recorder) {}

    // In call order, without warm-ups; push_back on a deque keeps references to earlier entries
    // valid.
    std::deque<Call> calls;

    QCoro::Task<Answer> translate(QStringList texts, std::optional<platform::Language> source,
                                  platform::Language target, std::stop_token token) override
    {
        recorder_.record(
            QStringLiteral("engine.translate %1 → %2")
                .arg(source ? source->minimalIdentifier() : QStringLiteral("?"), target.minimalIdentifier()));
        // Shares its state with the copy queued below, so completing calls[0].answer resumes the
        // first translation.
        const platform::Completion<Answer> answer;
        calls.push_back({texts, source, target, token, answer});
        co_return co_await answer;
    }

    QCoro::Task<void> warmUp(platform::Language source, platform::Language target, std::stop_token) override
    {
        recorder_.record(
            QStringLiteral("engine.warmUp %1 → %2").arg(source.minimalIdentifier(), target.minimalIdentifier()));
        co_return;
    }

private:
    // Not owned; must outlive this engine.
    EventRecorder& recorder_;
};

} // namespace korvane::testing
