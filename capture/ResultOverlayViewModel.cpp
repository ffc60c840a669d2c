/*
 * Holds what the overlay paints and signals when it changes. The constructor turns the
 * placeholders into textless blocks, update() replaces these with the translated ones, and
 * patchRect() works out how far a block's background reaches.
 */
#include "capture/ResultOverlayViewModel.h"

#include "capture/ObservedField.h"

#include <utility>

namespace korvane {

ResultOverlayViewModel::ResultOverlayViewModel(ScreenDescriptor screen, std::optional<QColorSpace> colorSpace,
                                               const QList<Placeholder>& placeholders, QObject* parent)
    : QObject(parent),
      screen_(std::move(screen)),
      colorSpace_(std::move(colorSpace))
{
    placeholders_.reserve(placeholders.size());
    for (qsizetype i = 0; i < placeholders.size(); ++i) {
        const Placeholder& p = placeholders[i];
        placeholders_.append(Block{static_cast<int>(i), p.rect, p.background, p.foreground, std::nullopt, 0,
                                   TextAlignmentHint::leading});
    }
    // The shown list starts as a copy, so later updates leave placeholders_ intact.
    blocks_ = placeholders_;
}

ResultOverlayViewModel::~ResultOverlayViewModel() = default;

void ResultOverlayViewModel::setBlocks(QList<Block> value)
{
    assignObserved(*this, blocks_, std::move(value), &ResultOverlayViewModel::blocksChanged);
}

void ResultOverlayViewModel::setIsPeeking(bool value)
{
    assignObserved(*this, isPeeking_, value, &ResultOverlayViewModel::isPeekingChanged);
}

void ResultOverlayViewModel::update(const QList<std::optional<StyledBlock>>& styled)
{
    QList<Block> painted;
    for (qsizetype i = 0; i < styled.size(); ++i) {
        // Skipping does not renumber: with the second of three entries absent, the painted ids are
        // 0 and 2.
        if (!styled[i])
            continue;
        const StyledBlock& block = *styled[i];
        painted.append(Block{static_cast<int>(i), block.rect, block.background, block.foreground, block.text,
                             block.fontSize, block.alignment, block.clearArea, block.bold});
    }
    setBlocks(std::move(painted));
}

Rect ResultOverlayViewModel::patchRect(const Block& block) const
{
    const double p = backgroundPadding_;
    const Rect padded(block.rect.minX() - p, block.rect.minY() - p, block.rect.width() + 2 * p,
                      block.rect.height() + 2 * p);
    if (block.clearArea.isNull())
        return padded;
    // A block spanning x 10 to 50 is padded to 8 to 52; a clear area from 9 to 60 trims that to 9
    // to 52. Uniting with the block's own rectangle keeps the text covered even where the clear
    // area is smaller.
    return block.rect.united(padded.intersected(block.clearArea));
}

void ResultOverlayViewModel::noteTextShown()
{
    Q_EMIT textShown();
}

} // namespace korvane
