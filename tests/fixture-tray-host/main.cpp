// A status-notifier host, as a desktop's panel is one: owns the watcher's name on the session bus,
// says "ready" once it does, and for each item that registers prints its menu's labels and then
// chooses the entry whose label is the argument, as a user's click in the panel's menu would:
//
//   korvane_fixture_tray_host LABEL
//   → ready
//   → item org.kde.StatusNotifierItem-… menu Translate Region|Quit
//   → clicked Translate Region
//
// With --activate instead of a label it clicks the icon itself, as a left click in the panel does:
//
//   korvane_fixture_tray_host --activate
//   → ready
//   → activated org.kde.StatusNotifierItem-…

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

const auto watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The top entries of a dbusmenu layout, (ia{sv}av), as id and label without mnemonic marks.
std::vector<std::pair<int, QString>> topEntries(const QDBusArgument& layout)
{
    std::vector<std::pair<int, QString>> entries;
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        item.beginStructure();
        item >> childId >> childProperties;
        item.endStructure();
        if (childProperties.value(QStringLiteral("type")).toString() == QStringLiteral("separator"))
            continue;
        entries.emplace_back(childId,
                             childProperties.value(QStringLiteral("label")).toString().remove(QLatin1Char('&')));
    }
    layout.endArray();
    layout.endStructure();
    return entries;
}

class Watcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit Watcher(QString label) : label_(std::move(label)) {}

    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // An item names its own connection's service, or only its path.
        const QString owner = service.startsWith(QLatin1Char('/')) ? message.service() : service;
        const QString path = service.startsWith(QLatin1Char('/')) ? service : QStringLiteral("/StatusNotifierItem");
        items_ << owner + path;
        Q_EMIT StatusNotifierItemRegistered(owner + path);
        // Reads the item once this call has been answered: the item waits for the answer.
        QMetaObject::invokeMethod(
            this,
            [this, owner, path] {
                label_ == QStringLiteral("--activate") ? activate(owner, path) : readItem(owner, path);
            },
            Qt::QueuedConnection);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    // Every call is asynchronous: the item's program may itself be waiting on this host meanwhile.
    void call(const QString& owner, const QString& path, const QString& interface, const QString& method,
              const QVariantList& arguments, std::function<void(const QDBusMessage&)> then)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(owner, path, interface, method);
        message.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
            watcher->deleteLater();
            then(watcher->reply());
        });
    }

    void activate(const QString& owner, const QString& path)
    {
        call(owner, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {0, 0},
             [owner](const QDBusMessage& reply) {
                 if (reply.type() == QDBusMessage::ErrorMessage)
                     say(QStringLiteral("item %1 not activated: %2").arg(owner, reply.errorMessage()));
                 else
                     say(QStringLiteral("activated %1").arg(owner));
             });
    }

    void readItem(const QString& owner, const QString& path)
    {
        const auto properties = QStringLiteral("org.freedesktop.DBus.Properties");
        const auto dbusmenu = QStringLiteral("com.canonical.dbusmenu");
        call(owner, path, properties, QStringLiteral("Get"),
             {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")},
             [=, this](const QDBusMessage& reply) {
                 const QString menuPath = reply.arguments().isEmpty()
                     ? QString()
                     : reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
                 if (menuPath.isEmpty()) {
                     say(QStringLiteral("item %1 without a menu: %2").arg(owner, reply.errorMessage()));
                     return;
                 }
                 // The host announces the menu's opening first, as a panel does, so that it is built anew.
                 call(owner, menuPath, dbusmenu, QStringLiteral("AboutToShow"), {0}, [=, this](const QDBusMessage&) {
                     call(owner, menuPath, dbusmenu, QStringLiteral("GetLayout"), {0, 1, QStringList()},
                          [=, this](const QDBusMessage& layout) { showMenu(owner, menuPath, layout); });
                 });
             });
    }

    void showMenu(const QString& owner, const QString& menuPath, const QDBusMessage& layout)
    {
        if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2) {
            say(QStringLiteral("item %1 menu unreadable: %2").arg(owner, layout.errorMessage()));
            return;
        }
        const auto entries = topEntries(layout.arguments().at(1).value<QDBusArgument>());
        QStringList labels;
        for (const auto& entry : entries)
            labels << entry.second;
        say(QStringLiteral("item %1 menu %2").arg(owner, labels.join(QLatin1Char('|'))));
        for (const auto& entry : entries) {
            if (entry.second != label_)
                continue;
            call(owner, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                 {entry.first, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u},
                 [this](const QDBusMessage&) { say(QStringLiteral("clicked %1").arg(label_)); });
        }
    }

    QString label_;
    QStringList items_;
};

} // namespace

int main(int argc, char** argv)
{
    // Ends with the test that started it, whatever way that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    Watcher watcher(argc > 1 ? QString::fromUtf8(argv[1]) : QString());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                | QDBusConnection::ExportAllProperties)
        || !bus.registerService(watcherName)) {
        std::fprintf(stderr, "cannot own %s on the session bus\n", qPrintable(watcherName));
        return 1;
    }
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "main.moc"
