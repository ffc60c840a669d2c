// The runtime folder holds the single-instance lock and socket: only a real folder of this user's
// alone is used, and anything else is refused with its name, whoever made it.

#include "app/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

constexpr uid_t nobody = 65534;

QString userName()
{
    const passwd* entry = ::getpwuid(::geteuid()); // NOLINT(concurrency-mt-unsafe): no other thread looks users up
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

mode_t modeOf(const QString& path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

} // namespace

TEST(RuntimeFolderTest, OnlyAFolderOfTheUsersAloneIsUsedAndAnythingElseIsRefusedByName)
{
    // Where the folder is looked for: $XDG_RUNTIME_DIR, or the temporary folder's "runtime-<user>".
    enum class Configured { unset, toTheFolder, relative };
    const auto makeFolder = [](mode_t mode) {
        return [mode](const QString& path) {
            ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        };
    };
    const struct
    {
        const char* name;
        Configured configured;
        std::function<void(const QString& path)> plant; // what is at the folder's path beforehand
        bool needsSuperuser;
        QString says; // empty: the folder is used
    } cases[] = {
        {"unset, nothing there yet", Configured::unset, [](const QString&) {}, false, {}},
        {"unset, the user's own", Configured::unset, makeFolder(0700), false, {}},
        {"a relative value counts as unset", Configured::relative, makeFolder(0700), false, {}},
        {"set, the user's own", Configured::toTheFolder, makeFolder(0700), false, {}},
        {"unset, the user's but open to others", Configured::unset, makeFolder(0755), false,
         u"may be opened by other users (its mode is 0755, not 0700)"_s},
        {"set, the user's but open to others", Configured::toTheFolder, makeFolder(0777), false, u"its mode is 0777"_s},
        // Another local user made it first, with every right kept to themselves but this user's way in.
        {"unset, another user's", Configured::unset,
         [](const QString& path) {
             ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
         },
         true, u"belongs to another user"_s},
        {"unset, a link to a folder of the user's elsewhere", Configured::unset,
         [](const QString& path) {
             const QString elsewhere = path + u"-elsewhere"_s;
             ASSERT_EQ(::mkdir(QFile::encodeName(elsewhere).constData(), 0700), 0);
             ASSERT_TRUE(QFile::link(elsewhere, path));
         },
         false, u"is a link, not a folder"_s},
        {"unset, a file", Configured::unset,
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false, u"is not a folder"_s},
        {"set, a folder that cannot be made", Configured::toTheFolder, [](const QString& path) { QFile::remove(path); },
         false, u"cannot be made"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the superuser can give a folder to another user (CI runs as root).
        if (c.needsSuperuser && ::geteuid() != 0)
            continue;
        QTemporaryDir temporary;
        ASSERT_TRUE(temporary.isValid());
        const bool set = c.configured == Configured::toTheFolder;
        // A set folder's parent is missing where it cannot be made.
        const QString folder = !set ? temporary.filePath(u"runtime-"_s + userName())
                                    : temporary.filePath(c.says == u"cannot be made"_s ? u"missing/run"_s : u"run"_s);
        c.plant(folder);
        const QString configured = set ? folder : c.configured == Configured::relative ? u"relative/run"_s : QString();

        const std::expected<QString, QString> chosen = privateRuntimeFolder(configured, temporary.path());
        if (c.says.isEmpty()) {
            ASSERT_TRUE(chosen.has_value()) << chosen.error().toStdString();
            EXPECT_EQ(*chosen, folder);
            EXPECT_EQ(modeOf(folder), 0700u);
            continue;
        }
        ASSERT_FALSE(chosen.has_value()) << chosen->toStdString();
        EXPECT_TRUE(chosen.error().contains(c.says)) << chosen.error().toStdString();
        EXPECT_TRUE(chosen.error().startsWith(u"Korvane could not start: its runtime folder "_s + folder + u' '))
            << chosen.error().toStdString();
        EXPECT_TRUE(chosen.error().endsWith(u"then start Korvane again."_s)) << chosen.error().toStdString();
    }
}
