#pragma once

// PackageKit on a message bus of the test's own, as far as installing one package goes: for tests of
// pack installation that must never touch the system's bus or packages.

#include "fakes/FakeBusService.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

namespace korvane::testing {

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

// PackageKit's service object on a private bus. Every call is recorded with its arguments.
class FakePackageKit final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")

public:
    // How an installation ends: at once, refused, never, with PackageKit gone, or when the test
    // calls finishWaiting().
    enum class Install { succeeds, notAuthorized, neverFinishes, serviceQuits, waits };

    static const QString engSpaID;
    static const QString enGlID;

    QStringList available{engSpaID}; // what Resolve reports
    Install install = Install::succeeds;
    bool answers = true;               // false: holds its name but answers nothing, as a hung one
    std::function<void()> onInstalled; // what a successful installation leaves on disk
    QStringList calls;                 // every method call, with its arguments

    explicit FakePackageKit(const QString& address);
    ~FakePackageKit() override;

    // Ends the installations that wait, successfully.
    void finishWaiting();
    // Returns once the bus has taken every answer given so far (it answers a question of the fake's
    // own, asked after them, only then), so that they reach their callers even if it hangs next.
    void flush();

    void emitSignal(const QString& path, const QString& name, const QVariantList& arguments);
    void later(std::function<void()> step);
    void quit();
    int installCount() const;

public Q_SLOTS:
    QDBusObjectPath CreateTransaction();

private:
    friend class FakeTransaction;
    void succeed(const QString& path);

    QDBusConnection connection_;
    std::vector<std::unique_ptr<FakeTransaction>> transactions_;
    QStringList waiting_;
};

} // namespace korvane::testing
