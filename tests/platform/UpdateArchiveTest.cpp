/*
 * Tests two parts of updating: checking and unpacking a signed tar.xz archive, and finding,
 * judging and swapping the folder the application is installed in. The archive tests build an
 * archive in memory from the standard application entries plus a few extras, write it into a
 * temporary folder, and pass its path to the signature check or the extraction. The install tests
 * lay out small application folders on disk instead. Extraction and install steps report failure
 * as an error with a kind and a message, and the tests compare the kind and often look for the
 * offending path in the message.
 */
#include "support/QtPrinting.h"
#include "platform/update/UpdateArchive.h"

#include "platform/update/UpdateInstall.h"
#include "support/UpdateFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace korvane::platform;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Goes into every archive and application folder built here. The install tests pass it again as
// the expected identifier, and use a different one to provoke a mismatch.
const QString identifier = u"com.korvane.Test"_s;

// The file is closed when `file` goes out of scope, so the bytes are on disk before the caller
// opens the returned path. The name is fixed, so a second call for the same folder would replace
// the first archive.
QString writeArchive(const QTemporaryDir& folder, const QByteArray& bytes)
{
    const QString path = folder.filePath(u"update.tar.xz"_s);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

TEST(UpdateArchive, SignatureCoversEveryByteAndOnlyTheBuildKey)
{
    QTemporaryDir folder;
    const SigningKey key = SigningKey::generate();
    const QByteArray archive = makeTarXz(applicationEntries(identifier, u"2.0"_s, "program"));
    const QString path = writeArchive(folder, archive);
    const auto signature = [](const QString& base64) { return *decodeStrictBase64(base64); };

    EXPECT_TRUE(hasValidSignature(path, signature(key.signatureBase64(archive)), key.publicKey()));
    // A well-formed signature over the very same bytes; only the key that made it differs.
    EXPECT_FALSE(hasValidSignature(path, signature(SigningKey::generate().signatureBase64(archive)), key.publicKey()));
    // Signs one byte more than the file holds, so the check has to cover the exact length and not
    // just a matching beginning.
    EXPECT_FALSE(hasValidSignature(path, signature(key.signatureBase64(archive + "x")), key.publicKey()));
    // Drops the last of the signature's 64 bytes: a wrong length has to give a plain false.
    EXPECT_FALSE(hasValidSignature(path, signature(key.signatureBase64(archive)).left(63), key.publicKey()));
}

TEST(UpdateArchive, UnpacksFilesFoldersAndInnerLinksWithPlainPermissions)
{
    QTemporaryDir folder;
    const QString destination = folder.filePath(u"app"_s);
    QDir().mkdir(destination);
    // The extras each test one thing: mode 04755 is 0755 plus the set-user-id bit, the folder
    // entry ends in a slash, and the link climbs without leaving. From share/doc, "../../bin" goes
    // up two levels to the application folder and down into its bin.
    const QString path = writeArchive(
        folder,
        makeTarXz(applicationEntries(
            identifier, u"2.0"_s, "program",
            {ArchiveEntry::file(u"./bin/helper"_s, "helper", 04755), ArchiveEntry::folder(u"./share/doc/"_s),
             ArchiveEntry::link(ArchiveEntry::Type::symlink, u"./share/doc/up"_s, u"../../bin"_s)})));

    const auto extracted = extractArchiveSafely(path, destination);
    ASSERT_TRUE(extracted.has_value()) << extracted.error().message.toStdString();
    EXPECT_EQ(folderContents(destination).value(u"bin/korvane"_s), "program");
    EXPECT_TRUE(QFileInfo(destination + u"/bin/korvane"_s).isExecutable());
    // Qt reports a link's target as an absolute path, so the relative "../../bin" is compared in
    // its resolved form.
    EXPECT_EQ(QFileInfo(destination + u"/share/doc/up"_s).symLinkTarget(),
              QFileInfo(destination + u"/bin"_s).filePath());
    // No set-user-id program comes out of an update.
    struct stat helper{};
    // Qt's permission flags have no set-user-id bit, so the raw mode is read with stat.
    ASSERT_EQ(::stat(QFile::encodeName(destination + u"/bin/helper"_s).constData(), &helper), 0);
    EXPECT_EQ(helper.st_mode & S_ISUID, 0u);
    // Only the special bit may go: a helper that lost its execute bit as well could not be
    // started.
    EXPECT_NE(helper.st_mode & S_IXUSR, 0u);
    EXPECT_EQ(readApplicationRecord(destination)->version, u"2.0"_s);
}

TEST(UpdateArchive, RefusesTheWholeArchiveAtAnEntryThatCouldLandOutsideItsFolder)
{
    using Type = ArchiveEntry::Type;
    struct Case
    {
        const char* name;
        ArchiveEntry entry;
    };
    // Each row adds one bad entry to an otherwise good application. "./bin/../../escaped.txt" goes
    // down one level and up two, so it ends beside the destination; the link in bin to
    // "../../outside" does the same. The hard link names a file inside the folder and is refused
    // all the same, as is the pipe, so for these two the entry's type decides and not its path.
    const Case cases[] = {
        {"a path going up", ArchiveEntry::file(u"../escaped.txt"_s, "out")},
        {"a path going up from inside", ArchiveEntry::file(u"./bin/../../escaped.txt"_s, "out")},
        {"an absolute path", ArchiveEntry::file(u"/tmp/escaped.txt"_s, "out")},
        {"an absolute link", ArchiveEntry::link(Type::symlink, u"./etc"_s, u"/etc"_s)},
        {"a link going up", ArchiveEntry::link(Type::symlink, u"./bin/out"_s, u"../../outside"_s)},
        {"a hard link", ArchiveEntry::link(Type::hardlink, u"./bin/copy"_s, u"./bin/korvane"_s)},
        {"a named pipe", ArchiveEntry::link(Type::fifo, u"./pipe"_s, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // Two levels below the temporary folder, so that an entry climbing one level lands in
        // stage and one climbing two lands beside the archive. Both places are listed below.
        const QString destination = folder.filePath(u"stage/app"_s);
        QDir().mkpath(destination);
        const QString path =
            writeArchive(folder, makeTarXz(applicationEntries(identifier, u"2.0"_s, "program", {c.entry})));

        const auto extracted = extractArchiveSafely(path, destination);
        ASSERT_FALSE(extracted.has_value());
        EXPECT_EQ(extracted.error().kind, UpdateError::Kind::unsafeArchive);
        // The message has to name the entry as the archive spells it, so the reader can tell which
        // one was refused.
        EXPECT_TRUE(extracted.error().message.contains(c.entry.path)) << extracted.error().message.toStdString();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{u"stage"_s, u"update.tar.xz"_s}));
        EXPECT_EQ(QDir(folder.filePath(u"stage"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{u"app"_s});
    }

    // Nothing is written through a link, even one that stays inside.
    QTemporaryDir folder;
    const QString destination = folder.filePath(u"app"_s);
    QDir().mkpath(destination);
    // Taken alone, the link from lib to bin is harmless. The file after it, "./lib/korvane", would
    // pass through that link and overwrite bin/korvane.
    const QString path =
        writeArchive(folder,
                     makeTarXz(applicationEntries(identifier, u"2.0"_s, "program",
                                                  {ArchiveEntry::link(Type::symlink, u"./lib"_s, u"bin"_s),
                                                   ArchiveEntry::file(u"./lib/korvane"_s, "replaced")})));
    const auto extracted = extractArchiveSafely(path, destination);
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error().kind, UpdateError::Kind::unsafeArchive);
    // The program was unpacked before the refused entry and is still there afterwards: a refusal
    // stops the extraction but does not empty the destination, so clearing it is left to the
    // caller.
    EXPECT_EQ(folderContents(destination).value(u"bin/korvane"_s), "program");
}

TEST(UpdateArchive, FollowsEachLinkThroughTheLinksUnpackedBeforeIt)
{
    using Type = ArchiveEntry::Type;
    const auto link = [](const char16_t* path, const char16_t* target) {
        return ArchiveEntry::link(Type::symlink, QString::fromUtf16(path), QString::fromUtf16(target));
    };
    // Read as text, "d/up/../.." comes back to the application folder. On disk d/up already leads
    // to that folder, so the two steps up end two levels above it. The same goes for "e/up2/..",
    // where e/up2 leads to the folder by way of d/up. "b/.." is refused while b does not exist,
    // because a later link could give b a meaning that makes the path climb out.
    const struct
    {
        const char* name;
        // Order matters here: a link is judged by what has been unpacked when its turn comes.
        std::vector<ArchiveEntry> entries;
        QString refused; // the entry refused; none when the archive is fine
    } cases[] = {
        {"a chain climbing out", {link(u"./d/up", u".."), link(u"./share", u"d/up/../..")}, u"./share"_s},
        {"a chain through two links",
         {link(u"./d/up", u".."), link(u"./e/up2", u"../d/up"), link(u"./out", u"e/up2/..")},
         u"./out"_s},
        {"climbing out of what is not there yet", {link(u"./a", u"b/.."), link(u"./b", u".")}, u"./a"_s},
        {"climbing out of a file",
         {
             link(u"./a", u"Info.json/../.."),
         },
         u"./a"_s},
        {"links to each other", {link(u"./x", u"y"), link(u"./y", u"x")}, {}},
        {"a chain that stays inside",
         {ArchiveEntry::folder(u"./share/"_s), link(u"./lib", u"share"), link(u"./lib2", u"lib/../bin/korvane")},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString destination = folder.filePath(u"stage/app"_s);
        QDir().mkpath(destination);
        const QString path =
            writeArchive(folder, makeTarXz(applicationEntries(identifier, u"2.0"_s, "program", c.entries)));

        const auto extracted = extractArchiveSafely(path, destination);
        if (c.refused.isEmpty()) {
            // Links that only lead to each other never resolve, but they do not leave the folder
            // either, so they are accepted. The text after << is evaluated only on failure, so
            // error() is not touched when there is a value.
            EXPECT_TRUE(extracted.has_value()) << extracted.error().message.toStdString();
            continue;
        }
        ASSERT_FALSE(extracted.has_value());
        EXPECT_EQ(extracted.error().kind, UpdateError::Kind::unsafeArchive);
        EXPECT_TRUE(extracted.error().message.contains(c.refused)) << extracted.error().message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(destination + u'/' + c.refused));
    }
}

TEST(UpdateInstall, FindsTheApplicationFolderOfTheRunningExecutable)
{
    QTemporaryDir folder;
    const QString app = folder.filePath(u"lib/korvane"_s);
    writeApplicationFolder(app, identifier, u"1.0"_s, "program");
    QDir().mkpath(folder.filePath(u"bin"_s));
    // The executable is started through a link in another folder, so the lookup has to follow it
    // to lib/korvane/bin/korvane before it can name the application folder.
    QFile::link(app + u"/bin/korvane"_s, folder.filePath(u"bin/korvane"_s));

    const auto copy = installedCopyOf(folder.filePath(u"bin/korvane"_s), identifier);
    ASSERT_TRUE(copy.has_value());
    // Compared in canonical form, because the temporary folder's own path may contain links.
    EXPECT_EQ(copy->folder, QFileInfo(app).canonicalFilePath());
    EXPECT_EQ(copy->executableInFolder, u"bin/korvane"_s);
    EXPECT_FALSE(installedCopyOf(folder.filePath(u"bin/korvane"_s), u"org.example.Other"_s).has_value());

    // An executable in a shared folder such as /usr/bin is no application folder.
    QDir().mkpath(folder.filePath(u"usr/bin"_s));
    // A real copy and not a link, so following links does not lead back to the application folder.
    // The folder above it, usr, was never laid out as one.
    QFile::copy(app + u"/bin/korvane"_s, folder.filePath(u"usr/bin/korvane"_s));
    EXPECT_FALSE(installedCopyOf(folder.filePath(u"usr/bin/korvane"_s), identifier).has_value());
}

TEST(UpdateInstall, RefusesFoldersThatAreNotItsOwnOrThatTheUserCannotWrite)
{
    QTemporaryDir folder;
    const QString app = folder.filePath(u"apps/korvane"_s);
    writeApplicationFolder(app, identifier, u"1.0"_s, "program");
    EXPECT_TRUE(checkInstallable(app, identifier).has_value());
    EXPECT_EQ(checkInstallable(app, u"org.example.Other"_s).error().kind, UpdateError::Kind::notInstallable);
    // The parent contains the application but is not itself one, and must not be replaced as a
    // whole.
    EXPECT_EQ(checkInstallable(folder.filePath(u"apps"_s), identifier).error().kind, UpdateError::Kind::notInstallable);
    EXPECT_EQ(checkInstallable({}, identifier).error().kind, UpdateError::Kind::notInstallable);

    // A folder the user may not change, as a system-wide install is for an ordinary user. The
    // superuser may write anything, so the check runs as an ordinary user then.
    const auto readable =
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // QTemporaryDir creates its folder for the owner alone. Others need read and search permission
    // here, or the ordinary user below could not even reach apps.
    QFile::setPermissions(folder.path(), readable | QFile::WriteOwner);
    // Takes away write permission on the parent, which is the folder the error has to name, not
    // the application folder inside it.
    QFile::setPermissions(folder.filePath(u"apps"_s), readable);
    const bool asSuperuser = geteuid() == 0;
    if (asSuperuser)
        ASSERT_EQ(seteuid(65534), 0);
    // The result is only stored here. A failing ASSERT leaves the test at once, so the checks wait
    // until the user and the permissions are restored.
    const auto refused = checkInstallable(app, identifier);
    if (asSuperuser)
        ASSERT_EQ(seteuid(0), 0);
    // Without write permission on apps, the temporary folder could not be removed at the end of
    // the test.
    QFile::setPermissions(folder.filePath(u"apps"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, UpdateError::Kind::notWritable);
    EXPECT_TRUE(refused.error().message.contains(folder.filePath(u"apps"_s))) << refused.error().message.toStdString();
}

TEST(UpdateInstall, SwapsTheWholeFolder)
{
    QTemporaryDir folder;
    const QString installed = folder.filePath(u"korvane"_s);
    const QString staged = folder.filePath(u".stage/app"_s);
    // The extra file exists only in the old version, so copying the new files over the old ones
    // would not give equal contents.
    writeApplicationFolder(installed, identifier, u"1.0"_s, "old", {{u"old-only"_s, "old"}});
    writeApplicationFolder(staged, identifier, u"2.0"_s, "new");
    const auto oldContents = folderContents(installed);
    const auto newContents = folderContents(staged);

    ASSERT_TRUE(swapInFolder(staged, installed).has_value());
    EXPECT_EQ(folderContents(installed), newContents);
    // The folders trade places: the old version ends up where the new one was staged, and removing
    // it is a separate step.
    EXPECT_EQ(folderContents(staged), oldContents);

    // A place that cannot be swapped leaves the installed folder as it was.
    const auto failed = swapInFolder(folder.filePath(u"missing"_s), installed);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, UpdateError::Kind::installFailed);
    EXPECT_EQ(folderContents(installed), newContents);
}
