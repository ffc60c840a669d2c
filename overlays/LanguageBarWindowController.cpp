#include "overlays/LanguageBarWindowController.h"

#include "capture/LanguageBarViewModel.h"
#include "overlays/LanguageBarView.h"
#include "overlays/OverlayPanel.h"

#include <cmath>
#include <utility>

namespace korvane {

namespace {

constexpr double fadeInDuration = 0.18;
constexpr double fadeOutDuration = 0.16;
constexpr double gap = 6;
// How much wider than the bar the selection must be for the bar to sit above it.
constexpr double widthForAbove = 66;

} // namespace

LanguageBarWindowController::LanguageBarWindowController(std::shared_ptr<platform::Translator> translator,
                                                         std::shared_ptr<platform::Screens> screens,
                                                         ViewEnvironment environment, QObject* parent)
    : QObject(parent),
      translator_(std::move(translator)),
      screens_(std::move(screens)),
      environment_(std::move(environment))
{}

LanguageBarWindowController::~LanguageBarWindowController()
{
    delete panel_.data();
}

Rect LanguageBarWindowController::frame(const Rect& selection, const Rect& display, Size size)
{
    Point origin{selection.minX(), selection.minY() - gap - size.height};
    if (selection.width() >= size.width + gap + widthForAbove && selection.maxY() + gap + size.height <= display.maxY())
        origin = Point{selection.minX(), selection.maxY() + gap};
    return Geometry::clamp(Rect(origin, size), display);
}

std::optional<QRect> LanguageBarWindowController::placement() const
{
    const SelectionResult& selection = viewModel_->selection();
    const std::optional<platform::Display> display = screens_->display(selection.screen.displayID);
    // The display went away meanwhile; the run ends with the display change.
    if (!display)
        return std::nullopt;
    const QSize size = LanguageBarView::fittingSize(*viewModel_);
    const Rect& screen = selection.screen.frame;
    const Rect global = frame(selection.rectInScreenPoints, screen, Size{double(size.width()), double(size.height())});
    const QPointF topLeft = platform::qtPointFromLocal(*display, Geometry::displayLocalRect(global, screen).origin);
    // Cut to the display, the bar may be narrower than it measured.
    return QRect(int(std::round(topLeft.x())), int(std::round(topLeft.y())), int(std::round(global.width())),
                 int(std::round(global.height())));
}

void LanguageBarWindowController::show(std::shared_ptr<LanguageBarViewModel> viewModel)
{
    release(viewModel.get());
    viewModel_ = std::move(viewModel);
    const std::optional<QRect> geometry = placement();
    if (!geometry)
        return;
    auto* panel = new OverlayPanel(QRectF(*geometry), OverlayPanel::floatingPanelLevel, environment_);
    // The bar never takes the focus, and Qt shows tooltips only over the active window otherwise:
    // the warning's text would never show.
    panel->setAttribute(Qt::WA_AlwaysShowToolTips);
    auto* view = new LanguageBarView(viewModel_, translator_, environment_, !panel->isComposited());
    panel->setContent(view);
    panel_ = panel;
    view_ = view;
    place(*geometry);
    panel->fadeIn(fadeInDuration);

    // What the bar shows in its row moves the window; the menu's choices do not.
    for (const auto signal : {&LanguageBarViewModel::targetChanged, &LanguageBarViewModel::isWorkingChanged,
                              &LanguageBarViewModel::errorTextChanged})
        tracking_.append(connect(viewModel_.get(), signal, this, &LanguageBarWindowController::scheduleRelayout));
}

void LanguageBarWindowController::hide()
{
    release(nullptr);
}

void LanguageBarWindowController::release(const LanguageBarViewModel* kept)
{
    for (const QMetaObject::Connection& connection : std::as_const(tracking_))
        disconnect(connection);
    tracking_.clear();
    if (const std::shared_ptr<LanguageBarViewModel> model = std::exchange(viewModel_, nullptr);
        model && model.get() != kept)
        model->close();
    view_ = nullptr;
    if (OverlayPanel* panel = std::exchange(panel_, nullptr).data())
        panel->fadeOutAndRelease(fadeOutDuration);
}

void LanguageBarWindowController::scheduleRelayout()
{
    if (std::exchange(relayoutPending_, true))
        return;
    // After the change is made, and once for a burst of changes.
    QMetaObject::invokeMethod(
        this,
        [this, tracked = viewModel_] {
            relayoutPending_ = false;
            relayout(tracked);
        },
        Qt::QueuedConnection);
}

void LanguageBarWindowController::relayout(const std::shared_ptr<LanguageBarViewModel>& tracked)
{
    // The bar was hidden or replaced meanwhile.
    if (!panel_ || !viewModel_ || viewModel_ != tracked)
        return;
    if (const std::optional<QRect> geometry = placement())
        place(*geometry);
}

void LanguageBarWindowController::place(const QRect& geometry)
{
    panel_->setFrame(geometry);
    if (!panel_->isComposited())
        panel_->setShape(view_->shapeRegion());
}

} // namespace korvane
