/*
 * Loads the application's picture from the PNG in Qt's resources.
 */
#include "app/ApplicationIcon.h"

using namespace Qt::StringLiterals;

namespace korvane {

QIcon applicationIcon()
{
    return QIcon(u":/TrayIcon.png"_s);
}

} // namespace korvane
