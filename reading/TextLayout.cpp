/*
 * Measures, lays out and draws plain text inside a fixed frame, wrapping at words and cutting
 * overflow with an ellipsis. Measuring and drawing share one line-breaking routine, so a size
 * measured for a font and width matches what is later laid out with them. The constructor settles
 * how many lines fit, the replacement for the last one and the vertical offset. Drawing and the
 * line rectangles only read that state, so both place the text identically.
 */
#include "reading/TextLayout.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// Wider than any display: a line this wide never wraps.
constexpr double unboundedWidth = 1e6;

// QTextLayout breaks lines only at Unicode line separators.
QString withLineSeparators(QString text)
{
    // The pair goes first: replaced singly, "\r\n" would become two separators and add an empty
    // line.
    text.replace(u"\r\n"_s, QString(QChar::LineSeparator));
    text.replace(QChar(u'\n'), QChar::LineSeparator);
    text.replace(QChar(u'\r'), QChar::LineSeparator);
    return text;
}

void layOut(QTextLayout& layout, double width, Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        // Caps huge or infinite widths, which callers can pass to mean no wrapping.
        line.setLineWidth(std::min(width, unboundedWidth));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

} // namespace

QFont fontFromPoints(double points, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The size is set in pixels, rounded and kept at 1 or more because Qt rejects a pixel size of
    // zero: 12.6 gives 13, 0.2 gives 1.
    font.setPixelSize(std::max(1, int(std::round(points))));
    font.setWeight(weight);
    return font;
}

QSizeF TextBlockLayout::measure(const QString& text, const QFont& font, double maxWidth)
{
    QTextLayout layout(withLineSeparators(text), font);
    layOut(layout, maxWidth, Qt::AlignLeft);
    double width = 0;
    double height = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    return {width, height};
}

TextBlockLayout::TextBlockLayout(const QString& text, const QFont& font, QSizeF frame, Alignment alignment)
    : text_(withLineSeparators(text)),
      font_(font),
      frame_(frame),
      alignment_(alignment),
      layout_(std::make_unique<QTextLayout>(text_, font_))
{
    layOut(*layout_, frame.width(), alignment == Alignment::center ? Qt::AlignHCenter : Qt::AlignLeft);
    const int total = layout_->lineCount();
    double height = 0;
    for (int i = 0; i < total; ++i) {
        const double lineHeight = layout_->lineAt(i).height();
        // The first line is kept even when taller than the frame, so there is a last line to
        // elide. With 20-high lines and a frame of 50, two stay, as 60 exceeds 50. The tolerance
        // absorbs rounding when the frame is exactly as high as its lines.
        if (i > 0 && height + lineHeight > frame.height() + 1e-6)
            break;
        height += lineHeight;
        visibleLines_ = i + 1;
    }
    truncated_ = visibleLines_ < total;
    if (truncated_) {
        // The last kept line takes the rest of the text, cut short with an ellipsis.
        const QTextLine last = layout_->lineAt(visibleLines_ - 1);
        // Starts at the last kept line but runs to the end of the whole text, so the ellipsis
        // falls where the width runs out, not at the old wrap point.
        QString rest = text_.mid(last.textStart());
        rest.replace(QChar::LineSeparator, QChar(u' '));
        const QFontMetricsF metrics(font_);
        lastLine_ = metrics.elidedText(rest, Qt::ElideRight, frame.width());
        if (lastLine_ == rest) {
            // The rest fits once its line breaks are spaces; it still ends where the text was cut.
            const QString marked = rest + QChar(0x2026);
            lastLine_ = metrics.horizontalAdvance(marked) <= frame.width()
                ? marked
                : metrics.elidedText(marked, Qt::ElideRight, frame.width());
        }
    }
    // Centres the kept lines: 40 in a frame of 50 starts at 5. Negative when a single line is
    // taller than the frame; the clip in draw then trims it at both edges.
    top_ = (frame.height() - height) / 2;
}

TextBlockLayout::~TextBlockLayout() = default;

void TextBlockLayout::draw(QPainter& painter, QPointF origin) const
{
    painter.save();
    painter.setClipRect(QRectF(origin, frame_), Qt::IntersectClip);
    const QPointF start = origin + QPointF(0, top_);
    const int plain = truncated_ ? visibleLines_ - 1 : visibleLines_;
    for (int i = 0; i < plain; ++i)
        layout_->lineAt(i).draw(&painter, start);
    if (truncated_) {
        const QRectF last = elidedLineRect();
        painter.setFont(font_);
        // drawText expects a baseline, hence the added ascent; QTextLine::draw takes the layout's
        // origin instead.
        painter.drawText(start + QPointF(last.x(), last.y() + layout_->lineAt(visibleLines_ - 1).ascent()), lastLine_);
    }
    painter.restore();
}

// Call only when truncated: it measures the replacement text, while the vertical place still comes
// from the laid-out line.
QRectF TextBlockLayout::elidedLineRect() const
{
    const QTextLine last = layout_->lineAt(visibleLines_ - 1);
    const double width = QFontMetricsF(font_).horizontalAdvance(lastLine_);
    const double x = alignment_ == Alignment::center ? (frame_.width() - width) / 2 : 0;
    return {x, last.y(), width, last.height()};
}

QList<QRectF> TextBlockLayout::lineRects(QPointF origin) const
{
    const QRectF frame(origin, frame_);
    const QPointF start = origin + QPointF(0, top_);
    QList<QRectF> rects;
    for (int i = 0; i < visibleLines_; ++i) {
        const bool elided = truncated_ && i == visibleLines_ - 1;
        const QRectF rect = (elided ? elidedLineRect() : layout_->lineAt(i).naturalTextRect()).translated(start);
        // Empty lines give no rectangle, so list positions need not match line numbers.
        if (rect.width() > 0)
            rects << rect.intersected(frame);
    }
    return rects;
}

} // namespace korvane
