/*
 * Drives HTTP analytics clients against a loopback server and a manual clock, and checks what
 * reaches the server, what stays queued and what a later client finds on disk. The fixture's
 * clients share one settings file, one state folder and one clock, so a second client in a test
 * stands for the next launch of the app. A test captures events, runs the Qt event loop until a
 * request arrives or the client reports an activity, then reads the recorded requests. Client
 * timeouts, flush intervals and retries follow the manual clock, so the client must already be
 * waiting on it when it moves.
 */
#include "support/QtPrinting.h"
#include "platform/analytics/AnalyticsClient.h"

#include "platform/analytics/AnalyticsCrashCapture.h"
#include "support/AnalyticsBatches.h"
#include "support/AsyncTesting.h"
#include "support/LoopbackHttpServer.h"
#include "support/UpdateFixtures.h"
#include "support/QtVariantPrinting.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

using namespace korvane::platform;
using namespace Qt::StringLiterals;
using korvane::testing::LoopbackHttpServer;
using korvane::testing::processEvents;
using korvane::testing::receivedEvents;
using korvane::testing::receivedNames;
using korvane::testing::runUntil;

namespace {

const QString token = u"phc_TestProjectToken"_s;

// Members are built in the order they are declared and destroyed in reverse. `folder` has to stand
// before `defaults`, whose path is taken from it, and `clients_` comes last so that no client
// outlives the server, the clock or the folder.
class AnalyticsClientTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A dropped client stops its transfers and waits; let them end before the next test.
        clients_.clear();
        processEvents();
    }

    // Successive calls give equal options over the same settings file, folder and clock. That is
    // what lets two clients in one test share an opt-out, an anonymous id or a crash report.
    AnalyticsClientOptions options() const
    {
        AnalyticsClientOptions options;
        options.defaults = defaults;
        options.stateFolder = folder.filePath(u"state"_s);
        options.clock = clock;
        options.libraryVersion = u"1.2.3"_s;
        // One captured event already fills a batch, so a test can wait for the request without
        // touching the clock. Tests that need events to stay in the queue raise this.
        options.flushAt = 1;
        return options;
    }

    HttpAnalyticsClient& makeClient(AnalyticsClientOptions given)
    {
        // The vector holds pointers, so the reference handed out stays valid when a later
        // makeClient() makes the vector grow. The client lives until TearDown() clears the vector,
        // even after the test has made its successor.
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

    // Runs the loop until `client` waits on the manual clock as `activity` says, then moves the
    // clock on by `by`. (Moving it while a batch is on the wire would time that transfer out.)
    static void advanceWhen(HttpAnalyticsClient& client, HttpAnalyticsClient::Activity activity, ManualClock& clock,
                            Duration by)
    {
        // A failed ASSERT returns from this helper alone: the clock is then left where it was, and
        // the calling test carries on to its own checks.
        ASSERT_TRUE(runUntil([&] { return client.activity() == activity; }));
        clock.advance(by);
    }

    QTemporaryDir folder;
    std::shared_ptr<SettingsFile> defaults = std::make_shared<SettingsFile>(folder.filePath(u"settings.ini"_s));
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
    // Hooks take the event by value and return the one to send. The property added here has to
    // arrive beside those passed to capture().
    config.beforeSend = {[](OutgoingAnalyticsEvent event) {
        event.properties.insert(u"seen_by_hook"_s, true);
        return event;
    }};
    client.setup(config);
    client.capture(u"translation"_s, {{u"blocks"_s, u"2-5"_s}, {u"first_launch"_s, false}, {u"count"_s, qint64(3)}});
    // ASSERT rather than EXPECT, because the lines below index the first request and would read
    // past the end if none had come.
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
    // QJsonValue compares the type along with the value. A count sent as the text "3" would fail
    // here, and so would a missing `first_launch`, which toBool() would have turned into the
    // expected false.
    EXPECT_EQ(properties.value(u"blocks"_s), QJsonValue(u"2-5"_s));
    EXPECT_EQ(properties.value(u"first_launch"_s), QJsonValue(false));
    EXPECT_EQ(properties.value(u"count"_s), QJsonValue(3));
    EXPECT_EQ(properties.value(u"seen_by_hook"_s), QJsonValue(true));
    EXPECT_EQ(properties.value(u"$lib"_s), QJsonValue(u"korvane"_s));
    EXPECT_EQ(properties.value(u"$lib_version"_s), QJsonValue(u"1.2.3"_s));

    // One anonymous id, kept for the next launch.
    const QString id = event.value(u"distinct_id"_s).toString();
    EXPECT_FALSE(id.isEmpty());
    // The second client gets the same settings file and state folder but no id from the test, so
    // an equal distinctId() shows that the id was stored rather than made anew.
    auto& nextLaunch = makeClient(AnalyticsClientOptions{options()});
    nextLaunch.setup(configuration());
    EXPECT_EQ(nextLaunch.distinctId(), id);
}

TEST_F(AnalyticsClientTest, SendsNothingBeforeSetupOrWhileOptedOut)
{
    AnalyticsClientOptions batching = options();
    // Fewer than ten events are captured in this test, so nothing leaves by count and
    // queuedEvents() can be read without racing a transfer.
    batching.flushAt = 10;
    auto& client = makeClient(batching);
    client.capture(u"before_setup"_s, {});
    const std::pair<QString, QUrl> unusable[] = {
        {u""_s, server.url()}, {token, QUrl(u"ftp://127.0.0.1/"_s)}, {token, QUrl(u"127.0.0.1"_s)}};
    for (const auto& [projectToken, host] : unusable) {
        client.setup({projectToken, host, false, {}});
        EXPECT_FALSE(client.isSetUp());
    }
    EXPECT_EQ(client.queuedEvents(), 0);
    client.setup(configuration());
    EXPECT_TRUE(client.isSetUp());

    // Opting out empties the queue, drops what comes next, and holds for the next launch.
    client.capture(u"queued"_s, {});
    client.capture(u"queued"_s, {});
    EXPECT_EQ(client.queuedEvents(), 2);
    client.optOut();
    EXPECT_EQ(client.queuedEvents(), 0);
    client.capture(u"while_opted_out"_s, {});
    EXPECT_EQ(client.queuedEvents(), 0);
    // This client is never set up: the opt-out has to be readable from the shared settings file as
    // soon as the client is built.
    EXPECT_TRUE(makeClient().isOptedOut());

    client.optIn();
    EXPECT_FALSE(makeClient().isOptedOut());
    client.capture(u"opted_in"_s, {});
    // One event is short of the ten that make a batch, so it leaves when the flush interval ends.
    advanceWhen(client, HttpAnalyticsClient::Activity::waitingForMore, *clock, batching.flushInterval);
    ASSERT_TRUE(runUntil([&] { return !server.requests().empty(); }));
    // The whole list is compared, so an event from before setup, from the emptied queue or from
    // the opted-out time would show up here as an extra name.
    EXPECT_EQ(receivedNames(server), QStringList{u"opted_in"_s});
}

TEST_F(AnalyticsClientTest, BatchesUntilEnoughEventsOrTheIntervalHasPassed)
{
    AnalyticsClientOptions batching = options();
    // The third capture fills the batch, so a, b and c go out together in one request with the
    // clock standing still.
    batching.flushAt = 3;
    auto& client = makeClient(batching);
    client.setup(configuration());
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s})
        client.capture(name, {});
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));
    EXPECT_EQ(receivedNames(server), (QStringList{u"a"_s, u"b"_s, u"c"_s}));

    // One more waits for the interval, on the manual clock.
    client.capture(u"d"_s, {});
    // Stops one tick short of the interval. Running the loop then gives a timer that fires too
    // early its chance to show, and the last tick has to be what sends the event.
    advanceWhen(client, HttpAnalyticsClient::Activity::waitingForMore, *clock, batching.flushInterval - Duration(1));
    processEvents();
    EXPECT_EQ(client.activity(), HttpAnalyticsClient::Activity::waitingForMore);
    clock->advance(Duration(1));
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 2; }));
    EXPECT_EQ(receivedNames(server), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
}

TEST_F(AnalyticsClientTest, AServerThatHangsOrFailsNeitherBlocksNorLosesTheBatch)
{
    for (const auto answer : {LoopbackHttpServer::Answer::hang, LoopbackHttpServer::Answer::serverError}) {
        // A new server for each round, so its request count starts at zero and the fixture's own
        // server stays out of it.
        LoopbackHttpServer failing;
        failing.setAnswer(answer);
        auto& client = makeClient();
        AnalyticsConfiguration config = configuration();
        config.host = failing.url();
        client.setup(config);

        client.capture(u"first"_s, {});
        // The first request must have arrived before the answer is changed below, or it would be
        // answered with ok and there would be nothing to retry.
        ASSERT_TRUE(runUntil([&] { return failing.requests().size() == 1; }));
        // The app goes on while the server keeps it waiting (or has failed it).
        client.capture(u"second"_s, {});
        failing.setAnswer(LoopbackHttpServer::Answer::ok);
        // An error answer ends the transfer by itself. A hanging one ends when the transfer
        // timeout passes, so that round needs one more advance before the client starts waiting to
        // retry.
        if (answer == LoopbackHttpServer::Answer::hang)
            advanceWhen(client, HttpAnalyticsClient::Activity::sending, *clock, options().transferTimeout);
        advanceWhen(client, HttpAnalyticsClient::Activity::waitingToRetry, *clock, options().retryInterval);
        ASSERT_TRUE(runUntil([&] { return failing.requests().size() == 2; }));

        // The failed batch again, the same event (same uuid), then the one captured meanwhile.
        const auto events = receivedEvents(failing);
        EXPECT_EQ(receivedNames(failing), (QStringList{u"first"_s, u"first"_s, u"second"_s}));
        // The first entry comes from the failed request and the second from its retry. The uuid
        // has to stay with the queued event; one made at each sending would differ here.
        EXPECT_EQ(events[0].value(u"uuid"_s), events[1].value(u"uuid"_s));
    }
}

// Events go only to a host whose certificate the system trusts: a self-signed one (the loopback
// server's, which nobody vouches for here) gets no request, and the batch waits for a retry.
TEST_F(AnalyticsClientTest, SendsNothingToAHostWithAnUntrustedCertificate)
{
    LoopbackHttpServer untrusted{korvane::testing::loopbackCertificate().certificate,
                                 korvane::testing::loopbackCertificate().key};
    // Over plain http there would be no certificate to refuse, and the rest of the test would say
    // nothing about trust.
    ASSERT_EQ(untrusted.url().scheme(), u"https"_s);
    auto& client = makeClient();
    AnalyticsConfiguration config = configuration();
    config.host = untrusted.url();
    client.setup(config);

    client.capture(u"first"_s, {});
    // Waiting to retry shows that a transfer was tried and failed. Without this wait the empty
    // request list would also hold for a client that had not started yet.
    ASSERT_TRUE(runUntil([&] { return client.activity() == HttpAnalyticsClient::Activity::waitingToRetry; }));
    EXPECT_TRUE(untrusted.requests().empty());
    EXPECT_EQ(client.queuedEvents(), 1);
}

TEST_F(AnalyticsClientTest, AFullQueueLosesItsOldestEvents)
{
    // The hanging answer keeps e0 on the wire while the queue is overfilled behind it.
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
    advanceWhen(client, HttpAnalyticsClient::Activity::sending, *clock, bounded.transferTimeout);
    advanceWhen(client, HttpAnalyticsClient::Activity::waitingToRetry, *clock, bounded.retryInterval);
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 2; }));
    // Six events were captured with room for three. e0 is listed once, from the first request; the
    // retry carries e3, e4 and e5, so e1 and e2 never leave and e0 is not sent again.
    EXPECT_EQ(receivedNames(server), (QStringList{u"e0"_s, u"e3"_s, u"e4"_s, u"e5"_s}));
}

TEST_F(AnalyticsClientTest, APendingCrashReportGoesThroughTheHooksAtTheNextStart)
{
    const QString report = HttpAnalyticsClient::crashReportPath(options().stateFolder);
    // Writes a fresh report where the client looks for one. The folder has to be made first, since
    // opening a QFile does not create directories, and the file is closed as the lambda returns,
    // before a client is built.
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
    config.beforeSend = {[](OutgoingAnalyticsEvent event) {
        // Copies the event's name into its properties, so the crash event itself carries the proof
        // that it went through the hook.
        event.properties.insert(u"hooked"_s, event.event);
        return event;
    }};

    // Opted out: deleted unsent.
    plant();
    auto& optedOut = makeClient();
    // Opting out comes before setup(), so that setup() meets a pending report it may not send.
    optedOut.optOut();
    optedOut.setup(config);
    EXPECT_FALSE(QFile::exists(report));
    // The opt-out is kept in the settings file the next client shares, which would otherwise start
    // opted out and send nothing.
    optedOut.optIn();

    plant();
    auto& client = makeClient();
    client.setup(config);
    // Checked before the loop runs: the report is gone once setup() returns, so from here on the
    // queued event is what carries the crash.
    EXPECT_FALSE(QFile::exists(report));
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));
    ASSERT_EQ(receivedNames(server), QStringList{u"$exception"_s});
    const QJsonObject properties = receivedEvents(server)[0].value(u"properties"_s).toObject();
    EXPECT_EQ(properties.value(u"hooked"_s), QJsonValue(u"$exception"_s));
    EXPECT_EQ(properties.value(u"$exception_level"_s), QJsonValue(u"fatal"_s));
    const QJsonObject exception = properties.value(u"$exception_list"_s).toArray().at(0).toObject();
    EXPECT_EQ(exception.value(u"type"_s), QJsonValue(u"SIGSEGV"_s));
    const QJsonObject signal =
        exception.value(u"mechanism"_s).toObject().value(u"meta"_s).toObject().value(u"signal"_s).toObject();
    EXPECT_EQ(signal.value(u"number"_s), QJsonValue(11));
    const QJsonArray frames = exception.value(u"stacktrace"_s).toObject().value(u"frames"_s).toArray();
    ASSERT_EQ(frames.size(), 2);
    // Outermost first.
    EXPECT_EQ(frames[0].toObject().value(u"filename"_s), QJsonValue(u"/lib/x86_64-linux-gnu/libc.so.6"_s));
    EXPECT_EQ(frames[1].toObject().value(u"filename"_s), QJsonValue(u"/home/alice/.local/bin/korvane"_s));
    // A frame line reads module(function+offset) [address]. The part in parentheses becomes
    // `function` with its offset still on it, and the part in square brackets becomes
    // `instruction_addr`.
    EXPECT_EQ(frames[1].toObject().value(u"function"_s), QJsonValue(u"_ZN7korvane3runEv+0x1f"_s));
    EXPECT_EQ(frames[1].toObject().value(u"instruction_addr"_s), QJsonValue(u"0x55d0c3a1b2c4"_s));
}

TEST_F(AnalyticsClientTest, AReportNoStartSendsIsDeletedUnsentAfterAFewDays)
{
    // With statistics off the client is never set up, so nothing would ever send or remove it.
    const QString report = HttpAnalyticsClient::crashReportPath(options().stateFolder);
    // One age on each side of the limit. Ages of two and three days are not tried, so the exact
    // limit is not fixed by this test.
    for (const int daysOld : {1, 4}) {
        SCOPED_TRACE(daysOld);
        QDir().mkpath(options().stateFolder);
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("korvane-crash-report 1\nkind signal\ntype SIGSEGV\nsignal 11\nframes\n");
        // Closing writes the buffered text out before the time is set; a later write would bring
        // the modification time back to now. setFileTime() needs an open file, and ReadWrite opens
        // it without emptying it.
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addDays(-daysOld), QFileDevice::FileModificationTime));
        file.close();

        // Building the client is enough to remove an old report; setup() is not called here.
        makeClient();
        EXPECT_EQ(QFile::exists(report), daysOld < 3);
    }
}

TEST_F(AnalyticsClientTest, ACrashLeavesAReportOfItsKindAndProgramUnlessOptedOut)
{
    // Forked, so the child writes where this test then reads (a re-run child would make its own folder).
    const std::string style = GTEST_FLAG_GET(death_test_style);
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
                 // Called inside the handler, while the exception is still the current one and its
                 // type can be read. An exception thrown out of the lambda would be caught by
                 // GoogleTest's death test instead of ending the process.
                 std::terminate();
             }
         },
         u"std::runtime_error"_s},
        {"fatal signal", false, [] { std::raise(SIGSEGV); }, u"SIGSEGV"_s},
        {"opted out", true, [] { std::raise(SIGSEGV); }, QString()},
    };
    for (const Case& c : cases) {
        // Removes the previous case's report, so that a file found below was written by this
        // case's crash.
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
        // The lambda runs in the forked child, and its clients vanish with it. The report file is
        // what the parent has to go by.
        EXPECT_DEATH(crashAfterSetup(), "") << c.name;

        QFile file(report);
        if (c.type.isEmpty()) {
            EXPECT_FALSE(file.exists()) << c.name;
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        // Turns the raw report into event properties directly, with no client or server in
        // between.
        const auto properties = crash_capture::exceptionProperties(file.readAll());
        ASSERT_TRUE(properties.has_value()) << c.name;
        const QVariantMap exception = properties->value(u"$exception_list"_s).toList().value(0).toMap();
        EXPECT_EQ(exception.value(u"type"_s), QVariant(c.type)) << c.name;
        const QVariantList frames = exception.value(u"stacktrace"_s).toMap().value(u"frames"_s).toList();
        // The program's module as it was started (backtrace names it by its invocation path).
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // Frames from the C library or the crash handling may name other modules, so one match is
        // enough. The slash makes the whole file name match, not just its ending, and leaves the
        // directory open.
        const bool namesThisProgram = std::any_of(frames.cbegin(), frames.cend(), [&](const QVariant& frame) {
            return frame.toMap().value(u"filename"_s).toString().endsWith(u'/' + program);
        });
        EXPECT_TRUE(namesThisProgram) << c.name;
    }
    // The flag is global to the test program, so later death tests get back the style the run was
    // started with.
    GTEST_FLAG_SET(death_test_style, style);
}
