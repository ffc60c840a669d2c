#pragma once

#include "capture/LanguageBarPresenting.h"
#include "overlays/LanguageBarView.h"
#include "overlays/OverlayPanel.h"
#include "overlays/TranslationPanelWindowController.h"
#include "geometry/Geometry.h"
#include "platform/Screens.h"
#include "theme/ViewEnvironment.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

namespace korvane {

// Owns the language bar's window: a panel beside the selection, one level above the result, that
// fits the bar and follows its size as the target, the working state, the error text or the pack
// being installed change. It takes clicks but never the keyboard. Hiding or replacing the bar
// closes its model, so nothing the old bar still does reaches the run. Main thread only.
class LanguageBarWindowController final : public QObject, public LanguageBarPresenting
{
    Q_OBJECT

public:
    explicit LanguageBarWindowController(std::shared_ptr<platform::Screens> screens = platform::makeQtScreens(),
                                         ViewEnvironment environment = ViewEnvironment::system(),
                                         QObject* parent = nullptr);
    ~LanguageBarWindowController() override;

    void show(std::shared_ptr<LanguageBarViewModel> viewModel) override;
    void hide() override;

    OverlayPanel* panel() const { return panel_; }
    LanguageBarView* view() const { return view_; }
    const std::shared_ptr<LanguageBarViewModel>& viewModel() const { return viewModel_; }

    // The side panel whose window the bar keeps clear of. The bar is placed again whenever the
    // panel is.
    void keepClearOf(TranslationPanelWindowController* sidePanel);

    // The bar's frame in global points for a bar of `size` beside `selection` on the display whose
    // frame is `display`: above the selection when it is at least 72 pt wider than the bar and the
    // bar fits above it, else below; in both cases 6 pt away and flush with its left edge, then
    // moved into the display.
    static Rect frame(const Rect& selection, const Rect& display, Size size);
    // The same, clear of the side panel's window `sidePanel` (global points) where the display has
    // room for both: the bar moves along its row to either side of the panel, else to the row
    // below the selection, else beside the panel.
    static Rect frame(const Rect& selection, const Rect& display, Size size, const std::optional<Rect>& sidePanel);

private:
    // The frame in Qt's coordinates for the bar as it is now; none when its display is gone.
    std::optional<QRect> placement() const;
    // Fades the bar out and lets go of it, closing its model unless it is `kept` (shown again).
    void release(const LanguageBarViewModel* kept);
    void scheduleRelayout();
    void relayout(const std::shared_ptr<LanguageBarViewModel>& tracked);
    void place(const QRect& geometry);

    std::shared_ptr<platform::Screens> screens_;
    ViewEnvironment environment_;
    QPointer<TranslationPanelWindowController> sidePanel_;
    QMetaObject::Connection sidePanelTracking_;
    QPointer<OverlayPanel> panel_;
    QPointer<LanguageBarView> view_;
    std::shared_ptr<LanguageBarViewModel> viewModel_;
    QList<QMetaObject::Connection> tracking_;
    bool relayoutPending_ = false;
};

} // namespace korvane
