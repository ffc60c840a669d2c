/*
 * Picks this user's runtime folder, makes it when missing, and returns its path only after lstat
 * shows a real directory, owned by the effective user, with permissions 0700. The checks run in
 * order and the first to fail supplies the message. A folder that already exists is judged as
 * found; its mode is not changed.
 */
#include "app/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace korvane {

using namespace Qt::StringLiterals;

namespace {

// The name Qt gave the folder before, so that a copy of either kind finds the other's lock.
QString userName()
{
    // sysconf gives -1 when it has no fixed limit; 16384 bytes then serve as the buffer.
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves `found` null. The
    // numeric id then stands in, as in "runtime-1000".
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name)
        return QFile::decodeName(found->pw_name);
    return QString::number(::geteuid());
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::generic_category().message(error).c_str());
}

} // namespace

std::expected<QString, QString> privateRuntimeFolder(const QString& configured, const QString& temporary)
{
    const bool fromEnvironment = QDir::isAbsolutePath(configured);
    // cleanPath also drops a trailing slash, with which lstat would follow a link instead of
    // reporting it.
    QString folder =
        fromEnvironment ? QDir::cleanPath(configured) : QDir::cleanPath(temporary + u"/runtime-"_s + userName());
    const QByteArray path = QFile::encodeName(folder);
    const QString ownFolder = u"set XDG_RUNTIME_DIR to a folder that only you may open (mode 0700)"_s;
    const auto refused = [&](const QString& cause, const QString& remedy) {
        return std::unexpected(
            u"Korvane could not start: its runtime folder %1 %2. %3, then start Korvane again."_s.arg(folder, cause,
                                                                                                      remedy));
    };

    struct stat info{};
    // The umask can take bits from mkdir's mode, so chmod sets the full 0700 that the last check
    // demands. An lstat error other than ENOENT is left to the next lstat to report.
    if (::lstat(path.constData(), &info) != 0 && errno == ENOENT) {
        // Made with no rights for anyone else from the start; a folder someone made meanwhile is
        // examined as any other.
        if (::mkdir(path.constData(), 0700) == 0)
            (void)::chmod(path.constData(), 0700);
        else if (errno != EEXIST)
            return refused(u"cannot be made (%1)"_s.arg(errorText(errno)),
                           u"Check that you may write to %1, or %2"_s.arg(QFileInfo(folder).path(), ownFolder));
    }
    // Looks afresh in every case, as `info` holds nothing useful if the folder was missing a
    // moment ago.
    if (::lstat(path.constData(), &info) != 0)
        return refused(u"cannot be examined (%1)"_s.arg(errorText(errno)), u"Remove it, or "_s + ownFolder);
    // Whoever placed a link could point it anywhere, and change where later.
    if (S_ISLNK(info.st_mode))
        return refused(u"is a link, not a folder"_s, u"Remove the link, or "_s + ownFolder);
    if (!S_ISDIR(info.st_mode))
        return refused(u"is not a folder"_s, u"Remove it, or "_s + ownFolder);
    if (info.st_uid != ::geteuid())
        return refused(u"belongs to another user"_s,
                       fromEnvironment ? u"Set XDG_RUNTIME_DIR to a folder that only you may open (mode 0700)"_s
                                       : u"Ask that user or an administrator to remove it, or "_s + ownFolder);
    // The mask leaves out the set-id and sticky bits, so 2700 passes as 0700. Mode 0750 has group
    // bits and gets the first message; 0500 shuts others out but still fails, with the second.
    if (const mode_t mode = info.st_mode & 0777; mode != 0700) {
        const QString octal = QString::number(mode, 8).rightJustified(4, u'0');
        return refused((mode & 0077) != 0 ? u"may be opened by other users (its mode is %1, not 0700)"_s.arg(octal)
                                          : u"has mode %1, not 0700"_s.arg(octal),
                       u"Make it yours alone with “chmod 700 %1”"_s.arg(folder));
    }
    return folder;
}

std::expected<QString, QString> privateRuntimeFolder()
{
    return privateRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
}

} // namespace korvane
