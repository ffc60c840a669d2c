#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace korvane::testing {

// A left click at `at` (widget coordinates), pressed and released at once.
inline void click(QWidget* widget, QPointF at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// A left click in the middle of `widget`.
inline void click(QWidget* widget)
{
    click(widget, QRectF(widget->rect()).center());
}

} // namespace korvane::testing
