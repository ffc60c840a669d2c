#pragma once

#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"
#include "capture/ResultOverlayViewModel.h"

#include <QHash>
#include <QWidget>

#include <memory>

namespace korvane {

class TextBlockLayout;

// Paints a run's paragraphs over the original text: for each, a rounded patch in the paragraph's
// own background colour 2 pt wider than the paragraph on every side, with a shimmering placeholder
// while the run translates, then the translation in the paragraph's text colour, size, weight and
// alignment, fading and sharpening into place one paragraph after another. While the user peeks
// the whole layer fades out. It never takes input.
class ResultOverlayView final : public QWidget
{
    Q_OBJECT

public:
    // `opaque`: the window cannot be translucent; only the patches are shown (the owner shapes the
    // window to shapeRegion()) and the peek hides them at once.
    ResultOverlayView(std::shared_ptr<ResultOverlayViewModel> viewModel, ViewEnvironment environment, bool opaque,
                      QWidget* parent = nullptr);
    ~ResultOverlayView() override;

    // Where the patches are: what an opaque window shows. Empty while peeking.
    QRegion shapeRegion() const;

    // Seconds after the texts arrive before paragraph `id` starts to appear.
    static double revealDelay(int id);
    // The placeholder's band width and its leading edge, for a placeholder `width` wide.
    static double shimmerBand(double width);
    static double shimmerOffset(double width, double t, bool reduceMotion);
    // How a block's text is laid out to be drawn, its frame the block's rectangle.
    static std::shared_ptr<TextBlockLayout> textLayout(const ResultOverlayViewModel::Block& block);

Q_SIGNALS:
    void shapeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct BlockView;
    void follow(bool animated);
    void onFrame();
    bool needsFrames(double now) const;
    // Tells the model once the texts that arrived last are all fully shown, after a paint at `now`
    // with the layer at `opacity`.
    void noteTextShownIfDone(double now, double opacity);

    std::shared_ptr<ResultOverlayViewModel> viewModel_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    bool opaque_;
    QHash<int, std::shared_ptr<BlockView>> blockViews_;
    AnimatedValue layerOpacity_{1};
    // When the last frame came (or the model last changed): what moved since then is painted again.
    double lastFrame_ = 0;
    // Texts have appeared since the model was last told that they are all shown.
    bool revealing_ = false;
};

} // namespace korvane
