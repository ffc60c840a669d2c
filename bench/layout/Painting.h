#pragma once

// What the result overlay paints over a screen of the layout corpus, and what goes wrong there:
// painted lines over one another, patches over the screen's frames and rules, text off the image,
// and text painted at another size than its original.

#include "capture/ResultOverlayViewModel.h"
#include "reading/LanguageIdentificationService.h"
#include "reading/TranslatedBlock.h"
#include "reading/TranslationEngine.h"
#include "reading/TranslationPlanner.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>

#include <memory>

namespace korvane::bench {

// English into Spanish as a run translates: the planner decides what is kept as it is and which
// batch goes from which language, and the app's engine translates on the machine's Apertium pairs.
class RunTranslation
{
public:
    RunTranslation();

    // One entry per block. A block the planner keeps is not painted, as in a run; a batch with no
    // pair into Spanish keeps its text but is painted all the same, so its layout is still measured.
    QList<TranslatedBlock> translate(const QList<TextBlock>& blocks);

private:
    std::shared_ptr<TranslationEngine> engine_;
    std::shared_ptr<LanguageIdentificationService> identification_;
    TranslationPlanner::Directions directions_;
};

// A line painted this much larger or smaller than its original (about a step between a heading and
// body text, or a label shrunk to fit a longer translation) is painted in another class of size.
inline constexpr double sizeTolerance = 0.2;

// One painted line of text and the size it is painted at.
struct PaintedLine
{
    int block = 0; // the painted block's id: its index in the run
    QRectF rect;   // image pixels
    double fontSize = 0;
    // The size of the recognised line it stands on, as the fitting reads it; 0 for none.
    double originalSize = 0;

    // More than `sizeTolerance` larger or smaller than its original.
    bool isWrongSize() const;
};

// The overlay's model after a run's result arrived over the image (a display at one pixel a point),
// and where each of its blocks' lines is drawn.
struct Painting
{
    std::shared_ptr<ResultOverlayViewModel> model;
    QList<TranslatedBlock> blocks; // by block id
    // The recognised lines the blocks were grouped from, before grouping joined a row's pieces.
    QList<TextLine> recognised;
    QList<PaintedLine> lines;
};

// The blocks grouped from `recognised`, sampled, fitted and laid out as the run and the overlay do.
Painting paint(const QImage& image, const QList<TextLine>& recognised, const QList<TranslatedBlock>& blocks);

// The screen's frames, rules, outlines and separators: straight runs of one colour at least
// `minimumLength` pixels long and 1 to 3 thick, standing out from the pixels on either side. Not at
// the image's edge: a strip there has only one side to stand out from, and a window's edge beyond
// it is the run's own border. Each segment once, in image pixels.
QList<QRect> frameLines(const QImage& image, int minimumLength);

struct PaintFaults
{
    // Pairs of painted lines whose rectangles overlap.
    qsizetype overlaps = 0;
    // Painted blocks whose patch covers part of a frame line.
    qsizetype framesCovered = 0;
    // Painted lines reaching past the image.
    qsizetype outside = 0;
    // Painted lines of the wrong size.
    qsizetype sizeErrors = 0;

    PaintFaults& operator+=(const PaintFaults& other);
};

PaintFaults faultsOf(const Painting& painting, const QList<QRect>& frames, QSize imageSize);

// The image with the overlay's own view painted over it; `marked` also outlines the frame lines
// (red) and the painted lines (blue, orange when of the wrong size).
QImage paintedScreen(const QImage& image, const Painting& painting, const QList<QRect>& frames, bool marked);

} // namespace korvane::bench
