/*
 * Turns a batch of texts into translations in the same order, or into one error for the whole
 * batch. translate() hands a copy of the engine to translateWith(), which checks the language pack
 * and then runs attemptTranslation() under the time limit. Each attempt goes through the task host
 * or through translateDirectly(), and is repeated only while the pack is reported missing.
 * orderedTexts() sorts the answers back by identifier, and mapError() turns the translator's
 * errors into the engine's own. warmUp() takes a shorter path, with direct sessions only and no
 * retries.
 */
#include "reading/LiveTranslationEngine.h"

#include <QByteArray>

#include <charconv>

namespace korvane {

using namespace Qt::StringLiterals;
using platform::Language;
using platform::TranslationError;

// The same Spanish text is sent whatever the source language is, which does no harm because
// warmUpWith() drops the answer.
const QString LiveTranslationEngine::warmUpText =
    u"La cita se ha aplazado. Por favor, traiga todos los documentos. Si tiene preguntas, diríjase a la oficina de atención al ciudadano."_s;

LiveTranslationEngine::LiveTranslationEngine(std::shared_ptr<LanguagePackService> languagePacks,
                                             std::shared_ptr<TranslationTaskHost> host, bool forceTranslationTaskHost,
                                             platform::Duration timeout,
                                             std::shared_ptr<platform::Translator> translator,
                                             std::shared_ptr<platform::Clock> clock)
    : languagePacks_(std::move(languagePacks)),
      host_(std::move(host)),
      forceTranslationTaskHost_(forceTranslationTaskHost),
      timeout_(timeout),
      translator_(std::move(translator)),
      clock_(std::move(clock))
{}

bool LiveTranslationEngine::usesTaskHost() const
{
    // The forced setting wins; otherwise the host is used only where the translator cannot make
    // sessions directly.
    return forceTranslationTaskHost_ || !translator_->capabilities().directSessions;
}

QCoro::Task<std::expected<QStringList, TranslationEngineError>> LiveTranslationEngine::translate(
    QStringList texts, std::optional<Language> source, Language target, std::stop_token token)
{
    // Not a coroutine itself: `*this` is copied into a parameter of the static coroutine and lives
    // in its frame, so the returned task stays valid after the engine is gone. The copy shares the
    // services through their pointers.
    return translateWith(*this, std::move(texts), std::move(source), std::move(target), std::move(token));
}

QCoro::Task<void> LiveTranslationEngine::warmUp(Language source, Language target, std::stop_token token)
{
    return warmUpWith(*this, std::move(source), std::move(target), std::move(token));
}

QCoro::Task<std::expected<QStringList, TranslationEngineError>> LiveTranslationEngine::translateWith(
    LiveTranslationEngine self, QStringList texts, std::optional<Language> source, Language target,
    std::stop_token token)
{
    // An empty batch succeeds before anything else is asked, even without a source language or an
    // installed pack.
    if (texts.isEmpty())
        co_return QStringList{};
    if (!source)
        co_return std::unexpected(TranslationEngineError::failed(u"A source language is required."_s));

    // This check comes before the time limit starts: timeout_ covers only the attempt with its
    // retries and waits.
    switch (co_await self.languagePacks_->status(*source, target, token)) {
    case LanguagePackStatus::notInstalled:
        co_return std::unexpected(TranslationEngineError::languagesNotInstalled(*source, target));
    case LanguagePackStatus::unsupported:
        co_return std::unexpected(TranslationEngineError::unsupportedLanguagePair(*source, target));
    case LanguagePackStatus::installed:
        break;
    }

    // Counted before the texts are moved into the lambda below, since orderedTexts() needs the
    // number afterwards.
    const qsizetype count = texts.size();
    const bool reportsNotInstalled = self.translator_->capabilities().reportsNotInstalled;
    // The lambda passes copies of its captures as parameters, so the coroutine it starts keeps its
    // own data. It listens to the token that the time limit hands it, not to the caller's
    // directly.
    auto attempt = [self, texts = std::move(texts), source = *source, target](std::stop_token attemptToken) {
        return attemptTranslation(self, texts, source, target, std::move(attemptToken));
    };
    const auto outcome =
        co_await platform::withTimeLimit<SessionTranslations>(self.clock_, self.timeout_, token, std::move(attempt));
    // Two layers of failure: the outer one says that the time limit or a stop ended the race, the
    // inner one is the translator's own error. Hence the double dereference at the end.
    if (!outcome) {
        if (outcome.error() == platform::TimeLimitFailure::timedOut)
            co_return std::unexpected(TranslationEngineError::timedOut());
        co_return std::unexpected(
            mapError(TranslationTaskHostModel::cancellationError(), *source, target, reportsNotInstalled));
    }
    if (!*outcome)
        co_return std::unexpected(mapError(outcome->error(), *source, target, reportsNotInstalled));
    co_return orderedTexts(**outcome, count);
}

QCoro::Task<SessionTranslations> LiveTranslationEngine::attemptTranslation(LiveTranslationEngine self,
                                                                           QStringList texts, Language source,
                                                                           Language target, std::stop_token token)
{
    // Both are read once, so each retry takes the same route and judges errors by the same rule.
    const bool viaHost = self.usesTaskHost();
    const bool reportsNotInstalled = self.translator_->capabilities().reportsNotInstalled;
    for (std::size_t retry = 0;; ++retry) {
        SessionTranslations result;
        if (viaHost)
            result = co_await self.host_->translations(texts, source, target, token);
        else
            result = co_await translateDirectly(self, texts, source, target, token);

        // The pack was reported installed a moment ago: a "not installed" now means it is still
        // being set up, which settles within a few seconds.
        const bool stillInstalling =
            !result && reportsNotInstalled && result.error().kind == TranslationError::Kind::notInstalled;
        // A success or any other error is returned at once. With four delays, retries 0 to 3 wait
        // and go round again; at retry 4 the fifth result is returned as it is. This test also
        // keeps the index below within the array.
        if (!stillInstalling || retry == installRetryDelays.size())
            co_return result;
        // A stop during the wait is reported as a cancellation, not as the missing pack of the
        // last attempt.
        if (co_await self.clock_->sleep(installRetryDelays[retry], token) == platform::SleepResult::cancelled)
            co_return std::unexpected(TranslationTaskHostModel::cancellationError());
    }
}

QCoro::Task<SessionTranslations> LiveTranslationEngine::translateDirectly(LiveTranslationEngine self, QStringList texts,
                                                                          Language source, Language target,
                                                                          std::stop_token token)
{
    // The local pointer keeps the session alive in the coroutine's frame until the answer is
    // there.
    const std::shared_ptr<platform::TranslationSession> session = self.translator_->makeSession(source, target);
    co_return co_await session->translations(numberedRequests(texts), std::move(token));
}

namespace {

// A decimal integer: an optional sign, then ASCII digits only, within 64 bits.
std::optional<qint64> parseIdentifier(QStringView text)
{
    // The sign is taken off first because std::from_chars accepts a minus but no plus. "+7" gives
    // 7 and "-7" gives -7, while "-" and "7a" give none.
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        text = text.sliced(1);
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    // The minus goes back on before parsing, so that the lowest 64-bit value, whose magnitude
    // alone would overflow, is still read. Only ASCII digits are left here, so the conversion to
    // Latin-1 loses nothing.
    const QByteArray ascii = (negative ? QByteArrayLiteral("-") : QByteArray()) + text.toLatin1();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(ascii.cbegin(), ascii.cend(), value);
    // A number beyond 64 bits ends here as an error code rather than a wrapped value.
    if (error != std::errc() || end != ascii.cend())
        return std::nullopt;
    return value;
}

} // namespace

std::expected<QStringList, TranslationEngineError> LiveTranslationEngine::orderedTexts(
    const QList<platform::TranslationResponse>& responses, qsizetype count)
{
    // An optional per text tells a missing answer from an empty translation.
    std::vector<std::optional<QString>> slots(static_cast<std::size_t>(count));
    for (const auto& response : responses) {
        if (!response.clientIdentifier)
            continue;
        const std::optional<qint64> index = parseIdentifier(*response.clientIdentifier);
        // Identifiers outside the batch are ignored, which keeps the index in range; if one comes
        // twice, the later answer stays.
        if (index && *index >= 0 && *index < count)
            slots[std::size_t(*index)] = response.targetText;
    }
    QStringList texts;
    texts.reserve(count);
    for (const auto& slot : slots) {
        // One gap fails the whole batch: with answers "2" and "0" for three texts, slot 1 is empty
        // and the message says 2 of 3.
        if (!slot)
            return std::unexpected(TranslationEngineError::failed(
                u"The translator returned %1 of %2 texts."_s.arg(responses.size()).arg(count)));
        texts.append(*slot);
    }
    return texts;
}

TranslationEngineError LiveTranslationEngine::mapError(const TranslationError& error, const Language& source,
                                                       const Language& target, bool reportsNotInstalled)
{
    switch (error.kind) {
    case TranslationError::Kind::notInstalled:
        // Where the translator does not report missing packs reliably enough to claim it, the
        // error falls to the general failure below, with its description.
        if (reportsNotInstalled)
            return TranslationEngineError::languagesNotInstalled(source, target);
        break;
    case TranslationError::Kind::unsupportedLanguagePairing:
    case TranslationError::Kind::unsupportedSourceLanguage:
    case TranslationError::Kind::unsupportedTargetLanguage:
        return TranslationEngineError::unsupportedLanguagePair(source, target);
    case TranslationError::Kind::unusable:
        return TranslationEngineError::translatorUnusable(error.localizedDescription);
    // A cancellation has no separate result here: it leaves as a general failure with its
    // description.
    case TranslationError::Kind::cancelled:
    case TranslationError::Kind::failed:
        break;
    }
    return TranslationEngineError::failed(error.localizedDescription);
}

QCoro::Task<void> LiveTranslationEngine::warmUpWith(LiveTranslationEngine self, Language source, Language target,
                                                    std::stop_token token)
{
    // Only direct sessions are warmed up; with the task host this ends without doing anything.
    if (self.usesTaskHost())
        co_return;
    if (co_await self.languagePacks_->status(source, target, token) != LanguagePackStatus::installed)
        co_return;
    // Calls translateDirectly() rather than attemptTranslation(), so a pack reported missing is
    // not retried.
    auto warmUpCall = [self, source, target](std::stop_token callToken) {
        return translateDirectly(self, QStringList{warmUpText}, source, target, std::move(callToken));
    };
    // Whatever comes back, the limit included, only served to get the pair going.
    (void)co_await platform::withTimeLimit<SessionTranslations>(self.clock_, warmUpTimeLimit, token,
                                                                std::move(warmUpCall));
}

} // namespace korvane
