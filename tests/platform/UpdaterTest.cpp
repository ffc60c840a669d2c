/*
 * Drives a real FeedUpdater through whole update sessions against a TLS server on the loopback
 * address. A test sets the feed and archive routes, makes an updater, starts a check and runs the
 * event loop until the delegate hears "finish" or the phase changes. It then compares the calls
 * seen by the fake user driver and the delegate, the paths requested and the files on disk.
 * Schedules and deadlines follow a manual clock that moves only when a test advances it. The
 * driver and the delegate outlive each updater, so tests that loop over cases reset both.
 */
#include "support/QtPrinting.h"
#include "platform/update/Updater.h"

#include "fakes/FakeUpdateUserDriver.h"
#include "support/AsyncTesting.h"
#include "support/LoopbackHttpServer.h"
#include "support/UpdateFixtures.h"

#include <QFileInfo>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvane::platform;
using namespace korvane::testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString identifier = u"com.korvane.Test"_s;

// What the server offers: a feed announcing version 2.0 and the archive at "/Korvane.tar.xz".
struct Offer
{
    // Unless overridden below, this also supplies the length and the signature in the feed.
    QByteArray archive;
    std::optional<QByteArray> served;      // sent in place of `archive`
    std::optional<QString> signature;      // in place of the archive's own
    std::optional<qint64> announcedLength; // in the feed, in place of the archive's size
    bool serverBreaksOff = false;          // announces the archive's full size, sends `served`, closes
};

// An honest offer: nothing is overridden, so feed, signature and served bytes all agree.
Offer offerOf(QByteArray archive)
{
    Offer offer;
    offer.archive = std::move(archive);
    return offer;
}

// Members are initialised in the order they are declared, and several build on earlier ones: apps
// on root, installed on apps, steadyStart on clock, defaults on root. Keep that order when adding
// or moving one.
class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without TLS support each request would fail, and the tests would report misleading
        // errors.
        ASSERT_TRUE(QSslSocket::supportsSsl());
        // The installed version is 1.0, with one extra file that the archives of 2.0 do not
        // contain.
        writeApplicationFolder(installed, identifier, u"1.0"_s, "old program", {{u"share/old-only.txt"_s, "old"}});
    }

    void TearDown() override
    {
        // Destroys the updater while the server, the driver and the delegate still exist, then
        // lets events already queued run before those go too.
        updater.reset();
        processEvents();
    }

    QDateTime wallNow() const
    {
        // Wall time is derived from the manual clock, so the two cannot drift apart: the start is
        // 9:00, and after advancing the clock by 4 hours this returns 13:00.
        return wallStart.addMSecs(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - steadyStart).count());
    }

    // Builds the options from the fixture's current members, so a change to limits, feedURL,
    // trustsLoopbackCertificate or adjust affects only updaters made afterwards. The new updater
    // takes the place of the previous one but shares its settings file, which is how tests imitate
    // a restart.
    FeedUpdater& makeUpdater(const QString& folder)
    {
        UpdaterOptions options;
        options.feedURL = feedURL.isEmpty() ? server.url(u"/appcast.xml"_s) : feedURL;
        options.publicKey = key.publicKey();
        options.applicationId = identifier;
        options.installedVersion = u"1.0"_s;
        options.installedDisplayVersion = u"1.0"_s;
        options.installFolder = folder;
        options.executableInFolder = u"bin/korvane"_s;
        options.defaults = defaults;
        options.userDriver = driver;
        options.clock = clock;
        options.currentTime = [this] { return wallNow(); };
        // Records the path instead of starting a process.
        options.relaunch = [this](const QString& executable) { relaunched << executable; };
        // The server's certificate is self-signed, so without this entry the connection is
        // refused.
        if (trustsLoopbackCertificate)
            options.extraCertificateAuthorities = {loopbackCertificate().certificate};
        options.limits = limits;
        // Runs last, so it can override any option set above.
        if (adjust)
            adjust(options);
        updater = std::make_unique<FeedUpdater>(std::move(options), delegate);
        return *updater;
    }
    FeedUpdater& makeUpdater() { return makeUpdater(installed); }

    // The extra entries join the standard application entries. A different identifier gives an
    // archive that is well formed but belongs to another application.
    QByteArray archiveOf(const QString& version, const QByteArray& program, std::vector<ArchiveEntry> extra = {},
                         const QString& archiveIdentifier = identifier)
    {
        return makeTarXz(applicationEntries(archiveIdentifier, version, program, std::move(extra)));
    }

    void serveFeed(const std::vector<FeedItem>& items)
    {
        // Setting a route again replaces the earlier one, so a test can call this after serve() to
        // change only the feed.
        server.route("/appcast.xml", LoopbackHttpServer::Route::ok(appcastFeed(items)));
    }

    void serve(const Offer& offer)
    {
        // The feed describes `archive`, even when other bytes are served in its place. This is how
        // a test makes the announcement and the download disagree.
        serveFeed({{u"2.0"_s, u"2.0"_s, server.url(u"/Korvane.tar.xz"_s).toString(),
                    offer.announcedLength.value_or(offer.archive.size()),
                    offer.signature.value_or(key.signatureBase64(offer.archive))}});
        auto archive = LoopbackHttpServer::Route::ok(offer.served.value_or(offer.archive));
        // This length belongs to the server's response, not to the feed: the server promises the
        // full archive and closes after the bytes in `served`.
        if (offer.serverBreaksOff)
            archive.announcedLength = offer.archive.size();
        server.route("/Korvane.tar.xz", archive);
    }

    // Runs a check the user asks for until its session has ended.
    void checkAsTheUser()
    {
        updater->checkForUpdates();
        // Looks for "finish" anywhere in the recorded calls, so they have to be cleared before a
        // second check in the same test. A leftover one would end the wait at once.
        ASSERT_TRUE(runUntil([&] { return delegate.calls.contains(u"finish"_s); }));
        EXPECT_EQ(updater->phase(), FeedUpdater::Phase::idle);
    }

    // Covers all requests since the server started, not only those of the latest updater.
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const auto& request : server.requests())
            paths << QString::fromUtf8(request.path);
        return paths;
    }

    QTemporaryDir root;
    const QString apps = root.filePath(u"apps"_s);
    const QString installed = apps + u"/korvane"_s;
    SigningKey key = SigningKey::generate();
    LoopbackHttpServer server{loopbackCertificate().certificate, loopbackCertificate().key};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // The zero point for wallNow(), taken before any test moves the clock.
    const TimePoint steadyStart = clock->now();
    const QDateTime wallStart = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    // Lies next to apps and not inside it, so saving settings does not disturb the comparisons of
    // that folder.
    std::shared_ptr<SettingsFile> defaults = std::make_shared<SettingsFile>(root.filePath(u"settings.ini"_s));
    std::shared_ptr<FakeUpdateUserDriver> driver = std::make_shared<FakeUpdateUserDriver>();
    RecordingUpdaterDelegate delegate;
    QStringList relaunched;
    // Holds the default limits until a test changes them.
    UpdateLimits limits;
    std::unique_ptr<FeedUpdater> updater;
    // Where the feed is read from, when not from the server's own address.
    QUrl feedURL;
    bool trustsLoopbackCertificate = true;
    // Changes the options of every updater made from now on.
    std::function<void(UpdaterOptions&)> adjust;
};

// The server's address under the host name "localhost", which its certificate (made for the IP
// address 127.0.0.1) does not name.
QUrl underLocalhost(QUrl url)
{
    // Only the host changes; the port and the path still lead to the same server.
    url.setHost(u"localhost"_s);
    return url;
}

} // namespace

TEST_F(UpdaterTest, InstallsASignedNewerArchiveBySwappingTheWholeFolderAndRelaunches)
{
    serve(offerOf(archiveOf(u"2.0"_s, "new program",
                            {ArchiveEntry::folder(u"./share/"_s), ArchiveEntry::file(u"./share/new-only.txt"_s, "new"),
                             ArchiveEntry::link(ArchiveEntry::Type::symlink, u"./lib"_s, u"share"_s)})));
    makeUpdater();
    checkAsTheUser();

    // The full order of a successful session. "installing" comes after the download, and the
    // driver is dismissed last.
    EXPECT_EQ(driver->calls,
              (QStringList{u"checking"_s, u"found 2.0"_s, u"download"_s, u"installing"_s, u"dismiss"_s}));
    EXPECT_EQ(delegate.calls, (QStringList{u"shown by driver 2.0"_s, u"attention"_s, u"finish"_s}));
    EXPECT_EQ(requestedPaths(), (QStringList{u"/appcast.xml"_s, u"/Korvane.tar.xz"_s}));
    const auto contents = folderContents(installed);
    EXPECT_EQ(contents.value(u"bin/korvane"_s), "new program");
    EXPECT_EQ(contents.value(u"share/new-only.txt"_s), "new");
    // Links are listed as "-> " and their absolute target. The target lies in the installed
    // folder, so the relative link moved along with the swap and does not point back at the
    // staging folder.
    EXPECT_EQ(contents.value(u"lib"_s), "-> " + QFileInfo(installed + u"/share"_s).absoluteFilePath().toUtf8());
    // The old version's extra file is gone, which copying the new files over the old folder would
    // not achieve.
    EXPECT_FALSE(contents.contains(u"share/old-only.txt"_s));
    EXPECT_TRUE(contents.value(u"Info.json"_s).contains("\"2.0\""));
    EXPECT_TRUE(QFileInfo(installed + u"/bin/korvane"_s).isExecutable());
    // The old version and the staging folder are gone.
    EXPECT_EQ(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{u"korvane"_s});
    // The path is the install folder joined with executableInFolder, so it names the new program
    // in the old program's place.
    EXPECT_EQ(relaunched, QStringList{installed + u"/bin/korvane"_s});
}

TEST_F(UpdaterTest, RefusesBadDownloadsAndLeavesTheInstalledVersion)
{
    const QByteArray good = archiveOf(u"2.0"_s, "new program");
    QByteArray tampered = good;
    // Flips one bit of the middle byte. The size stays as announced, so the length checks pass and
    // the signature has to catch the change.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
    const SigningKey otherKey = SigningKey::generate();
    // serve() signs whatever it is given, so these bytes pass the signature check and fail only
    // when they are read as an archive.
    const QByteArray notAnArchive(4096, 'x');

    struct Case
    {
        const char* name;
        Offer offer;
        UpdateError::Kind refusal;
    };
    // Starts from an honest offer and applies one change, so each row differs from a working
    // update in a single respect.
    const auto changed = [](QByteArray archive, const std::function<void(Offer&)>& change) {
        Offer offer = offerOf(std::move(archive));
        change(offer);
        return offer;
    };
    // The rows reach different stages. Lengths that are off by 10 bytes come with a correct
    // signature, and the rows with bad contents are signed and announced correctly. Of the two
    // wrong versions, 0.9 is below the installed 1.0 and counts as not newer, while 1.5 is above
    // it but is not the announced 2.0.
    const Case cases[] = {
        {"a tampered archive", changed(good, [&](Offer& o) { o.served = tampered; }), UpdateError::Kind::badSignature},
        {"a signature by another key", changed(good, [&](Offer& o) { o.signature = otherKey.signatureBase64(good); }),
         UpdateError::Kind::badSignature},
        {"a download that breaks off",
         changed(good,
                 [&](Offer& o) {
                     o.served = good.left(good.size() / 2);
                     o.serverBreaksOff = true;
                 }),
         UpdateError::Kind::incompleteDownload},
        {"a download shorter than announced", changed(good, [&](Offer& o) { o.announcedLength = good.size() + 10; }),
         UpdateError::Kind::incompleteDownload},
        {"a download longer than announced", changed(good, [&](Offer& o) { o.announcedLength = good.size() - 10; }),
         UpdateError::Kind::oversizedDownload},
        {"an entry going up out of the folder",
         offerOf(archiveOf(u"2.0"_s, "new", {ArchiveEntry::file(u"../../escaped.txt"_s, "out")})),
         UpdateError::Kind::unsafeArchive},
        {"a link leading out of the folder",
         offerOf(archiveOf(u"2.0"_s, "new", {ArchiveEntry::link(ArchiveEntry::Type::symlink, u"./etc"_s, u"/etc"_s)})),
         UpdateError::Kind::unsafeArchive},
        {"an older version inside a newer announcement", offerOf(archiveOf(u"0.9"_s, "older")),
         UpdateError::Kind::notNewer},
        {"another version than announced", offerOf(archiveOf(u"1.5"_s, "other")), UpdateError::Kind::versionMismatch},
        {"another application", offerOf(archiveOf(u"2.0"_s, "other", {}, u"org.example.Other"_s)),
         UpdateError::Kind::wrongApplication},
        {"no archive at all", offerOf(notAnArchive), UpdateError::Kind::unreadableArchive},
    };
    // One snapshot serves all rows: since no row may change anything, each has to find the folder
    // as the first one did.
    const auto before = folderContents(apps);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *driver = FakeUpdateUserDriver();
        // The recorded calls would otherwise still hold the previous row's "finish", and the wait
        // would end before this row's check had run.
        delegate.calls.clear();
        serve(c.offer);
        makeUpdater();
        checkAsTheUser();

        ASSERT_EQ(driver->errors.size(), 1u) << driver->calls.join(u", "_s).toStdString();
        EXPECT_EQ(driver->errors[0].kind, c.refusal) << driver->errors[0].message.toStdString();
        EXPECT_FALSE(driver->errors[0].message.isEmpty());
        EXPECT_EQ(folderContents(apps), before);
        // The comparison above covers apps; this looks one level higher, in root.
        EXPECT_FALSE(QFileInfo::exists(root.filePath(u"escaped.txt"_s)));
        EXPECT_TRUE(relaunched.isEmpty());
    }
}

TEST_F(UpdaterTest, RefusesUpdatesBeyondItsLimitsAndRemovesWhatItUnpacked)
{
    // A feed announcing a terabyte: nothing is downloaded.
    Offer huge = offerOf(archiveOf(u"2.0"_s, "new program"));
    // 2 to the power of 40 bytes, announced for a tiny archive. The number in the feed alone has
    // to be enough for a refusal.
    huge.announcedLength = qint64(1) << 40;
    serve(huge);
    makeUpdater();
    checkAsTheUser();
    ASSERT_EQ(driver->errors.size(), 1u);
    EXPECT_EQ(driver->errors[0].kind, UpdateError::Kind::oversizedDownload) << driver->errors[0].message.toStdString();
    // Only the feed was requested, so the refusal came before the download began.
    EXPECT_EQ(requestedPaths(), QStringList{u"/appcast.xml"_s});

    // Small signed archives that unpack to more bytes, or more files, than allowed.
    limits.maximumUnpackedBytes = qint64{1024} * 1024;
    limits.maximumUnpackedEntries = 50;
    std::vector<ArchiveEntry> manyFiles;
    manyFiles.reserve(60);
    // 60 files against a limit of 50 entries. They hold one byte each, so the limit on bytes
    // cannot be what stops them.
    for (int i = 0; i < 60; ++i)
        manyFiles.push_back(ArchiveEntry::file(u"./share/%1.txt"_s.arg(i), "x"));
    // 4 << 20 zeros are 4 MiB, four times the 1 MiB allowed, yet they compress to very little. The
    // second archive goes over the number of entries instead.
    const std::pair<const char*, QByteArray> archives[] = {
        {"zeros",
         archiveOf(u"2.0"_s, "new program", {ArchiveEntry::file(u"./share/zeros"_s, QByteArray(4 << 20, '\0'))})},
        {"many files", archiveOf(u"2.0"_s, "new program", manyFiles)},
    };
    const auto before = folderContents(apps);
    for (const auto& [name, archive] : archives) {
        SCOPED_TRACE(name);
        // Makes sure the archive itself is smaller than the limit, so that the refusal can only
        // come from what it unpacks to.
        ASSERT_LT(archive.size(), limits.maximumUnpackedBytes);
        *driver = FakeUpdateUserDriver();
        delegate.calls.clear();
        serve(offerOf(archive));
        makeUpdater();
        checkAsTheUser();
        ASSERT_EQ(driver->errors.size(), 1u);
        EXPECT_EQ(driver->errors[0].kind, UpdateError::Kind::unsafeArchive) << driver->errors[0].message.toStdString();
        EXPECT_EQ(folderContents(apps), before);
        // The staging folder with the download and the partly unpacked files is gone.
        EXPECT_EQ(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u"korvane"_s});
    }
}

TEST_F(UpdaterTest, AnOlderOrEqualVersionIsNoUpdate)
{
    // One version equals the installed one and the other is older. Neither has a signature, and
    // the older has no usable address or size, which goes unnoticed because entries that are not
    // newer are not examined.
    serveFeed({{u"1.0"_s, u"1.0"_s, u"https://127.0.0.1/none"_s, 10, {}},
               {u"0.9"_s, u"0.9"_s, u"not even an address"_s, 0, {}}});
    makeUpdater();
    checkAsTheUser();

    // The user asked, so the driver has to say that everything is up to date instead of ending
    // silently.
    EXPECT_EQ(driver->calls, (QStringList{u"checking"_s, u"up to date"_s, u"dismiss"_s}));
    EXPECT_EQ(delegate.calls, QStringList{u"finish"_s});
    EXPECT_EQ(requestedPaths(), QStringList{u"/appcast.xml"_s});
}

TEST_F(UpdaterTest, FeedFailuresAreClearErrors)
{
    struct Case
    {
        const char* name;
        LoopbackHttpServer::Route feed;
        UpdateError::Kind error;
    };
    const Case cases[] = {
        {"malformed XML", LoopbackHttpServer::Route::ok("<rss><channel><item>"), UpdateError::Kind::malformedFeed},
        {"not a feed", LoopbackHttpServer::Route::ok("<html><body>Maintenance</body></html>"),
         UpdateError::Kind::malformedFeed},
        {"a missing feed", LoopbackHttpServer::Route::failing(404), UpdateError::Kind::serverError},
        {"a feed that never answers", LoopbackHttpServer::Route::hanging(), UpdateError::Kind::timedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *driver = FakeUpdateUserDriver();
        delegate.calls.clear();
        server.route("/appcast.xml", c.feed);
        // Counted before the check starts, so the wait below recognises this row's request and not
        // one from an earlier row.
        const auto requests = server.requests().size();
        makeUpdater().checkForUpdates();
        if (c.feed.hang) {
            // The clock may move only once the request has reached the server. Advancing it
            // earlier could let the 60 seconds pass before the wait for an answer has begun.
            ASSERT_TRUE(runUntil([&] { return server.requests().size() > requests; }));
            clock->advance(60s);
        }
        // The rows that do answer finish without the clock moving at all.
        ASSERT_TRUE(runUntil([&] { return delegate.calls.contains(u"finish"_s); }));

        ASSERT_EQ(driver->errors.size(), 1u) << driver->calls.join(u", "_s).toStdString();
        EXPECT_EQ(driver->errors[0].kind, c.error) << driver->errors[0].message.toStdString();
        EXPECT_EQ(driver->calls, (QStringList{u"checking"_s, u"error"_s, u"dismiss"_s}));
        EXPECT_EQ(folderContents(installed).value(u"bin/korvane"_s), "old program");
    }
}

// A server that sends a byte every 50 seconds never goes quiet for the 60 seconds that count as a
// stall; the check and the download still end at their deadlines, and the user reads why.
TEST_F(UpdaterTest, ATricklingServerCannotStretchTheCheckOrTheDownloadPastItsDeadline)
{
    // Captured by reference, so changing it later affects the next updater made. One hour is far
    // beyond the two-minute deadline, which leaves the deadline as the only limit that can end the
    // check.
    Duration stallTimeout = 1h;
    adjust = [&stallTimeout](UpdaterOptions& options) {
        options.checkDeadline = 2min;
        options.downloadDeadline = 2min;
        // The time allowed for a download grows with its size at this rate. For an archive this
        // small it adds one second, and the loop below counts on that.
        options.slowestDownloadBytesPerSecond = qint64{1024} * 1024; // a small archive: 2 min and 1 s
        options.stallTimeout = stallTimeout;
    };
    {
        // The feed's bytes cannot be seen arriving, so here no stall limit could end the check
        // before its deadline, whenever they arrive.
        SCOPED_TRACE("the check");
        // Announces far more bytes than the test will send, so the response stays unfinished.
        server.route("/appcast.xml", LoopbackHttpServer::Route::trickling(100'000));
        makeUpdater().checkForUpdates();
        ASSERT_TRUE(runUntil([&] { return !server.requests().empty(); }));
        // Three rounds, starting at 0, 50 and 100 seconds. The check has to be running at the
        // start of each; the third advance reaches 150 seconds and passes the deadline of 120.
        for (auto elapsed = 0s; elapsed < 2min; elapsed += 50s) {
            EXPECT_EQ(updater->phase(), FeedUpdater::Phase::checking);
            EXPECT_TRUE(driver->errors.empty());
            // trickle() returns how many connections took the byte, so this repeats until the one
            // open connection has it.
            ASSERT_TRUE(runUntil([&] { return server.trickle("<") == 1; }));
            clock->advance(50s);
        }
        ASSERT_TRUE(runUntil([&] { return delegate.calls.contains(u"finish"_s); }));
        ASSERT_EQ(driver->errors.size(), 1u) << driver->calls.join(u", "_s).toStdString();
        EXPECT_EQ(driver->errors[0].kind, UpdateError::Kind::timedOut);
        EXPECT_EQ(driver->errors[0].message,
                  u"The update server is too slow: the check was stopped after 2 minutes. Please try again later."_s);
    }
    {
        // Each byte is seen arriving before the clock moves on: the stall limit is the usual 60 s.
        SCOPED_TRACE("the download");
        stallTimeout = 60s;
        *driver = FakeUpdateUserDriver();
        delegate.calls.clear();
        // An empty trickle sends nothing and only counts the open connections. Waiting for zero
        // ensures that the connection counted next is the download's.
        ASSERT_TRUE(runUntil([&] { return server.trickle({}) == 0; })); // the check's connection has closed
        const QByteArray archive = archiveOf(u"2.0"_s, "new program");
        // Sets the feed directly, because serve() would answer the archive request with the whole
        // file at once.
        serveFeed({{u"2.0"_s, u"2.0"_s, server.url(u"/Korvane.tar.xz"_s).toString(), archive.size(),
                    key.signatureBase64(archive)}});
        server.route("/Korvane.tar.xz", LoopbackHttpServer::Route::trickling(archive.size()));
        makeUpdater().checkForUpdates();
        // Reached once the feed has been read and the archive requested.
        ASSERT_TRUE(runUntil([&] { return server.trickle({}) == 1; }));
        qint64 sent = 0;
        // Again three rounds, at 0, 50 and 100 seconds, ending at 150 and so past the deadline of
        // 121.
        for (auto elapsed = 0s; elapsed < 2min + 1s; elapsed += 50s) {
            ASSERT_EQ(server.trickle(archive.mid(sent++, 1)), 1);
            // Waits until the updater has reported this byte to the driver. If the clock moved
            // first, two quiet stretches of 50 seconds could add up to a stall and end the
            // download for the wrong reason.
            ASSERT_TRUE(runUntil([&] { return driver->received == sent; }));
            EXPECT_TRUE(driver->errors.empty());
            clock->advance(50s);
        }
        ASSERT_TRUE(runUntil([&] { return delegate.calls.contains(u"finish"_s); }));
        ASSERT_EQ(driver->errors.size(), 1u) << driver->calls.join(u", "_s).toStdString();
        EXPECT_EQ(driver->errors[0].kind, UpdateError::Kind::timedOut);
        // The extra second for the archive's size does not show: the message still speaks of 2
        // minutes.
        EXPECT_EQ(driver->errors[0].message,
                  u"The update server is too slow: the download was stopped after 2 "
                  "minutes. Please try again later."_s);
        EXPECT_EQ(folderContents(installed).value(u"bin/korvane"_s), "old program");
    }
}

TEST_F(UpdaterTest, RefusesToInstallIntoAFolderThatIsNotItsOwnBeforeDownloading)
{
    serve(offerOf(archiveOf(u"2.0"_s, "new program")));
    // An empty folder that holds no application, so there is nothing an update could replace.
    const QString loose = root.filePath(u"loose"_s);
    QDir().mkpath(loose);
    makeUpdater(loose);
    checkAsTheUser();

    ASSERT_EQ(driver->errors.size(), 1u);
    EXPECT_EQ(driver->errors[0].kind, UpdateError::Kind::notInstallable);
    // The folder is judged after the feed is read but before the archive is requested, which
    // spares the user a pointless download.
    EXPECT_EQ(requestedPaths(), QStringList{u"/appcast.xml"_s});
    EXPECT_TRUE(QDir(loose).isEmpty());
}

TEST_F(UpdaterTest, AScheduledFindWaitsAsAReminderUntilTheUserAsks)
{
    serve(offerOf(archiveOf(u"2.0"_s, "new program")));
    // The answer the driver will give once the update is shown to it.
    driver->choice = UpdateChoice::later;
    makeUpdater().start();
    // Never checked before: the first scheduled check is due at once.
    ASSERT_TRUE(runUntil([&] { return updater->phase() == FeedUpdater::Phase::reminding; }));
    // A scheduled find goes to the delegate alone; the driver has not been called at all yet.
    EXPECT_EQ(delegate.calls, QStringList{u"reminder 2.0"_s});
    EXPECT_TRUE(driver->calls.isEmpty());

    // The delegate's calls need no clearing here: the reminder has not produced a "finish", so the
    // wait still ends with this session.
    checkAsTheUser();
    // After the answer "later" there is neither a download nor an install, and the session ends
    // with the dismissal.
    EXPECT_EQ(driver->calls, (QStringList{u"checking"_s, u"found 2.0"_s, u"dismiss"_s}));
    EXPECT_EQ(delegate.calls, (QStringList{u"reminder 2.0"_s, u"shown by driver 2.0"_s, u"attention"_s, u"finish"_s}));
    EXPECT_EQ(folderContents(installed).value(u"bin/korvane"_s), "old program");
}

TEST_F(UpdaterTest, ChecksADayAfterTheLastCheckAcrossRestarts)
{
    // A feed without entries, so each scheduled check ends quietly and the updater goes back to
    // idle.
    serveFeed({});
    // A check 20 hours ago, made by an earlier run.
    defaults->setInteger(u"Updater/lastCheckTime"_s, wallStart.addSecs(qint64{-20} * 3600).toMSecsSinceEpoch());
    makeUpdater().start();
    processEvents();
    // Checks are 24 hours apart and 20 have already passed, so 4 remain.
    EXPECT_EQ(updater->nextScheduledCheckDate(), wallStart.addSecs(qint64{4} * 3600));

    clock->advance(4h - 1s);
    // One second short of the due time, the check must not have started.
    EXPECT_EQ(updater->phase(), FeedUpdater::Phase::idle);
    EXPECT_EQ(updater->lastUpdateCheckDate(), wallStart.addSecs(qint64{-20} * 3600));
    clock->advance(1s);
    EXPECT_EQ(updater->phase(), FeedUpdater::Phase::checking);
    // The date moves as soon as the check starts, not when it ends. The next check is counted from
    // here.
    EXPECT_EQ(updater->lastUpdateCheckDate(), wallStart.addSecs(qint64{4} * 3600));
    ASSERT_TRUE(runUntil([&] { return updater->phase() == FeedUpdater::Phase::idle; }));
    EXPECT_EQ(server.requests().size(), 1u);

    // The next one lands a day after that one.
    EXPECT_EQ(updater->nextScheduledCheckDate(), wallStart.addSecs(qint64{28} * 3600));
    clock->advance(24h - 1s);
    EXPECT_EQ(updater->phase(), FeedUpdater::Phase::idle);
    clock->advance(1s);
    EXPECT_EQ(updater->phase(), FeedUpdater::Phase::checking);
    ASSERT_TRUE(runUntil([&] { return updater->phase() == FeedUpdater::Phase::idle; }));

    // Switched off, it stays off, also for the next run.
    updater->setAutomaticallyChecksForUpdates(false);
    clock->advance(72h);
    EXPECT_EQ(updater->phase(), FeedUpdater::Phase::idle);
    // A new updater on the same settings file stands for the next run of the application, so the
    // choice has to come from that file.
    makeUpdater().start();
    processEvents();
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    EXPECT_FALSE(updater->nextScheduledCheckDate().has_value());
    // Long enough for three daily checks, none of which may happen.
    clock->advance(72h);
    processEvents();
    // The two scheduled checks made above, and none since they were switched off.
    EXPECT_EQ(server.requests().size(), 2u);
}

// Feed and archive come only over TLS the system trusts: a self-signed certificate that nobody
// vouches for, or a trusted certificate for another host name, fails the check with the reason,
// and nothing is downloaded or installed.
TEST_F(UpdaterTest, RefusesAFeedOrAnArchiveOverUntrustedTLS)
{
    struct Case
    {
        const char* name;
        bool trusted;       // the loopback certificate's authority is added
        bool feedByName;    // the feed is read from "localhost"
        bool archiveByName; // the feed points at the archive on "localhost"
        QStringList reached;
    };
    // In the first two rows TLS fails before any request is sent, so the server records nothing.
    // In the third the feed is read normally, and only the connection for the archive is refused.
    const Case cases[] = {
        {"a self-signed certificate", false, false, false, {}},
        {"a feed under another host name", true, true, false, {}},
        {"an archive under another host name", true, false, true, {u"/appcast.xml"_s}},
    };
    const QByteArray archive = archiveOf(u"2.0"_s, "new program");
    const auto before = folderContents(apps);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *driver = FakeUpdateUserDriver();
        delegate.calls.clear();
        // The server's list keeps growing from row to row, so only requests after this position
        // belong to the current one.
        const auto requests = server.requests().size();
        serve(offerOf(archive));
        // Replaces the feed that serve() has just set. The archive, its size and its signature
        // stay correct, so only the host name is wrong.
        if (c.archiveByName)
            serveFeed({{u"2.0"_s, u"2.0"_s, underLocalhost(server.url(u"/Korvane.tar.xz"_s)).toString(), archive.size(),
                        key.signatureBase64(archive)}});
        trustsLoopbackCertificate = c.trusted;
        // An empty address makes makeUpdater() fall back to the server's own, which also undoes
        // the previous row's choice.
        feedURL = c.feedByName ? underLocalhost(server.url(u"/appcast.xml"_s)) : QUrl();
        makeUpdater();
        checkAsTheUser();

        ASSERT_EQ(driver->errors.size(), 1u) << driver->calls.join(u", "_s).toStdString();
        EXPECT_EQ(driver->errors[0].kind, UpdateError::Kind::unreachable);
        // The kind alone would also fit a server that is down; the message has to say that the
        // certificate is the reason.
        EXPECT_TRUE(driver->errors[0].message.contains(u"certificate"_s)) << driver->errors[0].message.toStdString();
        QStringList reached;
        for (auto i = requests; i < server.requests().size(); ++i)
            reached << QString::fromUtf8(server.requests()[i].path);
        EXPECT_EQ(reached, c.reached);
        EXPECT_EQ(folderContents(apps), before);
        EXPECT_TRUE(relaunched.isEmpty());
    }
}
