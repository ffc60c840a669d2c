#include "reading/TextLayout.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QTextOption>

#include <cmath>

namespace korvane::TextLayout {

namespace {

// Qt's layout keeps widths in 26.6 fixed point; anything wider overflows and wraps every word.
constexpr double widestWrapWidth = 1'000'000;

double defaultLogicalDpi()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96;
}

} // namespace

QFont systemFont(double points, double logicalDpi)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const double dpi = logicalDpi > 0 ? logicalDpi : defaultLogicalDpi();
    // Qt turns point sizes into pixels by the device's dots per inch; undo that so the size is pixels.
    font.setPointSizeF(points * 72.0 / dpi);
    return font;
}

std::unique_ptr<QTextLayout> wrapped(const QString& text, const QFont& font, double maxWidth, Qt::Alignment alignment)
{
    QString lines = text;
    lines.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(lines, font);
    const bool wraps = std::isfinite(maxWidth) && maxWidth < widestWrapWidth;
    QTextOption option(alignment);
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    double y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(wraps ? std::max(0.0, maxWidth) : widestWrapWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

Size neededSize(const QTextLayout& layout)
{
    double width = 0;
    double height = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        width = std::max(width, line.naturalTextWidth());
        height = std::max(height, line.y() + line.height());
    }
    return Size{std::ceil(width), std::ceil(height)};
}

} // namespace korvane::TextLayout
