#include "support/QtPrinting.h"
#include "services/XdgAutostartLoginItemService.h"

#include "fakes/FakeWorkspace.h"
#include "support/AsyncTesting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

struct Fixture
{
    QTemporaryDir home;
    QString autostart = home.filePath(u"config/autostart"_s);
    std::shared_ptr<korvane::testing::FakeWorkspace> workspace = std::make_shared<korvane::testing::FakeWorkspace>();

    XdgAutostartLoginItemService service(const QString& executable)
    {
        return XdgAutostartLoginItemService(platform::makeXdgAutostart(u"com.example.App"_s, executable, autostart),
                                            workspace);
    }
    QString entry() const { return autostart + u"/com.example.App.desktop"_s; }
};

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

// The entry must start the program at a path full of characters a launcher would split, expand or
// take for field codes; a real launcher (GLib's) runs it.
TEST(XdgAutostartLoginItemService, AutostartEntryStartsTheProgramAtAnAwkwardPath)
{
    Fixture f;
    const QString name = u"My Apps/100% \"quoted\" $HOME `x` back\\slash"_s;
    const QString marker = f.home.filePath(u"started"_s);
    const auto script = [&](const QString& folderName, const QByteArray& says) {
        const QString folder = f.home.filePath(folderName);
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString program = folder + u"/run me.sh"_s;
        // Written aside and moved into place, so the marker never exists half-written.
        const QByteArray to = "'" + marker.toUtf8() + "'";
        EXPECT_TRUE(
            writeFile(program, "#!/bin/sh\necho " + says + " > " + to + ".part && mv " + to + ".part " + to + "\n"));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    };
    const QString program = script(name, "right");
    // GLib checks that the program exists before it expands "%%" back to "%"; a twin at the
    // unexpanded path lets it load the entry, and must not be the one that runs.
    script(QString(name).replace(u"%"_s, u"%%"_s), "wrong");

    auto service = f.service(program);
    EXPECT_EQ(service.status(), LoginItemStatus::disabled);
    ASSERT_TRUE(service.setEnabled(true).has_value());
    EXPECT_EQ(service.status(), LoginItemStatus::enabled);

    QProcess gio;
    gio.start(u"gio"_s, {u"launch"_s, f.entry()});
    ASSERT_TRUE(gio.waitForFinished(20000));
    QFile written(f.entry());
    written.open(QIODevice::ReadOnly);
    EXPECT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().toStdString() << written.readAll().toStdString();
    // The launcher starts the program and returns; the program writes its marker soon after.
    EXPECT_TRUE(korvane::testing::runUntil([&] { return QFile::exists(marker); }));
    QFile started(marker);
    started.open(QIODevice::ReadOnly);
    EXPECT_EQ(started.readAll(), "right\n");

    ASSERT_TRUE(service.setEnabled(false).has_value());
    EXPECT_EQ(service.status(), LoginItemStatus::disabled);
    EXPECT_FALSE(QFile::exists(f.entry()));
    EXPECT_TRUE(service.setEnabled(false).has_value());
    EXPECT_FALSE(platform::desktopEntryExecArgument(u"/opt/two\nlines"_s).has_value());
}

TEST(XdgAutostartLoginItemService, StatusAndFailuresComeFromTheDisk)
{
    {
        Fixture f;
        ASSERT_TRUE(QDir().mkpath(f.autostart));
        ASSERT_TRUE(writeFile(f.entry(), "[Desktop Entry]\nType=Application\nExec=/bin/true\nHidden=true\n"));
        EXPECT_EQ(f.service(u"/bin/true"_s).status(), LoginItemStatus::disabled);
        ASSERT_TRUE(writeFile(f.entry(), "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"));
        EXPECT_EQ(f.service(u"/bin/true"_s).status(), LoginItemStatus::disabled);
        EXPECT_TRUE(f.service(u"/bin/true"_s).unavailableReason().isEmpty());
    }
    {
        // The autostart folder's place is taken by a plain file: registering fails with the file
        // system's reason, and the status says what is in the way.
        Fixture f;
        ASSERT_TRUE(QDir().mkpath(f.home.filePath(u"config"_s)));
        ASSERT_TRUE(writeFile(f.autostart, "not a folder"));
        auto service = f.service(u"/bin/true"_s);
        const auto result = service.setEnabled(true);
        ASSERT_FALSE(result.has_value());
        EXPECT_FALSE(result.error().isEmpty());
        EXPECT_EQ(service.status(), LoginItemStatus::unavailable);
        EXPECT_EQ(service.unavailableReason(),
                  f.autostart
                      + u" is a file, so Korvane can’t keep its autostart entry in "
                        u"it. Move the file away to let Korvane open at login."_s);
        EXPECT_FALSE(service.openLoginItemsSettings());
    }
    {
        Fixture f;
        auto service = f.service(u"/bin/true"_s);
        const QUrl folder = QUrl::fromLocalFile(f.autostart);
        f.workspace->accepted = {folder};
        EXPECT_TRUE(service.openLoginItemsSettings());
        EXPECT_EQ(f.workspace->asked, QList<QUrl>{folder});
        EXPECT_TRUE(QDir(f.autostart).exists());
    }
}

// An entry that cannot be used is explained by what is wrong with it and where it is, the home
// folder written as "~".
TEST(XdgAutostartLoginItemService, AnUnusableEntrySaysWhatIsWrongAndWhere)
{
    Fixture f;
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", f.home.path().toUtf8());
    ASSERT_TRUE(QDir().mkpath(f.entry()));
    auto service = f.service(u"/bin/true"_s);
    EXPECT_EQ(service.status(), LoginItemStatus::unavailable);
    EXPECT_EQ(service.unavailableReason(),
              u"Korvane’s autostart entry ~/config/autostart/com.example.App.desktop is "
              u"not a file. Remove it to let Korvane open at login."_s);
    qputenv("HOME", home);

    ASSERT_TRUE(QDir().rmdir(f.entry()));
    EXPECT_EQ(service.status(), LoginItemStatus::disabled);
    EXPECT_TRUE(service.unavailableReason().isEmpty());
}
