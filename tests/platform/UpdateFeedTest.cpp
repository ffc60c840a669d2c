/*
 * Tests how versions are ordered and how an update is chosen from a feed. parseUpdateFeed turns
 * the XML into entries, and newestUpdate picks the highest one above the installed version. The
 * choice has three outcomes: an update, an empty value when nothing is newer, or an error. Entries
 * are judged late, so a bad one matters only if it is newer than what is installed.
 */
#include "support/QtPrinting.h"
#include "platform/update/UpdateFeed.h"

#include "support/UpdateFixtures.h"

#include <gtest/gtest.h>

using namespace korvane::platform;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

TEST(UpdateVersions, OrderAsPeopleReadThem)
{
    struct Case
    {
        const char16_t* older;
        const char16_t* newer;
    };
    // Number parts compare by value, so 2.9 comes before 2.10. Letters after a number mark a
    // version before the plain one: 2.1a1, 2.1b1, 2.1b3, then 2.1. The last pair starts at 2 to
    // the power of 64, which no 64-bit integer can hold, so a comparison that converts the parts
    // to such integers would fail there.
    const Case cases[] = {
        {u"2.9", u"2.10"},
        {u"1.0", u"1.0.1"},
        {u"2.1b3", u"2.1"},
        {u"2.1a1", u"2.1b1"},
        {u"2.1b", u"2.1.1"},
        {u"99", u"100"},
        {u"1.9.9", u"2"},
        {u"0.1.0", u"0.2"},
        {u"2.0rc1", u"2.0rc2"},
        {u"20240101", u"20240102"},
        {u"18446744073709551616", u"18446744073709551617"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.older).toStdString() + " < " + QString::fromUtf16(c.newer).toStdString());
        // Checked both ways round, since an order that holds in one direction only would make the
        // choice depend on the feed's order.
        EXPECT_LT(compareVersions(c.older, c.newer), 0);
        EXPECT_GT(compareVersions(c.newer, c.older), 0);
    }
    // Ties: a missing part counts as zero, leading zeros do not count, and neither do the dash and
    // upper case in "1.0-B2".
    for (const auto& [a, b] : {std::pair{u"2.1", u"2.1.0"}, {u"2.01", u"2.1"}, {u"1.0-B2", u"1.0b2"}})
        EXPECT_EQ(compareVersions(a, b), 0) << QString::fromUtf16(a).toStdString();
}

TEST(UpdateFeed, PicksTheNewestUsableUpdateAboveTheInstalledVersion)
{
    // Only the form of a signature matters at this stage: 64 bytes in base64. Neither function
    // called here takes a key or the archive.
    const QString signature = QString::fromLatin1(QByteArray(64, '\x07').toBase64());
    // The newest entry is neither first nor last, so taking either end of the feed would fail.
    const QByteArray feed = appcastFeed({
        {u"150"_s, u"1.5"_s, u"https://example.com/1.5.tar.xz"_s, 100, signature},
        {u"210"_s, u"2.1"_s, u"https://example.com/2.1.tar.xz"_s, 300, signature},
        {u"90"_s, u"0.9"_s, u"http://example.com/old.tar.xz"_s, 0, u"broken"_s}, // below: never looked at
        {u"200"_s, u"2.0"_s, u"https://example.com/2.0.tar.xz"_s, 200, signature},
    });
    const auto entries = parseUpdateFeed(feed);
    ASSERT_TRUE(entries.has_value()) << entries.error().message.toStdString();
    // All four entries survive parsing, even the one with a plain-http address, no size and a
    // broken signature.
    EXPECT_EQ(entries->size(), 4u);

    const auto newest = newestUpdate(*entries, u"100"_s);
    ASSERT_TRUE(newest.has_value());
    // Two layers: the outer value says the choice met no error, the inner one that there is
    // something newer.
    ASSERT_TRUE(newest->has_value());
    EXPECT_EQ(**newest,
              (UpdateItem{u"210"_s, u"2.1"_s, QUrl(u"https://example.com/2.1.tar.xz"_s), 300, QByteArray(64, '\x07')}));
    // An equal version is not newer, and having nothing to offer is a successful empty result, not
    // an error.
    EXPECT_EQ(newestUpdate(*entries, u"210"_s), UpdateCheckResult(std::nullopt));
    EXPECT_EQ(newestUpdate(*entries, u"300"_s), UpdateCheckResult(std::nullopt));
}

TEST(UpdateFeed, ReadsVersionsFromTheEnclosureAndFallsBackToTheVersionForDisplay)
{
    // The version is an attribute of the enclosure and there is no display version. The prefix is
    // "s", so the attributes have to be recognised by their namespace and not by a customary
    // prefix.
    const QByteArray feed = R"(<rss xmlns:s="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
        <item><enclosure url="https://example.com/a.tar.xz" length="5" s:version="7"
              s:edSignature=")"
        + QByteArray(64, '\x01').toBase64() + R"("/></item></channel></rss>)";
    const auto entries = parseUpdateFeed(feed);
    ASSERT_TRUE(entries.has_value());
    const auto newest = newestUpdate(*entries, u"6"_s);
    ASSERT_TRUE(newest.has_value() && newest->has_value());
    EXPECT_EQ((*newest)->version, u"7"_s);
    EXPECT_EQ((*newest)->displayVersion, u"7"_s);
}

TEST(UpdateFeed, RefusesUnreadableFeedsAndUnusableAnnouncements)
{
    const QString signature = QString::fromLatin1(QByteArray(64, '\x07').toBase64());
    struct Case
    {
        const char* name;
        QByteArray feed;
        UpdateError::Kind error;
    };
    // The announced 2.0 is above the 1.0 passed below, so these entries do get looked at; at or
    // below it they would be skipped without an error. The short signature is valid base64 but
    // decodes to 63 bytes.
    const Case cases[] = {
        {"not XML", "this is not a feed", UpdateError::Kind::malformedFeed},
        {"cut short", "<rss><channel><item><title>2.0</title>", UpdateError::Kind::malformedFeed},
        {"junk after the feed", "<rss><channel/></rss><rss>", UpdateError::Kind::malformedFeed},
        {"another document", "<html><body/></html>", UpdateError::Kind::malformedFeed},
        {"no channel", "<rss version=\"2.0\"/>", UpdateError::Kind::malformedFeed},
        {"a plain-http download",
         appcastFeed({{u"2.0"_s, u"2.0"_s, u"http://example.com/2.0.tar.xz"_s, 10, signature}}),
         UpdateError::Kind::unusableUpdate},
        {"an upper-case scheme",
         appcastFeed({{u"2.0"_s, u"2.0"_s, u"HTTPS://example.com/2.0.tar.xz"_s, 10, signature}}),
         UpdateError::Kind::unusableUpdate},
        {"no size", appcastFeed({{u"2.0"_s, u"2.0"_s, u"https://example.com/2.0.tar.xz"_s, 0, signature}}),
         UpdateError::Kind::unusableUpdate},
        {"a short signature",
         appcastFeed({{u"2.0"_s, u"2.0"_s, u"https://example.com/2.0.tar.xz"_s, 10,
                       QString::fromLatin1(QByteArray(63, '\x07').toBase64())}}),
         UpdateError::Kind::unusableUpdate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = parseUpdateFeed(c.feed);
        // Joins both steps into one result, so a row need not say whether parsing or choosing
        // refuses it.
        const UpdateCheckResult result = entries ? newestUpdate(*entries, u"1.0"_s) : std::unexpected(entries.error());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.error);
        EXPECT_FALSE(result.error().message.isEmpty());
    }
}
