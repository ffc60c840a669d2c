/*
 * Runs update checks, scheduled or asked for by the user, and carries a chosen update through
 * download, verification and the swap of the application folder. A schedule loop or a user's
 * request starts a session; its coroutine fetches the feed, lets the user choose, installs and
 * relaunches. Schedule and session each have a stop source, and their coroutines hold copies of
 * it: after a wait they look at the token and leave without touching shared state, because whoever
 * stopped them sees to that. Signature check, unpacking and removal of the old version run off the
 * main thread.
 */
#include "platform/update/Updater.h"

#include "platform/core/Log.h"
#include "platform/core/NetworkReply.h"
#include "platform/update/UpdateArchive.h"
#include "platform/update/UpdateFeed.h"
#include "platform/update/UpdateInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

#include <algorithm>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

// Holds the time of the last started check in milliseconds since the epoch, whether or not that
// check succeeded.
constexpr QStringView lastCheckKey = u"Updater/lastCheckTime";
constexpr QStringView automaticChecksKey = u"Updater/automaticallyChecksForUpdates";

const Logger& updaterLog()
{
    static const Logger logger(defaultLogSubsystem(), u"Updater"_s);
    return logger;
}

qint64 milliseconds(Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// "45 seconds", "1 minute", "28 minutes", "3 hours": a deadline as the user reads it, to the
// nearest unit.
QString spokenDuration(Duration duration)
{
    // Rounds part seconds up, then to the nearest unit: 89 seconds give (89 + 30) / 60 = 1 minute,
    // 90 give 2. Minutes run up to 119, so the hours start at 2 and need no singular.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(duration).count();
    if (seconds < 60)
        return seconds == 1 ? u"1 second"_s : u"%1 seconds"_s.arg(seconds);
    const auto minutes = (seconds + 30) / 60;
    if (minutes < 120)
        return minutes == 1 ? u"1 minute"_s : u"%1 minutes"_s.arg(minutes);
    return u"%1 hours"_s.arg((minutes + 30) / 60);
}

// A download of `length` bytes at the slowest rate still taken for a working server, and some time
// to begin.
Duration downloadDeadline(const UpdaterOptions& options, qint64 length)
{
    // A rate of zero would break the division, so 1 is the least. The time is rounded up: 1000
    // bytes at 300 a second add (1000 + 299) / 300 = 4 seconds to the fixed part.
    const qint64 rate = std::max<qint64>(1, options.slowestDownloadBytesPerSecond);
    return options.downloadDeadline + std::chrono::seconds((std::max<qint64>(0, length) + rate - 1) / rate);
}

} // namespace

// One download as it arrives: where its bytes go and what has been seen of it.
struct UpdateTransfer
{
    // Shared by fetch, the reply's handler and the stall watch, so it lives until the last of them
    // lets go. `write` must be set; `progress` may be empty.
    qint64 maximumBytes = 0;
    std::function<bool(const QByteArray&)> write; // false when the bytes could not be kept
    std::function<void(qint64 received)> progress;

    qint64 received = 0;
    // An aborted reply says only that it was cancelled; these flags keep the reason, and fetch
    // asks them before it words an error from the reply itself.
    bool tooLarge = false;
    bool writeFailed = false;
    bool stalled = false;
    TimePoint lastActivity{};
    // The whole transfer ends by then, however it goes.
    Duration deadline = Duration::max();
    bool pastDeadline = false;
    TimePoint started{};
};

namespace {

// Takes what `reply` has ready; stops the transfer once it is more than allowed or cannot be kept.
void takeAvailable(UpdateTransfer& transfer, QNetworkReply& reply, const Clock& clock);

} // namespace

FeedUpdater::FeedUpdater(UpdaterOptions options, UpdaterUserDriverDelegate& delegate, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      delegate_(delegate),
      network_(new QNetworkAccessManager(this))
{
    Q_ASSERT(options_.defaults && options_.userDriver && options_.clock);
}

FeedUpdater::~FeedUpdater()
{
    // Every coroutine of this updater looks at its session or schedule token after each wait; once
    // these are stopped none of them touches the updater again.
    lifetime_.request_stop();
    if (session_)
        session_->request_stop();
    if (schedule_)
        schedule_->request_stop();
}

void FeedUpdater::start()
{
    if (started_)
        return;
    started_ = true;
    if (automaticallyChecksForUpdates())
        startSchedule();
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    return options_.defaults->boolValue(automaticChecksKey).value_or(true);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    options_.defaults->setBool(automaticChecksKey, enabled);
    (void)options_.defaults->sync();
    if (!started_)
        return;
    if (enabled && !schedule_)
        startSchedule();
    if (!enabled && schedule_) {
        // Stopping ends the loop's sleep; the reset lets a later enabling start a fresh one. A
        // session already running goes on.
        schedule_->request_stop();
        schedule_.reset();
    }
}

std::optional<QDateTime> FeedUpdater::lastUpdateCheckDate() const
{
    const auto stored = options_.defaults->integerValue(lastCheckKey);
    if (!stored)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*stored, Qt::UTC);
}

std::optional<QDateTime> FeedUpdater::nextScheduledCheckDate() const
{
    if (!schedule_)
        return std::nullopt;
    const auto last = lastUpdateCheckDate();
    // Never checked: due now.
    return last ? last->addMSecs(milliseconds(options_.checkInterval)) : options_.currentTime();
}

void FeedUpdater::recordCheck()
{
    options_.defaults->setInteger(lastCheckKey, options_.currentTime().toMSecsSinceEpoch());
    (void)options_.defaults->sync();
}

void FeedUpdater::startSchedule()
{
    schedule_.emplace();
    // Holds a copy of this schedule's source, so switching off and on again can't leave the old
    // loop running on the new schedule's token.
    spawnOnMain([self = QPointer(this), source = *schedule_](std::stop_token) -> QCoro::Task<void> {
        if (!self || source.stop_requested())
            co_return;
        co_await self->runSchedule(source.get_token());
    });
}

QCoro::Task<void> FeedUpdater::runSchedule(std::stop_token token)
{
    for (;;) {
        const QDateTime now = options_.currentTime();
        // A last check in the future means the clock was set back: the day starts anew from now.
        if (const auto last = lastUpdateCheckDate(); last && *last > now)
            recordCheck();
        // Has a value while this loop runs: the schedule is reset only after its stop was
        // requested, and the token is looked at after each sleep.
        const qint64 untilDue = now.msecsTo(*nextScheduledCheckDate());
        if (untilDue <= 0) {
            if (phase_ == Phase::idle || phase_ == Phase::reminding) {
                // Starting records the check, so the next round finds the full interval ahead
                // instead of starting again.
                startSession(false);
                continue;
            }
            // A session of the user's is running; it counts as the day's check once it ends.
        }
        // Sleeps in slices and works out the due time anew after each: with 5 hours to go and a
        // granularity of 1 hour it wakes after 1. A changed clock is thus noticed within one
        // slice.
        const Duration wait = untilDue > 0
            ? std::min<Duration>(std::chrono::milliseconds(untilDue), options_.scheduleGranularity)
            : options_.scheduleGranularity;
        co_await options_.clock->sleep(wait, token);
        if (token.stop_requested())
            co_return;
    }
}

void FeedUpdater::checkForUpdates()
{
    if (session_ && userSession_) {
        options_.userDriver->bringToFront();
        return;
    }
    // A scheduled check on the wire gives way to the user's.
    if (session_)
        session_->request_stop();
    startSession(true);
}

// Records the check at the start, so the schedule doesn't retry a failed one before the next
// interval. The new stop source replaces the old one; the coroutine of a stopped earlier session
// still holds its own and can't take this session for its own.
void FeedUpdater::startSession(bool userInitiated)
{
    recordCheck();
    session_.emplace();
    userSession_ = userInitiated;
    phase_ = Phase::checking;
    if (userInitiated)
        options_.userDriver->showCheckingForUpdates([self = QPointer(this), source = *session_] {
            if (self && !source.stop_requested())
                self->cancelSession();
        });
    spawnOnMain([self = QPointer(this), userInitiated, source = *session_](std::stop_token) -> QCoro::Task<void> {
        if (!self || source.stop_requested())
            co_return;
        co_await self->runSession(userInitiated, source.get_token());
    });
}

// Stops first and tidies up at once, without waiting for the coroutine, which sees its stopped
// token after its current wait and returns.
void FeedUpdater::cancelSession()
{
    if (session_)
        session_->request_stop();
    finishSession(userSession_);
}

void FeedUpdater::finishSession(bool tellDelegate)
{
    // State is cleared before the driver and the delegate are called, so both find the updater
    // idle.
    session_.reset();
    phase_ = Phase::idle;
    reminding_ = false;
    options_.userDriver->dismiss();
    if (tellDelegate)
        delegate_.updateWillFinish();
}

// Takes one session from the feed to the relaunch. A return after a stopped token does no tidying,
// since cancelSession or a newer session owns the state by then.
QCoro::Task<void> FeedUpdater::runSession(bool userInitiated, std::stop_token token)
{
    const UpdateCheckResult found = co_await checkFeed(token);
    if (token.stop_requested())
        co_return;

    if (!found) {
        if (!userInitiated) {
            updaterLog().error("Scheduled update check failed: %{public}s", {found.error().message});
            // Not finishSession: that would dismiss the driver and clear an earlier reminder,
            // which outlives a failed check.
            session_.reset();
            phase_ = reminding_ ? Phase::reminding : Phase::idle;
            co_return;
        }
        co_await options_.userDriver->showUpdateError(found.error(), token);
        if (token.stop_requested())
            co_return;
        finishSession(true);
        co_return;
    }

    if (!*found) {
        if (userInitiated) {
            co_await options_.userDriver->showUpToDate(options_.installedDisplayVersion, token);
            if (token.stop_requested())
                co_return;
        }
        // A reminder of an update the feed no longer offers ends here too.
        finishSession(userInitiated || reminding_);
        co_return;
    }

    const UpdateItem update = **found;
    // An agent application is never in immediate focus when its schedule fires.
    if (!userInitiated && delegate_.allowsGentleReminders() && !delegate_.shouldShowScheduledUpdate(false)) {
        // The session ends while the reminder stands. In this phase the schedule may check again,
        // and a request of the user's starts a full session.
        session_.reset();
        phase_ = Phase::reminding;
        reminding_ = true;
        delegate_.updateWillBeShown(false, update);
        co_return;
    }

    phase_ = Phase::presenting;
    userSession_ = true; // the window is up: a request of the user's now raises it
    delegate_.updateWillBeShown(true, update);
    // Asked for first and awaited last: awaiting at once would hold back the delegate's call until
    // the user had chosen.
    auto choice = options_.userDriver->showUpdateFound(update, options_.installedDisplayVersion, token);
    delegate_.updateReceivedAttention();
    const UpdateChoice chosen = co_await std::move(choice);
    if (token.stop_requested())
        co_return;
    if (chosen == UpdateChoice::later) {
        finishSession(true);
        co_return;
    }

    phase_ = Phase::installing;
    const auto installed = co_await install(update, token);
    if (token.stop_requested())
        co_return;
    if (!installed) {
        co_await options_.userDriver->showUpdateError(installed.error(), token);
        if (token.stop_requested())
            co_return;
        finishSession(true);
        co_return;
    }
    // Finished before the relaunch, which may end the process. The folder now holds the new
    // version, so the same relative path starts it.
    finishSession(true);
    if (options_.relaunch)
        options_.relaunch(options_.installFolder + u'/' + options_.executableInFolder);
}

QCoro::Task<UpdateCheckResult> FeedUpdater::checkFeed(std::stop_token token)
{
    auto feed = std::make_shared<QByteArray>();
    auto transfer = std::make_shared<UpdateTransfer>();
    transfer->maximumBytes = options_.maximumFeedBytes;
    transfer->deadline = options_.checkDeadline;
    transfer->write = [feed](const QByteArray& bytes) {
        *feed += bytes;
        return true;
    };
    const auto fetched = co_await fetch(options_.feedURL, transfer, token);
    // The result no longer matters: runSession sees the stopped token before it reads one.
    if (token.stop_requested())
        co_return std::nullopt;
    if (transfer->pastDeadline)
        co_return std::unexpected(
            UpdateError{UpdateError::Kind::timedOut,
                        u"The update server is too slow: the check was stopped after %1. Please try "
                        "again later."_s.arg(spokenDuration(options_.checkDeadline))});
    if (!fetched) {
        if (fetched.error().kind == UpdateError::Kind::oversizedDownload)
            co_return std::unexpected(
                UpdateError{UpdateError::Kind::malformedFeed, u"The update feed is too large."_s});
        co_return std::unexpected(fetched.error());
    }
    const auto entries = parseUpdateFeed(*feed);
    if (!entries)
        co_return std::unexpected(entries.error());
    co_return newestUpdate(*entries, options_.installedVersion);
}

namespace {

void takeAvailable(UpdateTransfer& transfer, QNetworkReply& reply, const Clock& clock)
{
    if (transfer.tooLarge || transfer.writeFailed)
        return;
    const QByteArray bytes = reply.readAll();
    if (bytes.isEmpty())
        return;
    transfer.lastActivity = clock.now();
    // Counted before writing, so the block that crosses the limit is not kept: with 1000 allowed,
    // 900 received and 200 more, the sum of 1100 stops the transfer; exactly 1000 passes.
    transfer.received += bytes.size();
    if (transfer.received > transfer.maximumBytes)
        transfer.tooLarge = true;
    else if (!transfer.write(bytes))
        transfer.writeFailed = true;
    else if (transfer.progress)
        transfer.progress(transfer.received);
    // The flags are set by now, which matters because abort can signal the end of the reply before
    // it returns.
    if (transfer.tooLarge || transfer.writeFailed)
        reply.abort();
}

// Aborts `reply` once nothing has arrived for `limit`, or once the transfer's deadline has come.
QCoro::Task<void> abortWhenStalled(std::shared_ptr<UpdateTransfer> transfer, QPointer<QNetworkReply> reply,
                                   std::shared_ptr<Clock> clock, Duration limit, std::stop_token token)
{
    for (;;) {
        const TimePoint now = clock->now();
        const Duration quiet = now - transfer->lastActivity;
        const Duration elapsed = now - transfer->started;
        if (elapsed >= transfer->deadline || quiet >= limit) {
            // If both limits are reached, the deadline is the one recorded. The flag goes up
            // before abort, which can wake fetch.
            if (reply) {
                (elapsed >= transfer->deadline ? transfer->pastDeadline : transfer->stalled) = true;
                reply->abort();
            }
            co_return;
        }
        // Sleeps until the earlier of the two could come due: with 20 seconds of allowed quiet
        // left and 15 to the deadline, it takes 15. Bytes that arrive meanwhile move
        // `lastActivity`, so the next round finds a shorter quiet and sleeps on.
        if (co_await clock->sleep(std::min(limit - quiet, transfer->deadline - elapsed), token)
            == SleepResult::cancelled)
            co_return;
    }
}

} // namespace

// Moves one response into `transfer`. Success means that the reply ended without an error, the
// status was below 300 and the bytes were kept; the count is not compared with an announced length
// here, which install does.
QCoro::Task<std::expected<void, UpdateError>> FeedUpdater::fetch(QUrl url, std::shared_ptr<UpdateTransfer> transfer,
                                                                 std::stop_token token)
{
    if (!QSslSocket::supportsSsl())
        co_return std::unexpected(
            UpdateError{UpdateError::Kind::noSecureTransport,
                        u"Korvane can’t look for updates because this system offers no secure connections (TLS)."_s});

    QNetworkRequest request(url);
    // Qt's default, stated: a redirect may never lead from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!options_.extraCertificateAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(options_.extraCertificateAuthorities);
        request.setSslConfiguration(tls);
    }
    QPointer<QNetworkReply> reply = network_->get(request);
    // Set before the watch starts, which would otherwise measure its quiet time from an empty time
    // point.
    transfer->started = transfer->lastActivity = options_.clock->now();
    connect(reply, &QNetworkReply::readyRead, reply,
            [transfer, raw = reply.data(), clock = options_.clock] { takeAvailable(*transfer, *raw, *clock); });
    std::stop_source watch;
    // Not awaited: it runs beside the transfer and is stopped as soon as the wait for the reply is
    // over.
    abortWhenStalled(transfer, reply, options_.clock, options_.stallTimeout, watch.get_token());
    const bool ended = co_await replyEnded(reply, token);
    watch.request_stop();
    // The reply is still read below; the deletion comes only with the event loop, so nothing after
    // this may wait.
    if (reply)
        reply->deleteLater();
    if (!ended || !reply || token.stop_requested())
        co_return std::unexpected(UpdateError{UpdateError::Kind::unreachable, u"The transfer was stopped."_s});
    if (reply->error() == QNetworkReply::NoError)
        takeAvailable(*transfer, *reply, *options_.clock);

    const auto failure = [](UpdateError::Kind kind, const QString& message) {
        return std::unexpected(UpdateError{kind, message});
    };
    // Zero when no HTTP answer came, which passes the status test below and leaves the case to the
    // reply's own error.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (transfer->pastDeadline)
        co_return failure(UpdateError::Kind::timedOut, u"The update server is too slow. Please try again later."_s);
    if (transfer->stalled)
        co_return failure(UpdateError::Kind::timedOut,
                          u"The update server stopped answering. Please try again later."_s);
    if (transfer->tooLarge)
        co_return failure(UpdateError::Kind::oversizedDownload, u"The update download is larger than announced."_s);
    if (transfer->writeFailed)
        co_return failure(UpdateError::Kind::installFailed, u"The update couldn’t be saved to disk."_s);
    // Ahead of the reply's error because Qt reports HTTP failures such as 404 there too, and the
    // status says more.
    if (status >= 300)
        co_return failure(UpdateError::Kind::serverError,
                          u"The update server answered with an error (HTTP %1)."_s.arg(status));
    if (reply->error() != QNetworkReply::NoError && transfer->received == 0)
        co_return failure(UpdateError::Kind::unreachable,
                          u"Korvane couldn’t reach its update server: %1."_s.arg(reply->errorString()));
    if (reply->error() != QNetworkReply::NoError)
        co_return failure(UpdateError::Kind::incompleteDownload,
                          u"The transfer broke off: %1."_s.arg(reply->errorString()));
    co_return {};
}

// Goes from cheap checks to costly ones: folder, announced size, download, signature, unpacking,
// recorded identity and version, program file. The installed folder is touched by the swap alone,
// so an error before it leaves that version as it was.
QCoro::Task<std::expected<void, UpdateError>> FeedUpdater::install(UpdateItem update, std::stop_token token)
{
    const QString folder = options_.installFolder;
    if (auto installable = checkInstallable(folder, options_.applicationId); !installable)
        co_return std::unexpected(installable.error());

    // Refused before a byte is fetched. The announced size rounds up and the limit down, so with a
    // limit of 500 MB one byte more reads as 501 against 500.
    if (update.length > options_.limits.maximumDownloadBytes)
        co_return std::unexpected(UpdateError{
            UpdateError::Kind::oversizedDownload,
            u"The update was not downloaded: it is %1 MB, more than the %2 MB an update of Korvane may take."_s
                .arg((update.length + qint64{1024} * 1024 - 1) / (qint64{1024} * 1024))
                .arg(options_.limits.maximumDownloadBytes / (qint64{1024} * 1024))});

    // Beside the installed folder, so the swap is a rename on one filesystem. Removed, with the old
    // version once it has been swapped in here, when this ends.
    const QFileInfo installed(folder);
    // For "/opt/korvane" this makes a hidden folder "/opt/.korvane.update-" with a random ending.
    // The object removes it when its last holder goes, so an early return needs no tidying.
    auto staging = std::make_shared<QTemporaryDir>(installed.absolutePath() + u"/."_s + installed.fileName()
                                                   + u".update-XXXXXX"_s);
    if (!staging->isValid())
        co_return std::unexpected(UpdateError{UpdateError::Kind::installFailed,
                                              u"The update couldn’t be prepared: %1."_s.arg(staging->errorString())});
    const QString archivePath = staging->filePath(u"update.tar.xz"_s);
    auto file = std::make_shared<QFile>(archivePath);
    if (!file->open(QIODevice::WriteOnly))
        co_return std::unexpected(UpdateError{UpdateError::Kind::installFailed,
                                              u"The update couldn’t be saved to disk: %1."_s.arg(file->errorString())});

    // Copies this session's source before the first wait, so a late press after the session was
    // stopped does nothing.
    const auto cancel = [self = QPointer(this), session = *session_] {
        if (self && !session.stop_requested())
            self->cancelSession();
    };
    auto transfer = std::make_shared<UpdateTransfer>();
    transfer->maximumBytes = update.length;
    transfer->deadline = downloadDeadline(options_, update.length);
    transfer->write = [file](const QByteArray& bytes) { return file->write(bytes) == bytes.size(); };
    transfer->progress = [driver = options_.userDriver, length = update.length, cancel](qint64 received) {
        driver->showDownloadProgress(received, length, cancel);
    };
    options_.userDriver->showDownloadProgress(0, update.length, cancel);
    const auto fetched = co_await fetch(update.url, transfer, token);
    // Reads as success, but runSession looks at the token first.
    if (token.stop_requested())
        co_return {};
    // The signature check reads the file by its path, so the buffered bytes must have reached it
    // by then.
    const bool saved = file->flush();
    file->close();
    if (transfer->pastDeadline)
        co_return std::unexpected(
            UpdateError{UpdateError::Kind::timedOut,
                        u"The update server is too slow: the download was stopped after %1. Please "
                        "try again later."_s.arg(spokenDuration(transfer->deadline))});
    if (!fetched)
        co_return std::unexpected(fetched.error());
    if (!saved)
        co_return std::unexpected(UpdateError{UpdateError::Kind::installFailed,
                                              u"The update couldn’t be saved to disk: %1."_s.arg(file->errorString())});
    if (transfer->received != update.length)
        co_return std::unexpected(
            UpdateError{UpdateError::Kind::incompleteDownload,
                        u"The update download is incomplete: %1 of %2 bytes arrived."_s.arg(transfer->received)
                            .arg(update.length)});

    options_.userDriver->showInstalling();
    // Checked before unpacking, so only signed bytes reach the archive code. The function holds
    // copies, as it runs on another thread while the updater may go away.
    const bool genuine = co_await runOffMain([archivePath, signature = update.signature, key = options_.publicKey] {
        return hasValidSignature(archivePath, signature, key);
    });
    if (token.stop_requested())
        co_return {};
    if (!genuine)
        co_return std::unexpected(
            UpdateError{UpdateError::Kind::badSignature,
                        u"The update was not installed: it isn’t signed with Korvane’s signing key."_s});

    const QString unpacked = staging->filePath(u"app"_s);
    if (!QDir().mkdir(unpacked))
        co_return std::unexpected(UpdateError{UpdateError::Kind::installFailed, u"The update couldn’t be unpacked."_s});
    const auto extracted = co_await runOffMain([archivePath, unpacked, limits = options_.limits] {
        return extractArchiveSafely(archivePath, unpacked, limits);
    });
    if (token.stop_requested())
        co_return {};
    if (!extracted)
        co_return std::unexpected(extracted.error());

    // The feed is not signed; the version that counts is the one recorded inside the signed archive.
    const auto record = readApplicationRecord(unpacked);
    if (!record)
        co_return std::unexpected(record.error());
    if (record->identifier != options_.applicationId)
        co_return std::unexpected(UpdateError{UpdateError::Kind::wrongApplication,
                                              u"The update holds another application (%1)."_s.arg(record->identifier)});
    // An announcement of 210 may point to a signed archive of 190; with 200 installed, that
    // archive is refused here.
    if (compareVersions(record->version, options_.installedVersion) <= 0)
        co_return std::unexpected(
            UpdateError{UpdateError::Kind::notNewer,
                        u"The update was not installed: it holds version %1, which is not newer "
                        u"than the installed version %2."_s.arg(record->version, options_.installedVersion)});
    // Compared by version order, not as text, so "2.1" and "2.1.0" agree.
    if (compareVersions(record->version, update.version) != 0)
        co_return std::unexpected(
            UpdateError{UpdateError::Kind::versionMismatch,
                        u"The update was not installed: it holds version %1, not the announced %2."_s.arg(
                            record->version, update.version)});
    // Asked before the swap, since the relaunch starts this same relative path in the replaced
    // folder.
    const QFileInfo executable(unpacked + u'/' + options_.executableInFolder);
    if (!executable.isFile() || !executable.isExecutable())
        co_return std::unexpected(
            UpdateError{UpdateError::Kind::wrongApplication,
                        u"The update has no program at “%1”."_s.arg(options_.executableInFolder)});

    if (auto swapped = swapInFolder(unpacked, folder); !swapped)
        co_return std::unexpected(swapped.error());
    // Takes the old version with it, which the swap put at `unpacked`. Waited for, so the removal
    // is over before the relaunch ends the process.
    co_await runOffMain([staging] { staging->remove(); });
    co_return {};
}

// Returns null when the feed address or the 32-byte key is unusable; the application then has no
// updater. The delegate is kept by reference and must outlive the result.
std::unique_ptr<StandardUpdater> makeStandardUpdater(const ApplicationInfo& applicationInfo,
                                                     UpdaterUserDriverDelegate& delegate,
                                                     std::shared_ptr<UpdateUserDriver> userDriver)
{
    const QString feed = applicationInfo.string(info_key::updateFeedURL);
    const auto key = decodeStrictBase64(applicationInfo.string(info_key::updatePublicKey));
    if (!isHttpsAddressWithHost(feed) || !key || key->size() != 32)
        return nullptr;
    const QString identifier = applicationInfo.applicationId();
    const auto copy = installedCopyOf(applicationInfo.executablePath(), identifier);
    // The feed announces a build number such as 210 for comparison, so the build version is
    // preferred and the short one serves where there is none.
    const QString version =
        applicationInfo.buildVersion().isEmpty() ? applicationInfo.shortVersion() : applicationInfo.buildVersion();
    UpdaterOptions options;
    options.feedURL = QUrl(feed, QUrl::StrictMode);
    options.publicKey = *key;
    options.applicationId = identifier;
    options.installedVersion = version;
    options.installedDisplayVersion =
        applicationInfo.shortVersion().isEmpty() ? version : applicationInfo.shortVersion();
    // Without a copy the updater still checks and announces; install then refuses the empty folder
    // as not installable.
    options.installFolder = copy ? copy->folder : QString();
    options.executableInFolder = copy ? copy->executableInFolder : QString();
    options.defaults = SettingsFile::standard();
    options.userDriver = std::move(userDriver);
    options.relaunch = relaunchAfterExit;
    auto updater = std::make_unique<FeedUpdater>(std::move(options), delegate);
    updater->start();
    return updater;
}

} // namespace korvane::platform
