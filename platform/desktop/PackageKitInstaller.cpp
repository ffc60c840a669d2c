#include "platform/desktop/PackageKitInstaller.h"

#include "platform/core/Concurrency.h"
#include "platform/core/Log.h"
#include "platform/core/PostedCompletion.h"
#include "platform/desktop/MessageBus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

const QString serviceName = u"org.freedesktop.PackageKit"_s;
const QString rootPath = u"/org/freedesktop/PackageKit"_s;
const QString rootInterface = u"org.freedesktop.PackageKit"_s;
const QString transactionInterface = u"org.freedesktop.PackageKit.Transaction"_s;

// PackageKit's bitfields hold 1 << the value of each enumerated flag.
constexpr qulonglong filterNotInstalled = 1ull << 3;
constexpr qulonglong transactionOnlyTrusted = 1ull << 1;
constexpr uint exitSuccess = 1;
constexpr uint errorNotAuthorized = 48;

const Logger& log()
{
    static const Logger logger(defaultLogSubsystem(), u"Languages"_s);
    return logger;
}

// One connection for one installation. A bus named by address gets a connection of its own, which
// is closed again afterwards; the system bus is shared.
class Bus
{
public:
    explicit Bus(const QString& address)
        : name_(address.isEmpty() ? QString() : u"korvane-packagekit-"_s + QString::number(nextNumber++)),
          connection_(address.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(address, name_))
    {}
    ~Bus()
    {
        if (!name_.isEmpty())
            QDBusConnection::disconnectFromBus(name_);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    const QDBusConnection& connection() const { return connection_; }

private:
    static inline std::atomic<int> nextNumber{1};
    QString name_;
    QDBusConnection connection_;
};

// One installation's bus, the limit on each of its requests, and the one on the bus's own answers.
struct Requests
{
    QDBusConnection connection;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds busTimeout;
};

using BusCheck = std::optional<std::expected<void, QString>>;

// Whether the bus at `address` takes clients (see busTakesClients()), found out off the main thread;
// none once `token` stops first.
QCoro::Task<BusCheck> busCheckUnlessStopped(QString address, std::chrono::milliseconds deadline, std::stop_token token)
{
    Completion<BusCheck> checked;
    CompleteWhenStopped<BusCheck> onStop(token, checked, std::nullopt);
    // Counted as work off the main thread, so that quitting meanwhile does not wait for it.
    detail::offMainWorkQueued();
    QThreadPool::globalInstance()->start([checked, address, deadline] {
        const detail::OffMainWorkReturns returns;
        completeOnMain(checked, BusCheck(busTakesClients(address, deadline)));
    });
    co_return co_await checked;
}

// The reply to `call` (an error reply once the time limit passes), or none once `token` stops first.
QCoro::Task<std::optional<QDBusMessage>> replyUnlessStopped(Requests requests, QDBusMessage call, std::stop_token token)
{
    Completion<std::optional<QDBusMessage>> reply;
    CompleteWhenStopped<std::optional<QDBusMessage>> onStop(token, reply, std::nullopt);
    auto* watcher = new QDBusPendingCallWatcher(requests.connection.asyncCall(call, int(requests.timeout.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [reply](QDBusPendingCallWatcher* finished) {
        completeOnMain(reply, std::optional<QDBusMessage>(finished->reply()));
        finished->deleteLater();
    });
    co_return co_await reply;
}

enum class TransactionEnd { finished, vanished, stopped, busSilent };

// What one PackageKit transaction reports until it finishes, or until PackageKit goes away.
class Transaction final : public QObject
{
    Q_OBJECT

public:
    // While it goes on, the bus is asked every `busTimeout` for an answer within that time: a bus
    // that has hung would never deliver the end, and PackageKit's work may rightly take long (a
    // download, or the user's answer to the system's authorisation dialog).
    Transaction(const QDBusConnection& connection, QString path, std::chrono::milliseconds busTimeout)
        : path_(std::move(path)),
          bus_(connection),
          busTimeout_(busTimeout),
          serviceWatcher_(serviceName, connection, QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&busCheck_, &QTimer::timeout, this, &Transaction::checkBus);
        busCheck_.start(busTimeout_);
        QDBusConnection bus = connection;
        const auto follow = [&](const QString& signal, const char* slot) {
            return bus.connect(serviceName, path_, transactionInterface, signal, this, slot);
        };
        watching_ = follow(u"Package"_s, SLOT(package(uint, QString, QString)))
            && follow(u"ErrorCode"_s, SLOT(errorCode(uint, QString)))
            && follow(u"Finished"_s, SLOT(finished(uint, uint))) && follow(u"Destroy"_s, SLOT(vanished()));
        connect(&serviceWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, &Transaction::vanished);
    }

    bool isWatching() const { return watching_; }

    // Completed on a later turn of the event loop, never inside a D-Bus delivery.
    Completion<TransactionEnd> ended;
    uint exit = 0;
    QStringList packageIDs;
    std::optional<uint> error;
    QString errorDetails;

public Q_SLOTS:
    void package(uint, const QString& packageID, const QString&) { packageIDs << packageID; }
    void errorCode(uint code, const QString& details)
    {
        if (!error) {
            error = code;
            errorDetails = details;
        }
    }
    void finished(uint exitValue, uint)
    {
        exit = exitValue;
        completeOnMain(ended, TransactionEnd::finished);
    }
    void vanished() { completeOnMain(ended, TransactionEnd::vanished); }

private:
    void checkBus()
    {
        if (checking_)
            return;
        checking_ = true;
        const QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                                 u"org.freedesktop.DBus"_s, u"GetId"_s);
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, int(busTimeout_.count())), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            checking_ = false;
            const QDBusError::ErrorType failure = finished->error().type();
            if (failure == QDBusError::NoReply || failure == QDBusError::Timeout || failure == QDBusError::TimedOut)
                completeOnMain(ended, TransactionEnd::busSilent);
        });
    }

    QString path_;
    QDBusConnection bus_;
    std::chrono::milliseconds busTimeout_;
    QTimer busCheck_;
    bool checking_ = false;
    QDBusServiceWatcher serviceWatcher_;
    bool watching_ = false;
};

struct TransactionFailure
{
    bool cancelled = false;
    QString reason; // why, as the user reads it: a short sentence
    // What the user is told to do next.
    enum class Then { tryAgainOrTerminal, terminal, nothingMore } then = Then::tryAgainOrTerminal;
};

// A message as a clause inside a sentence: without its closing full stop.
QString clause(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// PackageKit's details as the end of a sentence.
QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text += u'.';
    return text;
}

TransactionFailure failureOf(const QDBusMessage& errorReply, std::chrono::milliseconds timeout)
{
    const QString name = errorReply.errorName();
    if (name == u"org.freedesktop.DBus.Error.ServiceUnknown"_s || name == u"org.freedesktop.DBus.Error.NameHasNoOwner"_s
        || name == u"org.freedesktop.DBus.Error.Spawn.ServiceNotFound"_s)
        return {false, u"PackageKit is missing."_s, TransactionFailure::Then::terminal};
    // A PackageKit that hangs (or is stopped) holds its name but never answers.
    if (name == u"org.freedesktop.DBus.Error.NoReply"_s || name == u"org.freedesktop.DBus.Error.Timeout"_s
        || name == u"org.freedesktop.DBus.Error.TimedOut"_s) {
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(timeout).count();
        return {false,
                u"PackageKit did not answer within %1 %2."_s.arg(QString::number(seconds),
                                                                 seconds == 1 ? u"second"_s : u"seconds"_s)};
    }
    return {false, u"PackageKit turned the request down ("_s + clause(errorReply.errorMessage()) + u")."_s};
}

TransactionFailure busNotAnswering(const QString& clause)
{
    return {false, u"PackageKit can’t be reached: the system bus "_s + clause + u'.'};
}

QDBusMessage transactionCall(const QString& path, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, path, transactionInterface, method);
    call.setArguments(arguments);
    return call;
}

// Runs `method` with `arguments` in a new interactive transaction and answers the packages it
// reported. A stop asks PackageKit to cancel the transaction and ends the wait at once.
QCoro::Task<std::expected<QStringList, TransactionFailure>> runTransaction(Requests requests, QString method,
                                                                           QVariantList arguments,
                                                                           std::stop_token token)
{
    const QDBusConnection& connection = requests.connection;
    if (token.stop_requested())
        co_return std::unexpected(TransactionFailure{true, {}});
    const auto created = co_await replyUnlessStopped(
        requests, QDBusMessage::createMethodCall(serviceName, rootPath, rootInterface, u"CreateTransaction"_s), token);
    if (!created)
        co_return std::unexpected(TransactionFailure{true, {}});
    if (created->type() == QDBusMessage::ErrorMessage)
        co_return std::unexpected(failureOf(*created, requests.timeout));
    const QString path =
        created->arguments().isEmpty() ? QString() : created->arguments().constFirst().value<QDBusObjectPath>().path();
    if (path.isEmpty())
        co_return std::unexpected(TransactionFailure{false, u"PackageKit did not start an installation."_s});

    Transaction transaction(connection, path, requests.busTimeout);
    if (!transaction.isWatching())
        co_return std::unexpected(TransactionFailure{false, u"Korvane could not follow PackageKit’s installation."_s});
    CompleteWhenStopped<TransactionEnd> onStop(token, transaction.ended, TransactionEnd::stopped);
    const auto cancelTransaction = [&] {
        connection.send(QDBusMessage::createMethodCall(serviceName, path, transactionInterface, u"Cancel"_s));
        return std::unexpected(TransactionFailure{true, {}});
    };

    // Interactive: PackageKit may ask the user for authorisation instead of refusing outright.
    for (const auto& [name, values] :
         {std::pair{u"SetHints"_s, QVariantList{QStringList{u"interactive=true"_s}}}, std::pair{method, arguments}}) {
        const auto reply = co_await replyUnlessStopped(requests, transactionCall(path, name, values), token);
        if (!reply)
            co_return cancelTransaction();
        if (reply->type() == QDBusMessage::ErrorMessage)
            co_return std::unexpected(failureOf(*reply, requests.timeout));
    }

    switch (co_await transaction.ended) {
    case TransactionEnd::stopped:
        co_return cancelTransaction();
    case TransactionEnd::vanished:
        co_return std::unexpected(TransactionFailure{false, u"PackageKit stopped before it finished."_s});
    case TransactionEnd::busSilent:
        co_return std::unexpected(busNotAnswering(notAnsweredWithin(requests.busTimeout)));
    case TransactionEnd::finished:
        break;
    }
    if (transaction.error == errorNotAuthorized)
        co_return std::unexpected(TransactionFailure{false, u"The system did not authorise the installation."_s});
    if (transaction.error && !transaction.errorDetails.trimmed().isEmpty())
        co_return std::unexpected(
            TransactionFailure{false, u"PackageKit reported: "_s + sentence(transaction.errorDetails)});
    if (transaction.error)
        co_return std::unexpected(
            TransactionFailure{false, u"PackageKit reported error "_s + QString::number(*transaction.error) + u'.'});
    if (transaction.exit != exitSuccess)
        co_return std::unexpected(TransactionFailure{false, u"PackageKit ended the installation without success."_s});
    co_return transaction.packageIDs;
}

} // namespace

QCoro::Task<std::expected<void, TranslationError>> PackageKitInstaller::install(QString package, QStringList alongside,
                                                                                std::stop_token token) const
{
    // Every failure ends with what the user can do, here or in a terminal.
    const auto failed = [&package, &alongside](const TransactionFailure& failure) {
        if (failure.cancelled)
            return std::unexpected(TranslationError{TranslationError::Kind::cancelled,
                                                    u"The installation of "_s + package + u" was cancelled."_s});
        const QString terminal = u"“sudo apt install "_s + (QStringList{package} + alongside).join(u' ') + u"”"_s;
        QString description = failure.reason;
        if (failure.then == TransactionFailure::Then::tryAgainOrTerminal)
            description += u" Try again, or install the language with %1."_s.arg(terminal);
        else if (failure.then == TransactionFailure::Then::terminal)
            description += u" Install the language with %1."_s.arg(terminal);
        return std::unexpected(TranslationError{TranslationError::Kind::failed, description});
    };
    const QString address = busAddress_.isEmpty() ? systemBusAddress() : busAddress_;
    const BusCheck reachable = co_await busCheckUnlessStopped(address, busTimeout_, token);
    if (!reachable)
        co_return failed({true, {}});
    if (!*reachable) {
        log().error("The message bus for PackageKit %{public}s", {reachable->error()});
        co_return failed(busNotAnswering(reachable->error()));
    }
    const Bus bus(busAddress_);
    if (!bus.connection().isConnected()) {
        log().error("No message bus for PackageKit: %{public}s", {bus.connection().lastError().message()});
        co_return failed({false, u"PackageKit can’t be reached: the system bus is not available."_s,
                          TransactionFailure::Then::terminal});
    }
    const Requests requests{bus.connection(), replyTimeout_, busTimeout_};

    const auto resolved = co_await runTransaction(
        requests, u"Resolve"_s, {QVariant::fromValue(filterNotInstalled), QStringList{package} + alongside}, token);
    if (!resolved)
        co_return failed(resolved.error());
    // A package identifier reads "name;version;architecture;repository".
    const auto idOf = [&](const QString& name) {
        for (const QString& candidate : *resolved)
            if (candidate.section(u';', 0, 0) == name)
                return candidate;
        return QString();
    };
    const QString packageID = idOf(package);
    QStringList packageIDs{packageID};
    for (const QString& name : alongside)
        if (const QString id = idOf(name); !id.isEmpty() && !packageIDs.contains(id))
            packageIDs << id;
    if (packageID.isEmpty())
        co_return failed({false,
                          package
                              + u" is not in the system’s software sources. Run “sudo apt update”, then "
                                u"try again."_s,
                          TransactionFailure::Then::nothingMore});

    const auto installed = co_await runTransaction(requests, u"InstallPackages"_s,
                                                   {QVariant::fromValue(transactionOnlyTrusted), packageIDs}, token);
    if (!installed)
        co_return failed(installed.error());
    co_return {};
}

} // namespace korvane::platform

#include "PackageKitInstaller.moc"
