#pragma once

#include "platform/core/Concurrency.h"
#include "platform/core/Log.h"
#include "platform/Translation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace korvane {

// The pair a session is wanted for. invalidate() makes an equal pair count as a new value, so
// whoever hands out sessions hands out a fresh one for the same pair.
struct TranslationSessionConfiguration
{
    platform::Language source;
    platform::Language target;
    quint64 version = 0;

    void invalidate() { ++version; }

    friend bool operator==(const TranslationSessionConfiguration&, const TranslationSessionConfiguration&) = default;
};

using SessionTranslations = std::expected<QList<platform::TranslationResponse>, platform::TranslationError>;

// One request per text, in order, identified by its position: "0", "1", …
QList<platform::TranslationRequest> numberedRequests(const QStringList& texts);

// The task host's queue and session state, main thread only. Jobs run one at a time, each on a
// session that arrives through handle() after the configuration asked for one; a session that is
// slow to come is asked for again. Only `configuration` notifies.
class TranslationTaskHostModel final : public QObject
{
    Q_OBJECT

public:
    struct Job
    {
        qint64 id = 0;
        QStringList texts;
        platform::Language source;
        platform::Language target;
    };
    using Continuation = platform::Completion<SessionTranslations>;

    explicit TranslationTaskHostModel(std::shared_ptr<platform::Clock> clock, QObject* parent = nullptr);
    ~TranslationTaskHostModel() override;

    const std::optional<TranslationSessionConfiguration>& configuration() const { return configuration_; }
    const QList<Job>& queue() const { return queue_; }
    qsizetype pendingCallers() const { return continuations_.size(); }
    // The last job id given out; ids start at 1.
    qint64 nextID() const { return nextID_; }
    std::optional<qint64> waitingJobID() const { return waitingJobID_; }
    std::optional<qint64> runningJobID() const { return runningJobID_; }
    int sessionRequestCount() const { return sessionRequestCount_; }
    platform::Duration sessionWatchdogDelay() const { return sessionWatchdogDelay_; }
    void setSessionWatchdogDelay(platform::Duration delay) { sessionWatchdogDelay_ = delay; }

    void enqueue(Job job, Continuation continuation);
    // Asks for a session for the head of the queue unless a job is already waiting or running.
    void scheduleNext();
    // Runs the head job on `session`. Stopping `token` stops the session's work; the job still
    // ends through here, logged, so the next one can start.
    QCoro::Task<void> handle(std::shared_ptr<platform::TranslationSession> session, std::stop_token token);
    // Asks for the session again when none has come for the waiting job after the watchdog delay.
    void armWatchdog(qint64 jobID);
    // Hands the outcome to the job's caller, unless the caller has gone.
    void resume(qint64 jobID, SessionTranslations result);
    // Withdraws a job wherever it is: its caller is resumed with cancellationError() at once.
    void cancel(qint64 jobID);

    static platform::TranslationError cancellationError();
    // "2.0 seconds", "0.512793041 seconds": how log lines show a duration.
    static QString durationText(platform::Duration duration);

Q_SIGNALS:
    void configurationChanged();

private:
    friend class TranslationTaskHost;

    void setConfiguration(std::optional<TranslationSessionConfiguration> configuration);
    void armWatchdog(qint64 jobID, platform::Duration delay);
    bool isWaitingAtHead(qint64 jobID) const;

    std::shared_ptr<platform::Clock> clock_;
    std::optional<TranslationSessionConfiguration> configuration_;
    QList<Job> queue_;
    QHash<qint64, Continuation> continuations_;
    qint64 nextID_ = 0;
    std::optional<qint64> waitingJobID_;
    std::optional<qint64> runningJobID_;
    platform::Logger logger_;
    int sessionRequestCount_ = 0;
    platform::Duration sessionWatchdogDelay_ = std::chrono::seconds(2);
    platform::TaskHandle watchdog_;
};

// Turns sessions that arrive whenever a configuration asks for them into an ordinary call. The
// deliverer, made on the first translation and kept, watches the model's configuration and hands
// each session to TranslationTaskHostModel::handle().
class TranslationTaskHost
{
public:
    using DelivererFactory = std::function<std::unique_ptr<QObject>(TranslationTaskHostModel&)>;

    TranslationTaskHost(std::shared_ptr<platform::Clock> clock, DelivererFactory makeDeliverer);
    ~TranslationTaskHost();
    TranslationTaskHost(const TranslationTaskHost&) = delete;
    TranslationTaskHost& operator=(const TranslationTaskHost&) = delete;

    TranslationTaskHostModel& model() const { return *model_; }

    // Main thread. Answers the session's responses (client identifiers "0", "1", … by position) or
    // its error; stopping `token` withdraws the job and answers cancellationError().
    QCoro::Task<SessionTranslations> translations(QStringList texts, platform::Language source,
                                                  platform::Language target, std::stop_token token);

private:
    std::unique_ptr<TranslationTaskHostModel> model_;
    DelivererFactory makeDeliverer_;
    std::unique_ptr<QObject> deliverer_; // declared after the model: it goes first
};

} // namespace korvane
