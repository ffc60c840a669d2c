#pragma once

#include "theme/Animation.h"
#include "theme/KorvaneTheme.h"
#include "theme/ViewEnvironment.h"
#include "overlays/CornerControls.h"
#include "overlays/PresentedRect.h"

#include <QHash>
#include <QWidget>

#include <memory>

namespace korvane {

class SelectionViewModel;

// What a selection panel shows over its display, back to front: the frozen screen, the dimming
// with the selected region cut out, the outline of the window under the pointer while picking a
// window, the region's edge with its working glint, the scan beam while the text is read, the
// working badge and the corner controls. It takes no input; the panel's event view hands the mouse
// to the model. Overlay-local points are this widget's coordinates.
class SelectionOverlayView final : public QWidget
{
    Q_OBJECT

public:
    // `opaque`: the panel cannot be translucent, so even without a frozen image nothing is left
    // unpainted.
    SelectionOverlayView(std::shared_ptr<SelectionViewModel> viewModel, ViewEnvironment environment, bool opaque,
                         QWidget* parent = nullptr);
    ~SelectionOverlayView() override;

    // The beam's height and its top edge (relative to the region) at reference time `t`.
    static double beamHeight(double regionHeight);
    static double beamTop(double regionHeight, double t, bool reduceMotion);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void follow(bool animated);
    void onFrame();
    bool isWorking() const;
    bool showsBeam() const;
    bool needsFrames(double now) const;
    void markDirty(const QRectF& rect);
    // The areas that change from frame to frame while something moves.
    QRegion movingRegion(double now) const;
    // Where the elements that glide (the window outline, the working badge, the corner controls)
    // are drawn at `now`.
    QRegion glidingArea(double now) const;
    // Pixels that an earlier paint left showing the beam, though it has gone by `now`.
    QRegion staleBeam(double now) const;
    bool isGliding(double now) const;
    ChromeMaterial materialFor(const QRectF& area) const;

    std::shared_ptr<SelectionViewModel> viewModel_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    bool opaque_;
    QImage frozen_;

    bool appeared_ = false;
    AnimatedValue dimming_; // 0 before the view appears, then 1
    PresentedRect highlight_;
    AnimatedValue beamPresence_;
    PresentedRect badge_;
    PresentedRect controls_; // follows the peek button's rectangle
    CornerControls cornerControls_;
    std::optional<QRectF> lastHole_;
    // The pixels that still show a gliding element as an earlier paint drew it: repainted with the
    // next frame, so that an element leaves nothing behind where it was.
    QRegion glidingOnScreen_;
    // The pixels that still show the scan beam as an earlier paint drew it. The fade's last frame
    // draws it faintly, and no frame comes once the fade is over: these are repainted then.
    QRegion beamOnScreen_;
    bool lastWorking_ = false;
    mutable QHash<QString, ChromeMaterial> materials_;
};

} // namespace korvane
