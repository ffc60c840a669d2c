#pragma once

#include "platform/core/Locale.h"

#include <QList>
#include <QString>

namespace korvane {

// A target language as plain pickers offer it.
struct LanguageOption
{
    platform::Language language;
    QString name; // its English display name
    // The only languages a user reads that translate into it; empty when each of them does.
    QList<platform::Language> onlyFrom = {};

    // Lists keyed by it hold one entry per minimal identifier.
    QString id() const { return language.minimalIdentifier(); }
    // The sources when only some reach it: "from Spanish only"; else empty.
    QString sourcesNote() const;
    // The name, and the sources when only some reach it: "French (from Spanish only)".
    QString label() const;

    // One option per minimal identifier (the first language with it stays), sorted by name as the
    // user's locale sorts, ignoring case; names that sort alike keep their order.
    static QList<LanguageOption> options(const QList<platform::Language>& languages);

    friend bool operator==(const LanguageOption&, const LanguageOption&) = default;
};

// The first language of each minimal identifier, in order.
QList<platform::Language> firstOfEachMinimalIdentifier(const QList<platform::Language>& languages);

} // namespace korvane
