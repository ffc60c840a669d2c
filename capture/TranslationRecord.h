#pragma once

#include "platform/core/Locale.h"
#include "reading/TranslatedBlock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace korvane {

// One finished run that translated something, as the recent-translations list shows it.
struct TranslationRecord
{
    QUuid id;
    QString original;    // the translated paragraphs' recognised texts, joined by an empty line
    QString translation; // their translations, in the same order and joined the same way
    QString languages;   // "German → English", or the target's name alone without a source
    QDateTime date;

    // None when no paragraph was translated (everything kept as recognised).
    static std::optional<TranslationRecord> make(const QList<TranslatedBlock>& blocks, const platform::Language& target,
                                                 const std::optional<platform::Language>& source, QUuid id,
                                                 QDateTime date);

    friend bool operator==(const TranslationRecord&, const TranslationRecord&) = default;
};

} // namespace korvane
