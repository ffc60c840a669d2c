#include "support/QtPrinting.h"
#include "overlays/ResultOverlayView.h"

#include "theme/FrameClock.h"
#include "fakes/FakeMotionPreference.h"
#include "theme/Shadows.h"
#include "reading/TextLayout.h"
#include "support/ColorTesting.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

const Rect display(0, 0, 600, 400);
const RGBColor paper{0.9, 0.85, 0.2};
const RGBColor ink{0.1, 0.1, 0.4};
const QRgb paperColor = QColor::fromRgbF(0.9f, 0.85f, 0.2f).rgba();

class ResultView : public ::testing::Test
{
protected:
    std::shared_ptr<ManualFrameClock> clock = std::make_shared<ManualFrameClock>(1000);
    std::shared_ptr<FakeMotionPreference> motion = std::make_shared<FakeMotionPreference>();
    std::shared_ptr<ResultOverlayViewModel> model;
    std::unique_ptr<ResultOverlayView> view;

    void make(const QList<Rect>& rects, bool opaque = false, RGBColor background = paper)
    {
        QList<ResultOverlayViewModel::Placeholder> placeholders;
        for (const Rect& r : rects)
            placeholders.append({r, background, ink});
        model = std::make_shared<ResultOverlayViewModel>(ScreenDescriptor{1, display, 1}, std::nullopt, placeholders);
        view = std::make_unique<ResultOverlayView>(model, ViewEnvironment{clock, motion}, opaque);
        view->resize(int(display.width()), int(display.height()));
    }

    void paint(const QList<QString>& texts, double fontSize = 14, RGBColor background = paper)
    {
        QList<std::optional<StyledBlock>> styled;
        for (qsizetype i = 0; i < texts.size(); ++i)
            styled.append(StyledBlock{model->placeholders()[i].rect, texts[i], background, ink, fontSize,
                                      TextAlignmentHint::leading});
        model->update(styled);
    }

    QImage render() const
    {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image);
        return image;
    }

    // Pixels inside `rect` that are not the paper: the drawn text.
    static int inkIn(const QImage& image, const Rect& rect)
    {
        int count = 0;
        for (int y = int(rect.minY()); y < int(rect.maxY()); ++y)
            for (int x = int(rect.minX()); x < int(rect.maxX()); ++x)
                count += image.pixel(x, y) != paperColor;
        return count;
    }
};

} // namespace

// A paragraph at (100, 50) of 300 × 20 gets a patch from (98, 48) of 304 × 24 in its own colour.
TEST_F(ResultView, PatchCoversTheParagraphWithTwoPointsToSpare)
{
    make({Rect(100, 50, 300, 20)});
    paint({u"Hi"_s});
    clock->run(1);
    const QImage image = render();
    for (const QPoint p : {QPoint(99, 49), QPoint(400, 70), QPoint(250, 48), QPoint(98, 60), QPoint(401, 60)})
        EXPECT_EQ(image.pixel(p), paperColor) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(97, 60), QPoint(402, 60), QPoint(250, 46), QPoint(250, 73)})
        EXPECT_EQ(image.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
}

// Where the capture's background beside the paragraph is clear for less than the 2 pt (a rule, a
// list's border), its patch stops there; elsewhere it keeps its 2 pt.
TEST_F(ResultView, APatchStopsShortOfARuleBesideItsParagraph)
{
    make({Rect(100, 50, 300, 20)});
    StyledBlock block{Rect(100, 50, 300, 20), u"Hi"_s, paper, ink, 14, TextAlignmentHint::leading};
    block.clearArea = Rect(92, 49, 309, 29); // a rule at x = 401, another at y = 48
    model->update({block});
    clock->run(1);
    const QImage image = render();
    for (const QPoint p : {QPoint(98, 60), QPoint(400, 60), QPoint(250, 49), QPoint(250, 71)})
        EXPECT_EQ(image.pixel(p), paperColor) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(401, 60), QPoint(250, 48), QPoint(97, 60)})
        EXPECT_EQ(image.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
    EXPECT_EQ(model->patchRect(model->blocks().first()), Rect(98, 49, 303, 23));
}

// A paragraph keeps the foot of its last line where the next paragraph's patch, which reaches 2 pt
// above that one's box, comes up to it (boxes of close lines touch or overlap): the text lies over
// every patch, not under the next one.
TEST_F(ResultView, NoPatchCutsAnotherParagraphsText)
{
    const QString text = u"Escribe el archivo gqpy"_s;
    // Exactly as tall as its line, so the descenders reach its foot.
    const QSizeF line = TextBlockLayout::measure(text, fontFromPoints(22), 1e6);
    const Rect upper(20, 20, 300, std::ceil(line.height()));
    const Rect lower(20, upper.maxY() - 3, 300, 20);
    make({upper});
    paint({text}, 22);
    clock->run(1);
    const QImage alone = render();
    make({upper, lower});
    paint({text, u"Otro"_s}, 22);
    clock->run(1);
    const QImage both = render();
    int differing = 0;
    for (int y = int(upper.minY()); y < int(upper.maxY()); ++y)
        for (int x = int(upper.minX()); x < int(upper.maxX()); ++x)
            differing += alone.pixel(x, y) != paperColor && alone.pixel(x, y) != both.pixel(x, y);
    EXPECT_GT(inkIn(alone, Rect(upper.minX(), lower.minY() - 2, upper.width(), 5)), 0) << "descenders reach there";
    EXPECT_EQ(differing, 0);
}

// Text too long for its paragraph is cut, never painted over its neighbours.
TEST_F(ResultView, PaintedTextStaysInsideItsRectangle)
{
    const Rect small(100, 100, 120, 36);
    make({small});
    paint({u"A translation far longer than the paragraph it replaces, which must not spill out."_s}, 16);
    clock->run(1);
    const QImage image = render();
    EXPECT_GT(inkIn(image, small), 50);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255 && image.pixel(x, y) != paperColor)
                ASSERT_TRUE(small.contains({x + 0.5, y + 0.5})) << x << "," << y;
}

// A bold paragraph is painted in the bold font: its strokes lay down more ink than the same text
// regular, and it still stays inside its rectangle.
TEST_F(ResultView, BoldTextIsPaintedBold)
{
    const Rect regular(20, 40, 300, 30), bold(20, 120, 300, 30);
    make({regular, bold});
    const QString text = u"Descripción"_s;
    model->update({StyledBlock{regular, text, paper, ink, 16, TextAlignmentHint::leading},
                   StyledBlock{bold, text, paper, ink, 16, TextAlignmentHint::leading, Rect::null(), true}});
    clock->run(1);
    const QImage image = render();
    const int regularInk = inkIn(image, regular);
    EXPECT_GT(regularInk, 50);
    EXPECT_GT(inkIn(image, bold), regularInk * 5 / 4);
}

// The texts arrive together and appear one paragraph after another: 0.06 s apart, capped at 0.36 s.
TEST_F(ResultView, ParagraphsRevealInTurn)
{
    QList<Rect> rects;
    QList<QString> texts;
    for (int i = 0; i < 8; ++i) {
        rects.append(Rect(20, 10 + 45 * i, 300, 30));
        texts.append(u"Paragraph %1 text"_s.arg(i));
    }
    make(rects);
    paint(texts);
    const auto inkAt = [&](double t) {
        clock->advance(t - clock->now());
        const QImage image = render();
        QList<int> amounts;
        for (const Rect& r : rects)
            amounts.append(inkIn(image, r));
        return amounts;
    };
    const QList<int> early = inkAt(0.29);
    EXPECT_GT(early[0], 0);
    EXPECT_EQ(early[5], 0) << "paragraph 5 waits 0.30 s";
    const QList<int> capped = inkAt(0.355);
    EXPECT_EQ(capped[6], 0);
    EXPECT_EQ(capped[7], 0) << "paragraph 7 waits 0.36 s, as paragraph 6 does";
    const QList<int> done = inkAt(0.82);

    // With reduced motion the same texts are there at once.
    motion->reduces = true;
    make(rects);
    paint(texts);
    EXPECT_EQ(inkAt(clock->now()), done);
}

// A result left on screen costs nothing once its texts are in, even while something else on screen
// moves (the pointer's companion breathes beside it): no frame comes to it and nothing is painted.
// The model hears once when every text is fully shown.
TEST_F(ResultView, AResultLeftOnScreenGetsNoFramesOnceItsTextsAreShown)
{
    make({Rect(20, 10, 300, 30), Rect(20, 60, 300, 30), Rect(20, 110, 300, 30)});
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QObject companion;
    FrameSubscription companionFrames(clock, &companion);
    companionFrames.onFrame([] {});
    companionFrames.requestFrames(true);
    int shown = 0;
    QObject::connect(model.get(), &ResultOverlayViewModel::textShown, [&] { ++shown; });
    clock->run(1); // the placeholders shimmer meanwhile
    EXPECT_TRUE(clock->wantsFrames(view.get()));
    paint({u"Uno"_s, u"Dos"_s, u"Tres"_s});
    const double arrived = clock->now();
    while (shown == 0 && clock->now() < arrived + 5) {
        clock->advance(1.0 / 60);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(shown, 1);
    // The last paragraph starts 0.12 s late and takes 0.45 s to appear.
    EXPECT_NEAR(clock->now() - arrived, 0.12 + 0.45, 2.0 / 60);

    int paints = 0;
    struct Counter : QObject
    {
        int* paints;
        explicit Counter(int* p) : paints(p) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            *paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter(&paints);
    QCoreApplication::processEvents();
    view->installEventFilter(&counter);
    const qint64 frames = clock->framesDelivered(view.get());
    for (int i = 0; i < 30 * 60; ++i) {
        clock->advance(1.0 / 60);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(clock->framesDelivered(view.get()), frames);
    EXPECT_EQ(paints, 0);
    EXPECT_FALSE(clock->wantsFrames(view.get()));
    EXPECT_EQ(shown, 1);
}

// The model hears that the texts are shown only after a paint has drawn them whole: not when their
// animation's time is up while no paint has come (a busy thread), nor while the layer is peeked away.
TEST_F(ResultView, TextsCountAsShownOnlyOnceAPaintHasDrawnThem)
{
    for (const bool peeking : {false, true}) {
        SCOPED_TRACE(peeking ? "peeking" : "in view");
        make({Rect(20, 10, 300, 30), Rect(20, 60, 300, 30)});
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        QCoreApplication::processEvents();
        int shown = 0;
        QObject::connect(model.get(), &ResultOverlayViewModel::textShown, [&] { ++shown; });
        model->setIsPeeking(peeking);
        paint({u"Uno"_s, u"Dos"_s});
        clock->run(2); // every frame of the reveal, with no paint between them
        EXPECT_EQ(shown, 0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(shown, peeking ? 0 : 1);
        if (peeking) {
            model->setIsPeeking(false);
            clock->run(0.15);
            EXPECT_EQ(shown, 0) << "the layer is back, but not painted yet";
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(shown, 1);
        }
    }
}

// Each frame of the reveal draws the text as blurred for that moment, whether the view came through
// the frames before it or starts there; and a paragraph's text is blurred once per blur level it
// passes, not on every frame.
TEST_F(ResultView, RevealDrawsEachFrameAsAFreshViewWouldWithFewBlurs)
{
    const QList<Rect> rects{Rect(20, 10, 300, 40), Rect(40, 80, 200, 30)};
    const QList<QString> texts{u"La casa es muy grande y el jardín es verde."_s, u"Último cambio: hoy"_s};
    constexpr int frameCount = 40;
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const auto renderNow = [&] {
            QImage image((QSizeF(view->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            view->render(&image);
            return image;
        };
        // A new view on a new clock, whose texts arrive at its start.
        const auto arrive = [&] {
            clock = std::make_shared<ManualFrameClock>(1000);
            make(rects);
            paint(texts);
        };
        arrive();
        const qint64 blursBefore = blurredImages();
        QList<QImage> frames;
        for (int frame = 0; frame < frameCount; ++frame) {
            frames.append(renderNow());
            clock->advance(1.0 / 60);
        }
        // 6 pt at this scale passes through this many levels down to a sharp text.
        EXPECT_LE(blurredImages() - blursBefore, qint64(rects.size()) * blurLevel(6 * scale));
        EXPECT_NE(frames[4], frames[20]) << "the text sharpens as it appears";

        for (int frame = 0; frame < frameCount; frame += 3) {
            arrive();
            for (int i = 0; i < frame; ++i)
                clock->advance(1.0 / 60);
            EXPECT_EQ(renderNow(), frames[frame]) << "frame " << frame;
        }
    }
}

// A frame paints again only what moves: the paragraphs still appearing (up to the frame that shows
// them whole) and the placeholders, never the whole display, nor paragraphs already shown.
TEST_F(ResultView, FramesPaintOnlyTheParagraphsThatMove)
{
    const QList<Rect> rects{Rect(20, 10, 300, 30), Rect(20, 60, 300, 30), Rect(20, 110, 300, 30)};
    make(rects);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QCoreApplication::processEvents();
    struct Regions : QObject
    {
        QList<QRegion> painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted.append(static_cast<QPaintEvent*>(event)->region());
            return false;
        }
    } regions;
    view->installEventFilter(&regions);
    const auto paintedAfterFrame = [&] {
        regions.painted.clear();
        clock->advance(1.0 / 60);
        QCoreApplication::processEvents();
        QRegion all;
        for (const QRegion& r : std::as_const(regions.painted))
            all += r;
        return all;
    };
    const auto area = [](const Rect& r) { return QRect(int(r.minX()) - 3, int(r.minY()) - 3, 306, 36); };

    // Waiting: the placeholders shimmer, nothing else is painted.
    EXPECT_EQ(paintedAfterFrame(), QRegion(area(rects[0])) + area(rects[1]) + area(rects[2]));

    // The first paragraph is whole once the third still appears: only the third is painted again.
    model->update({StyledBlock{rects[0], u"Uno"_s, paper, ink, 14, TextAlignmentHint::leading},
                   StyledBlock{rects[1], u"Dos"_s, paper, ink, 14, TextAlignmentHint::leading},
                   StyledBlock{rects[2], u"Tres"_s, paper, ink, 14, TextAlignmentHint::leading}});
    QCoreApplication::processEvents();
    for (int i = 0; i < 31; ++i) // 0.45 s and a frame: the first one's appearance is over
        paintedAfterFrame();
    const QRegion late = paintedAfterFrame();
    EXPECT_FALSE(late.intersects(area(rects[0])));
    EXPECT_TRUE(late.intersects(area(rects[2])));
    EXPECT_EQ(late.boundingRect().width(), 306);
}

// A paragraph that was revealed keeps that while its id stays: a retranslation shows at once.
// One that left the list reveals again.
TEST_F(ResultView, RetranslatedTextShowsAtOnceButReturningParagraphsRevealAgain)
{
    make({Rect(20, 20, 300, 30)});
    paint({u"First"_s});
    clock->run(1);
    model->setBlocks(model->placeholders());
    paint({u"Second"_s});
    EXPECT_GT(inkIn(render(), Rect(20, 20, 300, 30)), 0);

    model->setBlocks({});
    model->setBlocks(model->placeholders());
    paint({u"Third"_s});
    EXPECT_EQ(inkIn(render(), Rect(20, 20, 300, 30)), 0);
}

TEST_F(ResultView, PeekFadesTheWholeLayerOut)
{
    make({Rect(20, 20, 300, 30)});
    paint({u"Text"_s});
    clock->run(1);
    model->setIsPeeking(true);
    clock->run(0.15);
    EXPECT_EQ(render().pixelColor(100, 30).alpha(), 0);
    EXPECT_TRUE(view->shapeRegion().isEmpty());
    model->setIsPeeking(false);
    clock->run(0.15);
    EXPECT_EQ(render().pixel(21, 21), paperColor);
}

// Turning reduce motion on while paragraphs wait stops every placeholder's band at its leading
// edge, as in a view made with reduce motion on.
TEST_F(ResultView, ReduceMotionTurnedOnStillsTheWaitingPlaceholders)
{
    make({Rect(20, 20, 300, 30), Rect(20, 80, 200, 30)});
    const QImage sweeping = render();
    clock->advance(0.4);
    EXPECT_NE(render(), sweeping) << "the band moves while motion is not reduced";

    motion->set(true);
    const QImage stilled = render();
    clock->advance(0.4);
    EXPECT_EQ(render(), stilled);

    make({Rect(20, 20, 300, 30), Rect(20, 80, 200, 30)});
    EXPECT_EQ(render(), stilled);
}

// Without a compositor the window has no alpha: it is shaped to the patches, and what it draws
// there shows as it is, over black where nothing was drawn. Over a light window, each patch must
// show only its sampled background and its text (and their blends at the glyphs' edges): no dark
// line along an edge that lies between pixels, no specks in the rounded corners.
TEST_F(ResultView, PlainWindowShowsOnlyTheSampledBackgroundAndTheText)
{
    const QColor window(246, 240, 226);
    const RGBColor sampled{window.redF(), window.greenF(), window.blueF()};
    const QColor text = QColor::fromRgbF(float(ink.red), float(ink.green), float(ink.blue));
    struct Case
    {
        const char* name;
        double scale;
        double seconds; // after the texts arrive: mid-reveal, or settled
    };
    for (const Case& c : {Case{"settled", 1, 1}, Case{"revealing", 1, 0.2}, Case{"settled at 2x", 2, 1},
                          Case{"revealing at 2x", 2, 0.2}}) {
        SCOPED_TRACE(c.name);
        // Edges that fall between pixels, as a paragraph's measured rectangle does.
        make({Rect(100.4, 50.4, 300.3, 20.6), Rect(60.6, 120.5, 210.2, 40.3), Rect(20.25, 200.75, 150.5, 30.2)}, true,
             sampled);
        paint({u"La casa es muy grande y el jardín es verde."_s, u"Mi amigo lee un libro cada mañana."_s,
               u"Último cambio: hoy"_s},
              14, sampled);
        clock->run(c.seconds);

        QImage drawn((QSizeF(view->size()) * c.scale).toSize(), QImage::Format_RGB32);
        drawn.setDevicePixelRatio(c.scale);
        drawn.fill(Qt::black);
        view->render(&drawn);
        const QRegion shape = QTransform::fromScale(c.scale, c.scale).map(view->shapeRegion());
        ASSERT_FALSE(shape.isEmpty());
        int worst = 0;
        QPoint where;
        int glyphs = 0;
        for (const QRect& r : shape)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor shown = drawn.pixelColor(x, y);
                    const int off = int(std::ceil(distanceFromBlends(shown, window, text)));
                    if (off > worst) {
                        worst = off;
                        where = QPoint(x, y);
                    }
                    glyphs += shown != window ? 1 : 0;
                }
        EXPECT_LE(worst, 6) << "at " << where.x() << "," << where.y() << ": "
                            << drawn.pixelColor(where).name().toStdString();
        EXPECT_GT(glyphs, 200) << "the text is missing";
    }
}

TEST(ResultViewShimmer, BandIsAtLeast40PointsAndSweepsFromOutsideTheLeadingEdge)
{
    EXPECT_EQ(ResultOverlayView::shimmerBand(60), 40);
    EXPECT_DOUBLE_EQ(ResultOverlayView::shimmerBand(200), 90);
    EXPECT_DOUBLE_EQ(ResultOverlayView::shimmerOffset(200, 2.4, false), -90);
    EXPECT_NEAR(ResultOverlayView::shimmerOffset(200, 0.6, false), 0.5 * 290 - 90, 1e-9);
    EXPECT_EQ(ResultOverlayView::shimmerOffset(200, 0.6, true), 0);
    EXPECT_DOUBLE_EQ(ResultOverlayView::revealDelay(5), 0.3);
    EXPECT_DOUBLE_EQ(ResultOverlayView::revealDelay(9), 0.36);
}
