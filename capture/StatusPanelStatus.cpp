#include "capture/StatusPanelStatus.h"

#include <QStringList>

namespace korvane {

StatusPanelStatus StatusPanelStatus::errorFor(const QString& message)
{
    // Only line feeds split; a line of spaces counts as non-empty.
    const QStringList lines = message.split(u'\n', Qt::SkipEmptyParts);
    return error(lines.isEmpty() ? message : lines.first());
}

} // namespace korvane
