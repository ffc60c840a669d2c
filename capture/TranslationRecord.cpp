/*
 * Collects the blocks that were really translated into one record, pairing recognised text with
 * translation, and yields none if no block qualifies.
 */
#include "capture/TranslationRecord.h"

#include <QStringList>

namespace korvane {

using namespace Qt::StringLiterals;

std::optional<TranslationRecord> TranslationRecord::make(const QList<TranslatedBlock>& blocks,
                                                         const platform::Language& target,
                                                         const std::optional<platform::Language>& source, QUuid id,
                                                         QDateTime date)
{
    QStringList originals;
    QStringList translations;
    for (const TranslatedBlock& block : blocks) {
        if (!block.wasTranslated)
            continue;
        // Both lists grow together, so the nth paragraph of one belongs to the nth of the other,
        // and testing one for emptiness covers both.
        originals << block.block.text;
        translations << block.text;
    }
    if (originals.isEmpty())
        return std::nullopt;
    const QString targetName = target.displayName();
    const QString languages = source ? source->displayName() + u" → "_s + targetName : targetName;
    return TranslationRecord{id, originals.join(u"\n\n"_s), translations.join(u"\n\n"_s), languages, std::move(date)};
}

} // namespace korvane
