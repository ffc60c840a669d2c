#include "overlays/LanguageBarWindowController.h"

#include "capture/LanguageBarViewModel.h"
#include "overlays/LanguageBarView.h"
#include "overlays/OverlayPanel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace korvane {

namespace {

constexpr double fadeInDuration = 0.18;
constexpr double fadeOutDuration = 0.16;
constexpr double gap = 6;
// How much wider than the bar the selection must be for the bar to sit above it: the room of the
// corner controls over the selection's top-right corner.
constexpr double widthForAbove = 66;
constexpr double cornerControlHeight = 30;

// Whether the bar's own rule puts it above the selection: only where the selection is wide enough
// to leave the corner controls their room beside the bar, and only where the bar fits.
bool goesAbove(const Rect& selection, const Rect& display, Size size)
{
    return selection.width() >= size.width + gap + widthForAbove
        && selection.maxY() + gap + size.height <= display.maxY();
}

// Where a bar of `size` starts in the row above the selection or in the one below it, 6 pt away
// and flush with its left edge.
Point rowOrigin(const Rect& selection, Size size, bool above)
{
    return above ? Point{selection.minX(), selection.maxY() + gap}
                 : Point{selection.minX(), selection.minY() - gap - size.height};
}

} // namespace

LanguageBarWindowController::LanguageBarWindowController(std::shared_ptr<platform::Screens> screens,
                                                         ViewEnvironment environment, QObject* parent)
    : QObject(parent),
      screens_(std::move(screens)),
      environment_(std::move(environment))
{}

LanguageBarWindowController::~LanguageBarWindowController()
{
    delete panel_.data();
}

Rect LanguageBarWindowController::frame(const Rect& selection, const Rect& display, Size size)
{
    return Geometry::clamp(Rect(rowOrigin(selection, size, goesAbove(selection, display, size)), size), display);
}

Rect LanguageBarWindowController::frame(const Rect& selection, const Rect& display, Size size,
                                        const std::optional<Rect>& sidePanel)
{
    const Rect preferred = frame(selection, display, size);
    if (!sidePanel || !sidePanel->intersects(display))
        return preferred;
    const Rect& panel = *sidePanel;
    // A point of room on every side, so that rounding both windows to whole pixels cannot make them meet.
    const Rect keepOut(panel.minX() - 1, panel.minY() - 1, panel.width() + 2, panel.height() + 2);
    if (!preferred.intersects(keepOut))
        return preferred;
    // Nor may a bar that moves cover the corner controls over the selection's top-right corner.
    const Rect controls(selection.maxX() - widthForAbove, selection.maxY() + gap, widthForAbove, cornerControlHeight);
    const auto clear = [&](const Rect& bar) { return !bar.intersects(keepOut) && !bar.intersects(controls); };

    // The side panel stays where its own rule put it, its arrow on the selection: the bar, which may
    // be pushed anywhere on the display, makes way. First along its own row, to whichever side of the
    // panel keeps it nearest under or over the selection; then in the row below; last beside the
    // panel itself.
    const auto overlapWithSelection = [&](const Rect& bar) {
        return std::max(0.0, std::min(bar.maxX(), selection.maxX()) - std::max(bar.minX(), selection.minX()));
    };
    const auto inRow = [&](double y) -> std::optional<Rect> {
        const Rect own(selection.minX(), y, size.width, size.height);
        Rect first(panel.maxX() + gap, y, size.width, size.height);
        Rect second(panel.minX() - gap - size.width, y, size.width, size.height);
        const double firstOverlap = overlapWithSelection(first);
        const double secondOverlap = overlapWithSelection(second);
        if (secondOverlap > firstOverlap
            || (secondOverlap == firstOverlap
                && std::abs(second.minX() - own.minX()) < std::abs(first.minX() - own.minX())))
            std::swap(first, second);
        for (const Rect& candidate : {own, first, second})
            if (const Rect placed = Geometry::clamp(candidate, display); clear(placed))
                return placed;
        return std::nullopt;
    };
    if (const auto placed = inRow(preferred.minY()))
        return *placed;
    // Only a bar the rule put above may go below instead: one it put below had no room above.
    if (goesAbove(selection, display, size) && selection.minY() - gap - size.height >= display.minY())
        if (const auto placed = inRow(rowOrigin(selection, size, false).y))
            return *placed;

    // Nearest to where the bar's own rule put it first; in this order where two are as near.
    const std::array<Rect, 4> besidePanel{
        Rect(panel.minX(), panel.minY() - gap - size.height, size.width, size.height),
        Rect(panel.minX(), panel.maxY() + gap, size.width, size.height),
        Rect(panel.minX() - gap - size.width, panel.maxY() - size.height, size.width, size.height),
        Rect(panel.maxX() + gap, panel.maxY() - size.height, size.width, size.height)};
    std::array<std::pair<double, std::size_t>, 4> byDistance;
    for (std::size_t i = 0; i < besidePanel.size(); ++i) {
        const Rect placed = Geometry::clamp(besidePanel[i], display);
        byDistance[i] = {std::hypot(placed.minX() - preferred.minX(), placed.minY() - preferred.minY()), i};
    }
    std::sort(byDistance.begin(), byDistance.end());
    for (const auto& [distance, i] : byDistance)
        if (const Rect placed = Geometry::clamp(besidePanel[i], display); clear(placed))
            return placed;
    // The display has no room for both: the bar keeps its own place.
    return preferred;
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
    const Rect global = frame(selection.rectInScreenPoints, screen, Size{double(size.width()), double(size.height())},
                              sidePanel_ ? sidePanel_->placedFrame() : std::nullopt);
    const QPointF topLeft = platform::qtPointFromLocal(*display, Geometry::displayLocalRect(global, screen).origin);
    // Cut to the display, the bar may be narrower than it measured.
    return QRect(int(std::round(topLeft.x())), int(std::round(topLeft.y())), int(std::round(global.width())),
                 int(std::round(global.height())));
}

void LanguageBarWindowController::keepClearOf(TranslationPanelWindowController* sidePanel)
{
    disconnect(sidePanelTracking_);
    sidePanel_ = sidePanel;
    if (sidePanel)
        sidePanelTracking_ = connect(sidePanel, &TranslationPanelWindowController::placedFrameChanged, this, [this] {
            if (panel_)
                scheduleRelayout();
        });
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
    auto* view = new LanguageBarView(viewModel_, environment_, !panel->isComposited());
    panel->setContent(view);
    panel_ = panel;
    view_ = view;
    place(*geometry);
    panel->fadeIn(fadeInDuration);

    // What the bar shows in its row moves the window; the menu's choices do not.
    for (const auto signal : {&LanguageBarViewModel::targetChanged, &LanguageBarViewModel::isWorkingChanged,
                              &LanguageBarViewModel::errorTextChanged, &LanguageBarViewModel::installingTargetChanged})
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
