#pragma once

#include "geometry/Geometry.h"
#include "geometry/ScreenDescriptor.h"
#include "reading/RGBColor.h"
#include "reading/StyledBlock.h"

#include <QColorSpace>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace korvane {

// What the result overlay paints over one display: a shimmering placeholder per paragraph while the
// run translates, then each translated paragraph over its original. Main thread only.
class ResultOverlayViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<korvane::ResultOverlayViewModel::Block> blocks READ blocks WRITE setBlocks NOTIFY blocksChanged)
    Q_PROPERTY(bool isPeeking READ isPeeking WRITE setIsPeeking NOTIFY isPeekingChanged)

public:
    // One painted paragraph.
    struct Block
    {
        // The paragraph's index in the run (0-based); views match blocks across updates by it.
        int id = 0;
        Rect rect; // display-local points
        RGBColor background;
        RGBColor foreground;
        // None while the paragraph is still being translated: the view shimmers.
        std::optional<QString> text;
        double fontSize = 0; // points; 0 in a placeholder
        TextAlignmentHint alignment = TextAlignmentHint::leading;
        // Where its background may reach beyond `rect`; null for no limit.
        Rect clearArea = Rect::null();
        bool bold = false;

        friend bool operator==(const Block&, const Block&) = default;
    };

    // A paragraph as first shown, before its text is known.
    struct Placeholder
    {
        Rect rect; // display-local points
        RGBColor background;
        RGBColor foreground;
    };

    // `colorSpace`: the captured image's; none means sRGB. `placeholders`: one per paragraph, in order.
    ResultOverlayViewModel(ScreenDescriptor screen, std::optional<QColorSpace> colorSpace,
                           const QList<Placeholder>& placeholders, QObject* parent = nullptr);
    ~ResultOverlayViewModel() override;

    const ScreenDescriptor& screen() const { return screen_; }
    const std::optional<QColorSpace>& colorSpace() const { return colorSpace_; }
    // Kept so a retranslation can show them again.
    const QList<Block>& placeholders() const { return placeholders_; }
    // Points by which each block's background reaches beyond its rectangle on every side.
    static constexpr double patchPadding = 2;
    double backgroundPadding() const { return backgroundPadding_; }
    double cornerRadius() const { return cornerRadius_; }
    // The block's background: `backgroundPadding` past its rectangle on every side, but no further
    // than its clear area, so a patch beside a rule or a frame stops short of it.
    Rect patchRect(const Block& block) const;

    // What the overlay shows, in paragraph order.
    const QList<Block>& blocks() const { return blocks_; }
    void setBlocks(QList<Block> value);
    // While set, every block is hidden so the original text shows.
    bool isPeeking() const { return isPeeking_; }
    void setIsPeeking(bool value);

    // One entry per paragraph, in order; an absent entry is a paragraph that is not painted, and the
    // others keep their paragraph's id. An empty list empties the overlay.
    void update(const QList<std::optional<StyledBlock>>& styled);

    // The view tells when every translated paragraph it was given is fully on screen, its appearance
    // finished; textShown() follows.
    void noteTextShown();

Q_SIGNALS:
    void blocksChanged();
    void isPeekingChanged();
    // After either of the above.
    void changed();
    void textShown();

private:
    ScreenDescriptor screen_;
    std::optional<QColorSpace> colorSpace_;
    QList<Block> placeholders_;
    QList<Block> blocks_;
    double backgroundPadding_ = patchPadding;
    double cornerRadius_ = 3;
    bool isPeeking_ = false;
};

} // namespace korvane
