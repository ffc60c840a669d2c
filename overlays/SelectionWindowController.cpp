#include "overlays/SelectionWindowController.h"

#include "capture/SelectionViewModel.h"
#include "overlays/OverlayPanel.h"
#include "overlays/PointerCompanion.h"
#include "overlays/SelectionOverlayView.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace korvane {

namespace {

constexpr double fadeOutDuration = 0.16;

// The selection panel's content: takes every mouse event over the display and hands it to the
// model in the panel's event points (origin at the display's bottom-left corner, y upwards), and
// keeps the cursor the model's state asks for. The drawn overlay inside never sees the mouse, so
// the corner controls are hit-tested by the model alone.
class SelectionEventView final : public QWidget
{
public:
    SelectionEventView(std::shared_ptr<SelectionViewModel> viewModel, ViewEnvironment environment, bool opaque)
        : viewModel_(std::move(viewModel))
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
        auto* overlay = new SelectionOverlayView(viewModel_, std::move(environment), opaque, this);
        overlay->show();
        overlay_ = overlay;
        applyCursor();
    }

protected:
    void resizeEvent(QResizeEvent*) override { overlay_->setGeometry(rect()); }
    void paintEvent(QPaintEvent*) override {}

    void enterEvent(QEnterEvent* event) override
    {
        // Where the platform could not tell where the pointer was when the panel opened, this is
        // the first it says of it.
        if (event->buttons() == Qt::NoButton)
            viewModel_->mouseMoved(eventPoint(event->position()));
        applyCursor();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton) {
            applyCursor();
            viewModel_->mouseDragged(eventPoint(event));
        } else if (event->buttons() == Qt::NoButton) {
            viewModel_->mouseMoved(eventPoint(event));
            applyCursor();
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            applyCursor();
            viewModel_->mouseDown(eventPoint(event));
        } else if (event->button() == Qt::RightButton) {
            viewModel_->rightMouseDown();
        }
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        viewModel_->mouseUp(eventPoint(event));
        applyCursor();
        // A pointer that left during the drag has left for good once the button is up.
        if (std::exchange(exitedDuringDrag_, false) && !rect().contains(event->position().toPoint()))
            viewModel_->mouseExited();
    }

    void leaveEvent(QEvent*) override
    {
        // While a button is held the drag goes on here whatever the pointer crosses.
        if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
            exitedDuringDrag_ = true;
            return;
        }
        viewModel_->mouseExited();
    }

    // Scrolling over the selection reaches nothing underneath.
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    Point eventPoint(const QMouseEvent* event) const { return eventPoint(event->position()); }
    Point eventPoint(QPointF p) const { return {p.x(), height() - p.y()}; }

    void applyCursor()
    {
        Qt::CursorShape shape = Qt::CrossCursor;
        if (viewModel_->status() == SelectionViewModel::Status::finished)
            shape = viewModel_->isHoveringPeekButton() ? Qt::PointingHandCursor : Qt::ArrowCursor;
        if (cursor().shape() != shape)
            setCursor(shape);
    }

    std::shared_ptr<SelectionViewModel> viewModel_;
    QWidget* overlay_ = nullptr;
    bool exitedDuringDrag_ = false;
};

} // namespace

SelectionWindowController::SelectionWindowController(std::shared_ptr<platform::Screens> screens,
                                                     ViewEnvironment environment, QObject* parent)
    : QObject(parent),
      screens_(std::move(screens)),
      environment_(std::move(environment))
{}

SelectionWindowController::~SelectionWindowController()
{
    for (const QPointer<OverlayPanel>& panel : std::as_const(panels_))
        delete panel.data();
}

QList<OverlayPanel*> SelectionWindowController::panels() const
{
    QList<OverlayPanel*> list;
    for (const QPointer<OverlayPanel>& panel : panels_)
        list.append(panel.data());
    return list;
}

void SelectionWindowController::present(ViewModelFactory makeViewModel)
{
    dismiss();
    const std::vector<platform::Display> displays = screens_->displays();
    const Point mouse = screens_->pointerLocation();
    // The companion starts only where the pointer is now: where it was last seen may be where it was
    // at the end of the last run. Where the platform cannot tell, the pointer's first event places it.
    const std::optional<Point> pointer = screens_->currentPointerLocation();
    const platform::Display* pointerDisplay =
        pointer ? platform::displayContainingPointer(displays, *pointer) : nullptr;
    for (const platform::Display& display : displays) {
        // A display we cannot put a window on gets no panel and no model.
        if (!display.screen)
            continue;
        std::shared_ptr<SelectionViewModel> model = makeViewModel(display.descriptor());
        if (!model)
            continue;
        const Rect& frame = display.frame;
        const QRectF whole = platform::qtRectFromLocal(display, Rect(0, 0, frame.width(), frame.height()));

        auto* selection = new OverlayPanel(whole, OverlayPanel::selectionLevel, environment_);
        selection->setContent(new SelectionEventView(model, environment_, !selection->isComposited()));
        selection->orderFront();
        panels_.append(selection);

        auto* companion =
            new OverlayPanel(QRectF(whole.topLeft(), QSizeF(1, 1)), OverlayPanel::pointerCompanionLevel, environment_);
        companion->setIgnoresMouseEvents(true);
        QPointer<OverlayPanel> companionPanel(companion);
        companion->setContent(
            new PointerCompanionLayer(model, environment_, [companionPanel, display](std::optional<QRectF> r) {
                if (!companionPanel || companionPanel->isFadingOut())
                    return;
                if (!r) {
                    companionPanel->orderOut();
                    return;
                }
                companionPanel->setFrame(
                    platform::qtRectFromLocal(display, Rect(r->x(), r->y(), r->width(), r->height())).toAlignedRect());
                if (!companionPanel->isVisible())
                    companionPanel->orderFront();
            }));
        panels_.append(companion);

        // The companion shows at once on the display under the pointer, and a window under it is
        // outlined before the first move.
        model->setPointerLocation(&display == pointerDisplay
                                      ? std::optional(Point{pointer->x - frame.minX(), frame.maxY() - pointer->y})
                                      : std::nullopt);
        model->updateWindowHover(mouse);
    }
}

void SelectionWindowController::dismiss()
{
    if (panels_.isEmpty())
        return;
    const QList<QPointer<OverlayPanel>> old = std::exchange(panels_, {});
    // This may run inside one of the panels' own mouse handlers: each is released later.
    for (const QPointer<OverlayPanel>& panel : old)
        if (panel)
            panel->fadeOutAndRelease(fadeOutDuration);
}

} // namespace korvane
