/*
 * Checks when analytics events may leave the program and what is removed from them first. The
 * early tests drive the service against a fake client that records its calls, so setup, opt-in and
 * opt-out can be compared in order. The scrubbing tests call the masking functions directly,
 * changing USER and HOME around the calls because the result depends on them. The last tests join
 * the service to a real HTTP client and a loopback server, and look at what arrives, including a
 * crash report left on disk before the service starts.
 */
#include "support/QtPrinting.h"
#include "services/PostHogAnalyticsService.h"

#include "fakes/FakeAnalyticsClient.h"
#include "support/AnalyticsBatches.h"
#include "support/AsyncTesting.h"
#include "support/QtVariantPrinting.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;
using korvane::testing::FakeAnalyticsClient;
using korvane::testing::LoopbackHttpServer;
using korvane::testing::receivedEvents;
using korvane::testing::receivedNames;
using korvane::testing::runUntil;
using platform::ApplicationInfo;
using platform::HttpAnalyticsClient;

namespace {

// Accepted by the service; the rejected tokens further down differ from it in letter case, a
// leading space, the prefix or the type.
const QString validToken = u"phc_TestProjectToken"_s;

// An invalid QVariant leaves the key out altogether, which keeps "no token" apart from "empty
// token".
ApplicationInfo infoWithToken(const QVariant& token)
{
    QVariantMap info;
    if (token.isValid())
        info.insert(u"KorvanePostHogToken"_s, token);
    return ApplicationInfo(info);
}

// Builds a report with two entries of which only the first has a message, so a test can see that
// scrubbing overwrites an existing value and also adds a lacking one. An invalid level leaves the
// level key out.
QVariantMap exceptionWithLevel(const QVariant& level)
{
    QVariantMap properties{
        {u"$exception_list"_s,
         QVariantList{QVariantMap{{u"type"_s, u"SIGSEGV"_s}, {u"value"_s, u"could not read 'Geheimtext'"_s}},
                      QVariantMap{{u"type"_s, u"std::runtime_error"_s}}}},
    };
    if (level.isValid())
        properties.insert(u"$exception_level"_s, level);
    return properties;
}

// An entry without a value yields an empty string instead of being skipped, so the result has one
// string per entry and a missing replacement shows up in the comparison.
QStringList entryValues(const QVariantMap& properties)
{
    QStringList values;
    for (const QVariant& entry : properties.value(u"$exception_list"_s).toList())
        values << entry.toMap().value(u"value"_s).toString();
    return values;
}

} // namespace

TEST(PostHogAnalyticsService, WithoutAValidTokenTheClientIsNeverTouched)
{
    // In order: no key, empty, wrong letter case, leading space, another prefix, and a number
    // instead of a string. The token is neither trimmed nor case-folded before it is judged.
    const QVariant tokens[] = {QVariant(),
                               QVariant(u""_s),
                               QVariant(u"PHC_TestProjectToken"_s),
                               QVariant(u" phc_TestProjectToken"_s),
                               QVariant(u"phx_TestProjectToken"_s),
                               QVariant(42)};
    for (const QVariant& token : tokens) {
        auto client = std::make_shared<FakeAnalyticsClient>();
        PostHogAnalyticsService service(infoWithToken(token), true, client);
        service.setEnabled(false);
        service.setEnabled(true);
        service.track(AnalyticsEvent::appLaunched(true));
        EXPECT_FALSE(service.token().has_value()) << token.toString().toStdString();
        // The switch and the activity are separate: isEnabled() repeats what the user chose, while
        // isActive() also needs a usable token.
        EXPECT_TRUE(service.isEnabled());
        EXPECT_FALSE(service.isActive());
        EXPECT_TRUE(client->calls.isEmpty()) << client->calls.join(u", "_s).toStdString();
    }
}

// Setup happens the first time the service is on, be it in the constructor or later, and is not
// repeated. Each switch to on then asks the client whether it is opted out and calls optIn only if
// so. Switching off before any setup leaves the client alone.
TEST(PostHogAnalyticsService, SetsUpOnceAndFollowsTheSwitch)
{
    struct Case
    {
        const char* name;
        bool enabledAtStart;
        bool clientOptedOut;
        std::vector<bool> switches;
        // The exact calls in order. For "on, off, on", the constructor gives setup and isOptedOut,
        // off gives optOut, and on gives isOptedOut again, now answered with yes, and therefore
        // optIn.
        QStringList calls;
        bool active;
    };
    const Case cases[] = {
        {"off at start: nothing", false, false, {}, {}, false},
        {"off, then off again: still nothing", false, false, {false}, {}, false},
        {"on at start", true, false, {}, {u"setup"_s, u"isOptedOut"_s}, true},
        {"on, opted out in an earlier launch", true, true, {}, {u"setup"_s, u"isOptedOut"_s, u"optIn"_s}, true},
        {"on twice: one setup", true, false, {true}, {u"setup"_s, u"isOptedOut"_s, u"isOptedOut"_s}, true},
        {"on, off, on",
         true,
         false,
         {false, true},
         {u"setup"_s, u"isOptedOut"_s, u"optOut"_s, u"isOptedOut"_s, u"optIn"_s},
         true},
        {"off at start, then on", false, false, {true}, {u"setup"_s, u"isOptedOut"_s}, true},
        {"on, then off", true, false, {false}, {u"setup"_s, u"isOptedOut"_s, u"optOut"_s}, false},
    };
    for (const Case& c : cases) {
        auto client = std::make_shared<FakeAnalyticsClient>();
        // Must be set before the service is built, since a service that starts enabled already
        // asks for it in its constructor.
        client->optedOut = c.clientOptedOut;
        PostHogAnalyticsService service(infoWithToken(validToken), c.enabledAtStart, client);
        for (bool on : c.switches)
            service.setEnabled(on);
        EXPECT_EQ(client->calls, c.calls) << c.name;
        EXPECT_EQ(service.isActive(), c.active) << c.name;
    }
}

TEST(PostHogAnalyticsService, ConfiguresTheClientWithTokenHostExceptionsAndTheScrubbingHook)
{
    auto client = std::make_shared<FakeAnalyticsClient>();
    PostHogAnalyticsService service(infoWithToken(validToken), true, client);
    ASSERT_TRUE(client->configuration.has_value());
    EXPECT_EQ(client->configuration->projectToken, validToken);
    EXPECT_EQ(client->configuration->host, QUrl(u"https://eu.i.posthog.com"_s));
    EXPECT_TRUE(client->configuration->capturesExceptions);
    // Fatal on mismatch, because the next statement indexes the first hook.
    ASSERT_EQ(client->configuration->beforeSend.size(), 1u);
    // Runs the configured hook itself, not just a check that one is present: the fatal level turns
    // the value of both entries into "Crash".
    const auto scrubbed = client->configuration->beforeSend[0]({u"$exception"_s, exceptionWithLevel(u"fatal"_s)});
    EXPECT_EQ(entryValues(scrubbed.properties), (QStringList{u"Crash"_s, u"Crash"_s}));

    auto elsewhere = std::make_shared<FakeAnalyticsClient>();
    PostHogAnalyticsService local(
        ApplicationInfo({{u"KorvanePostHogToken"_s, validToken}, {u"AnalyticsHost"_s, u"http://127.0.0.1:8000"_s}}),
        true, elsewhere);
    // The AnalyticsHost entry takes the place of the default host checked above.
    EXPECT_EQ(elsewhere->configuration->host, QUrl(u"http://127.0.0.1:8000"_s));

    // A host it could not use: nothing leaves, as without a token.
    auto unusable = std::make_shared<FakeAnalyticsClient>();
    // This host has no scheme. The token is valid, so the empty call list comes from the host
    // alone; not even setup is called.
    PostHogAnalyticsService broken(
        ApplicationInfo({{u"KorvanePostHogToken"_s, validToken}, {u"AnalyticsHost"_s, u"eu.i.posthog.com"_s}}), true,
        unusable);
    EXPECT_TRUE(unusable->calls.isEmpty());
}

TEST(PostHogAnalyticsService, TracksOnlyWhileActiveWithTypedProperties)
{
    auto client = std::make_shared<FakeAnalyticsClient>();
    PostHogAnalyticsService service(infoWithToken(validToken), false, client);
    // Events tracked while the service is off are dropped, not kept for later: of the five tracked
    // here, only the three between the two switches are captured.
    service.track(AnalyticsEvent::appLaunched(true));
    service.setEnabled(true);
    service.track(AnalyticsEvent::appLaunched(false));
    service.track(AnalyticsEvent::permissionGranted());
    service.track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::copy));
    service.setEnabled(false);
    service.track(AnalyticsEvent::firstTranslation());

    ASSERT_EQ(client->captured.size(), 3u);
    EXPECT_EQ(client->captured[0].event, u"app_launched"_s);
    const QVariant firstLaunch = client->captured[0].properties.value(u"first_launch"_s);
    // The type is checked as well as the value, because toBool() would also turn the string
    // "false" into false and hide a property of the wrong type.
    EXPECT_EQ(firstLaunch.typeId(), QMetaType::Bool);
    EXPECT_FALSE(firstLaunch.toBool());
    EXPECT_EQ(client->captured[1].event, u"permission_granted"_s);
    EXPECT_TRUE(client->captured[1].properties.isEmpty());
    EXPECT_EQ(client->captured[2].properties, (QVariantMap{{u"feature"_s, u"copy"_s}}));
}

TEST(ExceptionScrubbing, MasksUserFoldersInEveryText)
{
    // The one path part after /Users/ or /home/ becomes "~", wherever in the text the prefix
    // stands, so /var/home is covered too. The prefix is case-sensitive, an empty part after it
    // stays as it is, and Shared is masked like any other name.
    const std::pair<QString, QString> texts[] = {
        {u"/Users/user1/Library/Logs/app.log"_s, u"/Users/~/Library/Logs/app.log"_s},
        {u"open /Users/a/x failed, then /Users/b/y"_s, u"open /Users/~/x failed, then /Users/~/y"_s},
        {u"/Users/Shared/x"_s, u"/Users/~/x"_s},
        {u"/Users/"_s, u"/Users/"_s},
        {u"/users/user2/x"_s, u"/users/user2/x"_s},
        {u"/Users/alice"_s, u"/Users/~"_s},
        {u"/home/alice/.local/bin/korvane(+0x1f) [0x55d0]"_s, u"/home/~/.local/bin/korvane(+0x1f) [0x55d0]"_s},
        {u"/var/home/alice/x"_s, u"/var/home/~/x"_s},
        {u"/usr/lib/libQt6Core.so.6"_s, u"/usr/lib/libQt6Core.so.6"_s},
    };
    for (const auto& [given, masked] : texts)
        EXPECT_EQ(scrubUserPaths(given), QVariant(masked)) << given.toStdString();

    // At any depth: a dictionary inside a list inside a dictionary.
    const QVariant nested = QVariantMap{
        {u"frames"_s, QVariantList{QVariantMap{{u"filename"_s, u"/home/bob/src/main.cpp"_s}, {u"line"_s, 12}}}},
        {u"flag"_s, true}};
    const QVariant expected = QVariantMap{
        {u"frames"_s, QVariantList{QVariantMap{{u"filename"_s, u"/home/~/src/main.cpp"_s}, {u"line"_s, 12}}}},
        {u"flag"_s, true}};
    // The walk rebuilds the containers around the masked text; the line number and the flag must
    // come through with their types intact.
    EXPECT_EQ(scrubUserPaths(nested), expected);
    EXPECT_EQ(scrubUserPaths(42), QVariant(42));
}

TEST(ExceptionScrubbing, MasksTheUsersOwnHomeWhereverItLies)
{
    // HOME is read when scrubUserPaths runs, so it has to be changed around the call. It is put
    // back before the result is checked, and before homePath() below reads the real one.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/srv/people/carol");
    // The home lies outside /home and /Users, so the prefix rule cannot mask it. The whole home
    // becomes "~", but a sibling folder whose name merely begins with the same letters stays.
    const QVariant scrubbed = scrubUserPaths(u"/srv/people/carol/.cache/korvane and /srv/people/carolyn/x"_s);
    qputenv("HOME", savedHome);
    EXPECT_EQ(scrubbed, QVariant(u"~/.cache/korvane and /srv/people/carolyn/x"_s));

    // The home of the running user, as the test machine has it.
    const QString home = QDir::homePath();
    // With a home of "/" the check would make no sense, as each absolute path contains it.
    if (home.size() > 1)
        EXPECT_FALSE(scrubUserPaths(home + u"/x"_s).toString().contains(home));
}

TEST(ExceptionScrubbing, MasksTheUsersLoginNameInEveryPartOfAPath)
{
    const QByteArray savedUser = qgetenv("USER");
    const struct
    {
        // The login name is masked only inside a path and only where no letter adjoins it:
        // "dmitri-build" becomes "~-build", while "dmitrij" and "ldmitri" stay, and so does the
        // name in front of "opened", which is no part of a path. Letter case is ignored. The dot
        // in a name matches only a dot, so "alicexsmith" stays.
        QByteArray user;
        QString given;
        QString masked;
    } texts[] = {
        {"dmitri", u"/media/dmitri/USB/notes.txt"_s, u"/media/~/USB/notes.txt"_s},
        {"dmitri", u"cc /tmp/dmitri-build/src/a.cpp -o /run/user/dmitri"_s,
         u"cc /tmp/~-build/src/a.cpp -o /run/user/~"_s},
        {"dmitri", u"/srv/dmitrij/x and /srv/ldmitri/y"_s, u"/srv/dmitrij/x and /srv/ldmitri/y"_s},
        {"dmitri", u"dmitri opened /opt/korvane/bin/korvane"_s, u"dmitri opened /opt/korvane/bin/korvane"_s},
        // Started by a relative path, a space inside a part, another letter case.
        {"alice.smith", u"alice.smith/.local/bin/korvane(+0x1f) [0x55d0]"_s, u"~/.local/bin/korvane(+0x1f) [0x55d0]"_s},
        {"alice.smith", u"/opt/app (alice.smith)/bin/korvane"_s, u"/opt/app (~)/bin/korvane"_s},
        {"alice.smith", u"/opt/my alice.smith files/korvane"_s, u"/opt/my ~ files/korvane"_s},
        {"alice.smith", u"/opt/ALICE.SMITH/bin/korvane"_s, u"/opt/~/bin/korvane"_s},
        {"alice.smith", u"/srv/alicexsmith/bin"_s, u"/srv/alicexsmith/bin"_s},
    };
    // Results are collected first and compared only after USER is restored, so the checks run with
    // the real environment.
    std::vector<QVariant> scrubbed;
    for (const auto& text : texts) {
        qputenv("USER", text.user);
        scrubbed.push_back(scrubUserPaths(text.given));
    }
    qputenv("USER", savedUser);
    for (std::size_t i = 0; i < scrubbed.size(); ++i)
        EXPECT_EQ(scrubbed[i], QVariant(texts[i].masked)) << texts[i].given.toStdString();
}

// The login name is masked as a word of its own, with a number after it or not, in either Unicode
// normal form, but not as the name of a system folder; the home, in either form, up to where its
// last part ends.
TEST(ExceptionScrubbing, MasksTheLoginNameAndHomeAsWholeNamesInEitherNormalForm)
{
    // Both spellings look the same but differ in code points: one is a single accented letter, the
    // other a plain "e" followed by a combining accent. A plain string comparison would not match
    // them.
    const QString composed = u"jos\u00e9"_s;
    const QString decomposed = u"jose\u0301"_s;
    const struct
    {
        const char* why;
        // User and home are set apart from each other, so a row can aim at one rule. With the home
        // at /srv/people/x, for example, only the login name can explain a masked /media path.
        QString user;
        QString home;
        // Digits may follow a name that ends in a letter: "alice2-build" becomes "~2-build". After
        // a name that itself ends in a digit they make another name, so with "bob1" the folder
        // "bob12" stays and "bob1-old" becomes "~-old". A combining accent after the name also
        // makes it another name.
        QString given;
        // System folders keep their names even if the user is called the same: "lib" stays in
        // /usr/lib, /lib and /usr/local/lib but is masked in /media/lib. Likewise "user" stays in
        // /run/user/1000 and is masked in /media/user.
        QString masked;
    } texts[] = {
        {"digits after the name", u"alice"_s, u"/srv/people/alice"_s, u"cc /tmp/alice2-build/a.o /srv/alice42/x"_s,
         u"cc /tmp/~2-build/a.o /srv/~42/x"_s},
        {"a name ending in a digit, then another", u"bob1"_s, u"/srv/people/bob1"_s, u"/srv/bob12/x /srv/bob1-old/x"_s,
         u"/srv/bob12/x /srv/~-old/x"_s},
        {"a longer name", u"carol"_s, u"/srv/people/carol"_s, u"/srv/carolyn/x /srv/xcarol/y"_s,
         u"/srv/carolyn/x /srv/xcarol/y"_s},
        {"in the middle of a path", u"alice"_s, u"/srv/people/alice"_s, u"/srv/backups/alice/2026/x"_s,
         u"/srv/backups/~/2026/x"_s},
        {"composed name, decomposed path", composed, u"/srv/people/x"_s, u"/media/"_s + decomposed + u"/USB"_s,
         u"/media/~/USB"_s},
        {"decomposed name, composed path", decomposed, u"/srv/people/x"_s, u"/media/"_s + composed + u"/USB"_s,
         u"/media/~/USB"_s},
        {"an accent makes another name", u"jose"_s, u"/srv/people/x"_s, u"/media/"_s + decomposed + u"/USB"_s,
         u"/media/"_s + decomposed + u"/USB"_s},
        {"composed home, decomposed path", u"jsilva"_s, u"/srv/people/"_s + composed,
         u"/srv/people/"_s + decomposed + u"/.cache/x"_s, u"~/.cache/x"_s},
        {"a login name that names system folders", u"lib"_s, u"/srv/people/lib"_s,
         u"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6 /usr/lib64/a.so /lib/b.so /usr/local/lib/c.so"_s,
         u"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6 /usr/lib64/a.so /lib/b.so /usr/local/lib/c.so"_s},
        {"the same name elsewhere in a path", u"lib"_s, u"/srv/people/lib"_s,
         u"/media/lib/USB /srv/lib/x /home/lib/.local/y"_s, u"/media/~/USB /srv/~/x /home/~/.local/y"_s},
        {"a user named user", u"user"_s, u"/srv/people/user"_s, u"/run/user/1000/bus /media/user/disk"_s,
         u"/run/user/1000/bus /media/~/disk"_s},
        {"home given with a trailing slash", u"cw"_s, u"/srv/people/carol/"_s,
         u"/srv/people/carol/notes /srv/people/carolyn/x"_s, u"~/notes /srv/people/carolyn/x"_s},
        {"home at the end of a line or before punctuation", u"cw"_s, u"/srv/people/carol"_s,
         u"cd /srv/people/carol\nopen /srv/people/carol: denied"_s, u"cd ~\nopen ~: denied"_s},
    };
    const QByteArray savedUser = qgetenv("USER");
    const QByteArray savedHome = qgetenv("HOME");
    std::vector<QVariant> scrubbed;
    for (const auto& text : texts) {
        // Both variables are set for each row, so neither the machine's own values nor those of
        // the row before can affect a result.
        qputenv("USER", text.user.toUtf8());
        qputenv("HOME", text.home.toUtf8());
        scrubbed.push_back(scrubUserPaths(text.given));
    }
    qputenv("USER", savedUser);
    qputenv("HOME", savedHome);
    // Compared after the environment is restored; the row's reason is printed, since many of the
    // texts look alike.
    for (std::size_t i = 0; i < scrubbed.size(); ++i)
        EXPECT_EQ(scrubbed[i], QVariant(texts[i].masked)) << texts[i].why;
}

TEST(ExceptionScrubbing, RewritesExceptionReportsOnly)
{
    // Only the exact string "fatal" gives "Crash". Another letter case, a number or a missing
    // level falls back to "Error", so an unexpected level still has its message replaced.
    const std::pair<QVariant, QString> levels[] = {
        {u"fatal"_s, u"Crash"_s}, {u"error"_s, u"Error"_s}, {u"Fatal"_s, u"Error"_s},
        {7, u"Error"_s},          {QVariant(), u"Error"_s},
    };
    for (const auto& [level, kind] : levels) {
        const QVariantMap scrubbed = scrubExceptionProperties(u"$exception"_s, exceptionWithLevel(level));
        // The kind appears twice because the entry that came without a value gets one too.
        EXPECT_EQ(entryValues(scrubbed), (QStringList{kind, kind})) << level.toString().toStdString();
    }

    QVariantMap report = exceptionWithLevel(u"fatal"_s);
    report.insert(u"$exception_steps"_s, QVariantList{u"opened /Users/dana/x"_s});
    report.insert(u"path"_s, u"/Users/dana/x"_s);
    const QVariantMap scrubbed = scrubExceptionProperties(u"$exception"_s, report);
    // The steps are removed whole, not merely masked, while other properties such as the path stay
    // with the user folder hidden.
    EXPECT_FALSE(scrubbed.contains(u"$exception_steps"_s));
    EXPECT_EQ(scrubbed.value(u"path"_s), QVariant(u"/Users/~/x"_s));

    // Any other event, and an exception list of another shape, stay as they are.
    EXPECT_EQ(scrubExceptionProperties(u"app_launched"_s, report), report);
    // One element that is not a dictionary leaves the whole list untouched: the empty dictionary
    // beside it gets no value either, although the level is fatal.
    const QVariantMap oddList{{u"$exception_list"_s, QVariantList{u"not a dictionary"_s, QVariantMap()}},
                              {u"$exception_level"_s, u"fatal"_s}};
    EXPECT_EQ(scrubExceptionProperties(u"$exception"_s, oddList), oddList);
    // An empty list is no error and gains no entries.
    const QVariantMap empty{{u"$exception_list"_s, QVariantList()}};
    EXPECT_EQ(scrubExceptionProperties(u"$exception"_s, empty), empty);
}

TEST(ExceptionScrubbing, EntriesLoseTheirMessageAndOnlyTheSignalsCrashInfo)
{
    // The crash text is removed only at mechanism, meta, signal. The same key directly under
    // mechanism has to survive, which shows that the removal goes by position and not by key name
    // alone.
    const QVariantMap signal{{u"number"_s, 11}, {u"crash_info_message"_s, u"reading 'secret'"_s}};
    const QVariantMap entry{
        {u"type"_s, u"SIGSEGV"_s},
        {u"value"_s, u"message"_s},
        {u"mechanism"_s,
         QVariantMap{{u"type"_s, u"signal_handler"_s},
                     {u"crash_info_message"_s, u"kept: not in the signal"_s},
                     {u"meta"_s, QVariantMap{{u"signal"_s, signal}}}}},
    };
    const QVariantMap scrubbed = scrubExceptionEntry(entry, u"Crash"_s);
    EXPECT_EQ(scrubbed.value(u"value"_s), QVariant(u"Crash"_s));
    const QVariantMap mechanism = scrubbed.value(u"mechanism"_s).toMap();
    EXPECT_EQ(mechanism.value(u"crash_info_message"_s), QVariant(u"kept: not in the signal"_s));
    EXPECT_EQ(mechanism.value(u"meta"_s).toMap().value(u"signal"_s), QVariant(QVariantMap{{u"number"_s, 11}}));

    // An entry without a message still gets the kind as its value, so receivers find the same
    // shape in each entry.
    EXPECT_EQ(scrubExceptionEntry({{u"type"_s, u"E"_s}}, u"Error"_s),
              (QVariantMap{{u"type"_s, u"E"_s}, {u"value"_s, u"Error"_s}}));
    // With no crash text to remove, the signal stays as it was and only the value is added.
    const QVariantMap signalWithoutMessage{
        {u"mechanism"_s, QVariantMap{{u"meta"_s, QVariantMap{{u"signal"_s, QVariantMap{{u"number"_s, 6}}}}}}}};
    QVariantMap expected = signalWithoutMessage;
    expected.insert(u"value"_s, u"Error"_s);
    EXPECT_EQ(scrubExceptionEntry(signalWithoutMessage, u"Error"_s), expected);
    // Here the path to the signal ends early, at a string. The string must be kept, not replaced
    // by an empty dictionary on the way down.
    const QVariantMap metaNotADictionary{{u"mechanism"_s, QVariantMap{{u"meta"_s, u"text"_s}}}};
    expected = metaNotADictionary;
    expected.insert(u"value"_s, u"Error"_s);
    EXPECT_EQ(scrubExceptionEntry(metaNotADictionary, u"Error"_s), expected);
}

TEST(ExceptionScrubbing, TheHookNeverDropsOrRenamesAnEvent)
{
    // An event that is not an exception passes through the hook with its name and properties
    // unchanged.
    const auto outgoing = PostHogAnalyticsService::scrubBeforeSend({u"translation"_s, {{u"blocks"_s, u"1"_s}}});
    EXPECT_EQ(outgoing.event, u"translation"_s);
    EXPECT_EQ(outgoing.properties, (QVariantMap{{u"blocks"_s, u"1"_s}}));
}

namespace {

// The service on a real client that posts to a loopback server.
class PostHogAnalyticsServiceOverHttp : public ::testing::Test
{
protected:
    // Gives up the fixture's client and runs the pending events while the server and the temporary
    // folder still exist; as members, they are destroyed only after this.
    void TearDown() override
    {
        client.reset();
        korvane::testing::processEvents();
    }

    // Sends the service to the loopback server by way of the AnalyticsHost entry, so the tests use
    // the same route as a configured host.
    ApplicationInfo applicationInfo(const QString& token) const
    {
        return ApplicationInfo({{u"KorvanePostHogToken"_s, token}, {u"AnalyticsHost"_s, server.url().toString()}});
    }

    // The declaration order matters: the options below take their paths from this folder, and the
    // client is built from the options, so each member must be initialized before the next one
    // uses it.
    QTemporaryDir folder;
    LoopbackHttpServer server;
    platform::AnalyticsClientOptions options = [this] {
        platform::AnalyticsClientOptions sendAtOnce;
        // Settings and state lie in the test's own temporary folder, so an opt-out or a queued
        // event cannot carry over from one test to another.
        sendAtOnce.defaults = std::make_shared<platform::SettingsFile>(folder.filePath(u"settings.ini"_s));
        sendAtOnce.stateFolder = folder.filePath(u"state"_s);
        sendAtOnce.clock = std::make_shared<platform::ManualClock>();
        // A single event is enough to send a batch, which lets a test wait for each event on its
        // own.
        sendAtOnce.flushAt = 1;
        return sendAtOnce;
    }();
    std::shared_ptr<HttpAnalyticsClient> client = std::make_shared<HttpAnalyticsClient>(options);
};

} // namespace

TEST_F(PostHogAnalyticsServiceOverHttp, EventsLeaveOnlyWhileOnAndOnlyWithAValidToken)
{
    PostHogAnalyticsService service(applicationInfo(validToken), true, client);
    service.track(AnalyticsEvent::appLaunched(true));
    // Waits until the first event has arrived before switching off, so that the switch cannot
    // affect an event still on its way.
    ASSERT_TRUE(runUntil([&] { return receivedNames(server).size() == 1; }));
    service.setEnabled(false);
    service.track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::peek));
    service.setEnabled(true);
    service.track(AnalyticsEvent::permissionGranted());
    ASSERT_TRUE(runUntil([&] { return receivedNames(server).size() == 2; }));
    // The wait above only counts. Comparing the names proves that the event tracked while off was
    // dropped and did not arrive in place of, or ahead of, the one tracked later.
    EXPECT_EQ(receivedNames(server), (QStringList{u"app_launched"_s, u"permission_granted"_s}));
    EXPECT_EQ(server.requests()[0].json().value(u"api_key"_s).toString(), validToken);
    EXPECT_EQ(receivedEvents(server)[0].value(u"properties"_s).toObject().value(u"first_launch"_s), QJsonValue(true));

    // Another prefix: the service never sets its client up, so nothing can leave.
    const auto untouched = std::make_shared<HttpAnalyticsClient>(options);
    PostHogAnalyticsService inert(applicationInfo(u"phx_TestProjectToken"_s), true, untouched);
    inert.track(AnalyticsEvent::appLaunched(false));
    EXPECT_FALSE(untouched->isSetUp());
    // Nothing is held back either, so a later start with a valid token would find no event from
    // this time.
    EXPECT_EQ(untouched->queuedEvents(), 0);
}

TEST_F(PostHogAnalyticsServiceOverHttp, ACrashReportLeavesWithUserFoldersMaskedAndNoMessage)
{
    // The report has to be on disk before the service is built, because enabling the service sets
    // up the client, and that is when the report is picked up. The fixture has already created the
    // client by now, so creating it does not consume the report.
    QDir().mkpath(options.stateFolder);
    QFile report(HttpAnalyticsClient::crashReportPath(options.stateFolder));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("korvane-crash-report 1\nkind exception\ntype St13runtime_error\nsignal 0\nframes\n"
                 "/home/alice/.local/bin/korvane(+0x1f) [0x55d0c3a1b2c4]\n"
                 "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6(+0x2a) [0x7f3a1b2c4d5e]\n");
    // Closing writes out the buffered text; otherwise the client could read an incomplete report.
    report.close();

    PostHogAnalyticsService service(applicationInfo(validToken), true, client);
    // No event is tracked here: setting up the client is enough to send the report.
    ASSERT_TRUE(runUntil([&] { return !server.requests().empty(); }));
    ASSERT_EQ(receivedNames(server), QStringList{u"$exception"_s});
    const QJsonObject exception = receivedEvents(server)[0]
                                      .value(u"properties"_s)
                                      .toObject()
                                      .value(u"$exception_list"_s)
                                      .toArray()
                                      .at(0)
                                      .toObject();
    // The report holds the mangled name St13runtime_error; what arrives is the readable type.
    EXPECT_EQ(exception.value(u"type"_s), QJsonValue(u"std::runtime_error"_s));
    EXPECT_EQ(exception.value(u"value"_s), QJsonValue(u"Crash"_s));
    QStringList files;
    for (const auto& frame : exception.value(u"stacktrace"_s).toObject().value(u"frames"_s).toArray())
        files << frame.toObject().value(u"filename"_s).toString();
    // The frames arrive in the opposite order to the file, with the program's own frame last. The
    // offset and address after each path are cut from the filename, the user's folder is masked,
    // and the system library's path stays whole.
    EXPECT_EQ(files, (QStringList{u"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6"_s, u"/home/~/.local/bin/korvane"_s}));
}
