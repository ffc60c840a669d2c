/*
 * Plays the service side of a package installation over a bus connection and records the calls it
 * gets. CreateTransaction exports a new transaction object and returns its path; that object's
 * slots note their arguments in the service's list and report through signals sent from its path.
 * Those signals are deferred with later(), so a slot has returned before its results go out. What
 * they say depends on the public fields, which a test sets before the step that reads them runs.
 */
#include "support/FakePackageKit.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace korvane::testing {

namespace {

const QString packageKitService = u"org.freedesktop.PackageKit"_s;
const QString transactionInterface = u"org.freedesktop.PackageKit.Transaction"_s;

} // namespace

const QString FakePackageKit::engSpaID = u"apertium-eng-spa;0.8.1-2;all;debian"_s;
const QString FakePackageKit::enGlID = u"apertium-en-gl;0.5.4-1;all;debian"_s;

FakePackageKit::FakePackageKit(const QString& address)
    : connection_(QDBusConnection::connectToBus(address, u"fake-packagekit"_s))
{
    // The object is exported before the name is claimed, so a client that sees the name appear can
    // already call it.
    EXPECT_TRUE(connection_.registerObject(u"/org/freedesktop/PackageKit"_s, this, QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(connection_.registerService(packageKitService));
}

FakePackageKit::~FakePackageKit()
{
    transactions_.clear();
    // Qt keeps connections by name: without this, the next fake would be handed the old
    // connection, whatever address it asked for.
    QDBusConnection::disconnectFromBus(u"fake-packagekit"_s);
}

void FakePackageKit::emitSignal(const QString& path, const QString& name, const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, transactionInterface, name);
    signal.setArguments(arguments);
    connection_.send(signal);
}

void FakePackageKit::later(std::function<void()> step)
{
    // With this object as the timer's context, a step still pending when the fake is destroyed is
    // dropped. Steps may therefore capture a transaction, which lives until the fake's destructor.
    QTimer::singleShot(0, this, std::move(step));
}

void FakePackageKit::quit()
{
    connection_.unregisterService(packageKitService);
}

int FakePackageKit::installCount() const
{
    int count = 0;
    for (const QString& call : calls)
        count += call.startsWith(u"InstallPackages"_s);
    return count;
}

QDBusObjectPath FakePackageKit::CreateTransaction()
{
    calls << u"CreateTransaction"_s;
    if (!answers) {
        // The delayed reply makes Qt ignore the returned path, and as nothing sends one later, the
        // caller waits until its own timeout. The call is recorded all the same.
        setDelayedReply(true);
        return {};
    }
    // Paths start at /1_fake and don't repeat within one fake, since transactions leave the list
    // only in the destructor.
    const QString path = u"/%1_fake"_s.arg(transactions_.size() + 1);
    transactions_.push_back(std::make_unique<FakeTransaction>(*this, path));
    EXPECT_TRUE(connection_.registerObject(path, transactions_.back().get(), QDBusConnection::ExportAllSlots));
    return QDBusObjectPath(path);
}

void FakePackageKit::succeed(const QString& path)
{
    // Runs before Finished, so that a client reacting to the signal already finds what the
    // installation leaves behind.
    if (onInstalled)
        onInstalled();
    emitSignal(path, u"Finished"_s, {1u, 900u});
}

void FakePackageKit::finishWaiting()
{
    // The list is emptied before any signal goes out, so a second call does not finish the same
    // installation again.
    for (const QString& path : std::exchange(waiting_, {}))
        succeed(path);
}

void FakePackageKit::flush()
{
    // The replies of the slots that ran go out on a later turn of the event loop.
    QCoreApplication::processEvents();
    // The bus handles one connection's messages in order, so a blocking call made last returns
    // only after the earlier ones were taken.
    const QDBusMessage question = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                                 u"org.freedesktop.DBus"_s, u"GetId"_s);
    EXPECT_EQ(connection_.call(question).type(), QDBusMessage::ReplyMessage);
}

void FakeTransaction::SetHints(const QStringList& hints)
{
    service_.calls << u"SetHints "_s + hints.join(u',');
}

void FakeTransaction::Resolve(qulonglong filter, const QStringList& packages)
{
    service_.calls << u"Resolve %1 %2"_s.arg(filter).arg(packages.join(u','));
    service_.later([this] {
        // The package names asked for are only recorded: the answer lists `available` whatever was
        // requested, and an empty list gives Finished with no Package before it.
        for (const QString& id : service_.available)
            service_.emitSignal(path_, u"Package"_s, {2u, id, u"Apertium translation data"_s});
        service_.emitSignal(path_, u"Finished"_s, {1u, 5u});
        service_.emitSignal(path_, u"Destroy"_s, {});
    });
}

void FakeTransaction::InstallPackages(qulonglong flags, const QStringList& packageIDs)
{
    service_.calls << u"InstallPackages %1 %2"_s.arg(flags).arg(packageIDs.join(u','));
    service_.later([this] {
        switch (service_.install) {
        case FakePackageKit::Install::succeeds:
            service_.succeed(path_);
            break;
        case FakePackageKit::Install::notAuthorized:
            service_.emitSignal(path_, u"ErrorCode"_s, {48u, u"Failed to obtain authentication."_s});
            service_.emitSignal(path_, u"Finished"_s, {2u, 40u});
            break;
        case FakePackageKit::Install::neverFinishes:
            break;
        case FakePackageKit::Install::serviceQuits:
            service_.quit();
            break;
        case FakePackageKit::Install::waits:
            service_.waiting_ << path_;
            break;
        }
    });
}

void FakeTransaction::Cancel()
{
    // Only recorded: a waiting installation stays in the list and can still be finished.
    service_.calls << u"Cancel"_s;
}

} // namespace korvane::testing
