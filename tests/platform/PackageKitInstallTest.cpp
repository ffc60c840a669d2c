#include "support/QtPrinting.h"
#include "platform/translation.h"

#include "support/AsyncTesting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace korvane::platform;
using korvane::testing::runUntil;
using korvane::testing::start;
using namespace Qt::StringLiterals;

namespace {

using Prepared = std::expected<void, TranslationError>;

const QString packageKitService = u"org.freedesktop.PackageKit"_s;
const QString transactionInterface = u"org.freedesktop.PackageKit.Transaction"_s;
const QString engSpaID = u"apertium-eng-spa;0.8.1-2;all;debian"_s;

// A message bus of the test's own, never the system's: a dbus-daemon with a minimal configuration.
class PrivateBus
{
public:
    PrivateBus()
    {
        const QString config = folder_.filePath(u"bus.conf"_s);
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Listens in the test's own folder and lets every client own and call any name.
        file.write("<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:dir=" + folder_.path().toUtf8() + "</listen>\n"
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
    ~PrivateBus()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }

    QString address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

class FakePackageKit;

// One transaction object of the fake; its methods answer at once and report on a later turn.
class FakeTransaction final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")

public:
    FakeTransaction(FakePackageKit& service, QString path) : service_(service), path_(std::move(path)) {}

public Q_SLOTS:
    void SetHints(const QStringList& hints);
    void Resolve(qulonglong filter, const QStringList& packages);
    void InstallPackages(qulonglong flags, const QStringList& packageIDs);
    void Cancel();

private:
    FakePackageKit& service_;
    QString path_;
};

// PackageKit as far as installing one package goes, on a private bus.
class FakePackageKit final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")

public:
    enum class Install { succeeds, notAuthorized, neverFinishes, serviceQuits };

    QStringList available{engSpaID};      // what Resolve reports
    Install install = Install::succeeds;
    std::function<void()> onInstalled;    // what a successful installation leaves on disk
    QStringList calls;                    // every method call, with its arguments

    explicit FakePackageKit(const QString& address)
        : connection_(QDBusConnection::connectToBus(address, u"fake-packagekit"_s))
    {
        EXPECT_TRUE(connection_.registerObject(u"/org/freedesktop/PackageKit"_s, this, QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(connection_.registerService(packageKitService));
    }
    ~FakePackageKit() override
    {
        transactions_.clear();
        QDBusConnection::disconnectFromBus(u"fake-packagekit"_s);
    }

    void emitSignal(const QString& path, const QString& name, const QVariantList& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, transactionInterface, name);
        signal.setArguments(arguments);
        connection_.send(signal);
    }
    void later(std::function<void()> step) { QTimer::singleShot(0, this, std::move(step)); }
    void quit() { connection_.unregisterService(packageKitService); }

public Q_SLOTS:
    QDBusObjectPath CreateTransaction()
    {
        calls << u"CreateTransaction"_s;
        const QString path = u"/%1_fake"_s.arg(transactions_.size() + 1);
        transactions_.push_back(std::make_unique<FakeTransaction>(*this, path));
        EXPECT_TRUE(connection_.registerObject(path, transactions_.back().get(), QDBusConnection::ExportAllSlots));
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection connection_;
    std::vector<std::unique_ptr<FakeTransaction>> transactions_;
};

void FakeTransaction::SetHints(const QStringList& hints)
{
    service_.calls << u"SetHints "_s + hints.join(u',');
}

void FakeTransaction::Resolve(qulonglong filter, const QStringList& packages)
{
    service_.calls << u"Resolve %1 %2"_s.arg(filter).arg(packages.join(u','));
    service_.later([this] {
        for (const QString& id : service_.available)
            service_.emitSignal(path_, u"Package"_s, {2u, id, u"Apertium translation data"_s});
        service_.emitSignal(path_, u"Finished"_s, {1u, 5u});
        service_.emitSignal(path_, u"Destroy"_s, {});
    });
}

void FakeTransaction::InstallPackages(qulonglong flags, const QStringList& packageIDs)
{
    service_.calls << u"InstallPackages %1 %2"_s.arg(flags).arg(packageIDs.join(u','));
    service_.later([this] {
        switch (service_.install) {
        case FakePackageKit::Install::succeeds:
            if (service_.onInstalled)
                service_.onInstalled();
            service_.emitSignal(path_, u"Finished"_s, {1u, 900u});
            break;
        case FakePackageKit::Install::notAuthorized:
            service_.emitSignal(path_, u"ErrorCode"_s, {48u, u"Failed to obtain authentication."_s});
            service_.emitSignal(path_, u"Finished"_s, {2u, 40u});
            break;
        case FakePackageKit::Install::neverFinishes:
            break;
        case FakePackageKit::Install::serviceQuits:
            service_.quit();
            break;
        }
    });
}

void FakeTransaction::Cancel()
{
    service_.calls << u"Cancel"_s;
}

Prepared prepare(const std::shared_ptr<Translator>& translator, std::stop_token token = {})
{
    auto session = translator->makeSession(Language::fromIdentifier(u"en"_s), Language::fromIdentifier(u"es"_s));
    auto result = start(session->prepareTranslation(std::move(token)));
    EXPECT_TRUE(runUntil([&] { return result->has_value(); }));
    return result->has_value() ? **result : Prepared(std::unexpected(TranslationError{}));
}

class PackageKitInstall : public ::testing::Test
{
protected:
    std::shared_ptr<Translator> translator(const QString& busAddress = {})
    {
        ApertiumOptions options;
        options.modesDirectory = modes.path();
        options.packageKitBusAddress = busAddress.isEmpty() ? bus.address() : busAddress;
        return makeApertiumTranslator(options);
    }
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
    packageKit.onInstalled = [this] { addMode(u"eng-spa"_s); };

    const Prepared result = prepare(translator());
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription.toStdString();
    EXPECT_EQ(packageKit.calls, (QStringList{
                                    u"CreateTransaction"_s,
                                    u"SetHints interactive=true"_s,
                                    u"Resolve 8 apertium-eng-spa"_s, // not installed yet
                                    u"CreateTransaction"_s,
                                    u"SetHints interactive=true"_s,
                                    u"InstallPackages 2 "_s + engSpaID, // trusted packages only
                                }));
    auto status = start(translator()->status(Language::fromIdentifier(u"en"_s), Language::fromIdentifier(u"es"_s)));
    ASSERT_TRUE(runUntil([&] { return status->has_value(); }));
    EXPECT_EQ(**status, LanguageAvailabilityStatus::installed);
}

TEST_F(PackageKitInstall, FailuresAreReportedNotHidden)
{
    const struct
    {
        const char* name;
        QStringList available;
        FakePackageKit::Install install;
        const char* says;
    } cases[] = {
        {"authorisation refused", {engSpaID}, FakePackageKit::Install::notAuthorized, "did not authorise"},
        {"package unknown", {}, FakePackageKit::Install::succeeds, "not available from the system"},
        {"success without the pair", {engSpaID}, FakePackageKit::Install::succeeds, "still missing"},
        {"PackageKit quits", {engSpaID}, FakePackageKit::Install::serviceQuits, "PackageKit stopped"},
    };
    for (const auto& c : cases) {
        FakePackageKit packageKit(bus.address());
        packageKit.available = c.available;
        packageKit.install = c.install;
        const Prepared result = prepare(translator());
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, TranslationError::Kind::failed) << c.name;
        EXPECT_TRUE(result.error().localizedDescription.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << result.error().localizedDescription.toStdString();
        EXPECT_TRUE(result.error().localizedDescription.contains(u"apertium-eng-spa"_s)) << c.name;
    }
}

TEST_F(PackageKitInstall, WithoutPackageKitItFailsAtOnce)
{
    for (const QString& address : {bus.address(), u"unix:path=/nonexistent/korvane-bus"_s}) {
        const Prepared result = prepare(translator(address));
        ASSERT_FALSE(result.has_value()) << address.toStdString();
        EXPECT_EQ(result.error().kind, TranslationError::Kind::failed);
        EXPECT_TRUE(result.error().localizedDescription.startsWith(u"Could not install apertium-eng-spa: "_s))
            << result.error().localizedDescription.toStdString();
    }
}

TEST_F(PackageKitInstall, AStopCancelsTheTransactionAndEndsTheWait)
{
    FakePackageKit packageKit(bus.address());
    packageKit.install = FakePackageKit::Install::neverFinishes;
    std::stop_source stop;
    auto session = translator()->makeSession(Language::fromIdentifier(u"en"_s), Language::fromIdentifier(u"es"_s));
    auto result = start(session->prepareTranslation(stop.get_token()));
    ASSERT_TRUE(runUntil([&] { return packageKit.calls.size() == 6; })); // installing now
    stop.request_stop();
    ASSERT_TRUE(runUntil([&] { return result->has_value() && packageKit.calls.contains(u"Cancel"_s); }));
    ASSERT_FALSE(result->value().has_value());
    EXPECT_EQ(result->value().error().kind, TranslationError::Kind::cancelled);
}

TEST_F(PackageKitInstall, NothingToInstallNeedsNoPackageKit)
{
    addMode(u"eng-spa"_s);
    EXPECT_TRUE(prepare(translator()).has_value()); // already installed: no bus was asked

    auto session = translator()->makeSession(Language::fromIdentifier(u"de"_s), Language::fromIdentifier(u"en"_s));
    auto result = start(session->prepareTranslation({}));
    ASSERT_TRUE(result->has_value());
    ASSERT_FALSE(result->value().has_value());
    EXPECT_EQ(result->value().error().kind, TranslationError::Kind::unsupportedSourceLanguage);
}

#include "PackageKitInstallTest.moc"
