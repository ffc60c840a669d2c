/*
 * Builds the widgets the onboarding pages are put together from: cards, a status chip, key caps, a
 * language picker with an optional download, and the closing page's shortcuts and login switch.
 * The picker and the closing page read the current choices from an OnboardingViewModel: a click is
 * passed to the model, and a refresh afterwards, or one of its change signals, brings the model's
 * answer back to the widgets. The moving widgets subscribe to the environment's clock, ask it for
 * frames while there is something to animate, and work out their picture from the clock's time
 * when they paint. Chips and menu entries can be the source of the very click that replaces them,
 * so clicks rebuild them through the event queue.
 */
#include "windows/OnboardingPages.h"

#include "windows/DesktopTexts.h"
#include "windows/OnboardingDemos.h"
#include "capture/ShortcutName.h"
#include "reading/TextLayout.h"
#include "theme/ApplicationWindow.h"
#include "theme/KorvaneButton.h"
#include "theme/KorvaneTheme.h"
#include "theme/SwitchButton.h"
#include "theme/Symbols.h"

#include <QActionGroup>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// The line under a chip's name that says from which languages it is reached.
QFont noteFont()
{
    // Measuring and painting both take the note's font from here, so the room a chip reserves
    // matches what it draws.
    return fontFromPoints(10.5);
}

// The least height of the "More…" cell, as of a chip without a note.
constexpr int moreMinimumHeight = 34;

// The check before "Ready", and the space between them.
constexpr double readyCheckSize = 15;
constexpr double readySpacing = 5;

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// The small spinner of a download under way: an arc turning once a second.
class Spinner final : public QWidget
{
public:
    Spinner(ViewEnvironment environment, QWidget* parent)
        : QWidget(parent),
          environment_(std::move(environment)),
          frames_(environment_.clock, this)
    {
        setFixedSize(18, 18);
        // Frames may also arrive because some other widget asked for them, so a hidden spinner
        // ignores them.
        frames_.onFrame([this] {
            if (isVisible())
                update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Only the fraction of the second counts: a reference time of 12.25 gives 0.25, a quarter
        // turn.
        const double turn = std::fmod(environment_.clock->referenceTime(), 1.0);
        painter.setPen(QPen(KorvaneTheme::textSecondary(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign
        // makes the arc turn clockwise: 0.25 of a turn starts it at -1440, which is -90 degrees.
        // The arc spans 270 degrees, and the inset keeps its 2 pixel pen inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), int(-turn * 360 * 16), 270 * 16);
    }
    void showEvent(QShowEvent*) override { frames_.requestFrames(!environment_.reducesMotion()); }
    void hideEvent(QHideEvent*) override { frames_.requestFrames(false); }

private:
    // Must stay declared before frames_: members are initialized in declaration order, and frames_
    // takes its clock from this member because the constructor's argument has already been moved
    // from.
    ViewEnvironment environment_;
    FrameSubscription frames_;
};

} // namespace

OnboardingCard::OnboardingCard(QWidget* parent) : QWidget(parent)
{}

void OnboardingCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeShape shape = ChromeShape::roundedRect(QRectF(rect()), 10);
    // Fill and border are translucent white, so the card takes its tone from whatever lies behind
    // it.
    painter.fillPath(shape.path(), white(0.04));
    strokeInside(painter, shape, white(0.08), 1);
}

StatusChip::StatusChip(const QString& text, const QColor& color, bool pulsing, ViewEnvironment environment,
                       QWidget* parent)
    : QWidget(parent),
      color_(color),
      pulsing_(pulsing),
      environment_(std::move(environment)),
      frames_(environment_.clock, this)
{
    auto* row = new QHBoxLayout(this);
    // The left margin is 12 before the dot, 8 for the dot and 8 after it. paintEvent draws the dot
    // at x = 12 with a width of 8, so the two places have to change together.
    row->setContentsMargins(12 + 8 + 8, 7, 12, 7);
    label_ = makeTextLabel(text, fontFromPoints(12.5, QFont::Medium), color);
    row->addWidget(label_, 1);
    // The size hint is the widest the chip gets. It may be made narrower, and then its height has
    // to follow the width, because the label wraps onto more lines.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    frames_.onFrame([this] {
        // Frames come while anything on screen moves; only a pulsing dot redraws the chip.
        if (isVisible() && isPulsing())
            update();
    });
    if (environment_.motion)
        connect(environment_.motion.get(), &platform::MotionPreference::reducesMotionChanged, this,
                &StatusChip::followClock);
}

StatusChip::~StatusChip() = default;

QSize StatusChip::sizeHint() const
{
    // As wide as the text on one line; a narrower place wraps it.
    const QMargins margins = layout()->contentsMargins();
    // The text's width is rounded up and gets 2 pixels of slack, so rounding does not wrap a text
    // that fits on one line. A text 100.3 wide gives 101 + 28 + 12 + 2 = 143.
    const int width = int(std::ceil(QFontMetricsF(label_->font()).horizontalAdvance(label_->text()))) + margins.left()
        + margins.right() + 2;
    return QSize(width, layout()->totalHeightForWidth(width));
}

QString StatusChip::text() const
{
    return label_->text();
}

bool StatusChip::isPulsing() const
{
    return pulsing_ && !environment_.reducesMotion();
}

double StatusChip::dotOpacity() const
{
    if (!isPulsing())
        return 1;
    // Between 1 and 0.35, each change easing in and out over 0.8 s.
    const double elapsed = environment_.clock->now() - shownAt_;
    return demo::phaseLoop(elapsed, 1.0, 0.35, Animation::easeInOut(0.8).curve, 0.8);
}

void StatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // A one-line chip 30 high gets a radius of 15 and looks like a pill; a wrapped one 60 high
    // stops at 16 instead of bulging to 30.
    const double radius = std::min(area.height() / 2, 16.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KorvaneTheme::withOpacity(color_, 0.12));
    painter.drawRoundedRect(area, radius, radius);
    painter.setBrush(KorvaneTheme::withOpacity(color_, dotOpacity()));
    painter.drawEllipse(QRectF(12, area.center().y() - 4, 8, 8));
}

void StatusChip::showEvent(QShowEvent*)
{
    // Set before followClock() asks for a repaint, because dotOpacity() counts from this moment:
    // each time the chip appears, the pulse starts over at full opacity.
    shownAt_ = environment_.clock->now();
    followClock();
}

void StatusChip::hideEvent(QHideEvent*)
{
    // Qt delivers this event once isVisible() is already false, so the same method that asks for
    // frames gives them back here.
    followClock();
}

void StatusChip::followClock()
{
    // The single place that decides whether the chip needs frames, called on show, on hide and
    // when the motion preference changes. The repaint after it matters when the pulse stops: no
    // further frame would bring a half-faded dot back to full opacity.
    frames_.requestFrames(isVisible() && isPulsing());
    update();
}

KeyCap::KeyCap(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    setFont(fontFromPoints(12.5, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyCap::sizeHint() const
{
    const double width = QFontMetricsF(font()).horizontalAdvance(text_) + 14;
    // Seven pixels on each side of the text, but at least 28 in all: a text 9 wide would give 23
    // and becomes 28, one 20 wide gives 34. With the fixed size policy this is the cap's real
    // size.
    return QSize(int(std::ceil(std::max(28.0, width))), 24);
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeShape shape = ChromeShape::roundedRect(QRectF(rect()), 6);
    painter.fillPath(shape.path(), white(0.07));
    strokeInside(painter, shape, white(0.14), 1);
    painter.setPen(KorvaneTheme::textPrimary());
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

ReadyBadge::ReadyBadge(ViewEnvironment environment, QWidget* parent)
    : QWidget(parent),
      environment_(std::move(environment)),
      frames_(environment_.clock, this)
{
    setFont(fontFromPoints(13, QFont::DemiBold));
    // This name is also the text that sizeHint() measures and paintEvent() draws, so changing it
    // changes the badge on screen.
    setAccessibleName(u"Ready"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Hidden explicitly, so that showing the parent does not bring the badge up with it; only
    // setShown() does.
    hide();
    frames_.onFrame([this] { onFrame(); });
}

ReadyBadge::~ReadyBadge() = default;

QSize ReadyBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(readyCheckSize + readySpacing + metrics.horizontalAdvance(accessibleName()))),
                 int(std::ceil(std::max(readyCheckSize, metrics.height()))));
}

void ReadyBadge::setShown(bool shown, bool animated)
{
    const double now = environment_.clock->now();
    presence_.moveTo(shown ? 1 : 0, KorvaneTheme::spring(), now, animated);
    // On the way in the widget has to be visible before the spring runs, or its growth would not
    // be seen. On the way out it stays visible, and onFrame() hides it once the spring has come to
    // rest at 0.
    if (shown)
        show();
    // Settles at once when not animated, else starts its frames.
    moving_ = true;
    onFrame();
}

double ReadyBadge::presence() const
{
    return presence_.value(environment_.clock->now());
}

void ReadyBadge::onFrame()
{
    // Frames come while anything on screen moves; only its own spring redraws it.
    const bool moving = presence_.isAnimating(environment_.clock->now());
    // moving_ lets exactly one still frame through after a movement: that one gives the frames
    // back, hides the badge if needed and paints the final state. Later still frames find moving_
    // false and return here. setShown() sets it to true so that a change without animation takes
    // this path too.
    if (!moving && !std::exchange(moving_, false))
        return;
    moving_ = moving;
    frames_.requestFrames(moving);
    // A spring at rest may have ended at 1 as well, so the target tells a badge that has gone from
    // one that has arrived.
    if (!moving && presence_.target() == 0)
        hide();
    update();
}

void ReadyBadge::paintEvent(QPaintEvent*)
{
    const double presence = this->presence();
    if (presence <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A spring can overshoot: at 1.05 the opacity is held at 1 while the scale below still draws
    // the badge at 105 percent.
    painter.setOpacity(std::min(presence, 1.0));
    // Grown about its centre; a scale of nothing would leave the painter without an inverse.
    const QPointF centre = QRectF(rect()).center();
    const double scale = std::max(presence, 0.00001);
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    const double top = (height() - readyCheckSize) / 2;
    paintSymbol(painter, Symbol::checkmarkCircleFill, QPointF(readyCheckSize / 2, top + readyCheckSize / 2), 13,
                KorvaneTheme::success());
    painter.setPen(KorvaneTheme::success());
    painter.drawText(QRectF(readyCheckSize + readySpacing, 0, width() - readyCheckSize - readySpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, accessibleName());
}

LanguageChip::LanguageChip(const QString& title, QString id, QString note, QWidget* parent)
    : QAbstractButton(parent),
      id_(std::move(id)),
      note_(std::move(note))
{
    setText(title);
    // The note is painted rather than held in a widget of its own, so it is joined to the name for
    // assistive technology.
    setAccessibleName(note_.isEmpty() ? title : title + u", "_s + note_);
    // paintEvent() may cut a long note short with an ellipsis; the tooltip keeps the whole text
    // within reach.
    setToolTip(note_);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LanguageChip::sizeHint() const
{
    // Measured in the heavier font of a selected chip whether or not it is selected, so choosing a
    // chip does not change its size hint. The 40 added below has to hold the check mark and its
    // gap, 16 together, which leaves 24 for the sides.
    const QFontMetricsF metrics(fontFromPoints(13, QFont::DemiBold));
    const double noteWidth = note_.isEmpty() ? 0 : QFontMetricsF(noteFont()).horizontalAdvance(note_);
    return QSize(int(std::ceil(std::max(metrics.horizontalAdvance(text()), noteWidth) + 40)),
                 note_.isEmpty() ? 34 : 42);
}

LanguageChip::Parts LanguageChip::parts() const
{
    const bool selected = isChecked();
    const QFont labelFont = fontFromPoints(13, selected ? QFont::DemiBold : QFont::Medium);
    const double textWidth = QFontMetricsF(labelFont).horizontalAdvance(text());
    const double checkWidth = selected ? 11 + 5 : 0;
    // The check mark and the name are centred as one group. In a chip 120 wide with a name of 60,
    // an unselected name starts at 30; when selected, the mark starts at 22 and the name at 38.
    const double x = (width() - textWidth - checkWidth) / 2;
    // With a note, the name sits above it and the two are centred together; the check mark is
    // centred on the name's line, clear of the note.
    const double noteHeight = note_.isEmpty() ? 0 : QFontMetricsF(noteFont()).height();
    const double nameHeight = QFontMetricsF(labelFont).height();
    const double top = (height() - nameHeight - noteHeight) / 2;
    Parts parts;
    if (selected)
        parts.checkMark = QRectF(x, top + nameHeight / 2 - 5.5, 11, 11);
    // The extra pixel keeps a fractional text width from clipping the last letter.
    parts.name = QRectF(x + checkWidth, top, textWidth + 1, nameHeight);
    if (!note_.isEmpty())
        parts.note = QRectF(0, top + nameHeight, width(), noteHeight);
    return parts;
}

void LanguageChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const ChromeShape shape = ChromeShape::roundedRect(QRectF(rect()), 8);
    painter.fillPath(shape.path(), selected ? KorvaneTheme::withOpacity(KorvaneTheme::accent(), 0.18) : white(0.05));
    strokeInside(painter, shape, selected ? KorvaneTheme::accent() : white(0.1), selected ? 1.5 : 1);
    // Has to be the same font as in parts(), which measured the name's rectangle with it.
    const QFont labelFont = fontFromPoints(13, selected ? QFont::DemiBold : QFont::Medium);
    const QColor colour = selected ? KorvaneTheme::textPrimary() : KorvaneTheme::textSecondary();
    const Parts parts = this->parts();
    // Bold, at 11 points.
    if (selected)
        paintSymbol(painter, Symbol::checkmark, parts.checkMark.center(), 11, colour, 1.25);
    painter.setFont(labelFont);
    painter.setPen(colour);
    painter.drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!note_.isEmpty()) {
        painter.setFont(noteFont());
        painter.setPen(KorvaneTheme::withOpacity(KorvaneTheme::textSecondary(), 0.85));
        painter.drawText(parts.note, Qt::AlignHCenter | Qt::AlignVCenter,
                         QFontMetricsF(noteFont()).elidedText(note_, Qt::ElideRight, width() - 8));
    }
}

QStringList LanguageChoices::withLocaleLanguage(QStringList favourites, const QLocale& locale)
{
    // These two values stand for no particular language, so there is nothing to add to the
    // favourites.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return favourites;
    const QString code = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    // Only a two-letter code was asked for, and Qt returns an empty string for a language that has
    // none, hence the check. The code goes to the end, so if it is offered its chip is the first
    // to give way when chips() needs a place for the target.
    if (platform::Language::isWellFormedIdentifier(code) && !favourites.contains(code))
        favourites.append(code);
    return favourites;
}

QList<LanguageOption> LanguageChoices::chips(const QList<LanguageOption>& options, const platform::Language& target,
                                             const QStringList& favourites)
{
    QList<LanguageOption> chips;
    // The favourites decide the order, and one that is not among the options is left out. With
    // favourites en, es, fr and options en, fr, de, this gives en, fr; if the target is de, the
    // loop further down turns that into en, de.
    for (const QString& code : favourites) {
        for (const LanguageOption& option : options) {
            if (option.language.minimalIdentifier() == code) {
                chips.append(option);
                break;
            }
        }
    }
    const QString targetId = target.minimalIdentifier();
    for (const LanguageOption& chip : chips) {
        if (chip.language.minimalIdentifier() == targetId)
            return chips;
    }
    // Reached only when no chip shows the target. If the options do not hold it either, the chips
    // stay as they are.
    for (const LanguageOption& option : options) {
        if (option.language.minimalIdentifier() != targetId)
            continue;
        // The current choice always shows, in the last chip's place.
        if (chips.isEmpty())
            chips.append(option);
        else
            chips.last() = option;
        break;
    }
    return chips;
}

QString LanguageChoices::title(const LanguageOption& option, const QList<LanguageOption>& options,
                               const QLocale& locale)
{
    const auto code = option.language.languageCode();
    if (!code)
        return option.name;
    const auto localized = platform::languageCodeName(*code, locale);
    if (!localized || localized->isEmpty())
        return option.name;
    QString name = *localized;
    // Some locales write language names in lower case, such as "español", which would look out of
    // place at the start of a label.
    name.replace(0, 1, name.left(1).toUpper());
    // The count includes the option itself when it is in the list, so 1 means its language is
    // unique and the plain name is enough.
    qsizetype sharing = 0;
    for (const LanguageOption& other : options) {
        if (other.language.languageCode() == code)
            ++sharing;
    }
    if (sharing < 2)
        return name;
    // Several options share the language, so the name needs something to tell them apart: the
    // region if there is one, otherwise the script, and failing both the option's own name. A
    // Portuguese entry whose region is BR reads "Portuguese (BR)".
    if (const auto region = option.language.region())
        return name + u" ("_s + *region + u')';
    if (const auto script = option.language.script())
        return name + u" ("_s + *script + u')';
    return option.name;
}

LanguageChoices::LanguageChoices(OnboardingViewModel* viewModel, QStringList favourites, ViewEnvironment environment,
                                 QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      favourites_(withLocaleLanguage(std::move(favourites))),
      environment_(std::move(environment))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(8);
    // Equal stretch gives the four columns the same width, even when the last row is not full.
    for (int c = 0; c < 4; ++c)
        grid_->setColumnStretch(c, 1);
    column->addLayout(grid_);

    more_ = new QToolButton(this);
    more_->setText(u"More…"_s);
    more_->setFont(fontFromPoints(13, QFont::Medium));
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    more_->setMinimumHeight(moreMinimumHeight);
    // The alphas 13 and 26 of 255 are about 0.05 and 0.1, the fill and border of an unselected
    // LanguageChip, and the radius of 8 is the same too. The button sits in the chips' grid, so a
    // change to either look has to be made in both places.
    more_->setStyleSheet(u"QToolButton { background: rgba(255,255,255,13); border: 1px solid rgba(255,255,255,26);"
                         u" border-radius: 8px; color: #eef1f6; }"
                         u" QToolButton::menu-indicator { image: none; width: 0; }"_s);
    moreMenu_ = new QMenu(more_);
    more_->setMenu(moreMenu_);

    auto* card = new OnboardingCard(this);
    auto* row = new QVBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(makeTextLabel(u"Download a language now"_s, fontFromPoints(13, QFont::DemiBold),
                                    KorvaneTheme::textPrimary(), TextWrap::singleLine));
    auto* badge = makeTextLabel(u"Optional"_s, fontFromPoints(11, QFont::Medium), KorvaneTheme::textSecondary(),
                                TextWrap::singleLine);
    badge->setContentsMargins(7, 2, 7, 2);
    badge->setStyleSheet(u"background: rgba(255,255,255,18); border-radius: 8px;"_s);
    header->addWidget(badge);
    header->addStretch(1);
    row->addLayout(header);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(
        makeTextLabel(u"From"_s, fontFromPoints(13), KorvaneTheme::textSecondary(), TextWrap::singleLine));
    source_ = new QComboBox(card);
    source_->setAccessibleName(u"From"_s);
    source_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    source_->setFont(fontFromPoints(13));
    controls->addWidget(source_);
    into_ = makeTextLabel({}, fontFromPoints(13), KorvaneTheme::textSecondary(), TextWrap::singleLine);
    controls->addWidget(into_);
    controls->addStretch(1);
    // One place at the end of the row for whichever shows, so "Ready" can go while the button comes.
    auto* state = new QGridLayout;
    state->setContentsMargins(0, 0, 0, 0);
    ready_ = new ReadyBadge(environment_, card);
    spinner_ = new Spinner(environment_, card);
    download_ = new KorvaneButton(u"Download"_s, KorvaneSecondaryButtonStyle{}, environment_, card);
    download_->setFocusPolicy(Qt::NoFocus);
    for (QWidget* element : {static_cast<QWidget*>(ready_), spinner_, static_cast<QWidget*>(download_)})
        state->addWidget(element, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    controls->addLayout(state);
    row->addLayout(controls);
    status_ = makeTextLabel({}, fontFromPoints(12), KorvaneTheme::textSecondary());
    row->addWidget(status_);
    column->addWidget(card);

    connect(download_, &KorvaneButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->requestDownload();
    });
    // Only a choice the user makes reaches the model; filling the list changes nothing.
    connect(source_, &QComboBox::activated, this, [this](int index) {
        if (viewModel_)
            viewModel_->selectSource(source_->itemData(index).toString());
        scheduleRebuild();
    });
    if (viewModel_) {
        // Changes to the options or the target can be signalled from inside a chip's click, so
        // they only schedule a rebuild. The source signals below may refill the combo box at once,
        // since that deletes no chip or menu entry.
        connect(viewModel_, &OnboardingViewModel::languageOptionsChanged, this, &LanguageChoices::scheduleRebuild);
        connect(viewModel_, &OnboardingViewModel::targetLanguageChanged, this, &LanguageChoices::scheduleRebuild);
        connect(viewModel_, &OnboardingViewModel::sourceLanguageChanged, this, &LanguageChoices::rebuildSources);
        connect(viewModel_, &OnboardingViewModel::sourceOptionsChanged, this, &LanguageChoices::rebuildSources);
        connect(viewModel_, &OnboardingViewModel::changed, this, &LanguageChoices::showModel);
    }
    // Called directly rather than scheduled: no chip exists yet that could be in the middle of a
    // click, and the page is complete when it first appears.
    rebuildChips();
    rebuildSources();
    showModel();
}

LanguageChoices::~LanguageChoices()
{
    // Stops a load still under way when the picker goes without having been hidden first.
    loading_.cancel();
}

QList<LanguageChip*> LanguageChoices::chipButtons() const
{
    return chips_;
}

void LanguageChoices::rebuildChips()
{
    // Chips and menu entries go on a later turn: this may run from inside one of their own clicks.
    for (LanguageChip* chip : std::as_const(chips_)) {
        // Hidden at once, because deleteLater() keeps the old chip alive until control is back in
        // the event loop, where it would show beneath its replacement.
        chip->hide();
        grid_->removeWidget(chip);
        chip->deleteLater();
    }
    chips_.clear();
    // The "More…" button is kept across rebuilds and only moves to the cell after the last chip.
    grid_->removeWidget(more_);
    if (!viewModel_)
        return;
    const QList<LanguageOption>& options = viewModel_->languageOptions();
    const QString target = viewModel_->targetLanguage().minimalIdentifier();
    int cell = 0;
    for (const LanguageOption& option : chips(options, viewModel_->targetLanguage(), favourites_)) {
        auto* chip = new LanguageChip(title(option, options), option.id(), option.sourcesNote(), this);
        chip->setChecked(option.language.minimalIdentifier() == target);
        // The id is copied into the handler because `option` refers into a temporary list that
        // ends with this loop. A checkable button also toggles itself when clicked, so clicking
        // the current target unchecks it until the rebuild restores its mark.
        connect(chip, &LanguageChip::clicked, this, [this, id = option.id()] {
            if (viewModel_)
                viewModel_->selectTarget(id);
            // The model decides; the chips show what it chose.
            scheduleRebuild();
        });
        // Four cells to a row: cell 5 lands in row 1, column 1, counting from 0.
        grid_->addWidget(chip, cell / 4, cell % 4);
        chips_.append(chip);
        ++cell;
    }
    grid_->addWidget(more_, cell / 4, cell % 4);
    // The cells of a row share one height, the tallest's: a chip with a note beside one without
    // (or beside "More…") would otherwise stand taller than its neighbours.
    QList<QWidget*> cells(chips_.begin(), chips_.end());
    cells.append(more_);
    for (qsizetype first = 0; first < cells.size(); first += 4) {
        const QList<QWidget*> row = cells.mid(first, 4);
        // Starts afresh for each row: one chip with a note makes its whole row 42 high, while a
        // row of chips without notes can stay at 34.
        int rowHeight = 0;
        // Reads the size hints rather than the current heights, so a height fixed by an earlier
        // rebuild does not keep "More…" tall after the notes in its row are gone.
        for (QWidget* each : row)
            rowHeight = std::max({rowHeight, each->sizeHint().height(), moreMinimumHeight});
        for (QWidget* each : row)
            each->setFixedHeight(rowHeight);
    }

    for (QAction* action : moreMenu_->actions()) {
        moreMenu_->removeAction(action);
        action->deleteLater();
    }
    auto* group = new QActionGroup(moreMenu_);
    group->setExclusive(true);
    for (const LanguageOption& option : options) {
        QString label = option.label();
        // Qt takes a single ampersand in an action's text as the mark of a shortcut letter and
        // does not show it; a doubled one is drawn as one.
        QAction* action = moreMenu_->addAction(label.replace(u'&', u"&&"_s));
        action->setCheckable(true);
        action->setChecked(option.id() == target);
        action->setData(option.id());
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, id = option.id()] {
            if (viewModel_)
                viewModel_->selectTarget(id);
            scheduleRebuild();
        });
    }
}

void LanguageChoices::scheduleRebuild()
{
    // One click can ask for a rebuild twice, once through the model's signal and once from the
    // click handler. The first request sets the flag, and the others return until the queued call
    // has run.
    if (std::exchange(rebuildPending_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work starts, so a request made during the rebuild queues another
            // one instead of being lost.
            rebuildPending_ = false;
            rebuildChips();
            rebuildSources();
        },
        Qt::QueuedConnection);
}

void LanguageChoices::rebuildSources()
{
    if (!viewModel_)
        return;
    // Clearing, filling and selecting would each announce a changed index; none of them is a
    // choice by the user.
    const QSignalBlocker blocker(source_);
    source_->clear();
    // Titles are worked out against all the language options, not just the sources offered here,
    // so a language that needs its region on a chip carries it in this list as well.
    const QList<LanguageOption> options = viewModel_->languageOptions();
    const QString current = viewModel_->sourceLanguage().minimalIdentifier();
    int selected = -1;
    for (const LanguageOption& option : viewModel_->sourceOptions()) {
        // The count before the item is added is the index it will get: with two items in the list,
        // the next one is at 2.
        if (option.id() == current)
            selected = source_->count();
        // The id travels as the item's data, which the handler for a user's choice reads back and
        // passes to selectSource().
        source_->addItem(title(option, options), option.id());
    }
    // A source that is not offered shows as a blank choice.
    source_->setCurrentIndex(selected);
    into_->setText(u"into "_s + viewModel_->targetLanguage().displayName());
}

void LanguageChoices::showModel()
{
    if (!viewModel_)
        return;
    const bool requested = viewModel_->isDownloadRequested();
    // A requested download outranks an installed status, so at most one of the badge, the spinner
    // and the button is on its way in: ready shows the badge, requested the spinner, and neither
    // the button.
    const bool ready = viewModel_->packStatus() == LanguagePackStatus::installed && !requested;
    // It springs in when the status arrives or a download ends while the page is on screen.
    ready_->setShown(ready, isVisible());
    spinner_->setVisible(!ready && requested);
    download_->setVisible(!ready && !requested);
    download_->setEnabled(viewModel_->canRequestDownload());
    // The source stays fixed while a download is under way.
    source_->setEnabled(!requested);
    status_->setText(viewModel_->packStatusText());
    setTextColor(status_,
                 viewModel_->downloadError() ? KorvaneTheme::warning()
                                             : KorvaneTheme::withOpacity(KorvaneTheme::textSecondary(), 0.85));
}

void LanguageChoices::showEvent(QShowEvent*)
{
    // Cancels the previous load first, so showing the picker again does not leave two of them
    // running. The task holds the model and not this widget.
    loading_.cancel();
    loading_ = platform::spawnOnMain([model = viewModel_](std::stop_token token) -> QCoro::Task<void> {
        if (model)
            co_await model->loadLanguages(token);
    });
}

void LanguageChoices::hideEvent(QHideEvent*)
{
    loading_.cancel();
}

DoneDetails::DoneDetails(OnboardingViewModel* viewModel, ViewEnvironment environment, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* keys = new QGridLayout;
    keys->setHorizontalSpacing(14);
    keys->setVerticalSpacing(7);
    QList<std::pair<QString, QString>> rows;
    // Without a model the page is built as if windows could be picked.
    const bool picksWindows = !viewModel_ || viewModel_->offersWindowPicking();
    // Where Korvane takes no keys, the command to bind stands in for the shortcut's caps.
    if (viewModel_ && viewModel_->regionCommand()) {
        QLabel* bind =
            makeTextLabel(DesktopTexts::bindRegionCommand(viewModel_->desktop(), *viewModel_->regionCommand()),
                          fontFromPoints(13), KorvaneTheme::textSecondary());
        bind->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bind->setObjectName(u"regionCommand"_s);
        column->addWidget(bind);
    } else if (viewModel_) {
        rows.append({viewModel_->shortcutText(), u"Translate any area you drag over"_s});
        if (viewModel_->windowShortcutText())
            rows.append({*viewModel_->windowShortcutText(), u"Translate the whole front window at once"_s});
    }
    if (picksWindows)
        rows.append({u"Space"_s, u"While selecting: click a window instead"_s});
    // This row does not depend on the model. With a window shortcut and window picking there are
    // four rows; with a region command and no picking this is the only one.
    rows.append({FixedShortcut::copy.toString(), u"Copy the translation"_s});
    for (int i = 0; i < rows.size(); ++i) {
        keys->addWidget(new KeyCap(rows[i].first, this), i, 0, Qt::AlignLeft | Qt::AlignVCenter);
        keys->addWidget(
            makeTextLabel(rows[i].second, fontFromPoints(13), KorvaneTheme::textSecondary(), TextWrap::singleLine), i,
            1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The descriptions' column takes the spare width, so the caps stay together at the left edge.
    keys->setColumnStretch(1, 1);
    column->addLayout(keys);
    if (!picksWindows) {
        QLabel* noWindows = makeTextLabel(u"Picking a window is not available here: this session does not show "
                                          u"Korvane other programs’ windows."_s,
                                          fontFromPoints(12), KorvaneTheme::textSecondary());
        noWindows->setObjectName(u"noWindowPicking"_s);
        column->addWidget(noWindows);
    }

    auto* card = new OnboardingCard(this);
    auto* login = new QHBoxLayout(card);
    login->setContentsMargins(12, 9, 12, 9);
    login->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString title = u"Open Korvane when you log in"_s;
    texts->addWidget(makeTextLabel(title, fontFromPoints(13.5, QFont::Medium), KorvaneTheme::textPrimary()));
    caption_ = makeTextLabel({}, fontFromPoints(12), KorvaneTheme::textSecondary());
    texts->addWidget(caption_);
    login->addLayout(texts, 1);
    // The environment is moved away here, so nothing after this line may use the parameter.
    switch_ = new SwitchButton(std::move(environment), card);
    switch_->setAccessibleName(title);
    login->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addWidget(card);

    // The switch only stores the choice; the model applies it when the guide ends.
    connect(switch_, &SwitchButton::clicked, this, [this](bool on) {
        if (viewModel_)
            viewModel_->setOpensAtLogin(on);
        // Reads the value back straight away, so the switch shows what the model holds even if
        // that is not what was clicked.
        showModel();
    });
    if (viewModel_)
        connect(viewModel_, &OnboardingViewModel::changed, this, &DoneDetails::showModel);
    // The caption is created empty and gets its first text here; without a model it stays empty.
    showModel();
}

QList<KeyCap*> DoneDetails::keyCaps() const
{
    // Looks the caps up among the child widgets, so the result follows whichever rows the
    // constructor added.
    return findChildren<KeyCap*>();
}

void DoneDetails::showModel()
{
    if (!viewModel_)
        return;
    // Moves the switch without clicked(), so nothing reaches the model back.
    switch_->setChecked(viewModel_->opensAtLogin());
    const auto& error = viewModel_->loginItemError();
    // An error takes the place of the usual caption and is drawn in the warning colour; once the
    // model reports none, the next refresh restores both.
    caption_->setText(error.value_or(DesktopTexts::loginCaption(viewModel_->desktop())));
    setTextColor(caption_, error ? KorvaneTheme::warning() : KorvaneTheme::textSecondary());
}

} // namespace korvane
