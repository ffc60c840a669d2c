#pragma once

// The parts of installing an update that look at the downloaded bytes: the signature check, the
// unpacking into a staging folder and the version record inside the unpacked folder.
//
// Archives are tar files compressed with xz (".tar.xz"): tar keeps the executable bits and the
// relative links an application folder on Linux needs, xz makes the smallest download, and
// libarchive hands the entries over one at a time, so each path is checked before anything of it is
// written. Only that one format and filter are enabled, which keeps the parsing code that sees the
// bytes small. The functions here block; the updater runs them on the thread pool.

#include "platform/update/Updater.h"

#include <QByteArray>
#include <QString>

#include <expected>

namespace korvane::platform {

// Whether `signature` (64 bytes) is a valid Ed25519 signature of the whole file at `archivePath`
// by `publicKey` (32 bytes).
bool hasValidSignature(const QString& archivePath, const QByteArray& signature, const QByteArray& publicKey);

// Unpacks the archive at `archivePath` into the folder `destination`, which must exist and be
// empty. Refuses the whole archive at the first entry with an absolute path or a ".." part, a link
// whose target is absolute or leads out of `destination` (followed through the links unpacked
// before it), an entry beneath a link, a hard link, anything but a file, a folder or a link, or
// once it holds more entries or bytes than `limits` allow. On failure `destination` may hold a
// part of the archive, never anything outside it; the caller removes it.
std::expected<void, UpdateError> extractArchiveSafely(const QString& archivePath, const QString& destination,
                                                      const UpdateLimits& limits = {});

// The version record of an application folder: its "Info.json", with the keys of the running application's.
struct ApplicationRecord
{
    QString identifier;
    QString version;
    QString displayVersion;
};

// Name of the record file inside an application folder.
inline constexpr QStringView applicationRecordFileName = u"Info.json";

std::expected<ApplicationRecord, UpdateError> readApplicationRecord(const QString& folder);

} // namespace korvane::platform
