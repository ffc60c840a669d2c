#pragma once

#include "platform/core/Locale.h"

#include <QList>
#include <QSet>
#include <QString>

namespace korvane {

// A target language as the language bar offers it: whether its pack is installed decides whether
// choosing it translates at once or downloads first.
struct LanguageChoice
{
    platform::Language language;
    QString name; // its English display name
    bool isDownloaded = false;

    // Lists keyed by it hold one entry per minimal identifier.
    QString id() const { return language.minimalIdentifier(); }

    // Every language but the source's own (regions and scripts included), one per minimal identifier
    // (the first stays); `downloaded` holds the minimal identifiers of the installed ones. Downloaded
    // choices come first, each part sorted by name as the user's locale sorts, ignoring case.
    static QList<LanguageChoice> choices(const QList<platform::Language>& languages, const QSet<QString>& downloaded,
                                         const platform::Language& source);

    friend bool operator==(const LanguageChoice&, const LanguageChoice&) = default;
};

} // namespace korvane
