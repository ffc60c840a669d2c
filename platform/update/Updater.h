#pragma once

// Korvane's own software updater. It reads an appcast-style RSS feed over HTTPS once a day (the
// time of the last check is kept in the user defaults, so the schedule survives restarts) and on
// request; it shows a found update itself or, when the application asks for it, leaves it for a
// gentle reminder. Installing downloads the archive, checks its Ed25519 signature against the
// build's public key before anything is unpacked, unpacks it into a staging folder refusing any
// entry that would land outside it, checks the version recorded inside the signed archive, swaps
// the whole installed folder for the new one and relaunches. A failure at any step leaves the
// installed version as it was.
//
// Everything here runs on the main thread; the signature check and the unpacking run on the
// thread pool and hand their results back.

#include "platform/core/ApplicationInfo.h"
#include "platform/core/Concurrency.h"
#include "platform/core/SettingsFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace korvane::platform {

struct UpdateTransfer;

// One update as the feed announces it.
struct UpdateItem
{
    QString version;        // compared with the installed build version
    QString displayVersion; // shown to the user
    QUrl url;               // the archive, https
    qint64 length = 0;      // the archive's size in bytes
    QByteArray signature;   // Ed25519 signature of the whole archive, 64 bytes

    bool operator==(const UpdateItem&) const = default;
};

struct UpdateError
{
    enum class Kind {
        noSecureTransport,  // this system has no TLS
        unreachable,        // the server could not be reached or the transfer broke off
        timedOut,           // the server stopped answering
        serverError,        // the server answered with an HTTP error
        malformedFeed,      // the feed is not a readable update feed
        unusableUpdate,     // the newest update's entry lacks something it needs
        incompleteDownload, // fewer bytes than announced
        oversizedDownload,  // more bytes than announced
        badSignature,       // the archive is not signed with the build's key
        unsafeArchive,      // an entry would land outside the staging folder, or is not a plain file
        unreadableArchive,  // the archive is damaged or of another format
        wrongApplication,   // the archive holds another application or no version record
        notNewer,           // the archive holds the installed version or an older one
        versionMismatch,    // the archive holds another version than the feed announced
        notInstallable,     // the running copy is not in a folder of its own that can be swapped
        notWritable,        // the user cannot write the installed folder or its parent
        installFailed,      // the swap itself failed
    };

    Kind kind;
    QString message; // a user text, one sentence or two

    bool operator==(const UpdateError&) const = default;
};

// What a check found: an update newer than the installed version, or none.
using UpdateCheckResult = std::expected<std::optional<UpdateItem>, UpdateError>;

// The application's say in how updates are presented.
class UpdaterUserDriverDelegate
{
public:
    virtual ~UpdaterUserDriverDelegate() = default;

    // Whether the application reminds the user of a scheduled update itself.
    virtual bool allowsGentleReminders() const = 0;
    // Whether the updater should show an update found by a scheduled check in its own window.
    virtual bool shouldShowScheduledUpdate(bool immediateFocus) = 0;
    // `update` is about to be presented: by the updater's window when `byDriver`, else by the
    // application (a gentle reminder).
    virtual void updateWillBeShown(bool byDriver, const UpdateItem& update) = 0;
    // The user has attended to the update.
    virtual void updateReceivedAttention() = 0;
    // The updater ends its update flow.
    virtual void updateWillFinish() = 0;
};

enum class UpdateChoice { install, later };

// The updater's windows. One session shows one window at a time; each call replaces what it shows.
class UpdateUserDriver
{
public:
    virtual ~UpdateUserDriver() = default;

    // A check the user asked for is running; Cancel calls `cancel`.
    virtual void showCheckingForUpdates(std::function<void()> cancel) = 0;
    // Asks whether to install `update`; closing the window, or a stop of `token`, answers later.
    virtual QCoro::Task<UpdateChoice> showUpdateFound(UpdateItem update, QString installedVersion,
                                                      std::stop_token token) = 0;
    // `expected` bytes are coming, `received` are here; Cancel calls `cancel`.
    virtual void showDownloadProgress(qint64 received, qint64 expected, std::function<void()> cancel) = 0;
    virtual void showInstalling() = 0;
    // Shown until the user closes them (or `token` stops).
    virtual QCoro::Task<void> showUpToDate(QString installedVersion, std::stop_token token) = 0;
    virtual QCoro::Task<void> showUpdateError(UpdateError error, std::stop_token token) = 0;
    // Raises the window on screen, if any.
    virtual void bringToFront() = 0;
    virtual void dismiss() = 0;
};

// The updater as the application holds it.
class StandardUpdater
{
public:
    virtual ~StandardUpdater() = default;

    // A check the user asked for: always shows its outcome in the updater's window. While the
    // window is already up, raises it instead.
    virtual void checkForUpdates() = 0;
    // Whether scheduled checks run; kept in the user defaults, on unless switched off.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
};

// How much an update may take: a feed or an archive may announce anything.
struct UpdateLimits
{
    qint64 maximumDownloadBytes = qint64(512) * 1024 * 1024;
    qint64 maximumUnpackedBytes = qint64(2) * 1024 * 1024 * 1024;
    qint64 maximumUnpackedEntries = 100'000;
};

struct UpdaterOptions
{
    QUrl feedURL;         // https with a host
    QByteArray publicKey; // Ed25519, 32 bytes
    QString applicationId;
    QString installedVersion;        // the running build version
    QString installedDisplayVersion; // the running short version
    // The folder that an update replaces as a whole, and the executable inside it that the
    // relaunch starts. An empty folder means this copy cannot update itself.
    QString installFolder;
    QString executableInFolder; // relative to installFolder

    std::shared_ptr<SettingsFile> defaults; // the "Updater" group
    std::shared_ptr<UpdateUserDriver> userDriver;
    std::shared_ptr<Clock> clock = systemClock();
    // Wall time: the stored last check is compared with it, as steady time restarts with the process.
    std::function<QDateTime()> currentTime = [] { return QDateTime::currentDateTimeUtc(); };
    // Starts `executable` once this process has ended, and ends this process.
    std::function<void(const QString& executable)> relaunch;
    // Trusted in addition to the system's authorities (tests serve a self-signed certificate).
    QList<QSslCertificate> extraCertificateAuthorities;

    Duration checkInterval = std::chrono::hours(24);
    // The scheduler looks at the wall clock at least this often, so a suspended machine or a clock
    // set forward does not postpone a due check by the time it was away.
    Duration scheduleGranularity = std::chrono::hours(1);
    Duration stallTimeout = std::chrono::seconds(60); // a transfer with no new bytes this long fails
    // Deadlines that bytes trickling in cannot stretch: a check ends after `checkDeadline`, a download
    // after `downloadDeadline` plus the time its announced size takes at `slowestDownloadBytesPerSecond`.
    Duration checkDeadline = std::chrono::minutes(2);
    Duration downloadDeadline = std::chrono::minutes(2);
    qint64 slowestDownloadBytesPerSecond = qint64{32} * 1024;
    qint64 maximumFeedBytes = qint64{4} * 1024 * 1024;
    UpdateLimits limits;
};

// The standard updater: a feed on the network, its own windows through the user driver.
class FeedUpdater final : public QObject, public StandardUpdater
{
    Q_OBJECT

public:
    enum class Phase {
        idle,
        checking,   // a check is on the wire
        reminding,  // a scheduled check found an update and left it to the application
        presenting, // the updater's window shows a found update and waits for the user
        installing, // downloading, checking, unpacking or swapping
    };

    FeedUpdater(UpdaterOptions options, UpdaterUserDriverDelegate& delegate, QObject* parent = nullptr);
    ~FeedUpdater() override;

    // Starts the schedule (when automatic checks are on).
    void start();

    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;

    Phase phase() const { return phase_; }
    // When the last check, scheduled or asked for, began; none before the first.
    std::optional<QDateTime> lastUpdateCheckDate() const;
    // When the schedule will check next; none while automatic checks are off or not started.
    std::optional<QDateTime> nextScheduledCheckDate() const;

    // Reads the feed and picks the newest update above the installed version.
    QCoro::Task<UpdateCheckResult> checkFeed(std::stop_token token);

private:
    void startSchedule();
    QCoro::Task<void> runSchedule(std::stop_token token);
    void startSession(bool userInitiated);
    QCoro::Task<void> runSession(bool userInitiated, std::stop_token token);
    QCoro::Task<std::expected<void, UpdateError>> install(UpdateItem update, std::stop_token token);
    QCoro::Task<std::expected<void, UpdateError>> fetch(QUrl url, std::shared_ptr<UpdateTransfer> transfer,
                                                        std::stop_token token);
    void cancelSession();
    // Ends the session on screen or on the wire; tells the delegate when it knew of an update.
    void finishSession(bool tellDelegate);
    void recordCheck();

    UpdaterOptions options_;
    UpdaterUserDriverDelegate& delegate_;
    QNetworkAccessManager* network_;
    Phase phase_ = Phase::idle;
    bool started_ = false;
    bool userSession_ = false; // the session's window is up, or it shows one
    bool reminding_ = false;   // the delegate holds a gentle reminder
    std::optional<std::stop_source> session_;
    std::optional<std::stop_source> schedule_;
    std::stop_source lifetime_;
};

// Text in standard Base64 with its padding and nothing else (no line breaks, no spaces), decoded;
// none when it is anything else.
std::optional<QByteArray> decodeStrictBase64(QStringView text);

// An absolute URL, parsed strictly, whose scheme is written exactly "https" (lower case) and which
// names a host. (QUrl lower-cases the scheme it parses, so the written text is looked at.)
bool isHttpsAddressWithHost(const QString& text);

// Orders two version strings: negative when `a` is older, zero when equal, positive when newer.
// Numbers compare by value ("2.10" > "2.9"), a release is newer than its pre-releases
// ("2.1" > "2.1b3"), and a further number is newer ("2.1.1" > "2.1").
int compareVersions(QStringView a, QStringView b);

// Default for UpdaterOptions::relaunch: starts `executable` once this process has exited, then
// quits the application.
void relaunchAfterExit(const QString& executable);

// The updater on the running application's feed and key, started; `userDriver` shows its windows.
// None when the application's feed or key is unusable.
std::unique_ptr<StandardUpdater> makeStandardUpdater(const ApplicationInfo& applicationInfo,
                                                     UpdaterUserDriverDelegate& delegate,
                                                     std::shared_ptr<UpdateUserDriver> userDriver);

} // namespace korvane::platform
