#pragma once

#include "platform/concurrency.h"
#include "platform/translation.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <memory>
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

    class Session final : public platform::TranslationSession
    {
    public:
        Session(FakeTranslator& translator, platform::Language source, platform::Language target)
            : translator_(translator), source_(std::move(source)), target_(std::move(target))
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

        QCoro::Task<std::expected<void, platform::TranslationError>> prepareTranslation(std::stop_token) override
        {
            co_return std::unexpected(platform::TranslationError{platform::TranslationError::Kind::failed,
                                                                 QStringLiteral("Not part of this fake.")});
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
    // Given at once to the next session calls, in order.
    std::deque<Answer> queuedAnswers;
    std::vector<std::shared_ptr<Call>> calls;

    platform::TranslatorCapabilities capabilities() const override { return capabilities_; }

    QCoro::Task<platform::LanguageAvailabilityStatus> status(platform::Language, platform::Language) override
    {
        const qsizetype index = std::min<qsizetype>(statusQueries++, statuses.size() - 1);
        co_return statuses[index];
    }

    QCoro::Task<QList<platform::Language>> supportedLanguages() override { co_return {}; }

    std::shared_ptr<platform::TranslationSession> makeSession(platform::Language source,
                                                              platform::Language target) override
    {
        return std::make_shared<Session>(*this, std::move(source), std::move(target));
    }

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
