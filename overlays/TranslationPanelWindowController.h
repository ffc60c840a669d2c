#pragma once

#include "theme/ViewEnvironment.h"
#include "capture/TranslationPanelPresenting.h"
#include "overlays/PresentedRect.h"
#include "platform/Screens.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <memory>
#include <optional>

namespace korvane {

class OverlayPanel;
class TranslationPanelViewModel;

// Owns the side panel's window: a panel beside the selection, above the run's other windows, that
// takes the mouse (its close button, its message button, its text) but never the keyboard. It is
// sized to what its content measures and placed where the model says, and measured and placed
// again, once per burst of changes, whenever the model's content or message button changes.
// Main thread only.
class TranslationPanelWindowController final : public QObject, public TranslationPanelPresenting
{
    Q_OBJECT

public:
    explicit TranslationPanelWindowController(std::shared_ptr<platform::Screens> screens = platform::makeQtScreens(),
                                              ViewEnvironment environment = ViewEnvironment::system(),
                                              QObject* parent = nullptr);
    ~TranslationPanelWindowController() override;

    void show(std::shared_ptr<TranslationPanelViewModel> viewModel) override;
    void hide() override;

    // The panel on screen; null while closed.
    OverlayPanel* panel() const { return panel_; }
    const std::shared_ptr<TranslationPanelViewModel>& viewModel() const { return viewModel_; }
    // Where the open panel's window goes (global points): the frame it was last placed at, which a
    // resize may still be gliding to; none while closed.
    const std::optional<Rect>& placedFrame() const { return placedFrame_; }

    // The height `viewModel`'s content wants at the panel's width, from a view laid out off screen.
    static double measure(const std::shared_ptr<TranslationPanelViewModel>& viewModel,
                          const ViewEnvironment& environment);

Q_SIGNALS:
    // The open panel was measured and placed again after a change of its model.
    void relaidOut();
    // The panel was placed, placed again or closed: placedFrame() changed.
    void placedFrameChanged();

private:
    void track();
    void relayout(const std::shared_ptr<TranslationPanelViewModel>& model);
    // `frame` (global points) in Qt's coordinates, through the selection's display; none when that
    // display is gone.
    std::optional<QRectF> qtFrame(const Rect& frame) const;
    void onFrame();

    std::shared_ptr<platform::Screens> screens_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    QPointer<OverlayPanel> panel_;
    std::shared_ptr<TranslationPanelViewModel> viewModel_;
    QList<QMetaObject::Connection> tracking_;
    bool relayoutPending_ = false;
    // The window's frame while it glides to a new one.
    PresentedRect frame_;
    std::optional<Rect> placedFrame_;
};

} // namespace korvane
