#pragma once

#include "platform/core/Locale.h"
#include "platform/Translation.h"

#include <QString>

namespace korvane {

// What every window says when a language pack was not downloaded: the language, then why and what
// the user can do, as the installer described it ("Spanish was not downloaded. PackageKit did not
// answer …").
QString packDownloadFailureText(const platform::Language& target, const platform::TranslationError& error);

} // namespace korvane
