#pragma once

// The folder of this user's single-instance lock and socket. Another local user who could make it
// first, or open it, could hide a running copy or answer in its place, so only a real folder of this
// user's alone (mode 0700) is used: $XDG_RUNTIME_DIR as the login session sets it, else
// "runtime-<user name>" in the temporary folder, made when missing.

#include <QString>

#include <expected>

namespace korvane {

// `configured` is $XDG_RUNTIME_DIR's value (a relative one counts as unset, as the XDG rules say);
// `temporary` holds the folder made without it. The error names the folder, says what is wrong
// with it and what to do, as the user reads it.
std::expected<QString, QString> privateRuntimeFolder(const QString& configured, const QString& temporary);

// The same for this process's environment and temporary folder.
std::expected<QString, QString> privateRuntimeFolder();

} // namespace korvane
