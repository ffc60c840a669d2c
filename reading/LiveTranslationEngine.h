#pragma once

#include "platform/core/Concurrency.h"
#include "platform/Translation.h"
#include "reading/LanguagePackService.h"
#include "reading/TranslationEngine.h"
#include "reading/TranslationTaskHost.h"

#include <array>
#include <chrono>
#include <memory>

namespace korvane {

// Translation on the machine's translator: checks the pair's pack first, races each batch against
// a time limit, retries while a freshly installed pack is still settling, and puts the answers
// back in input order. Sessions are made directly when the translator can, else they come through
// the task host.
class LiveTranslationEngine final : public TranslationEngine
{
public:
    // Waits before each retry of a pack the translator still reports as missing: 2.5 s in all.
    static constexpr std::array<platform::Duration, 4> installRetryDelays{
        std::chrono::milliseconds(300), std::chrono::milliseconds(500), std::chrono::milliseconds(700),
        std::chrono::milliseconds(1000)};
    static constexpr platform::Duration warmUpTimeLimit = std::chrono::seconds(5);
    static const QString warmUpText;

    LiveTranslationEngine(std::shared_ptr<LanguagePackService> languagePacks, std::shared_ptr<TranslationTaskHost> host,
                          bool forceTranslationTaskHost, platform::Duration timeout,
                          std::shared_ptr<platform::Translator> translator, std::shared_ptr<platform::Clock> clock);

    QCoro::Task<std::expected<QStringList, TranslationEngineError>> translate(QStringList texts,
                                                                              std::optional<platform::Language> source,
                                                                              platform::Language target,
                                                                              std::stop_token token) override;
    QCoro::Task<void> warmUp(platform::Language source, platform::Language target, std::stop_token token) override;

    // The responses' target texts by their client identifiers ("0" … count − 1); fails when some
    // text got no answer.
    static std::expected<QStringList, TranslationEngineError> orderedTexts(
        const QList<platform::TranslationResponse>& responses, qsizetype count);
    static TranslationEngineError mapError(const platform::TranslationError& error, const platform::Language& source,
                                           const platform::Language& target, bool reportsNotInstalled);

private:
    // The operations below work on a copy of the engine, so nothing they use can go away while
    // they wait.
    static QCoro::Task<std::expected<QStringList, TranslationEngineError>> translateWith(
        LiveTranslationEngine self, QStringList texts, std::optional<platform::Language> source,
        platform::Language target, std::stop_token token);
    static QCoro::Task<void> warmUpWith(LiveTranslationEngine self, platform::Language source,
                                        platform::Language target, std::stop_token token);
    // One attempt, with its retries while the pack is reported missing.
    static QCoro::Task<SessionTranslations> attemptTranslation(LiveTranslationEngine self, QStringList texts,
                                                               platform::Language source, platform::Language target,
                                                               std::stop_token token);
    static QCoro::Task<SessionTranslations> translateDirectly(LiveTranslationEngine self, QStringList texts,
                                                              platform::Language source, platform::Language target,
                                                              std::stop_token token);
    bool usesTaskHost() const;

    std::shared_ptr<LanguagePackService> languagePacks_;
    std::shared_ptr<TranslationTaskHost> host_;
    bool forceTranslationTaskHost_;
    platform::Duration timeout_;
    std::shared_ptr<platform::Translator> translator_;
    std::shared_ptr<platform::Clock> clock_;
};

} // namespace korvane
