/*
 * Checks how the program meets its desktop session: whether screen capture is granted, what a
 * failed start tells the user, and whether URLs reach their handler. The tests steer the platform
 * code through environment variables, which belong to the whole process, so each test puts back or
 * removes what it changed before the next one runs. They need a working X display in DISPLAY at
 * the start.
 */
#include "support/QtPrinting.h"
#include "services/LivePermissionService.h"

#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/x11/X11Backend.h"

#include "support/AsyncTesting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace korvane;
using namespace Qt::StringLiterals;

TEST(AccessX11, GrantedOnX11AndRefusedUnderWaylandWithTheReason)
{
    LivePermissionService service(platform::makeXdgWorkspace());
    EXPECT_TRUE(service.hasScreenRecordingAccess()) << service.refusalReason().toStdString();
    EXPECT_TRUE(service.requestScreenRecordingAccess());

    // The variable alone brings the refusal, although the X display still works. It is removed
    // before the assertions, since a failing ASSERT returns at once and would leave it set for
    // later tests.
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    const auto refused = platform::screenCaptureAccess();
    qunsetenv("WAYLAND_DISPLAY");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().contains(u"Wayland"_s)) << refused.error().toStdString();
}

TEST(AccessX11, AStartWithoutAUsableDisplaySaysWhyAndWhatToDo)
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // With a Qt platform named here no problem is reported, as the end of this test shows, so it
    // must go before DISPLAY can matter.
    qunsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(platform::displayStartProblem(), std::nullopt); // this test's own X server

    const struct
    {
        const char* display;
        const char* wayland;
        QString says;
    } cases[] = {
        {"", nullptr, u"DISPLAY is not set"_s},
        {"", "wayland-0", u"choose an X11 session"_s},
        {":4711", nullptr, u"cannot open the X display “:4711”"_s},
    };
    for (const auto& c : cases) {
        qputenv("DISPLAY", c.display);
        if (c.wayland)
            qputenv("WAYLAND_DISPLAY", c.wayland);
        const auto problem = platform::displayStartProblem();
        // Cleared in every round, so that the second case's Wayland session does not change the
        // message expected in the third.
        qunsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(problem.has_value()) << c.display;
        EXPECT_TRUE(problem->contains(c.says)) << problem->toStdString();
        EXPECT_TRUE(problem->contains(u"start Korvane"_s, Qt::CaseInsensitive)) << problem->toStdString();
    }
    qputenv("DISPLAY", display);

    // Told to use another platform (as these tests are): Qt's own choice.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // DISPLAY is gone as well, so a result without a problem shows that the named platform
    // decides.
    qunsetenv("DISPLAY");
    EXPECT_EQ(platform::displayStartProblem(), std::nullopt);
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", platform);
}

// A URL reaches the desktop's handler for its scheme (one the test registers, which writes down the
// URL it was given); when nothing handles a URL, the workspace says so.
TEST(AccessX11, WorkspaceOpensAUrlWithItsHandlerAndSaysSoWhenNothingCan)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString opened = home.filePath(u"opened.txt"_s);
    ASSERT_TRUE(QDir(home.path()).mkpath(u"data/applications"_s) && QDir(home.path()).mkpath(u"config"_s));
    // True only if every byte was accepted; the file is closed when the lambda returns, before
    // anything reads or runs it.
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    const QString handler = home.filePath(u"handler"_s);
    // The script writes its first argument without a trailing newline, so the file can be compared
    // with the URL byte for byte.
    ASSERT_TRUE(write(handler, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.toUtf8() + "'\n"));
    ASSERT_TRUE(QFile::setPermissions(handler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The MimeType line ties the scheme to this entry, and %u is where the launcher puts the URL.
    ASSERT_TRUE(write(home.filePath(u"data/applications/korvane-test-handler.desktop"_s),
                      "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" + handler.toUtf8()
                          + " %u\nMimeType=x-scheme-handler/x-korvane-test;\n"));
    ASSERT_TRUE(write(home.filePath(u"config/mimeapps.list"_s),
                      "[Default Applications]\nx-scheme-handler/x-korvane-test=korvane-test-handler.desktop\n"));
    const struct
    {
        const char* name;
        QByteArray value;
    } environment[] = {{"XDG_DATA_HOME", home.filePath(u"data"_s).toUtf8()},
                       {"XDG_CONFIG_HOME", home.filePath(u"config"_s).toUtf8()},
                       {"XDG_CURRENT_DESKTOP", {}},
                       {"DESKTOP_SESSION", {}}};
    // Holds the old values in the order of environment, so index i pairs the two. An optional
    // keeps a variable that was unset apart from one that was set but empty.
    QList<std::optional<QByteArray>> saved;
    for (const auto& variable : environment) {
        saved.append(qEnvironmentVariableIsSet(variable.name) ? std::optional(qgetenv(variable.name)) : std::nullopt);
        if (variable.value.isEmpty())
            qunsetenv(variable.name);
        else
            qputenv(variable.name, variable.value);
    }
    // Made after the variables are set, so it sees the test's folders whether it reads them now or
    // on opening.
    auto workspace = platform::makeXdgWorkspace();
    const QUrl url(u"x-korvane-test://page?q=1"_s);
    const bool started = workspace->openUrl(url);
    const bool nobody = workspace->openUrl(QUrl(u"x-korvane-nobody-handles://page"_s));
    // Fails for another reason than the URL before it: the file itself does not exist.
    const bool missing = workspace->openUrl(QUrl::fromLocalFile(u"/nonexistent/korvane"_s));
    for (qsizetype i = 0; i < saved.size(); ++i) {
        if (saved[i])
            qputenv(environment[i].name, *saved[i]);
        else
            qunsetenv(environment[i].name);
    }

    EXPECT_TRUE(started);
    // The handler is a separate process and may write after openUrl has returned. Until it is done
    // the file is missing or incomplete, so it is read afresh on each try.
    EXPECT_TRUE(korvane::testing::runUntil([&] {
        QFile file(opened);
        return file.open(QIODevice::ReadOnly) && file.readAll() == url.toString(QUrl::FullyEncoded).toUtf8();
    })) << "the handler was not given the URL";
    EXPECT_FALSE(nobody);
    EXPECT_FALSE(missing);
}
