// The desktop services that do not read the screen, in a Wayland session: the clipboard, which
// Wayland lets a program set only in answer to the user's input, read back by wl-paste as any other
// program would; and the tray, which Qt puts on a status-notifier host over the session bus (the
// test's own, from dbus-run-session), shown here by korvane_fixture_tray_host as a panel would.

#include "support/QtPrinting.h"
#include "app/TrayController.h"
#include "e2e/InstalledApp.h"
#include "app/TrayViewModel.h"
#include "fakes/TrayCalls.h"
#include "support/AsyncTesting.h"
#include "services/UpdateService.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

// Waits for `arrived`, handling events meanwhile; a minute without it fails.
bool waitFor(const std::function<bool()>& arrived)
{
    return korvane::testing::runUntil(arrived, std::chrono::minutes(1));
}

// Runs a program to its end while this process goes on handling events.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!waitFor([&] { return process.state() == QProcess::NotRunning; })
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// Types `key` on a virtual keyboard until `arrived`. The headless compositor has no input devices of
// its own, so its clients have no pointer, and a keyboard only while wtype's virtual one lives: a
// key may come before Qt has taken up that keyboard, and is then lost.
bool typeUntil(const QString& key, const std::function<bool()>& arrived)
{
    return waitFor([&] { return arrived() || (run(u"wtype"_s, {u"-s"_s, u"100"_s, u"-k"_s, key}) && arrived()); });
}

// The names of the views in sway's tree (swaymsg -t get_tree) that process `pid` shows.
QStringList viewsOf(const QJsonObject& node, qint64 pid)
{
    QStringList views;
    if (node.value(u"pid"_s).toInteger() == pid)
        views << node.value(u"name"_s).toString();
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1StringView(children)).toArray())
            views << viewsOf(child.toObject(), pid);
    return views;
}

class NoUpdates final : public UpdateService
{
public:
    bool isAvailable() const override { return false; }
    std::optional<QString> pendingUpdateVersion() const override { return std::nullopt; }
    bool checksForUpdatesAutomatically() const override { return false; }
    void setChecksForUpdatesAutomatically(bool) override {}
    void checkForUpdates() override {}
};

// Korvane's tray icon with its menu, whose choices are recorded.
struct Tray
{
    NoUpdates updates;
    std::shared_ptr<korvane::testing::TrayCalls> calls = std::make_shared<korvane::testing::TrayCalls>();
    TrayController controller{std::make_shared<TrayViewModel>(
        u"TrayIcon"_s, u"Korvane"_s, calls, [calls = calls]() -> AppNavigating* { return calls.get(); }, &updates)};
};

// Lines a program prints, as they come, while this process goes on handling events.
class Lines
{
public:
    explicit Lines(QProcess& process) : process_(process) {}

    // The first line printed so far that starts with `prefix`, without waiting.
    std::optional<QString> seen(const QString& prefix)
    {
        process_.waitForReadyRead(0);
        while (process_.canReadLine())
            lines_ << QString::fromUtf8(process_.readLine()).trimmed();
        for (const QString& line : lines_)
            if (line.startsWith(prefix))
                return line;
        return std::nullopt;
    }
    // The same, waiting for it; nothing after a minute.
    std::optional<QString> next(const QString& prefix)
    {
        std::optional<QString> found;
        waitFor([&] { return (found = seen(prefix)).has_value(); });
        return found;
    }

private:
    QProcess& process_;
    QStringList lines_;
};

// A panel's status-notifier host, korvane_fixture_tray_host, that chooses `label` in each menu it
// is shown; ended with the test.
class TrayHost
{
public:
    explicit TrayHost(const QString& label) : lines_(process_)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QString::fromUtf8(KORVANE_FIXTURE_TRAY_HOST), {label});
    }
    ~TrayHost()
    {
        process_.kill();
        process_.waitForFinished();
    }
    Lines& lines() { return lines_; }

private:
    QProcess process_;
    Lines lines_;
};

} // namespace

// "Recent Translations" from the tray, with no run on screen, opens an ordinary window that sway
// places: Wayland lets no program put a panel at the top of the screen by itself.
TEST(WaylandDesktop, RecentTranslationsFromTheTrayOpenAWindow)
{
    e2e::InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilAnswering()) << app.output().toStdString();
    const qint64 pid = app.process()->processId();
    const auto views = [pid] {
        const std::optional<QByteArray> tree = run(u"swaymsg"_s, {u"-r"_s, u"-t"_s, u"get_tree"_s});
        return tree ? std::optional(viewsOf(QJsonDocument::fromJson(*tree).object(), pid)) : std::nullopt;
    };
    ASSERT_EQ(views(), QStringList());

    TrayHost host(u"Recent Translations"_s);
    ASSERT_TRUE(host.lines().next(u"clicked Recent Translations"_s)) << app.output().toStdString();
    EXPECT_TRUE(waitFor([&] { return views() && views()->size() == 1; })) << app.output().toStdString();
    EXPECT_TRUE(app.isRunning());
}

// The tray icon goes to the panel's status-notifier host, its menu shows there, and a choice in it
// reaches Korvane: Wayland has no tray of its own, so this is how the icon shows on sway (waybar),
// KDE Plasma and GNOME (its AppIndicator extension). The panel may start after Korvane, as at
// login, and start again later, as when it is reloaded.
TEST(WaylandDesktop, TheTrayIconShowsOnAPanelThatStartsLaterAndItsMenuChoicesArrive)
{
    ASSERT_EQ(QGuiApplication::platformName(), u"wayland"_s);
    Tray tray;
    const auto& calls = tray.calls;
    TrayController& controller = tray.controller;
    EXPECT_TRUE(controller.isWaitingForTray());

    for (const char* start : {"a panel that starts after Korvane", "the same panel started again"}) {
        SCOPED_TRACE(start);
        calls->calls.clear();
        TrayHost host(u"Translate Region"_s);
        ASSERT_TRUE(host.lines().next(u"ready"_s));
        const std::optional<QString> item = host.lines().next(u"item "_s);
        ASSERT_TRUE(item);
        EXPECT_FALSE(controller.isWaitingForTray());
        EXPECT_TRUE(item->endsWith(u" menu Translate Region|Quit"_s)) << item->toStdString();
        ASSERT_TRUE(host.lines().next(u"clicked Translate Region"_s));
        EXPECT_TRUE(waitFor([&] { return calls->calls == QStringList{u"translateRegion"_s}; }))
            << calls->calls.join(u", "_s).toStdString();
    }
}

// A left click on the icon in the panel (the host's Activate call) translates a region and opens
// no window of Korvane's: a menu popped up there would have no surface of ours to hang from, and
// would open as an ordinary window that sway tiles over the screen and nothing closes.
TEST(WaylandDesktop, ALeftClickOnTheIconOpensNoWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), u"wayland"_s);
    Tray tray;
    const auto& calls = tray.calls;
    TrayHost host(u"--activate"_s);
    ASSERT_TRUE(host.lines().next(u"ready"_s));
    ASSERT_TRUE(host.lines().next(u"activated "_s));
    const auto shownWindows = [] {
        QStringList shown;
        for (const QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible())
                shown << QString::fromUtf8(window->metaObject()->className());
        return shown;
    };
    ASSERT_TRUE(waitFor([&] { return !calls->calls.isEmpty() || !shownWindows().isEmpty(); }));
    EXPECT_EQ(calls->calls, QStringList{u"translateRegion"_s});
    EXPECT_EQ(shownWindows(), QStringList());
    const std::optional<QByteArray> tree = run(u"swaymsg"_s, {u"-r"_s, u"-t"_s, u"get_tree"_s});
    ASSERT_TRUE(tree);
    EXPECT_EQ(viewsOf(QJsonDocument::fromJson(*tree).object(), QCoreApplication::applicationPid()), QStringList());
}

// What a result's copy puts on the clipboard is what another program pastes: the copy answers the
// user's input on Korvane's surface, as the result's and the side panel's copy controls do. The copy
// is made by korvane_fixture_copy through the clipboard service: Qt 6.4's Wayland clipboard never
// frees the data a copy gives it, which the leak check would report as ours.
TEST(WaylandDesktop, WhatACopyPutsOnTheClipboardIsWhatOtherProgramsPaste)
{
    const QString text = u"Buenos días, señora.\n\nEl autobús sale a las 8:15 — «ahora»."_s;
    QProcess copier;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    copier.setProcessEnvironment(environment);
    copier.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copier.start(QString::fromUtf8(KORVANE_FIXTURE_COPY), {text});
    Lines lines(copier);
    ASSERT_TRUE(lines.next(u"ready"_s));
    ASSERT_TRUE(typeUntil(u"space"_s, [&] { return lines.seen(u"copied"_s).has_value(); }));

    // The compositor takes the copy in its own time: wl-paste finds nothing to paste until then.
    std::optional<QByteArray> pasted;
    ASSERT_TRUE(waitFor([&] {
        return (pasted = run(u"wl-paste"_s, {u"--no-newline"_s, u"--type"_s, u"text/plain;charset=utf-8"_s}))
            .has_value();
    }));
    EXPECT_EQ(QString::fromUtf8(*pasted), text);
    copier.kill();
    copier.waitForFinished();
}
