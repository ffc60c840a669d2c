/*
 * Checks how the Apertium translator gets a language pair that is missing: a session's
 * `prepareTranslation` asks PackageKit over D-Bus to look up and install the package, then needs
 * the pair's mode file to be there. Every test has its own private bus and an empty modes
 * directory, and a `FakePackageKit` on that bus records the calls and plays the outcome a case
 * asks for. The fake brings no files, so a test that expects success adds the mode itself through
 * `onInstalled`. The work is asynchronous: `start` begins it, and `runUntil` waits for its result
 * or for a call to arrive.
 */
#include "support/QtPrinting.h"
#include "platform/Translation.h"

#include "platform/core/Log.h"
#include "support/AsyncTesting.h"
#include "support/FakePackageKit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace korvane::platform;
using korvane::testing::runUntil;
using korvane::testing::start;
using namespace Qt::StringLiterals;

namespace {

using Prepared = std::expected<void, TranslationError>;
using korvane::testing::FakePackageKit;
using korvane::testing::PrivateBus;

// Runs one preparation from English to Spanish to its end. The session is local, so each call
// makes a new one, even when a test passes the same translator twice.
Prepared prepare(const std::shared_ptr<Translator>& translator, std::stop_token token = {})
{
    auto session = translator->makeSession(Language::fromIdentifier(u"en"_s), Language::fromIdentifier(u"es"_s));
    auto result = start(session->prepareTranslation(std::move(token)));
    EXPECT_TRUE(runUntil([&] { return result->has_value(); }));
    // The first dereference reaches the holder that is filled when the work ends, the second the
    // outcome in it. If the wait ran out the holder is empty, so a plain error is returned in its
    // place and the caller's own checks can still run.
    return result->has_value() ? **result : Prepared(std::unexpected(TranslationError{}));
}

// What PackageKit was asked for, in order: the packages looked up and the packages installed. The
// transactions that carry the requests are PackageKit's bookkeeping.
QStringList requests(const FakePackageKit& packageKit)
{
    QStringList asked;
    for (const QString& call : packageKit.calls) {
        if (call.startsWith(u"Resolve "_s) || call.startsWith(u"InstallPackages "_s))
            asked << call;
    }
    return asked;
}

// Whether PackageKit may ask the user for authorisation in every transaction.
bool everyTransactionInteractive(const FakePackageKit& packageKit)
{
    // Compares two counts, so it also holds when there was no transaction at all. The tests
    // therefore check `requests` first, which shows that there were some.
    return packageKit.calls.count(u"SetHints interactive=true"_s) == packageKit.calls.count(u"CreateTransaction"_s);
}

// GoogleTest builds a new fixture for each test, so no mode file or bus carries over from one test
// to the next. Within a test, the cases of a loop do share them.
class PackageKitInstall : public ::testing::Test
{
protected:
    // Returns a new translator on every call; what two of them have in common is the modes
    // directory and, by default, the bus. An empty address stands for the fixture's own bus.
    std::shared_ptr<Translator> translator(const QString& busAddress = {})
    {
        ApertiumOptions options;
        options.modesDirectory = modes.path();
        options.packageKitBusAddress = busAddress.isEmpty() ? bus.address() : busAddress;
        return makeApertiumTranslator(options);
    }
    // An empty file is enough: the pair counts as installed by the file's name, not by what is in
    // it.
    void addMode(const QString& name)
    {
        QFile file(modes.filePath(name + u".mode"_s));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir modes;
    PrivateBus bus;
};

} // namespace

TEST_F(PackageKitInstall, InstallsThePairsPackageInAnInteractiveTransaction)
{
    FakePackageKit packageKit(bus.address());
    // Stands in for the files that a real package would bring. Without it PackageKit would report
    // success and the preparation would still fail, because the pair is missing.
    packageKit.onInstalled = [this] { addMode(u"eng-spa"_s); };

    const Prepared result = prepare(translator());
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription.toStdString();
    EXPECT_EQ(requests(packageKit),
              (QStringList{
                  u"Resolve 8 apertium-eng-spa"_s,                    // not installed yet
                  u"InstallPackages 2 "_s + FakePackageKit::engSpaID, // trusted packages only
              }));
    EXPECT_TRUE(everyTransactionInteractive(packageKit)) << packageKit.calls.join(u", "_s).toStdString();
    // Asks a second translator, which did not take part in the installation, so the answer has to
    // come from the modes directory.
    auto status = start(translator()->status(Language::fromIdentifier(u"en"_s), Language::fromIdentifier(u"es"_s)));
    ASSERT_TRUE(runUntil([&] { return status->has_value(); }));
    EXPECT_EQ(**status, LanguageAvailabilityStatus::installed);
}

// A pack that translates from a language in Cyrillic brings the model that reads it from the screen,
// in the same transaction, unless it is installed already (PackageKit resolves only what is not).
TEST_F(PackageKitInstall, APairFromACyrillicLanguageBringsTheModelThatReadsIt)
{
    // PackageKit's package IDs have four fields parted by semicolons: name, version, architecture
    // and data on the origin. The lookup is made with plain names, the installation with the full
    // IDs it returned.
    const QString mkdEngID = u"apertium-mkd-eng;0.1.3-2;all;debian"_s;
    const QString mkdModelID = u"tesseract-ocr-mkd;1:4.1.0-2;all;debian"_s;
    const QString hbsEngID = u"apertium-hbs-eng;0.5.1-2;all;debian"_s;
    const QString srpModelID = u"tesseract-ocr-srp;1:4.1.0-2;all;debian"_s;
    // `resolved` lists the names asked for, `available` the IDs the fake offers, and `installed`
    // the IDs that must then be requested. The second case offers no model, as when it is
    // installed already: the pair must still be installed, alone and without an error.
    const struct
    {
        const char* source;
        const char* mode;
        QString resolved;
        QStringList available;
        QString installed;
    } cases[] = {
        {"mk",
         "mkd-eng",
         u"apertium-mkd-eng,tesseract-ocr-mkd"_s,
         {mkdEngID, mkdModelID},
         mkdEngID + u',' + mkdModelID},
        {"mk", "mkd-eng", u"apertium-mkd-eng,tesseract-ocr-mkd"_s, {mkdEngID}, mkdEngID},
        // Serbo-Croatian in Latin letters too: the pack reads Serbian, which is also written in Cyrillic.
        {"hr",
         "hbs-eng",
         u"apertium-hbs-eng,tesseract-ocr-srp"_s,
         {hbsEngID, srpModelID},
         hbsEngID + u',' + srpModelID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed.toStdString());
        // A new fake for each case starts with an empty list of calls, so the requests compared
        // below are this case's only.
        FakePackageKit packageKit(bus.address());
        packageKit.available = c.available;
        const QString mode = QString::fromLatin1(c.mode);
        packageKit.onInstalled = [&] { addMode(mode); };
        // The pointer to the translator is a temporary that is gone after this statement, so the
        // session itself has to hold on to what it needs for the installation.
        auto session = translator()->makeSession(Language::fromIdentifier(QString::fromLatin1(c.source)),
                                                 Language::fromIdentifier(u"en"_s));
        auto result = start(session->prepareTranslation({}));
        ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
        ASSERT_TRUE(result->value().has_value()) << result->value().error().localizedDescription.toStdString();
        EXPECT_EQ(requests(packageKit),
                  (QStringList{u"Resolve 8 "_s + c.resolved, u"InstallPackages 2 "_s + c.installed}));
        EXPECT_TRUE(everyTransactionInteractive(packageKit)) << packageKit.calls.join(u", "_s).toStdString();
        // The modes directory lasts for the whole test. If the file stayed, the second case, which
        // has the same pair, would find it installed and ask PackageKit for nothing.
        QFile::remove(modes.filePath(mode + u".mode"_s));
    }
}

// Every failure says what happened and ends with what the user can do.
TEST_F(PackageKitInstall, FailuresAreReportedNotHidden)
{
    // `available` and `install` set up the fake, and `says` is the part of the message that tells
    // this cause from the others. With nothing available the lookup already fails, so the install
    // outcome of that case plays no part.
    const struct
    {
        const char* name;
        QStringList available;
        FakePackageKit::Install install;
        const char* says;
    } cases[] = {
        {"authorisation refused",
         {FakePackageKit::engSpaID},
         FakePackageKit::Install::notAuthorized,
         "did not authorise"},
        {"package unknown", {}, FakePackageKit::Install::succeeds, "is not in the system’s software sources"},
        {"success without the pair", {FakePackageKit::engSpaID}, FakePackageKit::Install::succeeds, "still missing"},
        {"PackageKit quits", {FakePackageKit::engSpaID}, FakePackageKit::Install::serviceQuits, "PackageKit stopped"},
    };
    for (const auto& c : cases) {
        FakePackageKit packageKit(bus.address());
        packageKit.available = c.available;
        packageKit.install = c.install;
        // No `onInstalled` is set, so even an installation that succeeds leaves no mode file. That
        // produces the "still missing" case and keeps the directory empty for the next one.
        const Prepared result = prepare(translator());
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, TranslationError::Kind::failed) << c.name;
        // One of the phrases has a typographic apostrophe, so the bytes must be read as UTF-8 to
        // match.
        EXPECT_TRUE(result.error().localizedDescription.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << result.error().localizedDescription.toStdString();
        EXPECT_TRUE(result.error().localizedDescription.contains(u"apertium-eng-spa"_s)) << c.name;
        // The advice depends on the cause, so one of these wordings is enough.
        EXPECT_TRUE(result.error().localizedDescription.contains(u"Try again"_s)
                    || result.error().localizedDescription.contains(u"try again"_s)
                    || result.error().localizedDescription.contains(u"Reinstall"_s))
            << c.name;
    }
}

// Without PackageKit, or without the bus it is on, the failure says so and what to do instead, at
// once, and the log has it too.
TEST_F(PackageKitInstall, WithoutPackageKitItSaysWhyAtOnce)
{
    const struct
    {
        const char* name;
        QString address;
        QString says;
    } cases[] = {
        {"no PackageKit on the bus", bus.address(),
         u"PackageKit is missing. Install the language with “sudo apt install apertium-eng-spa”."_s},
        {"no bus", u"unix:path=/nonexistent/korvane-bus"_s,
         u"PackageKit can’t be reached: the system bus is not available. Install the language with “sudo apt "
         u"install apertium-eng-spa”."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be in place before the preparation starts, or the failure would be logged without
        // being captured.
        const LogCapture log;
        // No fake is created in this test, so the first case meets a working bus on which nobody
        // owns PackageKit's name, and the second an address where there is no bus.
        const Prepared result = prepare(translator(c.address));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, TranslationError::Kind::failed);
        const QString& description = result.error().localizedDescription;
        EXPECT_EQ(description, c.says);
        const QStringList logged = log.messages(defaultLogSubsystem() + u".Languages"_s);
        // Only the end of the line is compared, which leaves room for words in front of the
        // description.
        EXPECT_TRUE(std::ranges::any_of(logged, [&](const QString& line) { return line.endsWith(description); }))
            << logged.join(u'\n').toStdString();
    }
}

// A PackageKit that holds its name but answers nothing (stopped or hung) fails as not answering
// after the reply limit, not as a refusal; once it answers again, trying again installs.
TEST_F(PackageKitInstall, APackageKitThatDoesNotAnswerCanBeTriedAgain)
{
    FakePackageKit packageKit(bus.address());
    packageKit.answers = false;
    packageKit.onInstalled = [this] { addMode(u"eng-spa"_s); };
    // The options are filled in here because `translator()` has no way to set the reply limit, and
    // because both attempts must go through one translator.
    ApertiumOptions options;
    options.modesDirectory = modes.path();
    options.packageKitBusAddress = bus.address();
    options.packageKitReplyTimeout = std::chrono::milliseconds(300);
    const auto apertium = makeApertiumTranslator(options);

    const Prepared result = prepare(apertium);
    ASSERT_FALSE(result.has_value());
    // The limit of 300 ms is given in whole seconds and rounded up, so the user reads "1 second"
    // and not "0 seconds".
    EXPECT_EQ(result.error().localizedDescription,
              u"PackageKit did not answer within 1 second. Try again, or install the language with “sudo apt install "
              u"apertium-eng-spa”."_s);

    // The same translator now has to succeed, so it must not hold on to the earlier failure.
    packageKit.answers = true;
    const Prepared again = prepare(apertium);
    EXPECT_TRUE(again.has_value()) << again.error().localizedDescription.toStdString();
}

// A bus that has hung takes no client and answers nothing: the installation fails as not answered
// once the bus's limit has passed, whether it hung before the installation or while PackageKit
// works, and says what to do.
TEST_F(PackageKitInstall, ABusThatHangsFailsTheInstallationWithinItsLimit)
{
    enum class Hangs { before, whileInstalling };
    const struct
    {
        const char* name;
        Hangs hangs;
        bool nobodyServes; // its socket is there, but nothing ever takes a client from it
    } cases[] = {
        {"the bus's daemon stopped before", Hangs::before, false},
        {"a socket nobody serves", Hangs::before, true},
        {"the bus's daemon stopped while PackageKit works", Hangs::whileInstalling, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus privateBus;
        FakePackageKit packageKit(privateBus.address());
        // Keeps the transaction open, so that nothing but the bus's limit can end the preparation,
        // even when the bus stops halfway.
        packageKit.install = FakePackageKit::Install::neverFinishes;
        QTemporaryDir folder;
        const QByteArray socketPath = QFile::encodeName(folder.filePath(u"bus"_s));
        const int unserved = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        // Copies the path without its terminator; the zero-filled structure supplies it.
        std::memcpy(where.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
        ASSERT_EQ(::bind(unserved, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
        // The kernel completes connections into this queue without an `accept`, so a client gets
        // connected and then waits for an answer that never comes. The socket is set up in every
        // case but used only where `nobodyServes` is set.
        ASSERT_EQ(::listen(unserved, 4), 0);

        ApertiumOptions options;
        options.modesDirectory = modes.path();
        options.packageKitBusAddress =
            c.nobodyServes ? u"unix:path="_s + QString::fromUtf8(socketPath) : privateBus.address();
        // The same 2 seconds appear in the expected message, so the two must be changed together.
        options.packageKitBusTimeout = std::chrono::seconds(2);
        if (c.hangs == Hangs::before && !c.nobodyServes)
            privateBus.hang();
        auto session = makeApertiumTranslator(options)->makeSession(Language::fromIdentifier(u"en"_s),
                                                                    Language::fromIdentifier(u"es"_s));
        auto result = start(session->prepareTranslation({}));
        if (c.hangs == Hangs::whileInstalling) {
            // The installation must have reached the fake before the bus is stopped. Stopped any
            // earlier, this case would only repeat the first one.
            ASSERT_TRUE(runUntil([&] { return packageKit.installCount() == 1; }));
            packageKit.flush();
            privateBus.hang();
        }
        // The minute is a generous upper bound for a limit of 2 seconds. A failed EXPECT goes on
        // to close the socket, where a failed ASSERT would leave the test at once.
        EXPECT_TRUE(runUntil([&] { return result->has_value(); }, std::chrono::minutes(1)));
        ::close(unserved);
        ASSERT_TRUE(result->has_value());
        ASSERT_FALSE(result->value().has_value());
        EXPECT_EQ(result->value().error().kind, TranslationError::Kind::failed);
        // All three cases must end in the same words, so the user gets the same advice wherever
        // the bus stopped answering.
        EXPECT_EQ(result->value().error().localizedDescription,
                  u"PackageKit can’t be reached: the system bus did not answer within 2 seconds. Try again, or "
                  u"install the language with “sudo apt install apertium-eng-spa”."_s);
    }
}

TEST_F(PackageKitInstall, AStopCancelsTheTransactionAndEndsTheWait)
{
    FakePackageKit packageKit(bus.address());
    // The installation never ends by itself, so only the stop request can complete the result.
    packageKit.install = FakePackageKit::Install::neverFinishes;
    std::stop_source stop;
    auto session = translator()->makeSession(Language::fromIdentifier(u"en"_s), Language::fromIdentifier(u"es"_s));
    auto result = start(session->prepareTranslation(stop.get_token()));
    // Lookup and installation each take three calls: creating the transaction, setting its hints
    // and making the request. The sixth call is therefore `InstallPackages`; a change to that
    // sequence has to change this number too.
    ASSERT_TRUE(runUntil([&] { return packageKit.calls.size() == 6; })); // installing now
    stop.request_stop();
    // The result and the `Cancel` call arrive by separate ways and in either order, so the wait
    // covers both.
    ASSERT_TRUE(runUntil([&] { return result->has_value() && packageKit.calls.contains(u"Cancel"_s); }));
    ASSERT_FALSE(result->value().has_value());
    // A stop has a kind of its own, so that callers can tell it from a failed installation.
    EXPECT_EQ(result->value().error().kind, TranslationError::Kind::cancelled);
}

TEST_F(PackageKitInstall, NothingToInstallNeedsNoPackageKit)
{
    // There is no fake on the bus in this test, so a preparation that needed PackageKit would
    // fail.
    addMode(u"eng-spa"_s);
    EXPECT_TRUE(prepare(translator()).has_value()); // already installed: no bus was asked

    auto session = translator()->makeSession(Language::fromIdentifier(u"de"_s), Language::fromIdentifier(u"en"_s));
    auto result = start(session->prepareTranslation({}));
    // Checked without `runUntil`: a pair that is not supported must be refused before `start`
    // returns, with nothing to wait for.
    ASSERT_TRUE(result->has_value());
    ASSERT_FALSE(result->value().has_value());
    EXPECT_EQ(result->value().error().kind, TranslationError::Kind::unsupportedSourceLanguage);
}
