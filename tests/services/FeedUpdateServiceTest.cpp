/*
 * Checks that the update service makes an updater when the feed address and public key in the
 * application information pass a strict test, and otherwise stays inert. The service runs over a
 * fake updater that records calls as text. The scheduled-update test also plays the updater's
 * part: it calls the service's delegate methods in the order of an update flow and watches the
 * pending version, the activation policy and the change signal.
 */
#include "support/QtPrinting.h"
#include "services/FeedUpdateService.h"

#include "fakes/FakeStandardUpdater.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;
using korvane::testing::FakeStandardUpdater;
using platform::ApplicationInfo;

namespace {

const QString feed = u"https://updates.example.com/appcast.xml"_s;
// 32 bytes encode to 44 characters ending in one "=", the character that the case without padding
// chops off.
const QString key32 = QString::fromLatin1(QByteArray(32, '\x5a').toBase64());

ApplicationInfo infoWith(const QVariant& feedURL, const QVariant& publicKey)
{
    // An invalid QVariant leaves its key out of the map, while a valid one of the wrong type, such
    // as 42, goes in as it is.
    QVariantMap info;
    if (feedURL.isValid())
        info.insert(u"KorvaneUpdateFeedURL"_s, feedURL);
    if (publicKey.isValid())
        info.insert(u"KorvaneUpdatePublicKey"_s, publicKey);
    return ApplicationInfo(info);
}

// Makes the service over a fake updater and keeps a pointer to it (null when none was made).
struct ServiceWithFake
{
    explicit ServiceWithFake(const ApplicationInfo& applicationInfo)
        : service(applicationInfo, [this](const ApplicationInfo&, platform::UpdaterUserDriverDelegate& delegate) {
              EXPECT_EQ(&delegate, static_cast<platform::UpdaterUserDriverDelegate*>(&service));
              auto made = std::make_unique<FakeStandardUpdater>();
              // Taken before the return hands ownership to the service; the plain pointer is good
              // only as long as the service keeps the updater.
              updater = made.get();
              ++made_;
              return made;
          })
    {}

    // Both members must be declared before the service: its constructor runs the factory, which
    // writes to them, and initialisers that ran later would wipe out the pointer and the count.
    FakeStandardUpdater* updater = nullptr;
    int made_ = 0;
    FeedUpdateService service;
};

} // namespace

TEST(FeedUpdateService, NeedsAnHttpsFeedWithAHostAndAStrict32ByteKey)
{
    struct Case
    {
        const char* name;
        QVariant feedURL;
        QVariant publicKey;
        bool configured;
    };
    // The scheme is matched in lower case and a host is required. A key must be text that decodes
    // to exactly 32 bytes; a line break is refused, though a lenient Base64 decoder would skip it.
    // Bytes of 0xfb encode to groups of "-_v7" in the URL-safe alphabet and "+/v7" in the standard
    // one, so that row has the right length and fails on its alphabet alone.
    const Case cases[] = {
        {"a valid feed and key", feed, key32, true},
        {"a feed with a port and query", u"https://127.0.0.1:8443/feed?channel=beta"_s, key32, true},
        {"http", u"http://updates.example.com/appcast.xml"_s, key32, false},
        {"the scheme in capitals", u"HTTPS://updates.example.com/appcast.xml"_s, key32, false},
        {"no host", u"https:///appcast.xml"_s, key32, false},
        {"no slashes", u"https:appcast.xml"_s, key32, false},
        {"a relative address", u"updates.example.com/appcast.xml"_s, key32, false},
        {"a space in the address", u"https://updates.example.com/app cast.xml"_s, key32, false},
        {"an empty feed", u""_s, key32, false},
        {"no feed", QVariant(), key32, false},
        {"a feed that is not text", QVariant(42), key32, false},
        {"a key of 31 bytes", feed, QString::fromLatin1(QByteArray(31, '\x5a').toBase64()), false},
        {"a key of 33 bytes", feed, QString::fromLatin1(QByteArray(33, '\x5a').toBase64()), false},
        {"a key with a line break", feed, key32.left(20) + u'\n' + key32.mid(20), false},
        {"a key without its padding", feed, key32.chopped(1), false},
        {"a key with a character outside Base64", feed, u'*' + key32.mid(1), false},
        {"a URL-safe key", feed, QString::fromLatin1(QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding)),
         false},
        {"no key", feed, QVariant(), false},
        {"a key that is not text", feed, QVariant(QByteArray(32, '\x5a')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceWithFake made(infoWith(c.feedURL, c.publicKey));
        EXPECT_EQ(made.service.isAvailable(), c.configured);
        // A refused configuration must not even reach the factory.
        EXPECT_EQ(made.made_, c.configured ? 1 : 0);
        EXPECT_EQ(made.service.hasController(), c.configured);
    }
}

TEST(FeedUpdateService, WithoutAnUpdaterEveryOperationIsANoOp)
{
    ServiceWithFake made(infoWith(u"http://updates.example.com/appcast.xml"_s, key32));
    // Switched on without an updater, the setting is not remembered: it still reads as off
    // afterwards.
    made.service.setChecksForUpdatesAutomatically(true);
    made.service.checkForUpdates();
    EXPECT_FALSE(made.service.checksForUpdatesAutomatically());
    EXPECT_FALSE(made.service.pendingUpdateVersion().has_value());
    EXPECT_EQ(made.updater, nullptr);
}

TEST(FeedUpdateService, PassesTheSwitchAndChecksToTheUpdater)
{
    ServiceWithFake made(infoWith(feed, key32));
    ASSERT_NE(made.updater, nullptr);
    EXPECT_TRUE(made.service.checksForUpdatesAutomatically());
    made.service.setChecksForUpdatesAutomatically(false);
    EXPECT_FALSE(made.service.checksForUpdatesAutomatically());
    made.service.checkForUpdates();
    // The change and the check are recorded in order; the reads leave no entry.
    EXPECT_EQ(made.updater->calls, (QStringList{u"automatic off"_s, u"check"_s}));
}

TEST(FeedUpdateService, AScheduledUpdateWaitsInTheMenuUntilTheUserAttends)
{
    ServiceWithFake made(infoWith(feed, key32));
    FeedUpdateService& service = made.service;
    int changes = 0;
    QObject::connect(&service, &UpdateService::pendingUpdateVersionChanged, [&changes] { ++changes; });
    platform::UpdateItem update;
    // The two versions differ so that the test shows which one becomes the pending version: the
    // display version.
    update.version = u"210"_s;
    update.displayVersion = u"2.1"_s;

    EXPECT_TRUE(service.allowsGentleReminders());
    EXPECT_FALSE(service.shouldShowScheduledUpdate(false));
    EXPECT_TRUE(service.shouldShowScheduledUpdate(true));

    // A scheduled check found it: the menu offers it, no window opens.
    service.updateWillBeShown(false, update);
    EXPECT_EQ(service.pendingUpdateVersion(), u"2.1"_s);
    EXPECT_EQ(service.activationPolicy(), FeedUpdateService::ActivationPolicy::accessory);
    EXPECT_EQ(changes, 1);

    // The user chose it in the menu: a check of the user's, whose window shows the update.
    service.checkForUpdates();
    service.updateWillBeShown(true, update);
    EXPECT_EQ(service.activationPolicy(), FeedUpdateService::ActivationPolicy::regular);
    service.updateReceivedAttention();
    EXPECT_FALSE(service.pendingUpdateVersion().has_value());
    // One signal for the version appearing and one for it going. Finishing afterwards finds
    // nothing to clear and stays silent.
    EXPECT_EQ(changes, 2);

    service.updateWillFinish();
    EXPECT_FALSE(service.pendingUpdateVersion().has_value());
    EXPECT_EQ(service.activationPolicy(), FeedUpdateService::ActivationPolicy::accessory);
    EXPECT_EQ(changes, 2);

    // A reminder the user never attended to ends with the flow.
    service.updateWillBeShown(false, update);
    service.updateWillFinish();
    EXPECT_FALSE(service.pendingUpdateVersion().has_value());
    // The delegate calls send nothing back to the updater; its one call is the user's check.
    EXPECT_EQ(made.updater->calls, QStringList{u"check"_s});
}
