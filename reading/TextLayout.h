#pragma once

// Text set in the system font as Korvane paints it over a paragraph, and as the fitting measures it:
// both go through these two pieces, so a size that measures as fitting is painted without being cut.

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace korvane {

// The system font at `points`. A point is one device-independent pixel (Qt's logical pixel), so the
// font gets a pixel size, never a point size, which Qt would scale by the screen's dots per inch.
// Pixel sizes are whole: a half point rounds away from zero.
QFont fontFromPoints(double points, QFont::Weight weight = QFont::Normal);

// A text wrapped at a width: at word boundaries, inside a word only when the word alone is wider;
// a line break in the text starts a new line. Lines are spaced by the font's height plus its leading.
class TextBlockLayout
{
public:
    enum class Alignment { leading, center };

    // Lays `text` out in `frame` (the origin is where the frame's top-left corner will be drawn).
    // The lines that fit the frame's height are kept, at least one; when some were left out, the
    // last kept line ends with "…". The kept lines sit centred vertically.
    TextBlockLayout(const QString& text, const QFont& font, QSizeF frame, Alignment alignment);
    ~TextBlockLayout();
    TextBlockLayout(const TextBlockLayout&) = delete;
    TextBlockLayout& operator=(const TextBlockLayout&) = delete;

    // The room the text needs when wrapped at `maxWidth` (a width of 1e6 or more wraps only at line
    // breaks): the widest line and the lines' total height. Not rounded.
    static QSizeF measure(const QString& text, const QFont& font, double maxWidth);

    bool isTruncated() const { return truncated_; }
    int lineCount() const { return visibleLines_; }
    // Draws the text with its frame's top-left corner at `origin`, never outside the frame, in the
    // painter's pen.
    void draw(QPainter& painter, QPointF origin) const;
    // Where draw() puts the text of each kept line that holds some, with the frame's top-left corner
    // at `origin`: the text's advance by the line's height, cut to the frame as the drawing is.
    QList<QRectF> lineRects(QPointF origin) const;

private:
    // The elided last line's text, from the top-left of the kept lines.
    QRectF elidedLineRect() const;

    QString text_;
    QFont font_;
    QSizeF frame_;
    Alignment alignment_;
    std::unique_ptr<QTextLayout> layout_;
    int visibleLines_ = 0;
    bool truncated_ = false;
    QString lastLine_; // the elided last line when truncated
    double top_ = 0;   // where the first line starts, inside the frame
};

} // namespace korvane
