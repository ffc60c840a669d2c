#include "Painting.h"

#include "Fixtures.h"

#include "capture/BlockLooks.h"
#include "capture/QtTextMeasuringService.h"
#include "capture/TextFitting.h"
#include "overlays/ResultOverlayView.h"
#include "platform/MotionPreference.h"
#include "reading/Cld2LanguageIdentificationService.h"
#include "reading/LanguageReach.h"
#include "reading/LiveLanguagePackService.h"
#include "reading/LiveTranslationEngine.h"
#include "reading/TextLayout.h"
#include "reading/TranslationSessionDeliverer.h"
#include "services/AppSettings.h"
#include "theme/FrameClock.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>

using namespace std::chrono_literals;

namespace korvane::bench {

namespace {

const platform::Language fromEnglish = platform::Language::fromIdentifier(u"en");
const platform::Language intoSpanish = platform::Language::fromIdentifier(u"es");

QRectF qt(const Rect& rect)
{
    return {rect.minX(), rect.minY(), rect.width(), rect.height()};
}

// Whether two rectangles share more than a sliver: lines set one under the other touch, and their
// edges may cross by a rounding error.
bool overlap(const QRectF& a, const QRectF& b)
{
    const QRectF shared = a.intersected(b);
    return shared.width() > 0.5 && shared.height() > 0.5;
}

// Colours this far apart in some channel are told apart: a gradient's rows (a button's face) step by
// a level or two, a frame or a rule stands out from its surface by a few tens.
bool differs(QRgb a, QRgb b)
{
    constexpr int minimumContrast = 16;
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))})
        >= minimumContrast;
}

// Thin lines across one direction of the image: `at(along, across)` is the pixel; a segment comes
// back as (start along, first row across, length, thickness).
QList<QRect> thinRuns(int alongSize, int acrossSize, int minimumLength, const std::function<QRgb(int, int)>& at)
{
    constexpr int thickest = 3;
    QList<QRect> runs;
    // The thickness of a thin line of the pixel's colour starting at `across`, 0 when there is none.
    const auto thickness = [&](int along, int across) {
        const QRgb colour = at(along, across);
        if (across == 0 || !differs(at(along, across - 1), colour))
            return 0;
        int rows = 1;
        while (across + rows < acrossSize && !differs(at(along, across + rows), colour))
            if (++rows > thickest)
                return 0;
        return across + rows < acrossSize ? rows : 0;
    };
    for (int across = 0; across < acrossSize; ++across) {
        int along = 0;
        while (along < alongSize) {
            const int rows = thickness(along, across);
            const QRgb colour = at(along, across);
            int end = along + 1;
            if (rows > 0)
                while (end < alongSize && !differs(at(end, across), colour) && thickness(end, across) == rows)
                    ++end;
            if (rows > 0 && end - along >= minimumLength)
                runs.append(QRect(along, across, end - along, rows));
            along = end;
        }
    }
    return runs;
}

// The size of the original line a painted line stands on: of the recognised lines in its block's
// place, the nearest by the middle of its height, then the most beside it. Recognised lines, not the
// block's: grouping joins a row's pieces standing a little higher or lower (a row of tabs, the chosen
// one raised) into one line as tall as them all. A recognised line's box spans the font's ascent and
// descent, so its size is the one the fitting starts from. 0 when no line is there.
double originalSize(const QRectF& painted, const QRectF& place, const QList<TextLine>& recognised)
{
    const TextLine* original = nullptr;
    std::pair<double, double> best;
    for (const TextLine& line : recognised) {
        const QRectF box = qt(line.boxInImagePixels);
        if (!overlap(box, place))
            continue;
        const std::pair<double, double> order{std::abs(box.center().y() - painted.center().y()),
                                              -box.intersected(painted).width()};
        if (!original || order < best) {
            original = &line;
            best = order;
        }
    }
    return original ? TextFitting::sizeFactor * original->boxInImagePixels.height() : 0;
}

} // namespace

RunTranslation::RunTranslation()
{
    const std::shared_ptr<platform::Clock> clock = platform::systemClock();
    const std::shared_ptr<platform::Translator> translator = platform::makeApertiumTranslator();
    const auto packs =
        std::make_shared<LiveLanguagePackService>(QList<platform::Duration>{400ms, 400ms, 600ms}, translator, clock);
    engine_ = std::make_shared<LiveTranslationEngine>(
        packs, std::make_shared<TranslationTaskHost>(clock, TranslationSessionDeliverer::factory(translator)),
        /*forceTranslationTaskHost=*/false, 15s, translator, clock);
    identification_ = std::make_shared<Cld2LanguageIdentificationService>();
    const LanguageReach reach = await(LanguageReach::into(translator, packs, intoSpanish, PackCheck::once, {}));
    if (!reach.sources().isEmpty())
        directions_.sources = reach.sourcesOf(intoSpanish);
    // As after a run from English, the corpus's language.
    directions_.lastSource = fromEnglish;
}

QList<TranslatedBlock> RunTranslation::translate(const QList<TextBlock>& blocks)
{
    QStringList texts;
    QList<std::optional<LanguageGuess>> guesses;
    for (const TextBlock& block : blocks) {
        texts << block.text;
        guesses << identification_->identify(block.text);
    }
    const TranslationPlanner::Plan plan =
        TranslationPlanner::plan(texts, guesses, identification_->identify(texts.join(u'\n')), intoSpanish,
                                 AppSettings().preferredSourceLanguage, directions_);
    QList<QStringList> translations;
    QSet<qsizetype> failed;
    for (qsizetype number = 0; number < plan.batches.size(); ++number) {
        const TranslationPlanner::Batch& batch = plan.batches[number];
        QStringList batchTexts;
        for (const qsizetype index : batch.indices)
            batchTexts << texts.value(index);
        std::expected<QStringList, TranslationEngineError> translated =
            std::unexpected(TranslationEngineError::unsupportedLanguagePair(batch.source, intoSpanish));
        if (directions_.reaches(batch.source))
            translated = await(engine_->translate(batchTexts, batch.source, intoSpanish, {}));
        if (!translated)
            failed.insert(number);
        translations << translated.value_or(batchTexts);
    }
    const QList<TranslationPlanner::MergedText> merged =
        TranslationPlanner::merge(texts, plan.batches, translations, failed);
    QList<TranslatedBlock> result;
    for (qsizetype i = 0; i < blocks.size(); ++i)
        result.append(TranslatedBlock{blocks[i], merged.value(i).text, merged.value(i).wasTranslated});
    for (const qsizetype number : failed)
        for (const qsizetype index : plan.batches[number].indices)
            result[index].wasTranslated = true;
    return result;
}

Painting paint(const QImage& image, const QList<TextLine>& recognised, const QList<TranslatedBlock>& blocks)
{
    QList<TextBlock> originals;
    QList<Rect> rects;
    for (const TranslatedBlock& block : blocks) {
        originals.append(block.block);
        rects.append(BlockLooks::lineBoxUnion(block.block.lines));
    }
    const BlockLooks::Sampled looks = BlockLooks::sample(originals, image);
    const Rect bounds(0, 0, image.width(), image.height());
    Painting painting;
    painting.blocks = blocks;
    painting.recognised = recognised;
    painting.model = std::make_shared<ResultOverlayViewModel>(ScreenDescriptor{1, bounds, 1}, looks.colorSpace,
                                                              QList<ResultOverlayViewModel::Placeholder>{});
    painting.model->update(TextFitting::styledBlocks(blocks, rects, looks.looks, bounds, 1, QtTextMeasuringService()));
    for (const ResultOverlayViewModel::Block& block : painting.model->blocks()) {
        const QRectF place = qt(rects.value(block.id));
        for (const QRectF& line : ResultOverlayView::textLayout(block)->lineRects(qt(block.rect).topLeft()))
            painting.lines.append(
                PaintedLine{block.id, line, block.fontSize, originalSize(line, place, painting.recognised)});
    }
    return painting;
}

QList<QRect> frameLines(const QImage& image, int minimumLength)
{
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb*>(pixels.constScanLine(y))[x]; };
    QList<QRect> lines = thinRuns(pixels.width(), pixels.height(), minimumLength,
                                  [&](int along, int across) { return pixel(along, across); });
    for (const QRect& run : thinRuns(pixels.height(), pixels.width(), minimumLength,
                                     [&](int along, int across) { return pixel(across, along); }))
        lines.append(QRect(run.y(), run.x(), run.height(), run.width()));
    return lines;
}

bool PaintedLine::isWrongSize() const
{
    return originalSize > 0 && std::abs(fontSize - originalSize) > sizeTolerance * originalSize;
}

PaintFaults& PaintFaults::operator+=(const PaintFaults& other)
{
    overlaps += other.overlaps;
    framesCovered += other.framesCovered;
    outside += other.outside;
    sizeErrors += other.sizeErrors;
    return *this;
}

PaintFaults faultsOf(const Painting& painting, const QList<QRect>& frames, QSize imageSize)
{
    PaintFaults faults;
    const QList<PaintedLine>& lines = painting.lines;
    const QRectF image(QPointF(), imageSize);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        for (qsizetype j = i + 1; j < lines.size(); ++j)
            faults.overlaps += overlap(lines[i].rect, lines[j].rect);
        faults.outside += !image.contains(lines[i].rect);

        faults.sizeErrors += lines[i].isWrongSize();
    }
    // A straight run inside one recognised line is that line's own underline or strike-through,
    // which its translation replaces with the rest of its text.
    QList<QRect> screenFrames;
    std::ranges::copy_if(frames, std::back_inserter(screenFrames), [&](const QRect& frame) {
        return std::ranges::none_of(painting.recognised, [&](const TextLine& line) {
            return qt(line.boxInImagePixels).contains(QRectF(frame));
        });
    });
    for (const ResultOverlayViewModel::Block& block : painting.model->blocks()) {
        const QRectF patch = qt(painting.model->patchRect(block));
        faults.framesCovered +=
            std::ranges::any_of(screenFrames, [&](const QRect& frame) { return overlap(patch, QRectF(frame)); });
    }
    return faults;
}

QImage paintedScreen(const QImage& image, const Painting& painting, const QList<QRect>& frames, bool marked)
{
    // Motion reduced: every text is shown whole at once, as after its reveal.
    ResultOverlayView view(painting.model,
                           ViewEnvironment{std::make_shared<ManualFrameClock>(), platform::fixedMotionPreference(true)},
                           /*opaque=*/false);
    view.resize(image.size());
    QImage layer(image.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    view.render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.drawImage(QPoint(), layer);
    if (marked) {
        painter.setBrush(Qt::NoBrush);
        for (const QRect& frame : frames)
            painter.fillRect(frame, QColor(255, 0, 0, 160));
        for (const PaintedLine& line : painting.lines) {
            painter.setPen(QPen(line.isWrongSize() ? QColor(255, 140, 0) : QColor(0, 90, 255), 1));
            painter.drawRect(line.rect.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    return result;
}

} // namespace korvane::bench
