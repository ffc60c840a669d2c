#include "support/QtPrinting.h"
#include "overlays/TranslationPanelView.h"

#include "theme/FrameClock.h"
#include "theme/KorvaneButton.h"
#include "theme/KorvaneTheme.h"
#include "platform/apertium/ApertiumCatalogue.h"
#include "fakes/FakeMotionPreference.h"
#include "reading/TextLayout.h"
#include "support/ManualClockTesting.h"
#include "support/MouseTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

using Content = TranslationPanelViewModel::Content;
using Item = TranslationPanelViewModel::Item;
using Edge = Geometry::ArrowEdge;

const ScreenDescriptor screen{1, Rect(0, 0, 1440, 900), 1};

QList<Item> someItems(int count)
{
    QList<Item> items;
    for (int i = 0; i < count; ++i)
        items.append({i, u"Translation number %1, long enough to wrap onto a second line in the side panel."_s.arg(i),
                      i % 2 ? std::nullopt : std::optional(u"Original %1"_s.arg(i))});
    return items;
}

class PanelView : public ::testing::Test
{
protected:
    std::shared_ptr<ManualFrameClock> frames = std::make_shared<ManualFrameClock>(1000);
    std::shared_ptr<FakeMotionPreference> motion = std::make_shared<FakeMotionPreference>();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    int closes = 0;
    std::shared_ptr<TranslationPanelViewModel> model = std::make_shared<TranslationPanelViewModel>(
        SelectionResult{screen, Rect(100, 300, 400, 200)}, u"Reading text…"_s, [this] { ++closes; }, clock);

    ViewEnvironment environment() const { return {frames, motion}; }

    // A shown view as its window lays it out: its measured height, plus the arrow's depth on its side.
    std::unique_ptr<TranslationPanelView> shown(std::optional<Edge> edge = std::nullopt, double offset = 0,
                                                std::optional<double> height = std::nullopt)
    {
        model->setArrowEdge(edge);
        model->setArrowOffset(offset);
        auto view = std::make_unique<TranslationPanelView>(model, environment(), false);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        const bool across = edge == Edge::left || edge == Edge::right;
        const bool upright = edge == Edge::top || edge == Edge::bottom;
        const double body = height.value_or(std::min(460.0, measured()));
        view->resize(int(380 + (across ? 8 : 0)), int(std::ceil(body + (upright ? 8 : 0))));
        view->show();
        frames->run(0.5);
        return view;
    }

    double measured() const { return TranslationPanelView(model, environment(), true).fittingHeight(); }

    static QImage render(QWidget& view)
    {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

} // namespace

// The outline's arrow sits on the model's edge at the model's offset, its base 18 pt wide on the
// body, and the content moves 8 pt away from that edge; the other edges stay flush.
TEST_F(PanelView, ArrowOnTheFacingEdgeAtTheModelsOffset)
{
    struct Case
    {
        Edge edge;
        double offset;
        QPointF tip;         // in a 380 × 120 body
        QPointF inward;      // one point from the tip towards the body
        QPointF baseCorner;  // one end of the arrow's base
        QPointF besideArrow; // on the arrow's strip, clear of it
        QPoint headerOrigin;
    };
    const QList<Case> cases{
        {Edge::top, 40, {40, 0}, {0, 1}, {31, 8}, {80, 3}, {0, 8}},
        {Edge::bottom, 200, {200, 128}, {0, -1}, {209, 120}, {20, 125}, {0, 0}},
        {Edge::left, 60, {0, 60}, {1, 0}, {8, 69}, {3, 110}, {8, 0}},
        {Edge::right, 50, {388, 50}, {-1, 0}, {380, 41}, {385, 100}, {0, 0}},
    };
    model->setContent(Content::message(u"No text found"_s, u"Korvane could not read any text."_s));
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.edge));
        const auto view = shown(c.edge, c.offset, 120);
        const QPainterPath outline = view->outline();
        const QRectF bounds = outline.boundingRect();
        EXPECT_EQ(bounds, QRectF(view->rect()));
        EXPECT_TRUE(outline.contains(c.baseCorner) || outline.boundingRect().contains(c.baseCorner));
        // The tip: the outline reaches the view's edge there and nowhere else on that edge.
        EXPECT_TRUE(outline.contains(c.tip + 2 * c.inward));
        EXPECT_FALSE(outline.contains(c.besideArrow));

        const QImage image = render(*view);
        // The pixel two points in from the tip is painted.
        const QPoint tipPixel = (c.tip + 2 * c.inward - QPointF(c.inward.x() < 0, c.inward.y() < 0)).toPoint();
        EXPECT_GT(qAlpha(image.pixel(tipPixel)), 100);
        EXPECT_EQ(qAlpha(image.pixel(c.besideArrow.toPoint())), 0);
        EXPECT_EQ(view->headerRect().topLeft(), c.headerOrigin);
        EXPECT_EQ(view->headerRect().width(), 380);
        EXPECT_EQ(view->bodyRect().top(), view->headerRect().bottom() + 2);
        EXPECT_EQ(view->bodyRect().width(), 380);
    }
}

// Without an arrow the outline is the rounded body alone, filling the view.
TEST_F(PanelView, PathWithoutArrowIsTheBodyAlone)
{
    const QPainterPath path =
        TranslationPanelView::CalloutShape{std::nullopt, 50, 8, 9, 10}.path(QRectF(0, 0, 380, 200));
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 380, 200));
    EXPECT_TRUE(path.contains(QPointF(190, 1)));
    EXPECT_FALSE(path.contains(QPointF(0.5, 0.5)));
}

// The measuring view is 380 pt wide with no arrow, whatever the model says, and the height it
// gives is exactly what a shown view of that height lays out: the last row ends 14 pt above the
// bottom and nothing scrolls; one point less and the list scrolls.
TEST_F(PanelView, MeasuredListHeightIsTheLaidOutHeight)
{
    model->setContent(Content::items(someItems(12)));
    model->setArrowEdge(Edge::left);
    const TranslationPanelView measuring(model, environment(), true);
    EXPECT_EQ(measuring.width(), 380);
    const double height = measuring.fittingHeight();
    EXPECT_GT(height, 460); // uncapped: the whole list

    const auto view = shown(std::nullopt, 0, height);
    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    const QList<QLabel*> labels = view->translationLabels();
    ASSERT_EQ(labels.size(), 12);
    QLabel* last = labels.last();
    const QPoint lastBottom = last->mapTo(view.get(), QPoint(0, last->height()));
    EXPECT_EQ(lastBottom.y() + 14, view->height());

    view->resize(380, int(height) - 1);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

// Progress and message bodies measure to their drawn height too.
TEST_F(PanelView, MeasuredHeightOfProgressAndMessage)
{
    const double progress = measured();
    // Header, hairline, then the label row and three 9-pt bars 8 pt apart between 14-pt margins.
    EXPECT_GT(progress, 38 + 1 + 14 + 12 + 43 + 14);
    EXPECT_LT(progress, 38 + 1 + 14 + 20 + 12 + 43 + 14);

    model->setContent(Content::message(u"Translation took too long"_s, u"Please try again."_s));
    const double plain = measured();
    model->setMessageAction(TranslationPanelViewModel::MessageAction{u"Download"_s, u"Downloading…"_s, false});
    const double withButton = measured();
    EXPECT_GT(withButton, plain + 12 + 20);

    const auto view = shown(std::nullopt, 0, withButton);
    KorvaneButton* button = view->messageButton();
    ASSERT_NE(button, nullptr);
    const QRectF capsule = button->capsuleRect().translated(button->mapTo(view.get(), QPoint()));
    EXPECT_NEAR(capsule.bottom() + 14, view->height(), 1);
    EXPECT_NEAR(capsule.left(), 14, 0.5);
}

// The download button of the longest pair name Korvane can meet stays inside the 380-pt panel, its
// capsule level with the text column: its label wraps, whole, and the panel grows to hold it. The
// working title is short again and fits one line.
TEST_F(PanelView, DownloadButtonOfTheLongestPairNameStaysInsideThePanel)
{
    QString longest;
    const QList<platform::Language> languages = platform::apertium::supportedLanguages();
    for (const platform::Language& source : languages)
        for (const platform::Language& target : languages) {
            const QString pair = source.displayName() + u" → "_s + target.displayName();
            if (!(source == target) && pair.size() > longest.size())
                longest = pair;
        }
    ASSERT_GE(longest.size(), u"Norwegian Nynorsk → Norwegian Bokmål"_s.size());
    const QString title = u"Download "_s + longest;
    const QFont font = KorvanePrimaryButtonStyle::font();
    ASSERT_GT(QFontMetricsF(font).horizontalAdvance(title), 380 - 2 * 14 - 32) << "the name fits on one line anyway";

    model->setContent(Content::message(longest + u" is not downloaded yet"_s,
                                       u"Download it once and translation works offline from then on."_s));
    model->setMessageAction(TranslationPanelViewModel::MessageAction{title, u"Downloading…"_s, false});
    for (const std::optional<Edge> edge :
         {std::optional<Edge>(), std::optional(Edge::left), std::optional(Edge::right)}) {
        SCOPED_TRACE(edge ? int(*edge) : -1);
        const auto view = shown(edge, 60);
        KorvaneButton* button = view->messageButton();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), title);
        const QRectF capsule = button->capsuleRect().translated(button->mapTo(view.get(), QPoint()));
        const QRect body = view->bodyRect();
        EXPECT_NEAR(capsule.left(), body.left() + 14, 0.5);
        EXPECT_LE(capsule.right(), body.right() + 1 - 14 + 0.5);
        EXPECT_LE(body.width(), 380);
        // Two lines of label in the capsule, and the panel as tall as its content.
        EXPECT_GT(capsule.height(), 1.5 * QFontMetricsF(font).height() + 16);
        EXPECT_NEAR(capsule.bottom() + 14, body.bottom() + 1, 1);
        // The label is drawn inside the capsule: nothing white lies right of it.
        const QImage image = render(*view);
        for (int y = int(capsule.top()); y < int(capsule.bottom()); ++y)
            for (int x = int(std::ceil(capsule.right())) + 1; x < body.right() - 2; ++x)
                ASSERT_LT(qGray(image.pixel(x, y)), 200) << x << ", " << y;
    }

    model->setMessageAction(TranslationPanelViewModel::MessageAction{title, u"Downloading…"_s, true});
    const auto view = shown(Edge::left, 60);
    const QRectF capsule = view->messageButton()->capsuleRect();
    EXPECT_LT(capsule.height(), 2 * QFontMetricsF(font).height() + 16);
}

// A message without a detail has no empty band under its title: the panel is the header alone, or
// the header and the button 14 pt below the hairline.
TEST_F(PanelView, MessageWithoutDetailHasNoEmptyBand)
{
    const int header = shown()->headerRect().height();
    model->setContent(Content::message(u"Text could not be read."_s, QString()));
    EXPECT_EQ(measured(), header);
    {
        const auto view = shown(Edge::left, 19);
        EXPECT_EQ(view->height(), header);
        EXPECT_EQ(view->bodyRect().height(), 0);
        EXPECT_EQ(view->displayedTitle(), u"Text could not be read."_s);
    }

    model->setMessageAction(TranslationPanelViewModel::MessageAction{u"Download"_s, u"Downloading…"_s, false});
    const auto view = shown();
    const QRectF capsule =
        view->messageButton()->capsuleRect().translated(view->messageButton()->mapTo(view.get(), QPoint()));
    EXPECT_NEAR(capsule.top(), header + 1 + 14, 0.5);
    EXPECT_NEAR(capsule.bottom() + 14, view->height(), 1);

    // A detail brings its band back.
    model->setMessageAction(std::nullopt);
    model->setContent(Content::message(u"Translation took too long"_s, u"Please try again."_s));
    EXPECT_GT(measured(), header + 1 + 14 + 14 + 10);
}

// Each translation shows verbatim and selectable, its original below it smaller and dimmer when
// there is one.
TEST_F(PanelView, ListRowsShowTranslationOverOriginal)
{
    model->setContent(Content::items(
        {{0, u"<b>Hello</b> & bye"_s, u"<b>Hola</b> y adiós"_s}, {1, u"Kept as it was"_s, std::nullopt}}));
    const auto view = shown();
    const QList<QLabel*> texts = view->translationLabels();
    const QList<QLabel*> originals = view->originalLabels();
    ASSERT_EQ(texts.size(), 2);
    ASSERT_EQ(originals.size(), 1);
    EXPECT_EQ(texts[0]->text(), u"<b>Hello</b> & bye"_s);
    EXPECT_EQ(texts[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(texts[0]->font().pixelSize(), 14); // 13.5 pt, rounded away from zero
    EXPECT_TRUE(texts[0]->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(originals[0]->text(), u"<b>Hola</b> y adiós"_s);
    EXPECT_EQ(originals[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(originals[0]->font().pixelSize(), 12);
    EXPECT_EQ(originals[0]->palette().color(QPalette::Inactive, QPalette::WindowText), KorvaneTheme::textSecondary());
    EXPECT_FALSE(originals[0]->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    const int gap = originals[0]->geometry().top() - texts[0]->geometry().bottom() - 1;
    EXPECT_EQ(gap, 2);
    EXPECT_EQ(texts[1]->geometry().top() - originals[0]->geometry().bottom() - 1, 10);
}

// The header's title: the message's, else "Translation", on one line cut at its end.
TEST_F(PanelView, TitleFollowsTheContent)
{
    const auto view = shown();
    EXPECT_EQ(view->displayedTitle(), u"Translation"_s);
    model->setContent(Content::message(u"Nothing to translate"_s, u"The text is already in English."_s));
    EXPECT_EQ(view->displayedTitle(), u"Nothing to translate"_s);
    model->setContent(Content::message(
        u"A title so long that it can never fit in the panel's header row, however wide"_s, u"Detail"_s));
    EXPECT_TRUE(view->displayedTitle().endsWith(u"…"_s));
    EXPECT_FALSE(view->displayedTitle().contains(u"however"_s));
    model->setContent(Content::items(someItems(2)));
    EXPECT_EQ(view->displayedTitle(), u"Translation"_s);
}

// "Copied" springs in between the title and the close button, and leaves again.
TEST_F(PanelView, CopiedBadgeSitsBetweenTitleAndClose)
{
    const auto view = shown();
    EXPECT_TRUE(view->copiedBadgeRect().isEmpty());
    const double headerHeight = view->headerRect().height();
    model->showCopied(std::chrono::milliseconds(1500));
    frames->run(0.6);
    const QRectF badge = view->copiedBadgeRect();
    ASSERT_FALSE(badge.isEmpty());
    const QRect close = view->closeButton()->geometry().translated(view->headerRect().topLeft());
    EXPECT_LE(badge.right(), close.left() - 8 + 0.5);
    EXPECT_GT(badge.left(),
              14 + QFontMetricsF(fontFromPoints(13, QFont::DemiBold)).horizontalAdvance(u"Translation"_s));
    EXPECT_EQ(view->headerRect().height(), headerHeight);
    clock->advance(std::chrono::milliseconds(1500));
    EXPECT_FALSE(model->showsCopied());
    frames->run(1);
    EXPECT_TRUE(view->copiedBadgeRect().isEmpty());
}

// The close button calls the model's close action once per click; its tooltip names it.
TEST_F(PanelView, CloseButtonEndsTheRun)
{
    const auto view = shown();
    QAbstractButton* close = view->closeButton();
    EXPECT_EQ(close->toolTip(), u"Close"_s);
    EXPECT_EQ(close->accessibleName(), u"Close"_s);
    EXPECT_EQ(close->size(), QSize(22, 22));
    click(close);
    EXPECT_EQ(closes, 1);
    // Outside the circle, in the square's corner, is no click.
    click(close, QPointF(1, 1));
    EXPECT_EQ(closes, 1);
}

// The message button starts working on the first press and runs its action once, however often it
// is pressed; it shows the working title with the dots until the run ends the work.
TEST_F(PanelView, MessageButtonWorksOnce)
{
    int actions = 0;
    model->setContent(Content::message(u"Spanish isn’t downloaded"_s, u"Download it to translate."_s));
    model->setMessageAction(TranslationPanelViewModel::MessageAction{u"Download"_s, u"Downloading…"_s, false});
    model->setOnMessageAction([&] { ++actions; });
    const auto view = shown();
    KorvaneButton* button = view->messageButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"Download"_s);
    EXPECT_FALSE(button->showsDots());
    click(button);
    click(button);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(model->messageAction()->isWorking);
    EXPECT_EQ(button->text(), u"Downloading…"_s);
    EXPECT_TRUE(button->showsDots());
    EXPECT_FALSE(button->isEnabled());

    model->finishMessageAction(u"Spanish was not downloaded. You can try again."_s);
    ASSERT_EQ(view->messageButton(), button);
    EXPECT_EQ(button->text(), u"Download"_s);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->showsDots());
    model->setMessageAction(std::nullopt);
    EXPECT_EQ(view->messageButton(), nullptr);
}

// A highlight crosses each progress bar every 1.2 s from just outside its start to just outside its
// end; with reduce motion it stays outside, so the bars are plain.
TEST_F(PanelView, ProgressShimmer)
{
    EXPECT_DOUBLE_EQ(TranslationPanelView::shimmerOffset(300, 0, false), -60);
    EXPECT_DOUBLE_EQ(TranslationPanelView::shimmerOffset(300, 0.6, false), 120);
    EXPECT_DOUBLE_EQ(TranslationPanelView::shimmerOffset(300, 1.2 + 0.3, false), 30);
    EXPECT_DOUBLE_EQ(TranslationPanelView::shimmerOffset(300, 0.6, true), -60);

    // Rendered: at mid-cycle the first bar's middle is tinted; with reduce motion it is not.
    const auto view = std::make_unique<TranslationPanelView>(
        model, ViewEnvironment{std::make_shared<ManualFrameClock>(0.6), motion}, false);
    view->resize(380, int(measured()));
    const int barY = view->bodyRect().top() + int(std::ceil(14 + 16 + 12)) + 4;
    const QColor tinted = render(*view).pixelColor(190, barY);
    motion->set(true);
    const QColor plain = render(*view).pixelColor(190, barY);
    EXPECT_GT(tinted.blue(), plain.blue() + 10);
}

// A change of body cross-fades: a picture of the old body fades out over the new one, which fades
// in; afterwards neither the picture nor the fade is left. The message button comes and goes the same way.
TEST_F(PanelView, BodiesAndButtonCrossFadeAndLeaveNothingBehind)
{
    const auto view = shown();
    const auto pictures = [&] {
        int count = 0;
        for (const QLabel* label : view->findChildren<QLabel*>())
            count += label->pixmap().isNull() ? 0 : 1;
        return count;
    };
    const auto settle = [&] {
        frames->run(0.3);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    model->setContent(Content::message(u"Nothing to translate"_s, u"The selected text is already in English."_s));
    EXPECT_EQ(pictures(), 1);
    EXPECT_EQ(view->findChildren<QGraphicsOpacityEffect*>().size(), 2); // the new body fades in, the picture out
    settle();
    EXPECT_EQ(pictures(), 0);
    for (const QWidget* child : view->findChildren<QWidget*>())
        EXPECT_EQ(child->graphicsEffect(), nullptr);

    model->setMessageAction(TranslationPanelViewModel::MessageAction{u"Download"_s, u"Downloading…"_s, false});
    ASSERT_NE(view->messageButton(), nullptr);
    EXPECT_NE(view->messageButton()->graphicsEffect(), nullptr);
    settle();
    EXPECT_EQ(view->messageButton()->graphicsEffect(), nullptr);
    model->setMessageAction(std::nullopt);
    EXPECT_EQ(view->messageButton(), nullptr);
    EXPECT_EQ(pictures(), 1);
    settle();
    EXPECT_EQ(pictures(), 0);
}
