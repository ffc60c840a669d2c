/*
 * Lays out and paints a callout panel: a header row, a hairline and one body, which is a progress
 * view, a list of translations or a message, picked by the case of the view model's content. Model
 * signals drive it: a content change reaches followContent, which lets the current body follow
 * within its case or replaces it, cross-fading when the panel is on screen. Header and bodies
 * share the one model and read it when they need it. Outline, region and content rectangle derive
 * from the model's arrow, so an arrow change means new layout, repaint and shapeChanged together.
 * A measuring panel has no arrow, scroll area or body fade and sizes itself.
 */
#include "overlays/TranslationPanelView.h"

#include "theme/KorvaneButton.h"
#include "theme/KorvaneTheme.h"
#include "theme/Symbols.h"
#include "reading/TextLayout.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

using Content = TranslationPanelViewModel::Content;

// Room contentRect leaves on the arrow's side. The outline takes its arrow depth from the model
// instead, so the two have to agree for the content to sit flush with the callout's body.
constexpr double arrowPadding = 8;
constexpr double bodyPadding = 14;
constexpr double shimmerPeriod = 1.2;
constexpr double shimmerWidth = 60;
constexpr double barHeight = 9;
constexpr double barSpacing = 8;
// Bar widths as shares of the text column: a column of 300 gives bars of 300, 255 and 180.
// ProgressContent::heightFor counts three bars, so another entry here needs a change there.
constexpr double barFractions[] = {1.0, 0.85, 0.6};

// Returns a copy of the base palette with the text and selection roles replaced in all three
// colour groups, so a label keeps its colour when its widget is inactive or disabled. Other roles
// stay as they were.
QPalette textPalette(const QPalette& base, const QColor& text)
{
    QPalette palette = base;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        // The panel's window is never active: the inactive colours are the ones that show.
        palette.setColor(group, QPalette::Highlight, KorvaneTheme::withOpacity(KorvaneTheme::accent(), 0.6));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return palette;
}

// A text shown exactly as given, wrapped at the body's width.
QLabel* makeLabel(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The default format would guess, and text that looks like markup would be rendered as rich
    // text instead of being shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(fontFromPoints(points, weight));
    label->setPalette(textPalette(label->palette(), color));
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Takes a widget's opacity from transparent to opaque (and then takes the effect off again), or the
// other way and then deletes the widget, with the panel's smooth animation on the view's clock.
class OpacityFade final : public QObject
{
public:
    // The fade is a child of the widget and deletes itself at the end, so no pointer is kept. If
    // the widget is deleted earlier, the fade goes with it.
    static void fadeIn(QWidget* widget, const ViewEnvironment& environment)
    {
        new OpacityFade(widget, environment, true);
    }

    // A picture of `widget` takes its place and fades out; the caller drops the widget itself.
    static void fadeOutPicture(QWidget* widget, const ViewEnvironment& environment)
    {
        // The picture is a sibling of the widget, so the widget's geometry applies to it
        // unchanged, and as the newest child it lies above the others. Call this before deleting
        // the widget, because grab() has to render it first.
        auto* picture = new QLabel(widget->parentWidget());
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture->setPixmap(widget->grab());
        picture->setGeometry(widget->geometry());
        picture->show();
        new OpacityFade(picture, environment, false);
    }

private:
    OpacityFade(QWidget* widget, ViewEnvironment environment, bool in)
        : QObject(widget),
          widget_(widget),
          environment_(std::move(environment)),
          frames_(environment_.clock, this),
          in_(in)
    {
        effect_ = new QGraphicsOpacityEffect(widget);
        effect_->setOpacity(in ? 0 : 1);
        // The widget owns the effect and deletes it when another one is set. That clears the
        // QPointer, which is how step notices that it has been replaced.
        widget->setGraphicsEffect(effect_);
        opacity_.set(in ? 0 : 1);
        opacity_.animate(in ? 1 : 0, KorvaneTheme::smooth(), environment_.clock->now());
        frames_.onFrame([this] { step(); });
        frames_.requestFrames(true);
    }

    // Runs once per frame: applies the current opacity and, when the animation has ended, stops
    // the frames, tidies up the widget and schedules its own deletion.
    void step()
    {
        // A later effect on the widget took this one's place.
        if (!effect_) {
            deleteLater();
            return;
        }
        const double now = environment_.clock->now();
        effect_->setOpacity(std::clamp(opacity_.value(now), 0.0, 1.0));
        if (opacity_.isAnimating(now))
            return;
        frames_.requestFrames(false);
        // deleteLater leaves this object alive until the event loop gets to it, so its connections
        // to the clock are cut now.
        disconnect(environment_.clock.get(), nullptr, this, nullptr);
        if (in_)
            widget_->setGraphicsEffect(nullptr);
        else
            widget_->deleteLater();
        // Deferred, because step runs inside a callback held by frames_, a member of this object.
        // After a fade-out the widget's own deletion would take this child along, but after a
        // fade-in this call is what ends it.
        deleteLater();
    }

    // A plain pointer is enough: the widget is this object's parent, so it outlives the fade.
    QWidget* widget_;
    // Declared before frames_, which is initialised from this member's clock; members are
    // initialised in order of declaration.
    ViewEnvironment environment_;
    FrameSubscription frames_;
    bool in_;
    QPointer<QGraphicsOpacityEffect> effect_;
    AnimatedValue opacity_;
};

} // namespace

namespace {

// The close control: an "xmark" on a faint circle, which is also where it takes clicks.
class CloseButton final : public QAbstractButton
{
public:
    explicit CloseButton(const QString& label, QWidget* parent) : QAbstractButton(parent)
    {
        // Must match Header::closeSize, and half of it is the radius of 11 that hitButton tests
        // against.
        setFixedSize(22, 22);
        // A click leaves the keyboard focus where it is.
        setFocusPolicy(Qt::NoFocus);
        setToolTip(label);
        setAccessibleName(label);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KorvaneTheme::withOpacity(Qt::white, 0.1));
        painter.drawEllipse(QRectF(rect()));
        paintSymbol(painter, Symbol::xmark, QRectF(rect()).center(), 10, KorvaneTheme::textSecondary(),
                    boldSymbolWeight);
    }

    // Accepts clicks on the circle but not in the corners of the square widget, measuring from the
    // middle of the pixel to the centre at (11, 11). Pixel (0, 0) is off by 10.5 both ways, and
    // 220.5 exceeds 121, so it misses; pixel (0, 11) gives 110.5 and hits.
    bool hitButton(const QPoint& pos) const override
    {
        const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= 11.0 * 11.0;
    }
};

} // namespace

// Title, "Copied" badge and close button in a row.
class TranslationPanelView::Header final : public QWidget
{
public:
    static constexpr double leading = 14;
    static constexpr double trailing = 10;
    static constexpr double vertical = 8;
    static constexpr double spacing = 8;
    static constexpr double closeSize = 22;
    static constexpr double badgeSymbolWidth = 12;
    static constexpr double badgeSymbolSpacing = 4;

    // Title and badge are painted by this widget; the close button is its one child. The
    // constructor ties repaints to the model, so the header needs no calls from the panel when the
    // title or the badge changes.
    Header(std::shared_ptr<TranslationPanelViewModel> viewModel, ViewEnvironment environment, QWidget* parent)
        : QWidget(parent),
          viewModel_(std::move(viewModel)),
          environment_(std::move(environment)),
          frames_(environment_.clock, this)
    {
        close_ = new CloseButton(viewModel_->closeButtonLabel(), this);
        // The model's action may end the run and let go of this panel: it is released later.
        connect(close_, &QAbstractButton::clicked, this, [model = viewModel_] { model->pressClose(); });
        // Set without animation, so a header built while the model already shows the badge starts
        // with it fully there.
        badge_.set(viewModel_->showsCopied() ? 1 : 0);
        connect(viewModel_.get(), &TranslationPanelViewModel::showsCopiedChanged, this, [this] {
            badge_.animate(viewModel_->showsCopied() ? 1 : 0, KorvaneTheme::spring(), environment_.clock->now());
            frames_.requestFrames(true);
            update();
        });
        // The title depends on the content, so a new content has to repaint the header even if the
        // badge stays the same.
        connect(viewModel_.get(), &TranslationPanelViewModel::contentChanged, this, qOverload<>(&QWidget::update));
        // The repaint is requested before the check, so the settled value is painted as well
        // before the frames stop.
        frames_.onFrame([this] {
            update();
            if (!badge_.isAnimating(environment_.clock->now()))
                frames_.requestFrames(false);
        });
    }

    QAbstractButton* closeButton() const { return close_; }

    static QFont titleFont() { return fontFromPoints(13, QFont::DemiBold); }
    static QFont badgeFont() { return fontFromPoints(11.5, QFont::DemiBold); }
    // Static so that fittingHeight and layoutContent work with the same number. With a title font
    // no taller than the close button it is 2 * 8 + 22 = 38.
    static int heightHint()
    {
        return int(std::ceil(2 * vertical + std::max(QFontMetricsF(titleFont()).height(), closeSize)));
    }

    QString title() const
    {
        // One line: a line break in the title reads as a space.
        if (const auto* message = viewModel_->content().as<Content::Message>())
            return QString(message->title).replace(u'\n', u' ');
        return u"Translation"_s;
    }

    // Measured leftwards from the close button. In a header 320 wide the button starts at 320 - 10
    // - 22 = 288 and the badge ends at 280; a text 40 wide makes the badge 12 + 4 + 40 = 56, so it
    // starts at 224.
    QRectF badgeRect() const
    {
        const QString text = u"Copied"_s;
        const double width = badgeSymbolWidth + badgeSymbolSpacing + QFontMetricsF(badgeFont()).horizontalAdvance(text);
        const double right = closeRect().left() - spacing;
        const double h = QFontMetricsF(badgeFont()).height();
        return {right - width, (height() - h) / 2, width, h};
    }

    QRectF closeRect() const
    {
        return {width() - trailing - closeSize, (height() - closeSize) / 2, closeSize, closeSize};
    }

    QString displayedTitle() const
    {
        // The badge takes its room as soon as it is asked for; between title and badge lie a spacer of
        // at least 8 pt and the row's spacing on both sides of it.
        const double end = viewModel_->showsCopied() ? badgeRect().left() : closeRect().left();
        // Continuing the example of a header 320 wide, the title gets 224 - 24 - 14 = 186 with the
        // badge and 288 - 24 - 14 = 250 without it.
        const double room = end - 3 * spacing - leading;
        // In a very narrow header the room would turn negative, so it is held at 0 or more.
        return QFontMetricsF(titleFont()).elidedText(title(), Qt::ElideRight, std::max(0.0, room));
    }

    // Goes by the animated value rather than the model's flag, so the badge still counts as
    // visible while it fades out.
    bool badgeVisible() const { return badge_.value(environment_.clock->now()) > 0; }

protected:
    void resizeEvent(QResizeEvent*) override { close_->setGeometry(closeRect().toRect()); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(titleFont());
        painter.setPen(KorvaneTheme::textPrimary());
        // The rectangle runs past the right edge, which does no harm: the text is left aligned and
        // displayedTitle has already shortened it to the free room.
        painter.drawText(QRectF(leading, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         displayedTitle());

        const double presence = badge_.value(environment_.clock->now());
        if (presence <= 0)
            return;
        // The badge fades in while growing from 80 % about its centre; a spring may overshoot.
        const QRectF badge = badgeRect();
        painter.save();
        painter.setOpacity(std::clamp(presence, 0.0, 1.0));
        // Opacity is clamped but the scale is not, so an overshoot shows in the size alone: a
        // presence of 0.5 gives a scale of 0.9, and 1.1 gives 1.02 at full opacity.
        const double scale = 0.8 + 0.2 * presence;
        // Moving the centre to the origin, scaling and moving back makes the badge grow about its
        // centre instead of the header's corner.
        painter.translate(badge.center());
        painter.scale(scale, scale);
        painter.translate(-badge.center());
        const QColor green = KorvaneTheme::success();
        paintSymbol(painter, Symbol::checkmark, QPointF(badge.left() + badgeSymbolWidth / 2, badge.center().y()), 11.5,
                    green);
        painter.setFont(badgeFont());
        painter.setPen(green);
        painter.drawText(badge.adjusted(badgeSymbolWidth + badgeSymbolSpacing, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, u"Copied"_s);
        painter.restore();
    }

private:
    std::shared_ptr<TranslationPanelViewModel> viewModel_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    CloseButton* close_ = nullptr;
    AnimatedValue badge_;
};

// What the panel shows under its header: the progress, the translations or a message.
class TranslationPanelView::Body : public QWidget
{
public:
    using QWidget::QWidget;
    // The height the body wants at `width`.
    virtual int heightFor(int width) const = 0;
    // The model's content changed within the same case.
    virtual void follow() = 0;
};

// The working label after the dots, and three bars a highlight crosses every 1.2 s.
class TranslationPanelView::ProgressContent final : public Body
{
public:
    ProgressContent(std::shared_ptr<TranslationPanelViewModel> viewModel, ViewEnvironment environment, QWidget* parent)
        : Body(parent),
          environment_(std::move(environment)),
          frames_(environment_.clock, this),
          viewModel_(std::move(viewModel))
    {
        // Nothing here reacts to the mouse, so its events go to the panel underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Assigned directly rather than through follow, so the first label appears without a
        // cross-fade.
        label_ = currentLabel();
        frames_.onFrame([this] {
            update();
            followClock();
        });
        // Frames may have stopped while motion was reduced, so a change of the setting has to
        // request or drop them again, and one repaint shows the new state.
        connect(environment_.motion.get(), &platform::MotionPreference::reducesMotionChanged, this, [this] {
            followClock();
            update();
        });
    }

    static QFont labelFont() { return fontFromPoints(13, QFont::Medium); }
    static double rowHeight() { return std::max(KorvaneDots::height, QFontMetricsF(labelFont()).height()); }

    // The width does not matter, since the label is a single line: 28 of padding, the row, a gap
    // of 12, bars of 27 and gaps of 16 make 83 plus the row, so 99 for a row of 16. paintEvent
    // steps through the same distances.
    int heightFor(int) const override
    {
        return int(std::ceil(2 * bodyPadding + rowHeight() + 12 + 3 * barHeight + 2 * barSpacing));
    }

    void follow() override
    {
        // An unchanged label returns early, otherwise each content change would restart the
        // cross-fade.
        const QString label = currentLabel();
        if (label == label_)
            return;
        // The new label cross-fades with the old one.
        previousLabel_ = label_;
        label_ = label;
        labelIn_.set(0);
        labelIn_.animate(1, KorvaneTheme::smooth(), environment_.clock->now());
        // Must come after animate, because followClock asks whether labelIn_ is moving. With
        // reduced motion this is what turns the frames on for the length of the cross-fade.
        followClock();
        update();
    }

protected:
    // The constructor requests no frames, so this is where the sweep gets going; hiding the body
    // lets go of them again.
    void showEvent(QShowEvent*) override { followClock(); }
    void hideEvent(QHideEvent*) override { followClock(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double now = environment_.clock->now();
        // Two readings of one clock: now dates the label's animation, while t gives the phase of
        // the repeating dots and sweep.
        const double t = environment_.clock->referenceTime();
        const bool reduce = environment_.reducesMotion();
        const double row = rowHeight();
        const QRectF dots(bodyPadding, bodyPadding + (row - KorvaneDots::height) / 2, KorvaneDots::width,
                          KorvaneDots::height);
        KorvaneDots::paint(painter, dots, KorvaneTheme::accentLight(), t, reduce);

        const QRectF labelRect(dots.right() + 8, bodyPadding, width() - dots.right() - 8 - bodyPadding, row);
        painter.setFont(labelFont());
        const double in = std::clamp(labelIn_.value(now), 0.0, 1.0);
        const auto drawLabel = [&](const QString& text, double opacity) {
            if (opacity <= 0)
                return;
            painter.setPen(KorvaneTheme::withOpacity(KorvaneTheme::textSecondary(), opacity));
            painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        };
        // The two opacities add up to 1: at 0.25 the old label is drawn with 0.75 and the new one
        // with 0.25. At rest the value is 1 and the old label is skipped.
        drawLabel(previousLabel_, 1 - in);
        drawLabel(label_, in);

        const double available = width() - 2 * bodyPadding;
        double y = bodyPadding + row + 12;
        for (const double fraction : barFractions) {
            const double w = available * fraction;
            QPainterPath bar;
            bar.addRoundedRect(QRectF(bodyPadding, y, w, barHeight), 4, 4);
            painter.fillPath(bar, KorvaneTheme::withOpacity(Qt::white, 0.08));
            // The clip has to be undone after each bar. The next one intersects with whatever clip
            // is set, and two bars have no area in common, so its highlight would vanish.
            painter.save();
            painter.setClipPath(bar, Qt::IntersectClip);
            const double x = bodyPadding + shimmerOffset(w, t, reduce);
            QLinearGradient sweep(x, 0, x + shimmerWidth, 0);
            const QColor tint = KorvaneTheme::accentLight();
            // Transparent at both ends and strongest in the middle, so the highlight has no hard
            // edge as it crosses the bar.
            sweep.setColorAt(0, KorvaneTheme::withOpacity(tint, 0));
            sweep.setColorAt(0.5, KorvaneTheme::withOpacity(tint, 0.35));
            sweep.setColorAt(1, KorvaneTheme::withOpacity(tint, 0));
            painter.fillRect(QRectF(x, y, shimmerWidth, barHeight), sweep);
            painter.restore();
            y += barHeight + barSpacing;
        }
    }

private:
    QString currentLabel() const
    {
        const auto* progress = viewModel_->content().as<Content::Progress>();
        return progress ? progress->label : QString();
    }

    // Frames are needed while the body is visible and something moves. Reduced motion stops the
    // dots and the sweep but still lets a label's cross-fade finish.
    void followClock()
    {
        const bool moving = !environment_.reducesMotion() || labelIn_.isAnimating(environment_.clock->now());
        frames_.requestFrames(isVisible() && moving);
    }

    QString label_;
    QString previousLabel_; // fading out under the new label
    // Starts settled at 1, which shows the first label at full opacity.
    AnimatedValue labelIn_{1};
    ViewEnvironment environment_; // also whether motion is reduced
    FrameSubscription frames_;
    std::shared_ptr<TranslationPanelViewModel> viewModel_;
};

// Each translation, selectable, over its recognised text; scrolling when the window is shorter.
class TranslationPanelView::ItemsBody final : public Body
{
public:
    // A measuring body gets no scroll area: the list is then a direct child at its full height.
    ItemsBody(std::shared_ptr<TranslationPanelViewModel> viewModel, bool measuring, QWidget* parent)
        : Body(parent),
          viewModel_(std::move(viewModel))
    {
        if (!measuring) {
            scroll_ = new QScrollArea(this);
            scroll_->setFrameShape(QFrame::NoFrame);
            // Sized here rather than by the scroll area, whose guess from minimum sizes of wrapped
            // labels would show a scroll bar for a list that fits.
            scroll_->setWidgetResizable(false);
            scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll_->setFocusPolicy(Qt::NoFocus);
            scroll_->setAutoFillBackground(false);
            scroll_->viewport()->setAutoFillBackground(false);
            scroll_->verticalScrollBar()->setStyleSheet(
                u"QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px 4px 0; }"
                "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 3px;"
                " min-height: 24px; }"
                "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"_s);
        }
        // Needs Items content at this point, since this call creates list_, which heightFor and
        // layoutList use without a check.
        follow();
    }

    // Asks the layout rather than the widget, so the answer holds for a width the list does not
    // have yet, with margins and wrapped lines included.
    int heightFor(int width) const override { return list_->layout()->totalHeightForWidth(width); }

    void follow() override
    {
        const auto* items = viewModel_->content().as<Content::Items>();
        // For equal items the existing list stays, and with it the user's text selection and
        // scroll position.
        if (!items || (list_ && items->items == shown_))
            return;
        shown_ = items->items;
        // Both lists point at labels owned by the old list widget, which is deleted further down,
        // so they are emptied and refilled with the new labels.
        translations_.clear();
        originals_.clear();
        // Built without a parent; the scroll area or this body adopts it once it is filled.
        auto* list = new QWidget;
        list->setAutoFillBackground(false);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(int(bodyPadding), int(bodyPadding), int(bodyPadding), int(bodyPadding));
        column->setSpacing(10);
        for (const TranslationPanelViewModel::Item& item : shown_) {
            auto* row = new QVBoxLayout;
            row->setSpacing(2);
            QLabel* text = makeLabel(item.text, 13.5, QFont::Normal, KorvaneTheme::textPrimary(), list);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(text);
            translations_.append(text);
            if (item.original) {
                QLabel* original = makeLabel(*item.original, 11.5, QFont::Normal, KorvaneTheme::textSecondary(), list);
                row->addWidget(original);
                originals_.append(original);
            }
            column->addLayout(row);
        }
        // layoutList makes the list at least as tall as the body. The stretch takes the spare
        // height, so a few short rows stay together at the top.
        column->addStretch(1);
        if (scroll_) {
            // takeWidget hands ownership back to the caller. On the first call it returns null and
            // the delete does nothing.
            delete scroll_->takeWidget();
            scroll_->setWidget(list);
            // The scroll area paints its widget's background; the panel's shows through instead.
            list->setAutoFillBackground(false);
        } else {
            delete list_;
            list->setParent(this);
            // A child added to a parent that is already visible stays hidden until it is shown.
            list->show();
        }
        list_ = list;
        // Comes after list_ is set, because layoutList measures and sizes that member.
        layoutList();
    }

    const QList<QLabel*>& translations() const { return translations_; }
    const QList<QLabel*>& originals() const { return originals_; }

protected:
    void resizeEvent(QResizeEvent*) override { layoutList(); }

private:
    // Decides itself whether a scroll bar is needed: first the list is measured at the full width,
    // and only if it is too tall does the bar take its share of the width.
    void layoutList()
    {
        if (!scroll_) {
            list_->setGeometry(0, 0, width(), heightFor(width()));
            return;
        }
        scroll_->setGeometry(rect());
        const bool fits = heightFor(width()) <= height();
        scroll_->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        // The viewport is laid out only once the scroll area is shown; its width is known before.
        const int listWidth = fits ? width() : width() - scroll_->verticalScrollBar()->sizeHint().width();
        // Measured again, because the narrower width may wrap more lines. In a body 200 high, a
        // list that needs 260 gets 260 and scrolls, while one that needs 120 is stretched to 200.
        list_->resize(listWidth, std::max(height(), heightFor(listWidth)));
    }

    std::shared_ptr<TranslationPanelViewModel> viewModel_;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QList<TranslationPanelViewModel::Item> shown_;
    QList<QLabel*> translations_;
    QList<QLabel*> originals_;
};

// The message's detail and, when the model offers one, its button.
class TranslationPanelView::MessageBody final : public Body
{
public:
    MessageBody(std::shared_ptr<TranslationPanelViewModel> viewModel, ViewEnvironment environment, QWidget* parent)
        : Body(parent),
          viewModel_(std::move(viewModel)),
          environment_(std::move(environment))
    {
        // Created before follow runs, which sets its text and lays it out.
        detail_ = makeLabel(QString(), 13, QFont::Normal, KorvaneTheme::textSecondary(), this);
        // The action has a signal of its own, so the button can change while the message stays the
        // same.
        connect(viewModel_.get(), &TranslationPanelViewModel::messageActionChanged, this, &MessageBody::follow);
        follow();
    }

    // A message without a detail and without a button has no body at all.
    int heightFor(int width) const override
    {
        // With a width of 328 the text column is 300. A detail 40 high and a capsule 32 high then
        // give 28 + 40 + 12 + 32 = 112; without the detail the gap goes too and 60 remain. The 0
        // above makes fittingHeight drop the hairline as well.
        const int textWidth = int(width - 2 * bodyPadding);
        const bool detail = hasDetail();
        if (!detail && !button_)
            return 0;
        double height = 2 * bodyPadding;
        if (detail)
            height += detail_->heightForWidth(textWidth);
        if (detail && button_)
            height += 12;
        if (button_)
            height += capsuleHeight(textWidth);
        return int(std::ceil(height));
    }

    // Brings detail and button in line with the model, for a new content and for a changed action
    // alike. The button is kept as long as there is an action, so going to and from the working
    // state changes its text without a fade.
    void follow() override
    {
        if (const auto* message = viewModel_->content().as<Content::Message>())
            detail_->setText(message->detail);
        const std::optional<TranslationPanelViewModel::MessageAction>& action = viewModel_->messageAction();
        if (!action) {
            if (button_ && isVisible())
                OpacityFade::fadeOutPicture(button_, environment_);
            // The picture above has to be taken first. Setting the pointer to null afterwards
            // matters, because heightFor and layoutParts read it as the sign that there is no
            // button.
            delete button_;
            button_ = nullptr;
        } else {
            if (!button_) {
                button_ = new KorvaneButton(action->title, KorvanePrimaryButtonStyle{}, environment_, this);
                button_->setFocusPolicy(Qt::NoFocus);
                // Pressing twice does nothing more: the model ignores a press while it works.
                connect(button_, &QAbstractButton::clicked, this,
                        [model = viewModel_] { model->pressMessageAction(); });
                button_->show();
                if (isVisible())
                    OpacityFade::fadeIn(button_, environment_);
            }
            button_->setText(action->isWorking ? action->workingTitle : action->title);
            button_->setShowsDots(action->isWorking);
            button_->setEnabled(!action->isWorking);
        }
        // Text and button may both have changed, and the button's place depends on the height of
        // the detail.
        layoutParts();
    }

    KorvaneButton* button() const { return button_; }

protected:
    void resizeEvent(QResizeEvent*) override { layoutParts(); }

private:
    bool hasDetail() const { return !detail_->text().isEmpty(); }

    // The button's glow reaches past the body's text column; its capsule stays inside it.
    static int buttonMaxWidth(int textWidth)
    {
        // With a column of 300 and a glow of 10 on either side, the button widget may be 320 wide
        // while its capsule stays within 300.
        const QMarginsF glow = KorvanePrimaryButtonStyle::shadowMargins();
        return int(std::floor(textWidth + glow.left() + glow.right()));
    }

    // Height of the visible capsule without its glow: a widget 60 high with glows of 12 and 16
    // counts as 32. Needs button_ to be set.
    double capsuleHeight(int textWidth) const
    {
        const QMarginsF glow = KorvanePrimaryButtonStyle::shadowMargins();
        return button_->heightForWidth(buttonMaxWidth(textWidth)) - glow.top() - glow.bottom();
    }

    // Uses the same padding and gap of 12 as heightFor; the two have to stay in step, or the body
    // asks for a height its parts do not fit.
    void layoutParts()
    {
        const int textWidth = int(width() - 2 * bodyPadding);
        const bool detail = hasDetail();
        detail_->setVisible(detail);
        const int detailHeight = detail ? detail_->heightForWidth(textWidth) : 0;
        detail_->setGeometry(int(bodyPadding), int(bodyPadding), textWidth, detailHeight);
        if (!button_)
            return;
        // The capsule lines up with the text and wraps its label rather than run past the panel's
        // edge; its glow reaches beyond it.
        const QMarginsF glow = KorvanePrimaryButtonStyle::shadowMargins();
        button_->setMaximumWidth(buttonMaxWidth(textWidth));
        const QSize size = button_->sizeHint();
        // With a detail 40 high the capsule starts at 14 + 40 + 12 = 66. A glow of 12 above it
        // puts the widget itself at 54.
        const double top = bodyPadding + (detail ? detailHeight + 12 : 0);
        button_->setGeometry(int(std::round(bodyPadding - glow.left())), int(std::round(top - glow.top())),
                             size.width(), size.height());
    }

    std::shared_ptr<TranslationPanelViewModel> viewModel_;
    ViewEnvironment environment_;
    QLabel* detail_ = nullptr;
    KorvaneButton* button_ = nullptr;
};

TranslationPanelView::TranslationPanelView(std::shared_ptr<TranslationPanelViewModel> viewModel,
                                           ViewEnvironment environment, bool measuring, bool opaque, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      environment_(std::move(environment)),
      measuring_(measuring),
      opaque_(opaque)
{
    setAutoFillBackground(false);
    setPalette(textPalette(palette(), KorvaneTheme::textPrimary()));
    header_ = new Header(viewModel_, environment_, this);
    closeButton_ = header_->closeButton();
    // Creates the first body without a fade. It has to run before fittingHeight and any layout,
    // which use body_ without a check.
    followContent(false);

    connect(viewModel_.get(), &TranslationPanelViewModel::contentChanged, this, [this] { followContent(true); });
    // The arrow decides which side loses room and what the outline looks like, so the children
    // move, the panel repaints and listeners learn of the new shape.
    const auto arrowMoved = [this] {
        layoutContent();
        update();
        Q_EMIT shapeChanged();
    };
    connect(viewModel_.get(), &TranslationPanelViewModel::arrowEdgeChanged, this, arrowMoved);
    connect(viewModel_.get(), &TranslationPanelViewModel::arrowOffsetChanged, this, arrowMoved);
    if (measuring_)
        resize(int(viewModel_->width()), int(std::ceil(fittingHeight())));
}

TranslationPanelView::~TranslationPanelView() = default;

// The height for the model's width: a header of 38 and a body of 99 give 38 + 1 + 99 = 138. The
// arrow's room is not included.
double TranslationPanelView::fittingHeight() const
{
    // The hairline parts header and body; a panel without a body is its header alone.
    const int body = body_->heightFor(int(viewModel_->width()));
    return Header::heightHint() + (body > 0 ? 1 + body : 0);
}

// Insets the rounded body by the arrow's depth on one side and adds a triangle whose tip touches
// the bounds there. The offset is a coordinate in the system of the bounds, not a distance from
// the body's corner.
QPainterPath TranslationPanelView::CalloutShape::path(const QRectF& bounds) const
{
    using Edge = Geometry::ArrowEdge;
    QRectF body = bounds;
    if (edge == Edge::left)
        body.setLeft(body.left() + depth);
    else if (edge == Edge::right)
        body.setRight(body.right() - depth);
    else if (edge == Edge::top)
        body.setTop(body.top() + depth);
    else if (edge == Edge::bottom)
        body.setBottom(body.bottom() - depth);

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(body, radius, radius);
    if (!edge)
        return path;
    QPolygonF arrow;
    switch (*edge) {
    case Edge::left:
        // For bounds starting at 0, a depth of 8, an offset of 50 and a half width of 9, the
        // corners are (8, 41), (0, 50) and (8, 59).
        arrow << QPointF(body.left(), offset - halfWidth) << QPointF(bounds.left(), offset)
              << QPointF(body.left(), offset + halfWidth);
        break;
    case Edge::right:
        arrow << QPointF(body.right(), offset - halfWidth) << QPointF(bounds.right(), offset)
              << QPointF(body.right(), offset + halfWidth);
        break;
    case Edge::top:
        arrow << QPointF(offset - halfWidth, body.top()) << QPointF(offset, bounds.top())
              << QPointF(offset + halfWidth, body.top());
        break;
    case Edge::bottom:
        arrow << QPointF(offset - halfWidth, body.bottom()) << QPointF(offset, bounds.bottom())
              << QPointF(offset + halfWidth, body.bottom());
        break;
    }
    path.addPolygon(arrow);
    // addPolygon leaves the triangle open; closing it adds the line along its base, which a stroke
    // of the path then draws.
    path.closeSubpath();
    return path;
}

// Outline and content rectangle both ask here, so a measuring panel leaves the arrow out of both,
// whatever the model says.
std::optional<Geometry::ArrowEdge> TranslationPanelView::drawnEdge() const
{
    return measuring_ ? std::nullopt : viewModel_->arrowEdge();
}

QPainterPath TranslationPanelView::outline() const
{
    const CalloutShape shape{drawnEdge(), viewModel_->arrowOffset(), viewModel_->arrowDepth(),
                             viewModel_->arrowHalfWidth(), viewModel_->cornerRadius()};
    return shape.path(QRectF(rect()));
}

// A region consists of whole pixels, so the curves are flattened into polygons and rounded to
// integer points; the result follows the outline in steps.
QRegion TranslationPanelView::shapeRegion() const
{
    QRegion region;
    for (const QPolygonF& polygon : outline().toFillPolygons())
        region += QRegion(polygon.toPolygon(), Qt::WindingFill);
    return region;
}

// For a panel of 328 by 200 with its arrow on the left, this is the area 320 wide that starts at x
// = 8. Without an arrow it is the whole panel.
QRect TranslationPanelView::contentRect() const
{
    const int pad = int(arrowPadding);
    const std::optional<Geometry::ArrowEdge> edge = drawnEdge();
    QMargins margins;
    if (edge == Geometry::ArrowEdge::left)
        margins.setLeft(pad);
    else if (edge == Geometry::ArrowEdge::right)
        margins.setRight(pad);
    else if (edge == Geometry::ArrowEdge::top)
        margins.setTop(pad);
    else if (edge == Geometry::ArrowEdge::bottom)
        margins.setBottom(pad);
    return rect().marginsRemoved(margins);
}

QRect TranslationPanelView::headerRect() const
{
    return header_->geometry();
}

QRect TranslationPanelView::bodyRect() const
{
    return body_->geometry();
}

void TranslationPanelView::layoutContent()
{
    const QRect content = contentRect();
    const int headerHeight = Header::heightHint();
    header_->setGeometry(content.left(), content.top(), content.width(), headerHeight);
    // The extra pixel is the row in which paintEvent draws the hairline between header and body.
    const int bodyTop = content.top() + headerHeight + 1;
    // QRect::bottom() is the last row inside, hence the + 1: a content 139 high from 0 has its
    // bottom at 138, and with the body starting at 39 that leaves 100. A panel shorter than its
    // header gives 0 rather than a negative height.
    const QRect body(content.left(), bodyTop, content.width(), std::max(0, content.bottom() + 1 - bodyTop));
    body_->setGeometry(body);
}

void TranslationPanelView::resizeEvent(QResizeEvent*)
{
    layoutContent();
    Q_EMIT shapeChanged();
}

// Same case: the body updates itself and keeps its state. Another case, or the first call: the old
// body is deleted and a new one is built, laid out and shown.
void TranslationPanelView::followContent(bool animated)
{
    // The position of the active alternative in the content's variant. The switch below relies on
    // that order, so reordering the alternatives means changing it too.
    const std::size_t contentCase = viewModel_->content().value().index();
    if (body_ && contentCase == bodyCase_) {
        body_->follow();
        return;
    }
    // A view not on screen yet (a message that replaces the progress as the panel opens) just shows it.
    animated = animated && body_ && !measuring_ && isVisible();
    // The body that leaves fades out over the one that comes in.
    if (animated)
        OpacityFade::fadeOutPicture(body_, environment_);
    // Comes after the picture is taken; on the first call the pointer is null and nothing happens.
    delete body_;
    bodyCase_ = contentCase;
    switch (contentCase) {
    case 0:
        body_ = new ProgressContent(viewModel_, environment_, this);
        break;
    case 1:
        body_ = new ItemsBody(viewModel_, measuring_, this);
        break;
    default:
        body_ = new MessageBody(viewModel_, environment_, this);
        break;
    }
    // Done before the body is shown, so it first appears in its final place.
    layoutContent();
    body_->show();
    // A new child lies above its siblings, which would cover the picture that is fading out;
    // lowering it puts the picture on top.
    body_->lower();
    if (animated)
        OpacityFade::fadeIn(body_, environment_);
}

void TranslationPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    ChromeMaterial material;
    material.opaque = opaque_;
    chromeBackground(painter, path, material);
    // Set before the lines are drawn, so neither the divider nor the stroke can run past the
    // rounded corners or the arrow.
    painter.setClipPath(path);
    const QRect header = header_->geometry();
    // Fills the one-pixel row that layoutContent leaves free. Without a body of any height the row
    // lies at or below the content's lower edge.
    painter.fillRect(QRectF(header.left(), header.bottom() + 1, header.width(), 1), KorvaneTheme::hairline());
    // The hairline follows the outline inside its edge (half the stroke is clipped away), across the
    // arrow's base as well.
    QPen pen(KorvaneTheme::hairline(), 1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// Null for another kind of body as well as for a message that has no action.
KorvaneButton* TranslationPanelView::messageButton() const
{
    if (const auto* message = dynamic_cast<const MessageBody*>(body_))
        return message->button();
    return nullptr;
}

// The labels belong to the body, so the pointers hold until its items change or the body is
// replaced. Any other body gives an empty list.
QList<QLabel*> TranslationPanelView::translationLabels() const
{
    if (const auto* items = dynamic_cast<const ItemsBody*>(body_))
        return items->translations();
    return {};
}

QList<QLabel*> TranslationPanelView::originalLabels() const
{
    if (const auto* items = dynamic_cast<const ItemsBody*>(body_))
        return items->originals();
    return {};
}

QString TranslationPanelView::displayedTitle() const
{
    return header_->displayedTitle();
}

QRectF TranslationPanelView::copiedBadgeRect() const
{
    if (!header_->badgeVisible())
        return {};
    // The badge is measured in the header's coordinates; the shift turns that into the panel's.
    return header_->badgeRect().translated(header_->pos());
}

double TranslationPanelView::shimmerOffset(double width, double t, bool reduceMotion)
{
    // Puts the highlight wholly to the left of the bar, where the bar's clip hides it.
    if (reduceMotion)
        return -shimmerWidth;
    // Runs from just left of the bar to its right end and starts over. For a width of 300 it is
    // -60 at t = 0, 120 at 0.6 and close to 300 just before 1.2. Bars of different widths take the
    // same time, so the highlight moves more slowly across the short ones.
    return (width + shimmerWidth) * (std::fmod(t, shimmerPeriod) / shimmerPeriod) - shimmerWidth;
}

} // namespace korvane
