/*
 * Downloads the language pack of the pair asked for, one preparation at a time. request() marks a
 * download as due, startIfDue() spawns it on the main thread, and performing() prepares the pair,
 * runs the owner's step and checks the pack. preparationEnded() frees the place and starts a
 * request that has waited meanwhile. Because members can change during each wait, performing()
 * compares its request number and stop state afterwards before it touches them.
 */
#include "reading/PackDownload.h"

#include "reading/PackDownloadFailure.h"

#include <utility>

namespace korvane {

PackDownload::PackDownload(std::shared_ptr<platform::Translator> translator, std::shared_ptr<LanguagePackService> packs,
                           Naming naming, QObject* parent)
    : QObject(parent),
      translator_(std::move(translator)),
      packs_(std::move(packs)),
      naming_(naming)
{}

PackDownload::~PackDownload()
{
    close();
    current_.cancel();
}

void PackDownload::close()
{
    due_ = false;
    attempt_.request_stop();
    // attempt_ is replaced at each start, but lifetime_ is not, so isClosed() stays true from here
    // on.
    lifetime_.request_stop();
}

void PackDownload::request(LanguagePair pair)
{
    if (isClosed() || pair_ == pair)
        return;
    // Counted before observers hear of it: whatever the last request still does is no longer wanted.
    ++request_;
    attempt_.request_stop();
    due_ = true;
    setError(std::nullopt);
    setStatus(std::nullopt);
    // Set after the old error and status are cleared, so whoever hears of the new pair does not
    // find the last one's results.
    setPair(std::move(pair));
    startIfDue();
}

void PackDownload::withdraw()
{
    if (!pair_)
        return;
    ++request_;
    due_ = false;
    attempt_.request_stop();
    setPair(std::nullopt);
}

void PackDownload::clearError()
{
    setError(std::nullopt);
}

void PackDownload::startIfDue()
{
    // While an earlier preparation runs, due_ stays set and preparationEnded() calls here again.
    if (!due_ || running_ || !pair_ || isClosed())
        return;
    due_ = false;
    // A requested stop cannot be taken back, so each download needs a fresh source.
    attempt_ = std::stop_source();
    const quint64 attempt = ++attempts_;
    setRunning(true);
    current_ = platform::spawnOnMain([self = QPointer(this), translator = translator_, pair = *pair_,
                                      token = attempt_.get_token(), attempt](std::stop_token) -> QCoro::Task<void> {
        // Without a translator (a picture of the window) nothing is downloaded.
        if (self && translator && !token.stop_requested())
            co_await performing(self, translator->makeSession(pair.source, pair.target), token, attempt);
        if (self)
            self->preparationEnded(attempt);
    });
}

void PackDownload::preparationEnded(quint64 attempt)
{
    // Called twice per download: when the preparation ends and when the whole task does. If
    // attempt 2 starts while attempt 1 still checks its pack, the last call of attempt 1 finds 1
    // != 2 and leaves running_ alone.
    if (attempt != attempts_ || !running_)
        return;
    setRunning(false);
    startIfDue();
}

QCoro::Task<void> PackDownload::perform(std::shared_ptr<platform::TranslationSession> session, std::stop_token token)
{
    // Attempt 0 matches no download started here, so running_ is left untouched.
    return performing(this, std::move(session), std::move(token), 0);
}

QCoro::Task<void> PackDownload::performing(QPointer<PackDownload> self,
                                           std::shared_ptr<platform::TranslationSession> session, std::stop_token token,
                                           quint64 attempt)
{
    // One attempt per request: a second session for the same request is turned away.
    if (!self || !session || self->isClosed() || token.stop_requested() || !self->pair_
        || self->attempted_ == self->request_)
        co_return;
    // Copied before the first wait, after which the object may be gone or hold another request.
    const quint64 request = self->request_;
    self->attempted_ = request;
    const LanguagePair pair = *self->pair_;
    const std::shared_ptr<LanguagePackService> packs = self->packs_;
    const Step afterPrepared = self->afterPrepared_;
    // The given token may come from outside and know nothing of close(), so the lifetime's token
    // is joined to it.
    const platform::EitherStop stop(token, self->lifetime_.get_token());
    // `self` is tested first because the QPointer is null once the object is destroyed.
    const auto stillMine = [&] { return self && !stop.stopped() && self->request_ == request; };

    const std::expected<void, platform::TranslationError> prepared = co_await session->prepareTranslation(stop.token());
    // Comes before the test below: a stopped download must also free the place, or the request
    // that replaced it would never start.
    if (self && attempt != 0)
        self->preparationEnded(attempt);
    // Stopped: whoever withdrew or replaced the request, or closed the download, has said what
    // shows instead; a stop is no failure of the user's.
    if (!stillMine())
        co_return;
    if (!prepared)
        self->setError(packDownloadFailureText(missingLanguage(pair, self->atHand_, self->naming_), prepared.error()));
    // The request has ended: the next one asks again.
    self->setPair(std::nullopt);
    if (prepared && afterPrepared) {
        co_await afterPrepared(stop.token());
        if (!stillMine())
            co_return;
    }
    const LanguagePackStatus status = co_await packs->status(pair.source, pair.target, stop.token());
    // A stopped check answers notInstalled whatever the truth is: it is not told.
    if (!stillMine())
        co_return;
    self->setStatus(status);
    Q_EMIT self->checked(pair, status);
}

// Like the other setters: an equal value emits nothing, and the new value is stored first, so that
// handlers read it.
void PackDownload::setPair(std::optional<LanguagePair> value)
{
    if (pair_ == value)
        return;
    pair_ = std::move(value);
    Q_EMIT pairChanged();
    Q_EMIT changed();
}

void PackDownload::setError(std::optional<QString> value)
{
    if (error_ == value)
        return;
    error_ = std::move(value);
    Q_EMIT errorChanged();
    Q_EMIT changed();
}

void PackDownload::setStatus(std::optional<LanguagePackStatus> value)
{
    if (status_ == value)
        return;
    status_ = value;
    Q_EMIT statusChanged();
    Q_EMIT changed();
}

void PackDownload::setRunning(bool value)
{
    if (running_ == value)
        return;
    running_ = value;
    Q_EMIT runningChanged();
    Q_EMIT changed();
}

platform::Language PackDownload::missingLanguage(const LanguagePair& pair, const QList<platform::Language>& atHand,
                                                 Naming naming)
{
    // If exactly one language is at hand, the other is missing: with English and Spanish at hand,
    // Spanish to German gives German. English to Spanish has both, so `naming` decides.
    const bool sourceAtHand = platform::containsLanguage(atHand, pair.source);
    if (sourceAtHand != platform::containsLanguage(atHand, pair.target))
        return sourceAtHand ? pair.target : pair.source;
    return naming == Naming::source ? pair.source : pair.target;
}

} // namespace korvane
