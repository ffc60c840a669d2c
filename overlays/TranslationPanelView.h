#pragma once

#include "theme/ViewEnvironment.h"
#include "capture/TranslationPanelViewModel.h"

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;

namespace korvane {

class KorvaneButton;

// The side panel's content: a dark callout 380 pt wide with its arrow on the edge that faces the
// selection; a header (title, a short-lived "Copied" badge, the close button), a hairline, and a
// body that follows the model: the run's progress, the translations each over its recognised text
// (selectable with the mouse, scrolling when the window is shorter than the list), or one message
// with at most one button. A change of body cross-fades.
//
// A measuring instance is never shown: it has no arrow and lays the whole list out, so that its
// fittingHeight() is the height the content wants at the panel's width.
class TranslationPanelView final : public QWidget
{
    Q_OBJECT

public:
    // `opaque`: the window cannot be translucent; the material is drawn opaque and the owner shapes
    // the window to shapeRegion().
    TranslationPanelView(std::shared_ptr<TranslationPanelViewModel> viewModel, ViewEnvironment environment,
                         bool measuring, bool opaque = false, QWidget* parent = nullptr);
    ~TranslationPanelView() override;

    // The height of header, hairline and the whole body at the panel's width; the header alone when
    // the body is empty (a message with neither detail nor button).
    double fittingHeight() const;

    // The callout's outline: a rounded body less `depth` on the arrow's side, and the arrow as a
    // separate triangle whose tip lies on that side of the bounds, centred `offset` along it (from the
    // top for a left or right arrow, from the left for a top or bottom one). No edge, no arrow.
    struct CalloutShape
    {
        std::optional<Geometry::ArrowEdge> edge;
        double offset = 0;
        double depth = 0;
        double halfWidth = 0;
        double radius = 0;

        // The outline in `bounds` (y downwards).
        QPainterPath path(const QRectF& bounds) const;
    };

    // The outline drawn now; what an opaque window shows.
    QPainterPath outline() const;
    QRegion shapeRegion() const;

    // Where the header, hairline and body lie in the view.
    QRect headerRect() const;
    QRect bodyRect() const;
    QAbstractButton* closeButton() const { return closeButton_; }
    // The message's button; null when the message has none, or no message shows.
    KorvaneButton* messageButton() const;
    // The selectable translations and their originals, in order; empty unless the list shows.
    QList<QLabel*> translationLabels() const;
    QList<QLabel*> originalLabels() const;
    // The title as drawn (cut to one line).
    QString displayedTitle() const;
    // Where the "Copied" badge sits in the header; empty while hidden.
    QRectF copiedBadgeRect() const;

    // Where a progress bar's highlight (60 pt wide) starts, for a bar `width` wide at reference time `t`.
    static double shimmerOffset(double width, double t, bool reduceMotion);

Q_SIGNALS:
    // The outline changed (arrow, size): an opaque window reshapes.
    void shapeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Header;
    class Body;
    class ProgressContent;
    class ItemsBody;
    class MessageBody;

    std::optional<Geometry::ArrowEdge> drawnEdge() const;
    QRect contentRect() const;
    void layoutContent();
    void followContent(bool animated);

    std::shared_ptr<TranslationPanelViewModel> viewModel_;
    ViewEnvironment environment_;
    bool measuring_;
    bool opaque_;
    Header* header_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    Body* body_ = nullptr;
    std::size_t bodyCase_ = 0;
};

} // namespace korvane
