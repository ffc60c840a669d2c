#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace korvane {

// Renders the status panel's states and hands each picture to `save` with its name.
void renderStatusPanelGallery(const std::function<void(const QString&, const QImage&)>& save);

} // namespace korvane
