#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QPushButton;
class QScrollArea;
class QWidget;

namespace korvane {

// Helpers for the application's own titled windows (settings, permission, onboarding). Main thread.

// The dark look: the Fusion style for the whole application (a platform style ignores palettes and
// a widget's own style does not reach its children), and the theme's dark palette on `window`, which
// its children inherit.
void applyDarkAppearance(QWidget* window);

// A titled window that can only be closed: no minimising, no resizing.
inline constexpr Qt::WindowFlags titledWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// A new titled window with the dark look, named `objectName`, its content to go into a column
// without margins.
std::unique_ptr<QWidget> makeTitledWindow(const QString& objectName);

// Keeps `window` at a fixed width and exactly as tall as its layout needs at that width (word-wrapped
// texts included), fitting it again whenever the layout changes: a row shown or hidden, a text
// changed, also while the window is hidden. The window can then not be resized by the user. The
// fitter is a child of the window and goes with it.
class FixedWidthFit final : public QObject
{
    Q_OBJECT

public:
    // Where the content sits in `scrollArea` (in the window's layout), the window is as tall as the
    // content, but never taller than its display's available area less room for the title bar; a
    // taller content keeps the width and scrolls.
    static FixedWidthFit* install(QWidget* window, int width, QScrollArea* scrollArea = nullptr);

    int width() const { return width_; }
    // The height the layout needs at the width now.
    int fittingHeight() const;
    // Fits the window now, without waiting for the layout's next request.
    void refit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FixedWidthFit(QWidget* window, int width);
    void invalidate() const;
    int layoutHeight() const;
    // Fits the window to the layout as it stands.
    void fit();

    QPointer<QWidget> window_;
    int width_;
    // Checked by its type at every use: it may be found half destroyed, with the window.
    QScrollArea* scrollArea() const;

    QPointer<QWidget> scrollArea_;
};

// What a titled window leaves its display for the title bar and borders that the desktop adds,
// while they are not known yet.
inline constexpr int decorationAllowance = 48;

// Moves `window` so that it is centred on the available area of the screen under the pointer (the
// primary screen when the pointer is on none), its title bar included.
void centerOnPointerScreen(QWidget* window);

// Moves `window` back within the available area of its screen where it reaches past it (top first:
// the title bar must stay reachable); a window within it stays where it is.
void keepWithinAvailableArea(QWidget* window);

// Shows `window` (restored when minimised), raises it and asks for the keyboard focus. Under X11 the
// window manager may refuse the focus to a window it did not expect and mark it urgent instead.
void activateWindow(QWidget* window);

// A label that shows `text` verbatim (never as rich text, no mnemonic), in `font` and `color`;
// `wraps` breaks it into lines at the label's width, and the label grows in height to show them.
enum class TextWrap { wraps, singleLine };
QLabel* makeTextLabel(const QString& text, const QFont& font, const QColor& color, TextWrap wrap = TextWrap::wraps,
                      QWidget* parent = nullptr);
// Changes a label's text colour (its palette's WindowText).
void setTextColor(QLabel* label, const QColor& color);

// A word-wrapped label like makeTextLabel's whose lines stand `lineSpacing` points further apart
// than the font has them, with nothing added after the last line. Its text shows verbatim.
class LineSpacedLabel final : public QLabel
{
    Q_OBJECT

public:
    LineSpacedLabel(const QFont& font, const QColor& color, double lineSpacing, QWidget* parent = nullptr);

    void setPlainText(const QString& text);
    const QString& plainText() const { return plainText_; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // What the spacing adds after the last line, which the label leaves out of its height.
    int trailingSpace() const;

    double lineSpacing_;
    QString plainText_;
};

// A push button whose title shows as written: an ampersand is not a mnemonic.
QPushButton* makePushButton(const QString& title, QWidget* parent = nullptr);

} // namespace korvane
