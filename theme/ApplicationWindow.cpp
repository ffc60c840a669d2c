#include "theme/ApplicationWindow.h"

#include "theme/KorvaneTheme.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace korvane {

void applyDarkAppearance(QWidget* window)
{
    if (QApplication::style()->name().compare(u"fusion"_s, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(u"Fusion"_s);
    applyDarkPalette(window);
}

std::unique_ptr<QWidget> makeTitledWindow(const QString& objectName)
{
    auto window = std::make_unique<QWidget>(nullptr, titledWindowFlags);
    window->setObjectName(objectName);
    applyDarkAppearance(window.get());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    return window;
}

FixedWidthFit* FixedWidthFit::install(QWidget* window, int width, QScrollArea* scrollArea)
{
    auto* existing = window->findChild<FixedWidthFit*>(QString(), Qt::FindDirectChildrenOnly);
    FixedWidthFit* fit = existing ? existing : new FixedWidthFit(window, width);
    fit->width_ = width;
    if (fit->scrollArea() != scrollArea) {
        fit->scrollArea_ = scrollArea;
        // The content's rows change inside the scroll area, where no layout request reaches the window.
        if (scrollArea) {
            if (QWidget* content = scrollArea->widget())
                content->installEventFilter(fit);
            scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scrollArea->setWidgetResizable(true);
        }
    }
    fit->refit();
    return fit;
}

FixedWidthFit::FixedWidthFit(QWidget* window, int width) : QObject(window), window_(window), width_(width)
{
    // The fitter decides the window's size; the layout must not impose a minimum of its own.
    if (QLayout* layout = window->layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    window->installEventFilter(this);
}

namespace {

QWidget* scrolledContent(const QScrollArea* scrollArea)
{
    return scrollArea ? scrollArea->widget() : nullptr;
}

int heightAtWidth(const QLayout& layout, int width)
{
    if (layout.hasHeightForWidth())
        return layout.totalHeightForWidth(width);
    return layout.totalSizeHint().height();
}

// The height a window on `window`'s display may take without reaching past its available area.
int roomOnScreen(const QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return std::numeric_limits<int>::max();
    const int known = window->isVisible() ? window->frameGeometry().height() - window->height() : 0;
    return std::max(0, screen->availableGeometry().height() - std::max(known, decorationAllowance));
}

} // namespace

QScrollArea* FixedWidthFit::scrollArea() const
{
    return qobject_cast<QScrollArea*>(scrollArea_.data());
}

void FixedWidthFit::invalidate() const
{
    // So a row hidden a moment ago no longer counts. Invalidating an active layout posts a layout
    // request, so only the fits asked for from outside do it: one in answer to that request would
    // post the next, and the window would never be idle.
    if (QLayout* layout = window_ ? window_->layout() : nullptr)
        layout->invalidate();
    if (QWidget* content = scrolledContent(scrollArea()); content && content->layout())
        content->layout()->invalidate();
}

int FixedWidthFit::layoutHeight() const
{
    if (QWidget* content = scrolledContent(scrollArea())) {
        const int frame = 2 * scrollArea()->frameWidth();
        return frame + (content->layout() ? heightAtWidth(*content->layout(), width_) : content->sizeHint().height());
    }
    QLayout* layout = window_ ? window_->layout() : nullptr;
    if (!layout)
        return window_ ? window_->height() : 0;
    return heightAtWidth(*layout, width_);
}

int FixedWidthFit::fittingHeight() const
{
    invalidate();
    return layoutHeight();
}

void FixedWidthFit::refit()
{
    invalidate();
    fit();
}

void FixedWidthFit::fit()
{
    if (!window_)
        return;
    QSize size(width_, layoutHeight());
    if (QScrollArea* scroll = scrollArea()) {
        // Taller than its display allows: the content scrolls, and the scroll bar is added beside
        // it so that the content keeps its width.
        const bool scrolls = size.height() > roomOnScreen(window_);
        if (scrolls)
            size = QSize(
                width_ + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll->verticalScrollBar()),
                roomOnScreen(window_));
        scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    if (window_->minimumSize() != size || window_->maximumSize() != size || window_->size() != size)
        window_->setFixedSize(size);
    // An active layout asks again when a row changes, even in a window that was never shown.
    if (QLayout* layout = window_->layout())
        layout->activate();
}

bool FixedWidthFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_) {
        if (event->type() == QEvent::LayoutRequest && watched == scrolledContent(scrollArea()))
            fit();
        return false;
    }
    // A layout request comes from a change that has already invalidated the layout.
    if (event->type() == QEvent::LayoutRequest)
        fit();
    else if (event->type() == QEvent::Show)
        refit();
    return false;
}

void centerOnPointerScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    // Before the window is first shown the desktop has not framed it yet: room for its title bar.
    if (frame == window->geometry())
        frame.setTop(frame.top() - decorationAllowance);
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void keepWithinAvailableArea(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    if (frame.right() > available.right())
        frame.moveRight(available.right());
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    if (frame.bottom() > available.bottom())
        frame.moveBottom(available.bottom());
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    if (frame.topLeft() != window->frameGeometry().topLeft())
        window->move(frame.topLeft());
}

void activateWindow(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

QLabel* makeTextLabel(const QString& text, const QFont& font, const QColor& color, TextWrap wrap, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wrap == TextWrap::wraps);
    setTextColor(label, color);
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

LineSpacedLabel::LineSpacedLabel(const QFont& font, const QColor& color, double lineSpacing, QWidget* parent)
    : QLabel(parent),
      lineSpacing_(lineSpacing)
{
    // A plain-text label has no line spacing: the text goes in as one escaped paragraph.
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(true);
    // Its height leaves out the space after the last line, so the text must start at the top.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFont(font);
    setTextColor(this, color);
    setPlainText({});
}

void LineSpacedLabel::setPlainText(const QString& text)
{
    plainText_ = text;
    setText(u"<p style=\"margin:0; white-space:pre-wrap; line-height:%1px; -qt-line-height-type:line-distance\">"
            u"%2</p>"_s.arg(lineSpacing_)
                .arg(text.toHtmlEscaped()));
}

int LineSpacedLabel::trailingSpace() const
{
    return int(std::round(lineSpacing_));
}

int LineSpacedLabel::heightForWidth(int width) const
{
    return std::max(0, QLabel::heightForWidth(width) - trailingSpace());
}

QSize LineSpacedLabel::sizeHint() const
{
    return QLabel::sizeHint() - QSize(0, trailingSpace());
}

QSize LineSpacedLabel::minimumSizeHint() const
{
    return QLabel::minimumSizeHint() - QSize(0, trailingSpace());
}

QPushButton* makePushButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setText(QString(title).replace(u'&', u"&&"_s));
    return button;
}

} // namespace korvane
