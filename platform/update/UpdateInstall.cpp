/*
 * Finds the folder the running program lives in, decides whether it may be replaced, exchanges it
 * with an unpacked one and starts the result. A folder counts as the application's own only if its
 * version record carries the right identifier; the search and the permission check both rest on
 * that. The folder is swapped whole by renaming, so no file is changed in place, and the relaunch
 * belongs after the swap because it starts whatever then lies at the given path.
 */
#include "platform/update/UpdateInstall.h"

#include "platform/update/UpdateArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

bool isOwnFolder(const QString& folder, const QString& applicationId)
{
    const auto record = readApplicationRecord(folder);
    return record && record->identifier == applicationId;
}

bool userCanWrite(const QString& path)
{
    // Creating or renaming entries in a folder needs write and search permission together;
    // AT_EACCESS asks for the effective user, the one the renames run as.
    return faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::generic_category().message(error).c_str());
}

UpdateError installFailed(const QString& reason)
{
    return {UpdateError::Kind::installFailed,
            u"The update couldn’t be installed (%1). The installed version is unchanged."_s.arg(reason)};
}

} // namespace

std::optional<InstalledCopy> installedCopyOf(const QString& executablePath, const QString& applicationId)
{
    const QString executable = QFileInfo(executablePath).canonicalFilePath();
    if (executable.isEmpty())
        return std::nullopt;
    QDir folder = QFileInfo(executable).dir();
    // Looks at two folders at most: for "/opt/korvane/bin/korvane" first "/opt/korvane/bin", then
    // "/opt/korvane", which gives "bin/korvane" as the path inside.
    for (int level = 0; level < 2; ++level) {
        if (folder.isRoot())
            break;
        if (isOwnFolder(folder.path(), applicationId))
            return InstalledCopy{folder.path(), folder.relativeFilePath(executable)};
        if (!folder.cdUp())
            break;
    }
    return std::nullopt;
}

std::expected<void, UpdateError> checkInstallable(const QString& folder, const QString& applicationId)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || QDir(folder).isRoot() || !isOwnFolder(folder, applicationId))
        return std::unexpected(
            UpdateError{UpdateError::Kind::notInstallable,
                        u"Korvane can’t update itself because it isn’t installed in a folder of its own. "
                        u"Install the new version the way you installed this one."_s});
    // Renaming the folder changes entries of its parent, and the updater also makes its staging
    // folder there.
    const QString parent = QFileInfo(folder).absolutePath();
    for (const QString& path : {folder, parent})
        if (!userCanWrite(path))
            return std::unexpected(UpdateError{
                UpdateError::Kind::notWritable,
                u"Korvane can’t install the update because you can’t write to “%1”. "
                u"Ask an administrator to install it, or install it the way you installed Korvane."_s.arg(path)});
    return {};
}

std::expected<void, UpdateError> swapInFolder(const QString& staged, const QString& installed)
{
    const QByteArray stagedPath = QFile::encodeName(staged);
    const QByteArray installedPath = QFile::encodeName(installed);
    if (renameat2(AT_FDCWD, stagedPath.constData(), AT_FDCWD, installedPath.constData(), RENAME_EXCHANGE) == 0)
        return {};
    // These three mean that the exchange isn't offered here; with another error nothing has moved,
    // and it is reported.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return std::unexpected(installFailed(systemError(errno)));

    // No atomic exchange on this filesystem: move the old folder aside, the new one in.
    const QByteArray asidePath = stagedPath + ".previous";
    if (std::rename(installedPath.constData(), asidePath.constData()) != 0)
        return std::unexpected(installFailed(systemError(errno)));
    if (std::rename(stagedPath.constData(), installedPath.constData()) != 0) {
        // Kept before the rename back, which may overwrite errno.
        const int error = errno;
        std::rename(asidePath.constData(), installedPath.constData());
        return std::unexpected(installFailed(systemError(error)));
    }
    // The old version takes the name the new one left, so removing `staged` removes it, as after
    // an exchange.
    std::rename(asidePath.constData(), stagedPath.constData());
    return {};
}

void relaunchAfterExit(const QString& executable)
{
    // A small shell waits for this process to end (so the new one does not find it still running)
    // and then becomes the new executable. The paths travel as arguments, never inside the script.
    const QString script = u"while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\""_s;
    // The argument after the script becomes $0, so the process id is $1 and the executable $2.
    // `kill -0` sends no signal and only tests whether the process exists.
    QProcess::startDetached(
        u"/bin/sh"_s,
        {u"-c"_s, script, u"korvane-relaunch"_s, QString::number(QCoreApplication::applicationPid()), executable});
    QCoreApplication::quit();
}

} // namespace korvane::platform
