#pragma once

// A small client of the analytics service's public HTTP capture API: events are queued in memory
// (bounded), passed through before-send hooks, and posted in batches to "<host>/batch/" with the
// project token, an anonymous distinct id kept in the user defaults, and a uuid per event. It has
// no automatic life-cycle or screen events and no feature flags. Offline or failing servers cost
// at most the queue: a failed batch is retried later, the oldest events go first when it is full.
//
// Exception capture: once set up with it, an uncaught C++ exception or a fatal signal writes a
// report (kind, frames with their module paths) to the state folder with async-signal-safe calls
// only; the next setup turns it into an "$exception" event that goes through the hooks like any
// other, or deletes it unsent when the client is opted out or not capturing exceptions.

#include "platform/core/Concurrency.h"
#include "platform/core/SettingsFile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QNetworkAccessManager;

namespace korvane::platform {

// An event on its way out, as the before-send hooks see it.
struct OutgoingAnalyticsEvent
{
    QString event;
    QVariantMap properties; // text keys; text, numbers, Booleans, lists and nested dictionaries
};

// Returns the event to send in place of the one given.
using AnalyticsBeforeSend = std::function<OutgoingAnalyticsEvent(OutgoingAnalyticsEvent)>;

struct AnalyticsConfiguration
{
    QString projectToken;
    QUrl host; // the ingestion host, http or https
    // Reports uncaught exceptions and fatal signals (sent at the next setup).
    bool capturesExceptions = false;
    // Called in order for every outgoing event, exception reports included.
    std::vector<AnalyticsBeforeSend> beforeSend;
};

class AnalyticsClient
{
public:
    virtual ~AnalyticsClient() = default;

    // Starts the client; later calls are ignored, as is a configuration without a token or with a
    // host that is not an http(s) address.
    virtual void setup(AnalyticsConfiguration configuration) = 0;
    // Queues an event; dropped before setup and while opted out. Never blocks.
    virtual void capture(const QString& event, const QVariantMap& properties) = 0;
    // True after optOut(), also one made in an earlier launch.
    virtual bool isOptedOut() const = 0;
    virtual void optIn() = 0;
    // Stops sending and empties the queue; remembered across launches.
    virtual void optOut() = 0;
};

// The client's own working: where it keeps its state, and its queue and network limits.
struct AnalyticsClientOptions
{
    std::shared_ptr<SettingsFile> defaults; // distinct id and opt-out, in the "analytics" group
    QString stateFolder;                    // where a crash report waits for the next start
    // A crash report that no start has sent within this long (statistics off) is deleted unsent.
    std::chrono::hours crashReportLifetime{72};
    std::shared_ptr<Clock> clock = systemClock();
    QString libraryVersion; // sent as "$lib_version"
    // Trusted in addition to the system's authorities (tests serve a self-signed certificate).
    QList<QSslCertificate> extraCertificateAuthorities = {};

    qsizetype maximumQueuedEvents = 1000;
    qsizetype flushAt = 20; // send at once when this many are queued
    qsizetype maximumBatchSize = 50;
    Duration flushInterval = std::chrono::seconds(30); // otherwise send after this long
    Duration transferTimeout = std::chrono::seconds(20);
    Duration retryInterval = std::chrono::seconds(60);
};

class HttpAnalyticsClient final : public QObject, public AnalyticsClient
{
    Q_OBJECT

public:
    explicit HttpAnalyticsClient(AnalyticsClientOptions options, QObject* parent = nullptr);
    ~HttpAnalyticsClient() override;

    void setup(AnalyticsConfiguration configuration) override;
    void capture(const QString& event, const QVariantMap& properties) override;
    bool isOptedOut() const override;
    void optIn() override;
    void optOut() override;

    // What the sender is doing: nothing to send, waiting for more events (or the interval), a batch
    // on the wire, or waiting to try a failed batch again.
    enum class Activity { idle, waitingForMore, sending, waitingToRetry };
    Activity activity() const { return activity_; }

    bool isSetUp() const { return configuration_.has_value(); }
    // The anonymous id every event carries; made and stored at the first setup.
    QString distinctId() const;
    // Events waiting to be sent (not counting a batch on the wire).
    qsizetype queuedEvents() const { return qsizetype(queue_.size()); }

    // Where a crash report waits: "<state folder>/crash-report".
    static QString crashReportPath(const QString& stateFolder);

private:
    enum class Delivery { delivered, rejected, retry };

    void enqueue(OutgoingAnalyticsEvent event, const QDateTime& timestamp);
    void trimQueue();
    void startPump();
    QCoro::Task<void> pump(std::stop_token token);
    QCoro::Task<Delivery> post(QByteArray body, std::stop_token token);
    void sendPendingCrashReport();

    AnalyticsClientOptions options_;
    std::optional<AnalyticsConfiguration> configuration_;
    QNetworkAccessManager* network_;
    std::deque<QJsonObject> queue_;
    bool pumping_ = false;
    Activity activity_ = Activity::idle;
    std::optional<std::stop_source> wake_; // ends the pump's wait for more events early
    std::stop_source stop_;
};

// An http or https address with a host.
bool isUsableAnalyticsHost(const QUrl& host);

// Default folder for the client's state: "$XDG_STATE_HOME/<application id>".
QString applicationStateFolder();

// The process's one client, on the standard user defaults and state folder (main thread).
std::shared_ptr<AnalyticsClient> sharedAnalyticsClient();

} // namespace korvane::platform
