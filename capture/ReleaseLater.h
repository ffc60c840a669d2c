#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace korvane {

// Lets go of run models on a later turn of the event loop, so that one whose own handler ended the
// run is not destroyed under it.
template <typename... Models> void releaseLater(Models&&... models)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [... kept = std::forward<Models>(models)] {}, Qt::QueuedConnection);
}

} // namespace korvane
