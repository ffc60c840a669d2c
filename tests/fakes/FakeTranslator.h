#pragma once

#include "platform/core/Concurrency.h"
#include "platform/Translation.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace korvane::testing {

// A translator whose session calls wait for the test: each call is recorded with its requests and
// token, and ends when the test completes its answer (or at once with an answer queued beforehand).
class FakeTranslator final : public platform::Translator
{
public:
    using Answer = std::expected<QList<platform::TranslationResponse>, platform::TranslationError>;

    struct Call
    {
        platform::Language source;
        platform::Language target;
        QList<platform::TranslationRequest> requests;
        std::stop_token token;
        platform::Completion<Answer> answer;
    };

    // One pack installation, waiting for the test's outcome (or one queued beforehand). Stopping its
    // token ends it as cancelled, on a later turn of the event loop, as a real installation would.
    struct Preparation
    {
        using Outcome = std::expected<void, platform::TranslationError>;

        Preparation(platform::Language from, platform::Language to, std::stop_token stopToken)
            : source(std::move(from)),
              target(std::move(to)),
              token(std::move(stopToken)),
              onStop(token, [answer = outcome] {
                  QMetaObject::invokeMethod(
                      QCoreApplication::instance(),
                      [answer] {
                          answer.complete(std::unexpected(
                              platform::TranslationError{platform::TranslationError::Kind::cancelled, {}}));
                      },
                      Qt::QueuedConnection);
              })
        {}

        platform::Language source;
        platform::Language target;
        std::stop_token token;
        platform::Completion<Outcome> outcome;
        std::stop_callback<std::function<void()>> onStop;
    };

    class Session final : public platform::TranslationSession
    {
    public:
        Session(FakeTranslator& translator, platform::Language source, platform::Language target)
            : translator_(translator),
              source_(std::move(source)),
              target_(std::move(target))
        {}

        platform::Language sourceLanguage() const override { return source_; }
        platform::Language targetLanguage() const override { return target_; }

        QCoro::Task<Answer> translations(QList<platform::TranslationRequest> requests, std::stop_token token) override
        {
            auto call = std::make_shared<Call>(Call{source_, target_, std::move(requests), token, {}});
            translator_.calls.push_back(call);
            if (!translator_.queuedAnswers.empty()) {
                call->answer.complete(std::move(translator_.queuedAnswers.front()));
                translator_.queuedAnswers.pop_front();
            }
            co_return co_await call->answer;
        }

        QCoro::Task<Preparation::Outcome> prepareTranslation(std::stop_token token) override
        {
            auto preparation = std::make_shared<Preparation>(source_, target_, token);
            translator_.preparations.push_back(preparation);
            if (!translator_.queuedPreparations.empty()) {
                preparation->outcome.complete(translator_.queuedPreparations.front());
                translator_.queuedPreparations.pop_front();
            }
            co_return co_await preparation->outcome;
        }

    private:
        FakeTranslator& translator_;
        platform::Language source_;
        platform::Language target_;
    };

    platform::TranslatorCapabilities capabilities_;
    // Answered in order; the last one repeats.
    QList<platform::LanguageAvailabilityStatus> statuses{platform::LanguageAvailabilityStatus::installed};
    int statusQueries = 0;
    QList<platform::Language> supported;
    std::vector<std::shared_ptr<Preparation>> preparations;
    // Given at once to the next pack installations, in order.
    std::deque<Preparation::Outcome> queuedPreparations;
    // Given at once to the next session calls, in order.
    std::deque<Answer> queuedAnswers;
    std::vector<std::shared_ptr<Call>> calls;

    platform::TranslatorCapabilities capabilities() const override { return capabilities_; }

    QCoro::Task<platform::LanguageAvailabilityStatus> status(platform::Language, platform::Language) override
    {
        const qsizetype index = std::min<qsizetype>(statusQueries++, statuses.size() - 1);
        co_return statuses[index];
    }

    QCoro::Task<QList<platform::Language>> supportedLanguages() override
    {
        // A copy: QCoro moves from whatever lvalue is co_returned.
        QList<platform::Language> languages = supported;
        co_return languages;
    }

    std::shared_ptr<platform::TranslationSession> makeSession(platform::Language source,
                                                              platform::Language target) override
    {
        return std::make_shared<Session>(*this, std::move(source), std::move(target));
    }

    int relaxes = 0;
    void relax() override { ++relaxes; }

    // Responses that answer `texts` in order, identified "0", "1", …
    static Answer inOrder(const QStringList& texts)
    {
        QList<platform::TranslationResponse> responses;
        for (qsizetype i = 0; i < texts.size(); ++i)
            responses.append({QString::number(i), texts[i]});
        return responses;
    }

    static Answer failure(platform::TranslationError::Kind kind, QString description = {})
    {
        return std::unexpected(platform::TranslationError{kind, std::move(description)});
    }
};

} // namespace korvane::testing
