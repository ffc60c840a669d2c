#include "app/ApplicationIcon.h"

using namespace Qt::StringLiterals;

namespace korvane {

QIcon applicationIcon()
{
    return QIcon(u":/MenuBarIcon.png"_s);
}

} // namespace korvane
