/*
 * Paints the contents of the status panel: a status icon and text, two compact views, and an
 * expanded view that shows either a status row or the recent translations. The views share one
 * StatusPanelViewModel: its signals make them read it again, and clicks go back to it as calls.
 * The icon and the text take their frames from the environment's clock, ask for them while
 * something moves, and work out their progress while painting. The composite views connect to the
 * model first and then run their follow or rebuild methods once, so they match it from the start.
 * Showing the history view starts a fetch of the languages, and hiding or destroying it cancels
 * that fetch.
 */
#include "overlays/StatusPanelViews.h"

#include "theme/KorvaneTheme.h"
#include "theme/Symbols.h"
#include "reading/TextLayout.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace korvane {

using StatusPanelLayout::Content;

// Turns a status into the text, colour and icon that the compact and the expanded views share, so
// the two forms cannot disagree. The working and error kinds bring their own text and the others
// use fixed words. No status gives an empty text, which StatusPanelStatusText neither draws nor
// takes room for, beside the viewfinder.
StatusPanelStatusLook statusPanelStatusLook(const std::optional<StatusPanelStatus>& status)
{
    const QColor white = Qt::white;
    if (!status)
        return {QString(), white, StatusPanelStatusLook::Icon::viewfinder};
    switch (status->kind()) {
    case StatusPanelStatus::Kind::working:
        return {status->text(), white, StatusPanelStatusLook::Icon::workingDots};
    case StatusPanelStatus::Kind::error:
        return {status->text(), KorvaneTheme::warning(), StatusPanelStatusLook::Icon::warning};
    case StatusPanelStatus::Kind::selecting:
        return {u"Select area"_s, white, StatusPanelStatusLook::Icon::viewfinder};
    case StatusPanelStatus::Kind::pickingWindow:
        return {u"Click a window"_s, white, StatusPanelStatusLook::Icon::viewfinder};
    case StatusPanelStatus::Kind::done:
        return {u"Translated"_s, white, StatusPanelStatusLook::Icon::checkmark};
    }
    // The switch has no default case, so a compiler can warn when a new kind is not handled. A
    // value outside the listed kinds ends here and looks the same as no status.
    return {QString(), white, StatusPanelStatusLook::Icon::viewfinder};
}

namespace {

QColor whiteAt(double opacity)
{
    return KorvaneTheme::withOpacity(Qt::white, opacity);
}

QLabel* makeLabel(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(fontFromPoints(points, weight));
    // QLabel draws its plain text in the palette's WindowText colour, so changing that one role on
    // a copy is enough.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A scroll area that shows its list on the panel's own background, with a thin light scroll bar.
QScrollArea* makeList(QWidget* parent, QVBoxLayout*& rows, int spacing)
{
    // The caller gets two things back: the area, to show, hide and size, and through `rows` the
    // layout inside it, to fill and clear.
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport. With the horizontal bar off, long rows have
    // to wrap or elide, as they cannot be scrolled sideways.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);
    area->verticalScrollBar()->setStyleSheet(
        u"QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"_s);
    auto* content = new QWidget(area);
    rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(spacing);
    // The content must have its layout before this call, as QScrollArea requires. The area owns
    // the content from here on.
    area->setWidget(content);
    // setWidget() turns the content's background on.
    content->setAutoFillBackground(false);
    return area;
}

// Empties a list before it is filled again. takeAt() hands over the layout item, so it is deleted
// here. The widget goes through deleteLater() because a clicked row can lead back here through the
// model's signals while its own handler is still running. The closing stretch has no widget, so
// for it there is just the item to delete.
void clearRows(QVBoxLayout* rows)
{
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

// The close control: an "xmark" on a faint 20-pt circle.
class CloseButton final : public QAbstractButton
{
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setToolTip(u"Close"_s);
        setCursor(Qt::ArrowCursor);
        // A click must not pull the keyboard focus to the button; the panel is meant never to take
        // it.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(whiteAt(0.12));
        painter.drawEllipse(QRectF(rect()));
        paintSymbol(painter, Symbol::xmark, QRectF(rect()).center(), 10, whiteAt(0.7), boldSymbolWeight);
    }
};

// The picker capsule: the target's name and a chevron on a faint capsule.
class PickerButton final : public QAbstractButton
{
public:
    explicit PickerButton(QWidget* parent) : QAbstractButton(parent), font_(fontFromPoints(12, QFont::Medium))
    {
        setFocusPolicy(Qt::NoFocus);
    }

    // followState() calls this on every change of the model, so an unchanged look returns early.
    // The capsule's width depends on the name, so a new look needs a new layout as well as a
    // repaint.
    void setLook(const QString& name, bool open)
    {
        if (name == name_ && open == open_)
            return;
        name_ = name;
        open_ = open;
        updateGeometry();
        update();
    }

    // Adds up the same margins, gap and chevron width that paintEvent() uses, so the two must
    // change together. A name 50 wide gives 8 + 50 + 3 + 8 + 8 = 77, and a line height of 15 gives
    // 3 + 15 + 3 = 21. Rounding up keeps the name from being cut.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font_);
        const double w = 8 + metrics.horizontalAdvance(name_) + 3 + chevronWidth + 8;
        const double h = 3 + std::max(metrics.height(), 9.0) + 3;
        return {int(std::ceil(w)), int(std::ceil(h))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(whiteAt(0.14));
        painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        painter.setFont(font_);
        painter.setPen(Qt::white);
        const QFontMetricsF metrics(font_);
        const double textWidth = metrics.horizontalAdvance(name_);
        // Text drawn into a rectangle is clipped to it, so the rectangle is one unit wider than
        // the measured name to leave room for rounding.
        painter.drawText(QRectF(8, 0, textWidth + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter, name_);
        // The chevron is placed by its centre: for a name 50 wide that is 8 + 50 + 3 + 4 = 65 from
        // the left.
        paintSymbol(painter, open_ ? Symbol::chevronUp : Symbol::chevronDown,
                    QPointF(8 + textWidth + 3 + chevronWidth / 2, area.center().y()), 9, Qt::white);
    }

private:
    static constexpr double chevronWidth = 8;
    QFont font_;
    QString name_;
    bool open_ = false;
};

// One language of the list: its name and, for the chosen one, a check mark. The whole row clicks.
class LanguageRow final : public QAbstractButton
{
public:
    // The mark is fixed when the row is made. When the target changes, the history view builds new
    // rows instead of updating these.
    LanguageRow(LanguageOption option, bool checked, QWidget* parent)
        : QAbstractButton(parent),
          option_(std::move(option)),
          checked_(checked),
          font_(fontFromPoints(12))
    {
        setFocusPolicy(Qt::NoFocus);
        // Reads the member, because the parameter has been moved from. Once the label is the
        // button's text, sizeHint() and paintEvent() take it from text().
        setText(option_.label());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    const LanguageOption& option() const { return option_; }
    // The row's own flag. QAbstractButton::isChecked() stays false here, because the row is not
    // made checkable.
    bool isMarked() const { return checked_; }

    QSize sizeHint() const override
    {
        // The 24 covers the 18 that paintEvent() keeps free for the check mark and leaves 6 to
        // spare. Unmarked rows reserve it too, so a name gets the same room whether or not it is
        // chosen.
        const QFontMetricsF metrics(font_);
        return {int(std::ceil(6 + metrics.horizontalAdvance(text()) + 24 + 6)),
                int(std::round(4 + metrics.height() + 4))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            painter.fillRect(rect(), whiteAt(0.08));
        // In a row 200 wide the inner area runs from 6 to 194. The name may take 170 of it, up to
        // 176, and the check mark is centred at 188, clear of the text.
        const QRectF inner = QRectF(rect()).adjusted(6, 4, -6, -4);
        painter.setFont(font_);
        painter.setPen(Qt::white);
        const QFontMetricsF metrics(font_);
        painter.drawText(inner.adjusted(0, 0, -18, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text(), Qt::ElideRight, inner.width() - 18));
        if (checked_)
            paintSymbol(painter, Symbol::checkmark, QPointF(inner.right() - 6, inner.center().y()), 10, Qt::white);
    }

private:
    LanguageOption option_;
    bool checked_;
    QFont font_;
};

// One recent translation: the translation in up to two lines, then the original on one line with
// the languages at the right, on a faint rounded card.
class RecordCard final : public QWidget
{
public:
    RecordCard(TranslationRecord record, QWidget* parent)
        : QWidget(parent),
          record_(std::move(record)),
          translationFont_(fontFromPoints(12)),
          metaFont_(fontFromPoints(10))
    {
        // The height depends on how the translation wraps, so the layout has to ask
        // heightForWidth() once it knows the width. The fixed vertical policy keeps a card from
        // stretching when the list has room left.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Padding, translation, a gap of 2, the line with the original, padding. With line heights
        // of 15 and 12, a translation of one line gives 8 + 15 + 2 + 12 + 8 = 45. paintEvent()
        // places its parts by the same sums.
        return int(std::ceil(padding + translationHeight(width - 2 * padding) + 2 + QFontMetricsF(metaFont_).height()
                             + padding));
    }
    QSize sizeHint() const override
    {
        const int w = int(StatusPanelHistoryView::width);
        return {w, heightForWidth(w)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(whiteAt(0.08));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);

        const double innerWidth = width() - 2 * padding;
        // Must come from the same function and inner width as in heightForWidth(), or the lower
        // line would not fit the height the layout gave the card.
        const double translationH = translationHeight(innerWidth);
        painter.setPen(Qt::white);
        TextBlockLayout(record_.translation, translationFont_, QSizeF(innerWidth, translationH),
                        TextBlockLayout::Alignment::leading)
            .draw(painter, QPointF(padding, padding));

        const QFontMetricsF meta(metaFont_);
        const QRectF line(padding, padding + translationH + 2, innerWidth, meta.height());
        const double languagesWidth = std::ceil(meta.horizontalAdvance(record_.languages));
        painter.setFont(metaFont_);
        painter.setPen(whiteAt(0.5));
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, record_.languages);
        const double originalWidth = std::max(0.0, line.width() - languagesWidth - 8);
        painter.drawText(QRectF(line.left(), line.top(), originalWidth, line.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         meta.elidedText(record_.original.simplified(), Qt::ElideRight, originalWidth));
    }

private:
    static constexpr double padding = 8;

    // At most two lines of the translation.
    double translationHeight(double width) const
    {
        const QFontMetricsF metrics(translationFont_);
        const double line = metrics.height();
        // This is the height of the whole wrapped text, and the clamp below limits it. With a line
        // height of 15 and no leading the range is 15 to 30.5, so three lines measuring 45 come
        // out as 30.5, and a text that measures less than a line still gets 15.
        const double needed = TextBlockLayout::measure(record_.translation, translationFont_, width).height();
        // Lines are spaced by the height plus the leading; half a point spares rounding.
        return std::clamp(needed, line, 2 * line + metrics.leading() + 0.5);
    }

    TranslationRecord record_;
    QFont translationFont_;
    QFont metaFont_;
};

} // namespace

// The initialisers use the members, since the parameters have been moved from. So viewModel_ and
// environment_ must be declared ahead of frames_ and icon_, as members are initialised in the
// order of their declaration. The first icon is read here, and later ones come through
// statusChanged().
StatusPanelStatusIcon::StatusPanelStatusIcon(std::shared_ptr<StatusPanelViewModel> viewModel,
                                             ViewEnvironment environment, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      environment_(std::move(environment)),
      frames_(environment_.clock, this),
      icon_(statusPanelStatusLook(viewModel_->status()).icon)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    connect(viewModel_.get(), &StatusPanelViewModel::statusChanged, this, &StatusPanelStatusIcon::statusChanged);
    // The frame that finds the spring at rest still repaints before followClock() stops the
    // frames, so the check mark is left at its final size.
    frames_.onFrame([this] {
        if (isVisible())
            update();
        followClock();
    });
}

StatusPanelStatusIcon::~StatusPanelStatusIcon() = default;

// Runs on every change of the status but acts on a change of icon alone. Going from selecting to
// picking a window keeps the viewfinder, and a new text while working leaves the dots undisturbed.
void StatusPanelStatusIcon::statusChanged()
{
    const StatusPanelStatusLook::Icon icon = statusPanelStatusLook(viewModel_->status()).icon;
    if (icon == icon_)
        return;
    icon_ = icon;
    // The check springs in; the other icons change at once.
    if (icon_ == StatusPanelStatusLook::Icon::checkmark && !environment_.reducesMotion()) {
        // Starting again from 0 lets a second check mark spring in like the first, whatever value
        // the last one left.
        appearance_.set(0);
        appearance_.animate(1, KorvaneTheme::spring(), environment_.clock->now());
    } else {
        appearance_.set(1);
    }
    followClock();
    update();
}

// The one place that decides whether frames are needed. The dots move for as long as they are
// shown, unless motion is reduced; the other icons need frames just while appearance_ is
// animating. A hidden icon asks for none, so this has to run again whenever the icon, the
// animation or the visibility changes.
void StatusPanelStatusIcon::followClock()
{
    const bool moving = icon_ == StatusPanelStatusLook::Icon::workingDots
        ? !environment_.reducesMotion()
        : appearance_.isAnimating(environment_.clock->now());
    frames_.requestFrames(isVisible() && moving);
}

// Qt has already updated isVisible() when it delivers a show or hide event, so followClock() sees
// the new state in both handlers.
void StatusPanelStatusIcon::showEvent(QShowEvent*)
{
    followClock();
}

void StatusPanelStatusIcon::hideEvent(QHideEvent*)
{
    followClock();
}

void StatusPanelStatusIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    const QPointF centre = frame.center();
    switch (icon_) {
    case StatusPanelStatusLook::Icon::workingDots:
        // The dots take their phase from the clock's reference time, so there is no start time to
        // keep or reset.
        KorvaneDots::paint(painter, frame, KorvaneTheme::accentLight(), environment_.clock->referenceTime(),
                           environment_.reducesMotion());
        break;
    case StatusPanelStatusLook::Icon::warning:
        paintSymbol(painter, Symbol::exclamationmarkTriangleFill, centre, 13, KorvaneTheme::warning());
        break;
    case StatusPanelStatusLook::Icon::checkmark: {
        const double p = appearance_.value(environment_.clock->now());
        // A spring can run past 1. Opacity has to stay within 0 and 1, but the scale below uses
        // the raw value so that an overshoot shows: p = 0 gives 0.4, 0.5 gives 0.7, and 1.1 gives
        // 1.06.
        painter.setOpacity(std::clamp(p, 0.0, 1.0));
        // Moving the origin to the centre first makes the symbol grow from its middle and not from
        // the widget's corner.
        painter.translate(centre);
        const double s = 0.4 + 0.6 * p;
        painter.scale(s, s);
        paintSymbol(painter, Symbol::checkmarkCircleFill, QPointF(0, 0), 13, KorvaneTheme::success());
        break;
    }
    case StatusPanelStatusLook::Icon::viewfinder:
        paintSymbol(painter, Symbol::viewfinder, centre, 13, KorvaneTheme::accentLight());
        break;
    }
}

// `fade` is how a new text replaces the old one; without it the text changes at once. `maxWidth`
// caps both the size hint and the drawn text.
StatusPanelStatusText::StatusPanelStatusText(double points, double maxWidth, std::optional<Animation> fade,
                                             ViewEnvironment environment, QWidget* parent)
    : QWidget(parent),
      font_(fontFromPoints(points, QFont::Medium)),
      maxWidth_(maxWidth),
      fade_(std::move(fade)),
      environment_(std::move(environment)),
      frames_(environment_.clock, this)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The size hint is the most the text takes. A layout may make it narrower, and paintEvent()
    // then elides.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    frames_.onFrame([this] {
        // The frame that finds the fade over asks for no more but still repaints, so nothing of
        // the old text is left on screen.
        if (!progress_.isAnimating(environment_.clock->now()))
            frames_.requestFrames(false);
        update();
    });
}

StatusPanelStatusText::~StatusPanelStatusText() = default;

// Keeps the outgoing text and colour for paintEvent() to fade from. The fade needs a widget that
// is visible and a text to leave; otherwise progress goes straight to 1, where the old text is not
// drawn. A change of colour alone counts as a change too.
void StatusPanelStatusText::setLook(const QString& text, const QColor& color)
{
    if (text == text_ && color == color_)
        return;
    previousText_ = std::exchange(text_, text);
    previousColor_ = std::exchange(color_, color);
    if (fade_ && isVisible() && !previousText_.isEmpty()) {
        progress_.set(0);
        progress_.animate(1, *fade_, environment_.clock->now());
        frames_.requestFrames(true);
    } else {
        progress_.set(1);
    }
    updateGeometry();
    update();
}

// Follows the new text at once, even while the old one is still fading, so a longer old text is
// elided to the new width. With a limit of 560, a text measuring 700 asks for 560.
QSize StatusPanelStatusText::sizeHint() const
{
    if (text_.isEmpty())
        return {0, 0};
    const QFontMetricsF metrics(font_);
    return {int(std::ceil(std::min(maxWidth_, metrics.horizontalAdvance(text_)))), int(std::ceil(metrics.height()))};
}

void StatusPanelStatusText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font_);
    const QFontMetricsF metrics(font_);
    // The two texts share this progress: at 0.25 the old one is drawn at 0.75 and the new one at
    // 0.25. The clamp keeps both opacities in range if the animation overshoots.
    const double p = std::clamp(progress_.value(environment_.clock->now()), 0.0, 1.0);
    const auto draw = [&](const QString& text, const QColor& color, double opacity) {
        if (text.isEmpty() || opacity <= 0)
            return;
        painter.setOpacity(opacity);
        painter.setPen(color);
        painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideRight, std::min<double>(width(), maxWidth_)));
    };
    draw(previousText_, previousColor_, 1 - p);
    draw(text_, color_, p);
}

StatusPanelCompactLeadingView::StatusPanelCompactLeadingView(std::shared_ptr<StatusPanelViewModel> viewModel,
                                                             ViewEnvironment environment, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      icon_(new StatusPanelStatusIcon(viewModel_, std::move(environment), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(icon_);
    connect(viewModel_.get(), &StatusPanelViewModel::contentChanged, this, &StatusPanelCompactLeadingView::follow);
    follow();
}

// Outside the status content the view asks for no room at all, so nothing is kept free beside the
// cut-out.
QSize StatusPanelCompactLeadingView::sizeHint() const
{
    return viewModel_->content() == Content::status ? icon_->sizeHint() : QSize(0, 0);
}

void StatusPanelCompactLeadingView::follow()
{
    icon_->setVisible(viewModel_->content() == Content::status);
    // The size hint depends on the content, so the layout around the view must be told to ask for
    // it again.
    updateGeometry();
}

StatusPanelCompactTrailingView::StatusPanelCompactTrailingView(std::shared_ptr<StatusPanelViewModel> viewModel,
                                                               ViewEnvironment environment, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      text_(new StatusPanelStatusText(12, maxTextWidth, KorvaneTheme::smooth(), std::move(environment), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    connect(viewModel_.get(), &StatusPanelViewModel::changed, this, &StatusPanelCompactTrailingView::follow);
    follow();
}

QSize StatusPanelCompactTrailingView::sizeHint() const
{
    // isVisibleTo() tells whether the text would show once this view does. isVisible() would be
    // false until the window is on screen, and the view would then ask for no width.
    return text_->isVisibleTo(this) ? text_->sizeHint() : QSize(0, 0);
}

void StatusPanelCompactTrailingView::follow()
{
    // Status content without a status shows nothing here, although the leading view still shows
    // its icon.
    const bool shows = viewModel_->content() == Content::status && viewModel_->status();
    if (shows) {
        const StatusPanelStatusLook look = statusPanelStatusLook(viewModel_->status());
        // Set before the text is made visible: setLook() fades only on a visible widget, so a text
        // that comes back from hidden appears at once, without fading from an outdated one.
        text_->setLook(look.text, look.color);
    }
    text_->setVisible(shows);
    updateGeometry();
}

// The list grows by one row height per language up to its maximum and scrolls beyond that. No
// languages give a height of 0.
double StatusPanelHistoryView::languageListHeight(qsizetype count)
{
    return std::min(languageListMaxHeight, languageRowHeight * double(count));
}

// Works from a nominal height per card, not from the cards themselves. Where wrapped translations
// need more than that, the list scrolls.
double StatusPanelHistoryView::recordListHeight(qsizetype count)
{
    return std::min(recordListMaxHeight, recordHeight * double(count));
}

StatusPanelHistoryView::StatusPanelHistoryView(std::shared_ptr<StatusPanelViewModel> viewModel,
                                               std::shared_ptr<platform::Translator> translator, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      translator_(std::move(translator))
{
    setFixedWidth(int(width));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(viewModel_->historyTitle(), 13, QFont::DemiBold, Qt::white, this));
    header->addStretch();
    closeButton_ = new CloseButton(this);
    header->addWidget(closeButton_);
    layout->addLayout(header);

    auto* picker = new QHBoxLayout;
    picker->setSpacing(6);
    picker->addWidget(makeLabel(viewModel_->targetLabel(), 12, QFont::Normal, whiteAt(0.6), this));
    pickerButton_ = new PickerButton(this);
    picker->addWidget(pickerButton_);
    picker->addStretch();
    layout->addLayout(picker);

    languageList_ = makeList(this, languageRows_, 0);
    layout->addWidget(languageList_);
    recordList_ = makeList(this, recordCards_, 6);
    layout->addWidget(recordList_);
    emptyText_ = makeLabel(viewModel_->emptyHistoryText(), 12, QFont::Normal, whiteAt(0.6), this);
    emptyText_->setWordWrap(true);
    layout->addWidget(emptyText_);

    // The raw pointer is enough in these handlers: the connections belong to this view, which
    // keeps the model alive through its shared_ptr.
    connect(closeButton_, &QAbstractButton::clicked, this, [model = viewModel_.get()] { model->close(); });
    connect(pickerButton_, &QAbstractButton::clicked, this,
            [model = viewModel_.get()] { model->setIsChoosingLanguage(!model->isChoosingLanguage()); });
    // A change of target rebuilds the rows as well, because each row gets its check mark when it
    // is made.
    connect(viewModel_.get(), &StatusPanelViewModel::targetOptionsChanged, this,
            &StatusPanelHistoryView::rebuildLanguages);
    connect(viewModel_.get(), &StatusPanelViewModel::targetChanged, this, &StatusPanelHistoryView::rebuildLanguages);
    connect(viewModel_.get(), &StatusPanelViewModel::recordsChanged, this, &StatusPanelHistoryView::rebuildRecords);
    connect(viewModel_.get(), &StatusPanelViewModel::changed, this, &StatusPanelHistoryView::followState);
    rebuildLanguages();
    rebuildRecords();
    followState();
}

StatusPanelHistoryView::~StatusPanelHistoryView()
{
    // The task holds the model and the translator itself, so without this it could go on after the
    // view is gone.
    languagesTask_.cancel();
}

// Replaces all rows. The mark goes to the option whose id() equals the target's
// minimalIdentifier(), so both must spell a language the same way. A target that is not among the
// options leaves every row unmarked.
void StatusPanelHistoryView::rebuildLanguages()
{
    clearRows(languageRows_);
    const QString target = viewModel_->target().minimalIdentifier();
    for (const LanguageOption& option : viewModel_->targetOptions()) {
        auto* row = new LanguageRow(option, option.id() == target, languageList_->widget());
        // The language is copied into the handler, because the loop's reference does not outlive
        // this pass.
        connect(row, &QAbstractButton::clicked, this,
                [model = viewModel_.get(), language = option.language] { model->selectTarget(language); });
        languageRows_->addWidget(row);
    }
    // The stretch takes up any spare height, so the rows stay together at the top. clearRows()
    // removes it with them, so it has to be added each time.
    languageRows_->addStretch();
    languageList_->setFixedHeight(int(std::round(languageListHeight(viewModel_->targetOptions().size()))));
}

void StatusPanelHistoryView::rebuildRecords()
{
    clearRows(recordCards_);
    for (const TranslationRecord& record : viewModel_->records())
        recordCards_->addWidget(new RecordCard(record, recordList_->widget()));
    recordCards_->addStretch();
    recordList_->setFixedHeight(int(std::round(recordListHeight(viewModel_->records().size()))));
}

void StatusPanelHistoryView::followState()
{
    // The cast holds because the constructor makes pickerButton_ a PickerButton and nothing here
    // replaces it.
    static_cast<PickerButton*>(pickerButton_)
        ->setLook(viewModel_->target().displayName(), viewModel_->isChoosingLanguage());
    const ListArea area = listArea();
    languageList_->setVisible(area == ListArea::languages);
    recordList_->setVisible(area == ListArea::records);
    emptyText_->setVisible(area == ListArea::empty);
}

// The order matters: while a language is being chosen its list takes the place of the records,
// even when there are some. followState() and shownList() both rely on this choice, so just one of
// the three areas shows at a time.
StatusPanelHistoryView::ListArea StatusPanelHistoryView::listArea() const
{
    if (viewModel_->isChoosingLanguage())
        return ListArea::languages;
    if (!viewModel_->records().isEmpty())
        return ListArea::records;
    return ListArea::empty;
}

QScrollArea* StatusPanelHistoryView::shownList() const
{
    switch (listArea()) {
    case ListArea::languages:
        return languageList_;
    case ListArea::records:
        return recordList_;
    case ListArea::empty:
        // The empty text is a label with no scroll area, so callers must expect null.
        return nullptr;
    }
    return nullptr;
}

QList<QAbstractButton*> StatusPanelHistoryView::languageRows() const
{
    QList<QAbstractButton*> rows;
    for (int i = 0; i < languageRows_->count(); ++i) {
        // The closing stretch has no widget, and dynamic_cast turns that null into null, which
        // skips it. isHidden() looks at the row's own state and not at its parents', so rows can
        // be returned while the list itself is closed.
        if (auto* row = dynamic_cast<LanguageRow*>(languageRows_->itemAt(i)->widget()); row && !row->isHidden())
            rows << row;
    }
    return rows;
}

// Empty when no row is marked, as when the target is not among the options. The cast is valid
// because languageRows() returns LanguageRow objects alone.
std::optional<LanguageOption> StatusPanelHistoryView::checkedOption() const
{
    for (QAbstractButton* button : languageRows()) {
        const auto* row = static_cast<LanguageRow*>(button);
        if (row->isMarked())
            return row->option();
    }
    return std::nullopt;
}

void StatusPanelHistoryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fetchLanguages();
}

void StatusPanelHistoryView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    languagesTask_.cancel();
}

void StatusPanelHistoryView::fetchLanguages()
{
    // Cancelling first means that quick hiding and showing leaves one live request. Without a
    // translator nothing is asked, and the list keeps the options the model already has.
    languagesTask_.cancel();
    if (!translator_)
        return;
    // Asked afresh at every showing: a pack installed meanwhile shows at once.
    languagesTask_ = platform::spawnOnMain(
        [model = viewModel_, translator = translator_](std::stop_token token) -> QCoro::Task<void> {
            co_await model->loadTargetOptions(translator, token);
        });
}

StatusPanelExpandedView::StatusPanelExpandedView(std::shared_ptr<StatusPanelViewModel> viewModel,
                                                 std::shared_ptr<StatusPanelPointerProbe> probe,
                                                 std::shared_ptr<platform::Translator> translator,
                                                 ViewEnvironment environment, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      probeView_{std::move(probe)}
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    statusRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(statusRow_);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    // The environment is copied here because the status text below moves from it; swapping the two
    // would hand the icon an emptied one.
    row->addWidget(new StatusPanelStatusIcon(viewModel_, environment, statusRow_), 0, Qt::AlignVCenter);
    // As wide as a panel on a small display allows.
    statusText_ = new StatusPanelStatusText(13, 560, std::nullopt, std::move(environment), statusRow_);
    row->addWidget(statusText_, 0, Qt::AlignVCenter);
    layout->addWidget(statusRow_);

    historyView_ = new StatusPanelHistoryView(viewModel_, std::move(translator), this);
    layout->addWidget(historyView_);

    connect(viewModel_.get(), &StatusPanelViewModel::changed, this, &StatusPanelExpandedView::follow);
    follow();
    probeView_.update(this);
}

void StatusPanelExpandedView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The probe is given the view in the constructor, when it need not be in a window yet, and
    // again at each showing.
    probeView_.update(this);
}

// The text is updated whatever the content is, so the status row is already right when it comes
// back. Switching the history view on or off while this view is on screen also triggers its show
// and hide handlers, which start and cancel the language fetch.
void StatusPanelExpandedView::follow()
{
    const Content content = viewModel_->content();
    const StatusPanelStatusLook look = statusPanelStatusLook(viewModel_->status());
    statusText_->setLook(look.text, look.color);
    statusRow_->setVisible(content == Content::status);
    historyView_->setVisible(content == Content::history);
}

} // namespace korvane
