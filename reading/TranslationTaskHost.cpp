#include "reading/TranslationTaskHost.h"

#include "reading/TranslationPlanner.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>

namespace korvane {

using namespace Qt::StringLiterals;
using platform::Duration;
using platform::TranslationError;

QList<platform::TranslationRequest> numberedRequests(const QStringList& texts)
{
    QList<platform::TranslationRequest> requests;
    requests.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        platform::TranslationRequest request{texts[i], QString::number(i), {}};
        // Code among the words is carried over as it is: "/etc/hosts" is no list of hosts.
        for (const TranslationPlanner::TextSpan& span : TranslationPlanner::codeSpans(texts[i]))
            request.keptRanges.append({span.start, span.length});
        requests.append(std::move(request));
    }
    return requests;
}

TranslationTaskHostModel::TranslationTaskHostModel(std::shared_ptr<platform::Clock> clock, QObject* parent)
    : QObject(parent),
      clock_(std::move(clock)),
      logger_(platform::defaultLogSubsystem(), u"TranslationTaskHost"_s)
{}

TranslationTaskHostModel::~TranslationTaskHostModel()
{
    watchdog_.cancel();
}

TranslationError TranslationTaskHostModel::cancellationError()
{
    return {TranslationError::Kind::cancelled, u"The translation was cancelled."_s};
}

QString TranslationTaskHostModel::durationText(Duration duration)
{
    const double seconds = std::chrono::duration<double>(duration).count();
    QString number = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    // Whole seconds still read as a fraction: "2.0 seconds", not "2 seconds".
    if (!number.contains(u'.') && !number.contains(u'e') && !number.contains(u'n'))
        number += u".0"_s;
    return number + u" seconds"_s;
}

void TranslationTaskHostModel::setConfiguration(std::optional<TranslationSessionConfiguration> configuration)
{
    if (configuration_ == configuration)
        return;
    configuration_ = std::move(configuration);
    Q_EMIT configurationChanged();
}

void TranslationTaskHostModel::enqueue(Job job, Continuation continuation)
{
    continuations_.emplace(job.id, std::move(continuation));
    queue_.append(std::move(job));
    scheduleNext();
}

void TranslationTaskHostModel::scheduleNext()
{
    if (runningJobID_ || waitingJobID_ || queue_.isEmpty())
        return;
    const Job& job = queue_.first();
    const qint64 id = job.id;
    waitingJobID_ = id;
    logger_.log("Job %{public}ld: requesting a session", {id});
    ++sessionRequestCount_;
    if (configuration_ && configuration_->source == job.source && configuration_->target == job.target) {
        configuration_->invalidate();
        Q_EMIT configurationChanged();
    } else {
        setConfiguration(TranslationSessionConfiguration{job.source, job.target});
    }
    armWatchdog(id);
}

QCoro::Task<void> TranslationTaskHostModel::handle(std::shared_ptr<platform::TranslationSession> session,
                                                   std::stop_token token)
{
    // One session serves one job at a time: a second job on it would share its request stream.
    if (runningJobID_)
        co_return;
    waitingJobID_.reset();
    if (queue_.isEmpty())
        co_return;
    if (const Job& head = queue_.first();
        session->sourceLanguage() != head.source || session->targetLanguage() != head.target) {
        logger_.log("Job %{public}ld: ignoring a session for another language pair", {head.id});
        scheduleNext();
        co_return;
    }

    const Job job = queue_.takeFirst();
    runningJobID_ = job.id;
    logger_.log("Job %{public}ld: session ready, translating %{public}ld texts", {job.id, job.texts.size()});
    const platform::TimePoint began = clock_->now();

    QPointer<TranslationTaskHostModel> self(this);
    SessionTranslations result = co_await session->translations(numberedRequests(job.texts), std::move(token));
    if (!self)
        co_return;

    // Logged even when the job was withdrawn meanwhile: the session call did end, one way or the other.
    const QString elapsed = durationText(clock_->now() - began);
    if (result)
        logger_.log("Job %{public}ld: done in %{public}s", {job.id, elapsed});
    else
        logger_.error("Job %{public}ld: failed after %{public}s: %{public}s",
                      {job.id, elapsed, result.error().localizedDescription});
    resume(job.id, std::move(result));
    if (!self) // the caller ran on from resume() and may have ended the host
        co_return;
    runningJobID_.reset();
    scheduleNext();
}

bool TranslationTaskHostModel::isWaitingAtHead(qint64 jobID) const
{
    return waitingJobID_ && !queue_.isEmpty() && queue_.first().id == jobID;
}

void TranslationTaskHostModel::armWatchdog(qint64 jobID)
{
    armWatchdog(jobID, sessionWatchdogDelay_);
}

void TranslationTaskHostModel::armWatchdog(qint64 jobID, Duration delay)
{
    // One watchdog per waiting job: two offset chains would each clear the configuration the other
    // had just set, and the job could wait out its caller's whole time limit.
    watchdog_.cancel();
    watchdog_ = platform::spawnOnMain([self = QPointer<TranslationTaskHostModel>(this), clock = clock_, jobID,
                                       delay](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(delay, token);
        if (!self || token.stop_requested() || !self->isWaitingAtHead(jobID))
            co_return;
        self->logger_.error("Job %{public}ld: no session after %{public}s; re-attaching", {jobID, durationText(delay)});
        self->setConfiguration(std::nullopt);

        // A short gap, so the cleared configuration is seen before the new one.
        co_await clock->sleep(std::chrono::milliseconds(50), token);
        if (!self || token.stop_requested() || !self->isWaitingAtHead(jobID))
            co_return;
        const Job& head = self->queue_.first();
        TranslationSessionConfiguration again{head.source, head.target};
        self->setConfiguration(std::move(again));
        ++self->sessionRequestCount_;
        self->armWatchdog(jobID, delay);
    });
}

void TranslationTaskHostModel::resume(qint64 jobID, SessionTranslations result)
{
    if (!continuations_.contains(jobID))
        return; // withdrawn meanwhile: nobody is waiting for this any more
    const Continuation continuation = continuations_.take(jobID);
    continuation.complete(std::move(result));
}

void TranslationTaskHostModel::cancel(qint64 jobID)
{
    queue_.removeIf([jobID](const Job& job) { return job.id == jobID; });
    if (runningJobID_ == jobID)
        setConfiguration(std::nullopt); // stops the session's work
    QPointer<TranslationTaskHostModel> self(this);
    resume(jobID, std::unexpected(cancellationError()));
    if (!self)
        return;
    if (waitingJobID_ == jobID) {
        waitingJobID_.reset();
        scheduleNext();
    }
}

TranslationTaskHost::TranslationTaskHost(std::shared_ptr<platform::Clock> clock, DelivererFactory makeDeliverer)
    : model_(std::make_unique<TranslationTaskHostModel>(std::move(clock))),
      makeDeliverer_(std::move(makeDeliverer))
{}

TranslationTaskHost::~TranslationTaskHost() = default;

QCoro::Task<SessionTranslations> TranslationTaskHost::translations(QStringList texts, platform::Language source,
                                                                   platform::Language target, std::stop_token token)
{
    if (!deliverer_)
        deliverer_ = makeDeliverer_(*model_);

    const qint64 id = ++model_->nextID_;
    TranslationTaskHostModel::Continuation continuation;
    // Runs on whichever thread stops the token: it only posts the withdrawal to the main thread.
    std::stop_callback withdraw(token, [model = QPointer<TranslationTaskHostModel>(model_.get()), id] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model, id] {
                if (model)
                    model->cancel(id);
            },
            Qt::QueuedConnection);
    });
    model_->enqueue({id, std::move(texts), std::move(source), std::move(target)}, continuation);
    co_return co_await continuation;
}

} // namespace korvane
