#include "support/QtPrinting.h"
#include "platform/analytics_client.h"

#include "app/PostHogAnalyticsService.h"
#include "platform/analytics_crash_capture.h"
#include "support/AsyncTesting.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtVariantPrinting.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

using namespace korvane;
using namespace korvane::platform;
using namespace Qt::StringLiterals;
using korvane::testing::LoopbackHttpServer;
using korvane::testing::processEvents;
using korvane::testing::runUntil;

namespace {

const QString token = u"phc_TestProjectToken"_s;

// Every event of every request the server received, in order.
QList<QJsonObject> receivedEvents(const LoopbackHttpServer& server)
{
    QList<QJsonObject> events;
    for (const auto& request : server.requests())
        for (const QJsonValue& event : request.json().value(u"batch"_s).toArray())
            events << event.toObject();
    return events;
}

QStringList receivedNames(const LoopbackHttpServer& server)
{
    QStringList names;
    for (const QJsonObject& event : receivedEvents(server))
        names << event.value(u"event"_s).toString();
    return names;
}

class AnalyticsClientTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A dropped client stops its transfers and waits; let them end before the next test.
        clients_.clear();
        processEvents();
    }

    AnalyticsClientOptions options() const
    {
        AnalyticsClientOptions options;
        options.defaults = defaults;
        options.stateFolder = folder.filePath(u"state"_s);
        options.clock = clock;
        options.libraryVersion = u"1.2.3"_s;
        options.flushAt = 1;
        return options;
    }

    HttpAnalyticsClient& makeClient(AnalyticsClientOptions given)
    {
        clients_.push_back(std::make_shared<HttpAnalyticsClient>(std::move(given)));
        return *clients_.back();
    }
    HttpAnalyticsClient& makeClient() { return makeClient(options()); }

    AnalyticsConfiguration configuration() const
    {
        AnalyticsConfiguration configuration;
        configuration.projectToken = token;
        configuration.host = server.url();
        return configuration;
    }

    // Moves the manual clock on a second at a time until `done` holds (a transfer that hangs ends
    // only when its time limit passes on that clock).
    bool advanceUntil(const std::function<bool()>& done)
    {
        return runUntil([&] {
            if (done())
                return true;
            clock->advance(std::chrono::seconds(1));
            return done();
        });
    }

    QTemporaryDir folder;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath(u"settings.ini"_s));
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    LoopbackHttpServer server;

private:
    std::vector<std::shared_ptr<HttpAnalyticsClient>> clients_;
};

} // namespace

TEST_F(AnalyticsClientTest, PostsEventsWithTokenDistinctIdAndTypedProperties)
{
    auto& client = makeClient();
    AnalyticsConfiguration config = configuration();
    config.beforeSend = {[](OutgoingAnalyticsEvent event) {
        event.properties.insert(u"seen_by_hook"_s, true);
        return event;
    }};
    client.setup(config);
    client.capture(u"translation"_s, {{u"blocks"_s, u"2-5"_s}, {u"first_launch"_s, false}, {u"count"_s, qint64(3)}});
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));

    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/batch/");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    const QJsonObject body = request.json();
    EXPECT_EQ(body.value(u"api_key"_s).toString(), token);
    const QJsonObject event = body.value(u"batch"_s).toArray().at(0).toObject();
    EXPECT_EQ(event.value(u"event"_s).toString(), u"translation"_s);
    EXPECT_FALSE(event.value(u"uuid"_s).toString().isEmpty());
    EXPECT_FALSE(event.value(u"timestamp"_s).toString().isEmpty());
    const QJsonObject properties = event.value(u"properties"_s).toObject();
    EXPECT_EQ(properties.value(u"blocks"_s), QJsonValue(u"2-5"_s));
    EXPECT_EQ(properties.value(u"first_launch"_s), QJsonValue(false));
    EXPECT_EQ(properties.value(u"count"_s), QJsonValue(3));
    EXPECT_EQ(properties.value(u"seen_by_hook"_s), QJsonValue(true));
    EXPECT_EQ(properties.value(u"$lib"_s), QJsonValue(u"korvane"_s));
    EXPECT_EQ(properties.value(u"$lib_version"_s), QJsonValue(u"1.2.3"_s));

    // One anonymous id, kept for the next launch.
    const QString id = event.value(u"distinct_id"_s).toString();
    EXPECT_FALSE(id.isEmpty());
    auto& nextLaunch = makeClient(AnalyticsClientOptions{options()});
    nextLaunch.setup(configuration());
    EXPECT_EQ(nextLaunch.distinctId(), id);
}

TEST_F(AnalyticsClientTest, SendsNothingBeforeSetupOrWhileOptedOut)
{
    auto& client = makeClient();
    client.capture(u"before_setup"_s, {});
    for (const auto& [projectToken, host] : {std::pair{u""_s, server.url()}, std::pair{token, QUrl(u"ftp://127.0.0.1/"_s)},
                                              std::pair{token, QUrl(u"127.0.0.1"_s)}}) {
        client.setup({projectToken, host, false, {}});
        EXPECT_FALSE(client.isSetUp());
    }
    client.setup(configuration());
    EXPECT_TRUE(client.isSetUp());

    client.optOut();
    client.capture(u"while_opted_out"_s, {});
    EXPECT_EQ(client.queuedEvents(), 0);
    EXPECT_TRUE(makeClient().isOptedOut()); // remembered for the next launch

    client.optIn();
    EXPECT_FALSE(makeClient().isOptedOut());
    client.capture(u"opted_in"_s, {});
    ASSERT_TRUE(runUntil([&] { return !server.requests().empty(); }));
    EXPECT_EQ(receivedNames(server), QStringList{u"opted_in"_s});
}

TEST_F(AnalyticsClientTest, OptingOutEmptiesTheQueue)
{
    AnalyticsClientOptions batching = options();
    batching.flushAt = 10;
    auto& client = makeClient(batching);
    client.setup(configuration());
    client.capture(u"a"_s, {});
    client.capture(u"b"_s, {});
    EXPECT_EQ(client.queuedEvents(), 2);
    client.optOut();
    EXPECT_EQ(client.queuedEvents(), 0);
    client.optIn();
    client.capture(u"c"_s, {});
    ASSERT_TRUE(advanceUntil([&] { return !server.requests().empty(); }));
    EXPECT_EQ(receivedNames(server), QStringList{u"c"_s});
}

TEST_F(AnalyticsClientTest, BatchesUntilEnoughEventsOrTheIntervalHasPassed)
{
    AnalyticsClientOptions batching = options();
    batching.flushAt = 3;
    auto& client = makeClient(batching);
    client.setup(configuration());
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s})
        client.capture(name, {});
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));
    EXPECT_EQ(receivedNames(server), (QStringList{u"a"_s, u"b"_s, u"c"_s}));

    // One more waits for the interval, on the manual clock.
    const TimePoint captured = clock->now();
    client.capture(u"d"_s, {});
    ASSERT_TRUE(advanceUntil([&] { return server.requests().size() == 2; }));
    EXPECT_GE(clock->now() - captured, batching.flushInterval);
    EXPECT_EQ(receivedNames(server), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
}

TEST_F(AnalyticsClientTest, AServerThatHangsOrFailsNeitherBlocksNorLosesTheBatch)
{
    for (const auto answer : {LoopbackHttpServer::Answer::hang, LoopbackHttpServer::Answer::serverError}) {
        LoopbackHttpServer failing;
        failing.setAnswer(answer);
        auto& client = makeClient();
        AnalyticsConfiguration config = configuration();
        config.host = failing.url();
        client.setup(config);

        client.capture(u"first"_s, {});
        ASSERT_TRUE(runUntil([&] { return failing.requests().size() == 1; }));
        // The app goes on while the server keeps it waiting (or has failed it).
        client.capture(u"second"_s, {});
        failing.setAnswer(LoopbackHttpServer::Answer::ok);
        ASSERT_TRUE(advanceUntil([&] { return receivedNames(failing).size() >= 3; }));

        // The failed batch again, the same event (same uuid), then the one captured meanwhile.
        const auto events = receivedEvents(failing);
        EXPECT_EQ(receivedNames(failing), (QStringList{u"first"_s, u"first"_s, u"second"_s}));
        EXPECT_EQ(events[0].value(u"uuid"_s), events[1].value(u"uuid"_s));
    }
}

TEST_F(AnalyticsClientTest, AFullQueueLosesItsOldestEvents)
{
    server.setAnswer(LoopbackHttpServer::Answer::hang);
    AnalyticsClientOptions bounded = options();
    bounded.maximumQueuedEvents = 3;
    auto& client = makeClient(bounded);
    client.setup(configuration());
    client.capture(u"e0"_s, {});
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));
    for (const QString& name : {u"e1"_s, u"e2"_s, u"e3"_s, u"e4"_s, u"e5"_s})
        client.capture(name, {});
    EXPECT_EQ(client.queuedEvents(), 3);

    server.setAnswer(LoopbackHttpServer::Answer::ok);
    ASSERT_TRUE(advanceUntil([&] { return server.requests().size() == 2; }));
    EXPECT_EQ(receivedNames(server), (QStringList{u"e0"_s, u"e3"_s, u"e4"_s, u"e5"_s}));
}

TEST_F(AnalyticsClientTest, APendingCrashReportLeavesScrubbedAtTheNextStart)
{
    const QString report = HttpAnalyticsClient::crashReportPath(options().stateFolder);
    const auto plant = [&] {
        QDir().mkpath(options().stateFolder);
        QFile file(report);
        file.open(QIODevice::WriteOnly);
        file.write("korvane-crash-report 1\nkind signal\ntype SIGSEGV\nsignal 11\nframes\n"
                   "/home/alice/.local/bin/korvane(_ZN7korvane3runEv+0x1f) [0x55d0c3a1b2c4]\n"
                   "/lib/x86_64-linux-gnu/libc.so.6(__libc_start_main+0x85) [0x7f3a1b2c4d5e]\n");
    };
    AnalyticsConfiguration config = configuration();
    config.capturesExceptions = true;
    config.beforeSend = {&PostHogAnalyticsService::scrubBeforeSend};

    // Opted out: deleted unsent.
    plant();
    auto& optedOut = makeClient();
    optedOut.optOut();
    optedOut.setup(config);
    EXPECT_FALSE(QFile::exists(report));
    optedOut.optIn();

    plant();
    auto& client = makeClient();
    client.setup(config);
    EXPECT_FALSE(QFile::exists(report));
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));
    ASSERT_EQ(receivedNames(server), QStringList{u"$exception"_s});
    const QJsonObject properties = receivedEvents(server)[0].value(u"properties"_s).toObject();
    EXPECT_EQ(properties.value(u"$exception_level"_s), QJsonValue(u"fatal"_s));
    const QJsonObject exception = properties.value(u"$exception_list"_s).toArray().at(0).toObject();
    EXPECT_EQ(exception.value(u"type"_s), QJsonValue(u"SIGSEGV"_s));
    EXPECT_EQ(exception.value(u"value"_s), QJsonValue(u"Crash"_s));
    const QJsonArray frames = exception.value(u"stacktrace"_s).toObject().value(u"frames"_s).toArray();
    ASSERT_EQ(frames.size(), 2);
    // Outermost first.
    EXPECT_EQ(frames[0].toObject().value(u"filename"_s), QJsonValue(u"/lib/x86_64-linux-gnu/libc.so.6"_s));
    EXPECT_EQ(frames[1].toObject().value(u"filename"_s), QJsonValue(u"/home/~/.local/bin/korvane"_s));
    EXPECT_EQ(frames[1].toObject().value(u"function"_s), QJsonValue(u"_ZN7korvane3runEv+0x1f"_s));
}

TEST_F(AnalyticsClientTest, ACrashWritesItsReportWithAsyncSignalSafeCallsOnly)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const QString report = HttpAnalyticsClient::crashReportPath(options().stateFolder);
    struct Case
    {
        const char* name;
        bool optedOut;
        std::function<void()> crash;
        QString type; // empty: no report
    };
    const Case cases[] = {
        {"uncaught exception", false,
         [] {
             try {
                 throw std::runtime_error("nothing of this may leave");
             } catch (...) {
                 std::terminate();
             }
         },
         u"std::runtime_error"_s},
        {"fatal signal", false, [] { std::raise(SIGSEGV); }, u"SIGSEGV"_s},
        {"opted out", true, [] { std::raise(SIGSEGV); }, QString()},
    };
    for (const Case& c : cases) {
        QFile::remove(report);
        const auto crashAfterSetup = [&] {
            auto& client = makeClient();
            if (c.optedOut)
                client.optOut();
            AnalyticsConfiguration config = configuration();
            config.capturesExceptions = true;
            client.setup(config);
            c.crash();
        };
        EXPECT_DEATH(crashAfterSetup(), "") << c.name;

        QFile file(report);
        if (c.type.isEmpty()) {
            EXPECT_FALSE(file.exists()) << c.name;
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const auto properties = crash_capture::exceptionProperties(file.readAll());
        ASSERT_TRUE(properties.has_value()) << c.name;
        const QVariantMap exception = properties->value(u"$exception_list"_s).toList().value(0).toMap();
        EXPECT_EQ(exception.value(u"type"_s), QVariant(c.type)) << c.name;
        const QVariantList frames = exception.value(u"stacktrace"_s).toMap().value(u"frames"_s).toList();
        // The program's module as it was started (backtrace names it by its invocation path).
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const bool namesThisProgram = std::any_of(frames.cbegin(), frames.cend(), [&](const QVariant& frame) {
            return frame.toMap().value(u"filename"_s).toString().endsWith(u'/' + program);
        });
        EXPECT_TRUE(namesThisProgram) << c.name;
    }
}

TEST_F(AnalyticsClientTest, TheServiceSendsOnlyWhileOnAndOnlyWithAValidToken)
{
    const auto client = std::make_shared<HttpAnalyticsClient>(options());
    const Bundle bundle({{u"KorvanePostHogToken"_s, token}, {u"AnalyticsHost"_s, server.url().toString()}});
    PostHogAnalyticsService service(bundle, true, client);
    service.track(AnalyticsEvent::appLaunched(true));
    ASSERT_TRUE(runUntil([&] { return receivedNames(server).size() == 1; }));
    service.setEnabled(false);
    service.track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::peek));
    service.setEnabled(true);
    service.track(AnalyticsEvent::permissionGranted());
    ASSERT_TRUE(runUntil([&] { return receivedNames(server).size() == 2; }));
    EXPECT_EQ(receivedNames(server), (QStringList{u"app_launched"_s, u"permission_granted"_s}));
    EXPECT_EQ(server.requests()[0].json().value(u"api_key"_s).toString(), token);
    EXPECT_EQ(receivedEvents(server)[0].value(u"properties"_s).toObject().value(u"first_launch"_s), QJsonValue(true));

    // A token with another prefix: the service never sets its client up, so nothing can leave.
    const auto untouched = std::make_shared<HttpAnalyticsClient>(options());
    PostHogAnalyticsService inert(Bundle({{u"KorvanePostHogToken"_s, u"phx_TestProjectToken"_s},
                                          {u"AnalyticsHost"_s, server.url().toString()}}),
                                  true, untouched);
    inert.track(AnalyticsEvent::appLaunched(false));
    EXPECT_FALSE(untouched->isSetUp());
    EXPECT_EQ(untouched->queuedEvents(), 0);
}
