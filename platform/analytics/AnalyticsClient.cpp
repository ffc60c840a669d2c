/*
 * Queues analytics events in memory and posts them in batches as JSON to a configured host.
 * Nothing is accepted until setup() has stored a usable configuration; from then on capture() and
 * a crash report left by an earlier run both go through enqueue(), which starts a single pump
 * coroutine on the main thread. The pump takes batches off the queue, has post() classify the
 * answer, and puts a batch back if it is worth retrying. The queue, the wake source and the
 * pumping flag are shared without a lock, so callers belong on that same thread. The opt-out
 * setting is read afresh at each step.
 */
#include "platform/analytics/AnalyticsClient.h"

#include "platform/analytics/AnalyticsCrashCapture.h"
#include "platform/core/ApplicationInfo.h"
#include "platform/core/NetworkReply.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUuid>

#include <algorithm>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView distinctIdKey = u"analytics/distinctId";
constexpr QStringView optedOutKey = u"analytics/optedOut";

QUrl batchEndpoint(QUrl host)
{
    // A host path of "/stats" gives "/stats/batch/", and an empty path gives "/batch/".
    QString path = host.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    host.setPath(path + u"batch/"_s);
    return host;
}

QString isoTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

HttpAnalyticsClient::HttpAnalyticsClient(AnalyticsClientOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      network_(new QNetworkAccessManager(this))
{
    Q_ASSERT(options_.defaults);
    // At least 1 for both: a batch size of 0 would take nothing off the queue, and the pump would
    // post empty batches without end.
    options_.maximumQueuedEvents = std::max<qsizetype>(1, options_.maximumQueuedEvents);
    options_.maximumBatchSize = std::max<qsizetype>(1, options_.maximumBatchSize);
    // Only a start with statistics on sends a waiting report; it must not wait for ever.
    if (!options_.stateFolder.isEmpty()) {
        QFile report(crashReportPath(options_.stateFolder));
        const QDateTime written = QFileInfo(report).lastModified();
        const auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(options_.crashReportLifetime).count();
        // A missing report has no valid modification time and is skipped here.
        if (written.isValid() && written.secsTo(QDateTime::currentDateTime()) > lifetime)
            report.remove();
    }
}

HttpAnalyticsClient::~HttpAnalyticsClient()
{
    // First: every coroutine of this client sees the stop and touches nothing of it again.
    stop_.request_stop();
}

QString HttpAnalyticsClient::crashReportPath(const QString& stateFolder)
{
    return stateFolder + u"/crash-report"_s;
}

void HttpAnalyticsClient::setup(AnalyticsConfiguration configuration)
{
    // The first accepted configuration stays: later calls return here, as do an empty token or an
    // unusable host, which leave the client unconfigured.
    if (configuration_ || configuration.projectToken.isEmpty() || !isUsableAnalyticsHost(configuration.host))
        return;
    configuration_ = std::move(configuration);
    // Made once and kept in the settings, so later starts report under the same identifier; an
    // empty stored value counts as missing.
    if (options_.defaults->stringValue(distinctIdKey).value_or(QString()).isEmpty()) {
        options_.defaults->setString(distinctIdKey, QUuid::createUuid().toString(QUuid::WithoutBraces));
        (void)options_.defaults->sync();
    }
    if (configuration_->capturesExceptions) {
        crash_capture::install(crashReportPath(options_.stateFolder));
        crash_capture::setWritingEnabled(!isOptedOut());
    }
    sendPendingCrashReport();
}

void HttpAnalyticsClient::sendPendingCrashReport()
{
    QFile file(crashReportPath(options_.stateFolder));
    if (!file.exists())
        return;
    // Read before the file is removed below: the modification time becomes the event's timestamp,
    // so the crash is dated when it was written and not when it is sent.
    const QDateTime crashedAt = QFileInfo(file).lastModified();
    const QByteArray report = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    // Removed before the checks, so a report is handled at most once, and one found while opted
    // out is discarded instead of waiting for a later opt-in.
    file.remove();
    if (!configuration_->capturesExceptions || isOptedOut())
        return;
    if (const auto properties = crash_capture::exceptionProperties(report))
        enqueue({u"$exception"_s, *properties}, crashedAt);
}

void HttpAnalyticsClient::capture(const QString& event, const QVariantMap& properties)
{
    if (!configuration_ || isOptedOut())
        return;
    enqueue({event, properties}, QDateTime::currentDateTimeUtc());
}

bool HttpAnalyticsClient::isOptedOut() const
{
    // A setting that was never written counts as not opted out.
    return options_.defaults->boolValue(optedOutKey).value_or(false);
}

void HttpAnalyticsClient::optIn()
{
    options_.defaults->setBool(optedOutKey, false);
    (void)options_.defaults->sync();
    crash_capture::setWritingEnabled(configuration_ && configuration_->capturesExceptions);
}

void HttpAnalyticsClient::optOut()
{
    options_.defaults->setBool(optedOutKey, true);
    (void)options_.defaults->sync();
    crash_capture::setWritingEnabled(false);
    // A batch already taken off the queue is not recalled, but the pump does not put it back if
    // its delivery fails.
    queue_.clear();
}

QString HttpAnalyticsClient::distinctId() const
{
    return options_.defaults->stringValue(distinctIdKey).value_or(QString());
}

void HttpAnalyticsClient::enqueue(OutgoingAnalyticsEvent event, const QDateTime& timestamp)
{
    // Set before the hooks run, so a hook sees these two and may change them, while the
    // identifier, timestamp and uuid are added afterwards, out of a hook's reach.
    event.properties.insert(u"$lib"_s, u"korvane"_s);
    event.properties.insert(u"$lib_version"_s, options_.libraryVersion);
    for (const auto& hook : configuration_->beforeSend)
        event = hook(std::move(event));
    queue_.push_back(QJsonObject{
        {u"event"_s, event.event},
        {u"distinct_id"_s, distinctId()},
        {u"properties"_s, QJsonObject::fromVariantMap(event.properties)},
        {u"timestamp"_s, isoTime(timestamp)},
        // Lets the server count an event once when a batch is sent again after a lost answer.
        {u"uuid"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
    });
    trimQueue();
    // wake_ is set only while the pump waits for more events; new events therefore cut that wait
    // short but never the wait before a retry.
    if (qsizetype(queue_.size()) >= options_.flushAt && wake_)
        wake_->request_stop();
    startPump();
}

void HttpAnalyticsClient::trimQueue()
{
    while (qsizetype(queue_.size()) > options_.maximumQueuedEvents)
        queue_.pop_front();
}

void HttpAnalyticsClient::startPump()
{
    if (pumping_)
        return;
    // Set before the coroutine is spawned, so further events queued before it runs do not start a
    // second pump.
    pumping_ = true;
    spawnOnMain([self = QPointer(this), token = stop_.get_token()](std::stop_token) -> QCoro::Task<void> {
        if (!self || token.stop_requested())
            co_return;
        co_await self->pump(token);
    });
}

// Sends the queue one batch at a time until it is empty. A member coroutine: after each wait it
// looks at the client's token first, and a stopped token means the client is gone.
QCoro::Task<void> HttpAnalyticsClient::pump(std::stop_token token)
{
    for (;;) {
        if (queue_.empty() || isOptedOut())
            break;
        // With flushAt 20, a batch size of 50 and 110 queued events, two batches of 50 go out at
        // once and the remaining 10 wait here for the flush interval or for 10 more events.
        if (qsizetype(queue_.size()) < options_.flushAt) {
            activity_ = Activity::waitingForMore;
            std::stop_source wake;
            wake_ = wake;
            // Passes the client's own stop on to this wait, so destroying the client ends the
            // sleep too. Afterwards only the client's token tells the two causes apart, which is
            // why it is checked before any member is touched.
            std::stop_callback forward(token, [wake]() mutable { wake.request_stop(); });
            co_await options_.clock->sleep(options_.flushInterval, wake.get_token());
            if (token.stop_requested())
                co_return;
            wake_.reset();
            if (queue_.empty() || isOptedOut())
                break;
        }

        const auto count = std::min(qsizetype(queue_.size()), options_.maximumBatchSize);
        std::vector<QJsonObject> batch(queue_.begin(), queue_.begin() + count);
        queue_.erase(queue_.begin(), queue_.begin() + count);
        QJsonArray events;
        for (const auto& event : batch)
            events.append(event);
        const QByteArray body = QJsonDocument(QJsonObject{
                                                  {u"api_key"_s, configuration_->projectToken},
                                                  {u"batch"_s, events},
                                                  {u"sent_at"_s, isoTime(QDateTime::currentDateTimeUtc())},
                                              })
                                    .toJson(QJsonDocument::Compact);

        activity_ = Activity::sending;
        const auto delivery =
            co_await withTimeLimit<Delivery>(options_.clock, options_.transferTimeout, token,
                                             [this, body](std::stop_token transfer) { return post(body, transfer); });
        if (token.stop_requested())
            co_return;
        // Delivered and rejected batches are both finished with, having left the queue before
        // sending. No result at all is treated like a retry.
        if (delivery && *delivery != Delivery::retry)
            continue;

        // Back to the front, in order, unless the user opted out meanwhile; when the queue is full
        // the oldest events are the ones that go.
        if (!isOptedOut()) {
            // With a limit of 1000, putting 50 back in front of 980 newer events makes 1030, and
            // trimming drops the first 30 of the returned batch.
            queue_.insert(queue_.begin(), batch.begin(), batch.end());
            trimQueue();
        }
        activity_ = Activity::waitingToRetry;
        co_await options_.clock->sleep(options_.retryInterval, token);
        if (token.stop_requested())
            co_return;
    }
    activity_ = Activity::idle;
    // No wait lies between the last look at the queue and this line, so no event can be queued in
    // between and left without a pump.
    pumping_ = false;
}

QCoro::Task<HttpAnalyticsClient::Delivery> HttpAnalyticsClient::post(QByteArray body, std::stop_token token)
{
    QNetworkRequest request(batchEndpoint(configuration_->host));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    if (!options_.extraCertificateAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Added to the default authorities, which stay in force.
        tls.addCaCertificates(options_.extraCertificateAuthorities);
        request.setSslConfiguration(tls);
    }
    QPointer<QNetworkReply> reply = network_->post(request, body);
    // A reply dropped with its network manager never finishes.
    co_await replyEnded(reply, std::move(token));
    if (!reply)
        co_return Delivery::retry;
    // The network manager owns the reply and would otherwise keep it until the client goes.
    reply->deleteLater();
    // Without an HTTP answer the attribute is empty and reads as 0. So 503 or no answer is
    // retried, while 404 is rejected.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status < 300)
        co_return Delivery::delivered;
    // Not reached, timed out, busy or failing: worth another try. Any other answer refuses the
    // batch itself, and sending it again would be refused again.
    if (status == 0 || status == 408 || status == 429 || status >= 500)
        co_return Delivery::retry;
    co_return Delivery::rejected;
}

bool isUsableAnalyticsHost(const QUrl& host)
{
    return host.isValid() && (host.scheme() == u"https" || host.scheme() == u"http") && !host.host().isEmpty();
}

QString applicationStateFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable is not an absolute path either, so it takes the fallback as a relative one
    // does.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + u"/.local/state"_s;
    return state + u'/' + ApplicationInfo::main().applicationId();
}

std::shared_ptr<AnalyticsClient> sharedAnalyticsClient()
{
    // Never torn down: it outlives every service that holds it, up to the end of the process.
    static const auto* client = new std::shared_ptr<AnalyticsClient>(std::make_shared<HttpAnalyticsClient>(
        AnalyticsClientOptions{.defaults = SettingsFile::standard(),
                               .stateFolder = applicationStateFolder(),
                               .libraryVersion = ApplicationInfo::main().shortVersion()}));
    return *client;
}

} // namespace korvane::platform
