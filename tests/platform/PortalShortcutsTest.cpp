#include "platform/desktop/PortalGlobalShortcuts.h"

#include "capture/ShortcutName.h"
#include "support/AsyncTesting.h"
#include "fakes/FakeBusService.h"
#include "support/ShortcutTesting.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_s;

// The desktop portal's GlobalShortcuts interface on a private bus, as far as a client uses it: it
// opens sessions, takes bindings and answers each request with a Response on the request's object.
// It runs on a thread of its own, so that the client may wait for it on the test's thread.
class FakeShortcutPortal final : public FakeBusService
{
public:
    struct Binding
    {
        QString session;
        QMap<QString, QString> triggers; // id → preferred trigger ("" when none)
    };

    explicit FakeShortcutPortal(const QString& address)
        : FakeBusService(address, u"fake-portal"_s, portalPath, u"org.freedesktop.portal.Desktop"_s,
                         QDBusConnection::SubPath)
    {}
    ~FakeShortcutPortal() override { stop(); }

    // Answers CreateSession with this code (0: granted, 1: the user said no).
    std::atomic<uint> sessionAnswer = 0;

    std::vector<Binding> bindings() const
    {
        std::scoped_lock lock(mutex_);
        return bindings_;
    }
    QStringList closed() const
    {
        std::scoped_lock lock(mutex_);
        return closed_;
    }
    int sessions() const
    {
        std::scoped_lock lock(mutex_);
        return sessions_;
    }

    // The desktop saw the shortcut's keys go down (and up).
    void press(const QString& session, const QString& id, bool down)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(portalPath, shortcutsInterface, down ? u"Activated"_s : u"Deactivated"_s);
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap();
        bus().send(signal);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == u"org.freedesktop.DBus.Properties"_s) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return true;
        }
        if (message.interface() == u"org.freedesktop.portal.Session"_s && message.member() == u"Close"_s) {
            std::scoped_lock lock(mutex_);
            closed_ << message.path();
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != shortcutsInterface)
            return false;
        const QList<QVariant> arguments = message.arguments();
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.last());
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString request =
            u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + options.value(u"handle_token"_s).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        uint code = 0;
        QVariantMap results;
        if (message.member() == u"CreateSession"_s) {
            std::scoped_lock lock(mutex_);
            ++sessions_;
            code = sessionAnswer;
            results.insert(u"session_handle"_s,
                           u"/org/freedesktop/portal/desktop/session/"_s + sender + u'/'
                               + options.value(u"session_handle_token"_s).toString());
        } else if (message.member() == u"BindShortcuts"_s) {
            Binding binding{qdbus_cast<QDBusObjectPath>(arguments.at(0)).path(), {}};
            const QDBusArgument list = arguments.at(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                binding.triggers.insert(id, properties.value(u"preferred_trigger"_s).toString());
            }
            list.endArray();
            std::scoped_lock lock(mutex_);
            bindings_.push_back(binding);
        } else {
            return false;
        }
        QDBusMessage response = QDBusMessage::createSignal(request, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        response << code << results;
        connection.send(response);
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Binding> bindings_;
    QStringList closed_;
    int sessions_ = 0;
};

struct PortalFixture
{
    // Once this returns, every signal the portal sent before has reached the client's event queue
    // (a connection hands on its messages in order): processing the events delivers them.
    void roundTrip()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(u"org.freedesktop.portal.Desktop"_s, portalPath,
                                                          u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        get << shortcutsInterface << u"version"_s;
        EXPECT_EQ(client.call(get).type(), QDBusMessage::ReplyMessage);
        processEvents();
    }

    PrivateBus bus;
    QTemporaryDir folder;
    std::shared_ptr<platform::SettingsFile> settings =
        std::make_shared<platform::SettingsFile>(folder.filePath(u"settings.ini"_s));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"portal-client"_s);

    ~PortalFixture() { QDBusConnection::disconnectFromBus(u"portal-client"_s); }
};

} // namespace

TEST(PortalShortcuts, NoneWhereNothingOffersThePortal)
{
    PortalFixture fixture;
    ASSERT_TRUE(fixture.client.isConnected());
    EXPECT_EQ(platform::makePortalGlobalShortcuts(fixture.settings, fixture.client), nullptr);
}

TEST(PortalShortcuts, TriggersAreWrittenTheWayTheDesktopReadsThem)
{
    using platform::KeyCombo;
    const std::pair<KeyCombo, QString> cases[] = {
        {{Qt::Key_A, Qt::ControlModifier | Qt::AltModifier}, u"CTRL+ALT+a"_s},
        {{Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier}, u"CTRL+SHIFT+F5"_s},
        {{Qt::Key_7, Qt::MetaModifier}, u"LOGO+7"_s},
        {{Qt::Key_PageDown, Qt::AltModifier}, u"ALT+Next"_s},
        {{Qt::Key_Space, Qt::MetaModifier | Qt::ShiftModifier}, u"SHIFT+LOGO+space"_s},
        // No name the desktop knows: the desktop asks the user instead.
        {{Qt::Key_Launch0, Qt::ControlModifier}, QString()},
    };
    for (const auto& [combo, trigger] : cases)
        EXPECT_EQ(platform::portalTrigger(combo), trigger) << combo.toString().toStdString();
}

// The shortcuts listened to are bound in one session with the user's keys as suggestions; the
// desktop's presses reach their listeners (down and up), only from that session and not while
// suspended; new keys bind again in a new session, the old one closed.
TEST(PortalShortcuts, BindsTheNamedShortcutsAndDeliversTheDesktopsPresses)
{
    PortalFixture fixture;
    FakeShortcutPortal portal(fixture.bus.address());
    const auto shortcuts = platform::makePortalGlobalShortcuts(fixture.settings, fixture.client);
    ASSERT_NE(shortcuts, nullptr);
    EXPECT_TRUE(shortcuts->canGrabKeys());

    KeyEventObserver region(*shortcuts, ShortcutName::translateRegion);
    KeyEventObserver again(*shortcuts, ShortcutName::translateAgain);
    KeyEventObserver escape(*shortcuts, FixedShortcut::escape);
    ASSERT_TRUE(runUntil([&] { return !portal.bindings().empty(); }));
    const FakeShortcutPortal::Binding first = portal.bindings().front();
    EXPECT_EQ(portal.sessions(), 1) << "both shortcuts in one session";
    EXPECT_EQ(first.triggers,
              (QMap<QString, QString>{{u"translateRegion"_s, u"CTRL+ALT+a"_s}, {u"translateAgain"_s, QString()}}));

    portal.press(first.session, u"translateRegion"_s, true);
    portal.press(first.session, u"translateRegion"_s, false);
    ASSERT_TRUE(region.waitFor(2));
    EXPECT_EQ(region.events(), (std::vector{keyDown, keyUp}));

    // Another program's session, and presses while the recorder records, reach nobody.
    portal.press(u"/org/freedesktop/portal/desktop/session/other/1"_s, u"translateAgain"_s, true);
    {
        const platform::ShortcutSuspension recording = shortcuts->suspend();
        portal.press(first.session, u"translateAgain"_s, true);
        fixture.roundTrip();
    }
    portal.press(first.session, u"translateAgain"_s, false);
    ASSERT_TRUE(again.waitFor(1));
    EXPECT_EQ(again.events(), std::vector{keyUp});

    shortcuts->setValue(ShortcutName::translateRegion, platform::KeyCombo{Qt::Key_F5, Qt::ControlModifier});
    ASSERT_TRUE(runUntil([&] { return portal.bindings().size() == 2; }));
    const FakeShortcutPortal::Binding second = portal.bindings().back();
    EXPECT_NE(second.session, first.session);
    EXPECT_EQ(second.triggers.value(u"translateRegion"_s), u"CTRL+F5"_s);
    EXPECT_TRUE(runUntil([&] { return portal.closed().contains(first.session); }));

    // The old session's presses are gone with it.
    portal.press(first.session, u"translateRegion"_s, true);
    portal.press(second.session, u"translateRegion"_s, true);
    ASSERT_TRUE(region.waitFor(3));
    fixture.roundTrip();
    EXPECT_EQ(region.events(), (std::vector{keyDown, keyUp, keyDown}));
    EXPECT_TRUE(escape.events().empty()) << "fixed keys are the run's windows' own";
}

TEST(PortalShortcuts, ARefusedSessionBindsNothingAndDeliversNothing)
{
    PortalFixture fixture;
    FakeShortcutPortal portal(fixture.bus.address());
    portal.sessionAnswer = 1;
    const auto shortcuts = platform::makePortalGlobalShortcuts(fixture.settings, fixture.client);
    ASSERT_NE(shortcuts, nullptr);
    KeyEventObserver region(*shortcuts, ShortcutName::translateRegion);
    ASSERT_TRUE(runUntil([&] { return portal.sessions() == 1; }));
    // The refusal came before the answer to this; a binding would have been asked for on its arrival.
    fixture.roundTrip();
    fixture.roundTrip();
    EXPECT_TRUE(portal.bindings().empty());
    portal.press(u"/org/freedesktop/portal/desktop/session/any/1"_s, u"translateRegion"_s, true);
    fixture.roundTrip();
    EXPECT_TRUE(region.events().empty());
}
