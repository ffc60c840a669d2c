#include "fakes/FakeBusService.h"

#include "support/AsyncTesting.h"

#include <QFile>

#include <gtest/gtest.h>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace korvane::testing {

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

FakeBusService::FakeBusService(const QString& address, QString connection, QString path, const QString& service,
                               QDBusConnection::VirtualObjectRegisterOption paths)
    : connection_(std::move(connection)),
      path_(std::move(path)),
      bus_(QDBusConnection::connectToBus(address, connection_))
{
    EXPECT_TRUE(bus_.registerVirtualObject(path_, this, paths));
    EXPECT_TRUE(bus_.registerService(service));
    thread_.start();
    moveToThread(&thread_);
}

FakeBusService::~FakeBusService()
{
    stop();
    QDBusConnection::disconnectFromBus(connection_);
}

void FakeBusService::stop()
{
    if (!thread_.isRunning())
        return;
    bus_.unregisterObject(path_);
    thread_.quit();
    thread_.wait();
}

} // namespace korvane::testing
