#include "support/FakePackageKit.h"

#include "support/AsyncTesting.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace korvane::testing {

namespace {

const QString packageKitService = u"org.freedesktop.PackageKit"_s;
const QString transactionInterface = u"org.freedesktop.PackageKit.Transaction"_s;

} // namespace

const QString FakePackageKit::engSpaID = u"apertium-eng-spa;0.8.1-2;all;debian"_s;
const QString FakePackageKit::enGlID = u"apertium-en-gl;0.5.4-1;all;debian"_s;

PrivateBus::PrivateBus()
{
    const QString config = folder_.filePath(u"bus.conf"_s);
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Listens in the test's own folder and lets every client own and call any name.
    file.write("<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir="
               + folder_.path().toUtf8()
               + "</listen>\n"
                 "  <auth>EXTERNAL</auth>\n"
                 "  <policy context=\"default\">\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n"
                 "    <allow own=\"*\"/>\n"
                 "  </policy>\n"
                 "</busconfig>\n");
    file.close();
    daemon_.start(u"dbus-daemon"_s, {u"--config-file="_s + config, u"--nofork"_s, u"--print-address"_s});
    EXPECT_TRUE(runUntil([&] { return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning; }));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    EXPECT_FALSE(address_.isEmpty()) << daemon_.readAllStandardError().toStdString();
}

void PrivateBus::hang()
{
    ASSERT_EQ(::kill(pid_t(daemon_.processId()), SIGSTOP), 0);
}

PrivateBus::~PrivateBus()
{
    daemon_.kill();
    daemon_.waitForFinished();
}

FakePackageKit::FakePackageKit(const QString& address)
    : connection_(QDBusConnection::connectToBus(address, u"fake-packagekit"_s))
{
    EXPECT_TRUE(connection_.registerObject(u"/org/freedesktop/PackageKit"_s, this, QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(connection_.registerService(packageKitService));
}

FakePackageKit::~FakePackageKit()
{
    transactions_.clear();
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
        setDelayedReply(true);
        return {};
    }
    const QString path = u"/%1_fake"_s.arg(transactions_.size() + 1);
    transactions_.push_back(std::make_unique<FakeTransaction>(*this, path));
    EXPECT_TRUE(connection_.registerObject(path, transactions_.back().get(), QDBusConnection::ExportAllSlots));
    return QDBusObjectPath(path);
}

void FakePackageKit::succeed(const QString& path)
{
    if (onInstalled)
        onInstalled();
    emitSignal(path, u"Finished"_s, {1u, 900u});
}

void FakePackageKit::finishWaiting()
{
    for (const QString& path : std::exchange(waiting_, {}))
        succeed(path);
}

void FakePackageKit::flush()
{
    // The replies of the slots that ran go out on a later turn of the event loop.
    QCoreApplication::processEvents();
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
    service_.calls << u"Cancel"_s;
}

} // namespace korvane::testing
