#pragma once

#include "platform/locale.h"

#include <QList>
#include <QString>

namespace korvane {

// A target language as plain pickers offer it.
struct LanguageOption
{
    platform::Language language;
    QString name; // its English display name

    // Lists keyed by it hold one entry per minimal identifier.
    QString id() const { return language.minimalIdentifier(); }

    // One option per minimal identifier (the first language with it stays), sorted by name as the
    // user's locale sorts, ignoring case; names that sort alike keep their order.
    static QList<LanguageOption> options(const QList<platform::Language>& languages);

    friend bool operator==(const LanguageOption&, const LanguageOption&) = default;
};

// The first language of each minimal identifier, in order.
QList<platform::Language> firstOfEachMinimalIdentifier(const QList<platform::Language>& languages);

} // namespace korvane
