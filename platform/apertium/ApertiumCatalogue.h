#pragma once

// Which Apertium pipeline translates which pair of languages, which Debian package brings it, and
// whether its mode file is installed. Language identifiers ("en", "pt-BR", "hr") are mapped to
// Apertium's mode names ("eng-spa", "es-pt_BR", "eng-hbs_HR") here and nowhere else.

#include "platform/core/Locale.h"
#include "platform/Translation.h"

#include <QList>
#include <QString>

#include <expected>
#include <vector>

namespace korvane::platform::apertium {

// Where Debian's Apertium pairs leave their mode files.
QString systemModesDirectory();

struct Direction
{
    QString mode;    // "spa-eng_US"
    QString package; // "apertium-eng-spa"
};

// The directions that translate `source` into `target`, best first: the variant for the target's
// region, then the plain direction. Empty when no known package translates the pair.
std::vector<Direction> directionsFor(const Language& source, const Language& target);

// Why a pair has no direction, as the translator reports it.
TranslationError unsupportedPair(const Language& source, const Language& target);

// Installed when one of the pair's modes is in `modesDirectory` now (read on every call), supported
// when a known package would bring one, else unsupported.
LanguageAvailabilityStatus availability(const QString& modesDirectory, const Language& source, const Language& target);

// The mode file that translates the pair now, or why there is none (unsupported or not installed).
std::expected<QString, TranslationError> installedModePath(const QString& modesDirectory, const Language& source,
                                                           const Language& target);

// Every language some known direction reads or writes, once each by language code, in a fixed order.
QList<Language> supportedLanguages();

// Every language the directions of `package` read, aliases included ("hr", "sr", "bs", "sh" for
// Serbo-Croatian), once each.
QList<Language> languagesReadBy(const QString& package);

} // namespace korvane::platform::apertium
