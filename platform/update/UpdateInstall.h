#pragma once

// Where an update goes and how it gets there: the running copy's own application folder, whether
// the user may replace it, the swap of the whole folder, and the relaunch.

#include "platform/update/Updater.h"

#include <QString>

#include <expected>
#include <optional>

namespace korvane::platform {

// A copy of the application that can update itself: a folder that holds the application's version
// record ("Info.json" with its identifier) and the executable somewhere inside it.
struct InstalledCopy
{
    QString folder;
    QString executableInFolder; // relative to `folder`
};

// The installed copy that `executablePath` (links resolved) belongs to: the executable's own folder
// or the one above it ("<folder>/bin/korvane"), whichever holds the record of `applicationId`.
std::optional<InstalledCopy> installedCopyOf(const QString& executablePath, const QString& applicationId);

// Whether an update may replace `folder`: it must hold the record of `applicationId`, and the
// user must be able to write both the folder and the folder around it.
std::expected<void, UpdateError> checkInstallable(const QString& folder, const QString& applicationId);

// Puts the folder `staged` in the place of `installed`, and the old `installed` in the place of
// `staged`, where the caller removes it. Both must lie on one filesystem. The exchange is atomic
// where the filesystem supports it; elsewhere it takes two renames and undoes the first when the
// second fails. Either way a failure leaves `installed` as it was.
std::expected<void, UpdateError> swapInFolder(const QString& staged, const QString& installed);

} // namespace korvane::platform
