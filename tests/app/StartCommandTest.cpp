// The program's command line and its desktop entry: every command is listed by --help, and the tray
// menu's choices are the entry's actions, each handed to the running copy. The program runs here
// as a user would start it, on the offscreen platform; it is not installed, so the copy that runs
// shows only the window asking to install it.

#include "app/StartCommand.h"
#include "app/TrayViewModel.h"
#include "fakes/TrayCalls.h"
#include "support/AsyncTesting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

struct Ended
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the program with `arguments` to its end (a minute at most) while this process handles events.
Ended runProgram(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(KORVANE_PROGRAM), arguments);
    const bool ended =
        korvane::testing::runUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::minutes(1));
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    Ended result{ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    return result;
}

// A home and a runtime folder of the test's own, so that no real copy of Korvane is reached.
struct Session
{
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    Session()
    {
        QDir(folder.path()).mkpath(u"runtime"_s);
        QFile::setPermissions(folder.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(u"HOME"_s, folder.path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, folder.filePath(u"runtime"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, folder.filePath(u"config"_s));
        environment.insert(u"XDG_STATE_HOME"_s, folder.filePath(u"state"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    }
    bool answersLaterStarts() const
    {
        return !QDir(folder.filePath(u"runtime"_s)).entryList({u"*.socket"_s}, QDir::System).isEmpty();
    }
};

// The groups of a desktop entry and their keys.
std::map<QString, std::map<QString, QString>> desktopEntryGroups(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::map<QString, std::map<QString, QString>> groups;
    QString group;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'[') && line.endsWith(u']'))
            group = line.mid(1, line.size() - 2);
        else if (const qsizetype equals = line.indexOf(u'='); equals > 0 && !line.startsWith(u'#'))
            groups[group][line.left(equals)] = line.mid(equals + 1);
    }
    return groups;
}

} // namespace

TEST(StartCommandTest, HelpListsEveryCommandAndACommandLineAsksForOneAtMost)
{
    Session session;
    const Ended help = runProgram({u"--help"_s}, session.environment);
    EXPECT_EQ(help.code, 0) << help.err.toStdString();
    // Long descriptions wrap onto the next line.
    const QString words = help.out.simplified();
    for (const StartCommand& command : StartCommand::all())
        EXPECT_TRUE(words.contains(u"--%1 %2"_s.arg(command.option, command.description)))
            << command.option.toStdString() << "\n"
            << help.out.toStdString();

    const struct
    {
        QStringList arguments;
        QString said;
    } refused[] = {
        {{u"--settings"_s, u"--quit"_s}, u"Give only one command (--settings or --quit)"_s},
        {{u"--translate-region"_s, u"--translate-again"_s}, u"Give only one command"_s},
        {{u"--preferences"_s}, u"Unknown option 'preferences'"_s},
    };
    for (const auto& c : refused) {
        const Ended ended = runProgram(c.arguments, session.environment);
        EXPECT_EQ(ended.code, 2) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(ended.err.contains(c.said)) << ended.err.toStdString();
    }
    EXPECT_FALSE(session.answersLaterStarts()) << "nothing started";
}

// A later start hands its command to the running copy over its socket and leaves at once. What the
// copy cannot do is said on standard error with a non-zero status and no dialog: a dialog of the
// later start would open behind the running copy's run and hold the command until found. A start
// without a command asks the running copy for its settings; --quit ends it, and starts nothing
// when no copy runs.
TEST(StartCommandTest, LaterStartsReachTheRunningCopyAndRefusalsAreSaidAtOnce)
{
    Session session;
    const Ended nothingToQuit = runProgram({u"--quit"_s}, session.environment);
    EXPECT_EQ(nothingToQuit.code, 0) << nothingToQuit.err.toStdString();
    EXPECT_TRUE(nothingToQuit.err.contains(u"Korvane is not running."_s)) << nothingToQuit.err.toStdString();

    QProcess running;
    running.setProcessEnvironment(session.environment);
    running.setProcessChannelMode(QProcess::ForwardedChannels);
    running.start(QString::fromUtf8(KORVANE_PROGRAM), {});
    ASSERT_TRUE(korvane::testing::runUntil([&] { return session.answersLaterStarts(); }, std::chrono::minutes(1)));

    // Not installed, the running copy has only its install window: no settings to open, no run.
    const struct
    {
        QStringList arguments;
        QString said;
    } refused[] = {
        {{}, u"Korvane is running but cannot open its windows yet."_s},
        {{u"--recent-translations"_s}, u"Korvane is running but cannot open its windows yet."_s},
        {{u"--translate-region"_s}, u"Korvane is running but cannot start a translation now."_s},
        {{u"--translate-window"_s}, u"Korvane cannot translate the front window here"_s},
    };
    for (const auto& c : refused) {
        const Ended ended = runProgram(c.arguments, session.environment);
        EXPECT_EQ(ended.code, 1) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(ended.err.contains(c.said)) << ended.err.toStdString();
    }
    EXPECT_EQ(running.state(), QProcess::Running);

    const Ended quit = runProgram({u"--quit"_s}, session.environment);
    EXPECT_EQ(quit.code, 0) << quit.err.toStdString();
    EXPECT_TRUE(
        korvane::testing::runUntil([&] { return running.state() == QProcess::NotRunning; }, std::chrono::minutes(1)));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
    running.kill();
    running.waitForFinished();
}

// Without $XDG_RUNTIME_DIR the lock goes to "runtime-<user>" in the temporary folder, which another
// local user can make first. The program then refuses to start and names the folder (in a dialog
// too, which is left open here), and leaves no lock anywhere else; with nothing there, it makes the
// folder for this user alone.
TEST(StartCommandTest, WithoutARuntimeFolderOfItsOwnItRefusesToStartAndNamesTheFolder)
{
    const passwd* entry = ::getpwuid(::geteuid()); // NOLINT(concurrency-mt-unsafe): no other thread looks users up
    const QString user = entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
    const struct
    {
        const char* name;
        bool needsSuperuser;
        std::function<void(const QByteArray& path)> plant;
        QString says; // empty: it starts
    } cases[] = {
        {"nothing there yet", false, [](const QByteArray&) {}, {}},
        {"made first by another user", true,
         [](const QByteArray& path) {
             ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
             ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
         },
         u"belongs to another user"_s},
        {"open to every user", false,
         [](const QByteArray& path) {
             ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
             ASSERT_EQ(::chmod(path.constData(), 0777), 0);
         },
         u"may be opened by other users"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsSuperuser && ::geteuid() != 0)
            continue;
        Session session;
        QDir(session.folder.path()).mkpath(u"tmp"_s);
        QDir(session.folder.path()).mkpath(u"started-in"_s);
        const QString folder = session.folder.filePath(u"tmp/runtime-"_s + user);
        c.plant(QFile::encodeName(folder));
        session.environment.remove(u"XDG_RUNTIME_DIR"_s);
        session.environment.insert(u"TMPDIR"_s, session.folder.filePath(u"tmp"_s));

        QProcess program;
        program.setProcessEnvironment(session.environment);
        program.setWorkingDirectory(session.folder.filePath(u"started-in"_s));
        program.start(QString::fromUtf8(KORVANE_PROGRAM), {u"--quit"_s});
        QString said;
        const bool answered = korvane::testing::runUntil(
            [&] {
                said += QString::fromLocal8Bit(program.readAllStandardError());
                return said.contains(u"start Korvane again."_s) || said.contains(u"Korvane is not running."_s)
                    || program.state() == QProcess::NotRunning;
            },
            std::chrono::minutes(1));
        said += QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_TRUE(answered) << said.toStdString();
        if (c.says.isEmpty()) {
            EXPECT_TRUE(program.waitForFinished(60000));
            EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
            EXPECT_TRUE(said.contains(u"Korvane is not running."_s)) << said.toStdString();
            struct stat info{};
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        } else {
            EXPECT_TRUE(said.contains(u"Korvane could not start: its runtime folder "_s + folder + u' ' + c.says))
                << said.toStdString();
            EXPECT_FALSE(said.contains(u"not running"_s)) << said.toStdString();
        }
        program.kill();
        program.waitForFinished();
        EXPECT_TRUE(QDir(session.folder.filePath(u"started-in"_s))
                        .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden));
    }
}

// The desktop entry offers the tray menu's choices as its actions, by the menu's own titles, each
// running the program with a command a later start hands to the running copy. GNOME lists them on
// the application's icon, where without a status-notifier extension there is no tray.
TEST(StartCommandTest, TheDesktopEntryOffersTheTrayChoicesAsActions)
{
    const QString path = QString::fromUtf8(KORVANE_DESKTOP_ENTRY);
    if (const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s); !validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, {path});
        ASSERT_TRUE(validate.waitForFinished(60'000));
        EXPECT_EQ(validate.exitCode(), 0);
        EXPECT_EQ(validate.readAll(), QByteArray());
    } else {
        ADD_FAILURE() << "desktop-file-validate is missing (desktop-file-utils)";
    }

    auto groups = desktopEntryGroups(path);
    const QString program = groups[u"Desktop Entry"_s][u"Exec"_s];
    ASSERT_FALSE(program.isEmpty());
    QStringList actions = groups[u"Desktop Entry"_s][u"Actions"_s].split(u';', Qt::SkipEmptyParts);

    const auto calls = std::make_shared<korvane::testing::TrayCalls>();
    const TrayViewModel menu(u"TrayIcon"_s, u"Korvane"_s, calls, [] { return nullptr; }, nullptr,
                             {.recentTranslations = true, .settings = true, .showWelcome = true});
    QStringList offered;
    for (const TrayViewModel::Entry& entry : menu.entries()) {
        const auto* item = std::get_if<TrayViewModel::Item>(&entry);
        if (!item)
            continue;
        const StartCommand* command = StartCommand::named(TrayViewModel::rawValue(item->action));
        ASSERT_NE(command, nullptr) << item->title.toStdString() << " has no command";
        offered << command->option;
        const auto& group = groups[u"Desktop Action "_s + command->option];
        EXPECT_EQ(group.at(u"Name"_s), item->title);
        EXPECT_EQ(group.at(u"Exec"_s), program + u" --"_s + command->option);
    }
    EXPECT_EQ(actions, offered);
}
