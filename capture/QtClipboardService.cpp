#include "capture/QtClipboardService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace korvane {

void QtClipboardService::copy(const QString& text)
{
    // New data replaces every format the clipboard held, so an empty text leaves an empty text.
    auto* data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

} // namespace korvane
