/*
 * Lays out the onboarding guide and keeps it in step with its view model: a picture on top, the
 * page's texts and content below it, and a footer of dots and buttons. Clicks and keys only call
 * the model; its change signal leads back to `showModel`, which starts any transition first and
 * then refreshes the widgets. `onFrame` moves the running transitions and stops asking for frames
 * once they have settled. While the permission page is on screen, a task asks the model about the
 * access once a second. Changes of layout end in `fitHeight`, which sets the window's size.
 */
#include "windows/OnboardingView.h"

#include "windows/OnboardingDemos.h"
#include "windows/OnboardingPages.h"
#include "windows/OnboardingSymbols.h"
#include "reading/TextLayout.h"
#include "theme/ApplicationWindow.h"
#include "theme/KorvaneButton.h"
#include "theme/KorvaneTheme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace korvane {

using Page = OnboardingViewModel::Page;

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a page added
// without a picture; the last return only serves values outside the enum.
OnboardingDemoView::Picture pictureOf(Page page)
{
    switch (page) {
    case Page::welcome:
        return OnboardingDemoView::Picture::welcomeDemo;
    case Page::permission:
        return OnboardingDemoView::Picture::systemSettingsDemo;
    case Page::language:
        return OnboardingDemoView::Picture::greetingRoller;
    case Page::tryIt:
        return OnboardingDemoView::Picture::sampleMenu;
    case Page::done:
        return OnboardingDemoView::Picture::trayDemo;
    }
    return OnboardingDemoView::Picture::welcomeDemo;
}

// The permission page's explanation: the shield, then the prompt's title over its text.
QWidget* permissionBox(const OnboardingViewModel& model)
{
    // The card has no parent yet: the layout it is added to gives it one, and with it an owner.
    auto* card = new OnboardingCard;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* shield = new QLabel;
    // 40 × 40 pixels at a ratio of 2 make a 20 × 20 pt picture that stays sharp on dense screens;
    // the painter below works in those points. The transparent fill is needed because a new
    // pixmap's pixels are undefined.
    QPixmap picture(20 * 2, 20 * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // label gets it.
        QPainter painter(&picture);
        paintOnboardingSymbol(painter, OnboardingSymbol::lockShield, QRectF(0, 0, 20, 20), KorvaneTheme::accentLight());
    }
    shield->setPixmap(picture);
    shield->setFixedSize(20, 20);
    row->addWidget(shield, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        makeTextLabel(model.permissionPromptTitle(), fontFromPoints(13, QFont::DemiBold), KorvaneTheme::textPrimary()));
    texts->addWidget(makeTextLabel(model.permissionPromptText(), fontFromPoints(12), KorvaneTheme::textSecondary()));
    row->addLayout(texts, 1);
    return card;
}

} // namespace

// A picture of part of the page as it was, drawn over the page at a given opacity; the pointer
// reaches what is under it.
class PageSnapshot final : public QWidget
{
public:
    explicit PageSnapshot(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    // `opacity_` keeps its last value after a drop, so a hidden picture has to answer 0 by itself.
    double opacity() const { return isVisible() ? opacity_ : 0; }

    void take(const QPixmap& picture, const QRect& place)
    {
        picture_ = picture;
        setGeometry(place);
        // It belongs to no layout and covers its siblings, so it has to be on top of them to hide
        // their new state.
        raise();
        show();
    }
    void setOpacity(double opacity)
    {
        // A spring can run past its end: at a value of 1.04 the caller's 1 - value is -0.04, which
        // becomes 0 here.
        opacity_ = std::clamp(opacity, 0.0, 1.0);
        update();
    }
    void drop()
    {
        hide();
        // Lets go of the pixels, which are of no use until the next picture is taken.
        picture_ = {};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.drawPixmap(QPointF(0, 0), picture_);
    }

private:
    QPixmap picture_;
    double opacity_ = 1;
};

int OnboardingView::demoHeight(Page page)
{
    switch (page) {
    case Page::welcome:
        return 164;
    case Page::permission:
        return 140;
    case Page::language:
        return 74;
    case Page::tryIt:
        return 190;
    case Page::done:
        return 92;
    }
    return 164;
}

OnboardingPageDots::OnboardingPageDots(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OnboardingPageDots::setPage(Page page, const QString& stepLabel)
{
    page_ = page;
    setAccessibleName(stepLabel);
    update();
}

QSize OnboardingPageDots::sizeHint() const
{
    // One pill of 22, four dots of 6 and four gaps of 6 make 70 pt. This counts on five pages,
    // while `dotRects` goes by `pageCount`, so the two have to change together.
    return QSize(22 + 4 * 6 + 4 * 6, 6);
}

// Places the dots from left to right, the current page's being the wide one. On the second page
// they start at 0, 12, 40, 52 and 64, and the last ends at 70, the width `sizeHint` gives. The
// width moves with the page but the sum stays the same, so the row never needs a new layout.
QList<QRectF> OnboardingPageDots::dotRects() const
{
    QList<QRectF> rects;
    double x = 0;
    const double y = (height() - 6) / 2.0;
    for (int i = 0; i < OnboardingViewModel::pageCount; ++i) {
        const double width = i == int(page_) ? 22 : 6;
        rects.append(QRectF(x, y, width, 6));
        x += width + 6;
    }
    return rects;
}

void OnboardingPageDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QList<QRectF> rects = dotRects();
    for (int i = 0; i < rects.size(); ++i) {
        // The page's number decides the colour: the current page in the accent, the ones before it
        // in its light form, the ones to come in faint white.
        const QColor colour = i == int(page_) ? KorvaneTheme::accent()
            : i < int(page_)                  ? KorvaneTheme::accentLight()
                                              : QColor::fromRgbF(1, 1, 1, 0.18f);
        painter.setBrush(colour);
        painter.drawRoundedRect(rects[i], 3, 3);
    }
}

// Builds the widgets once, with the title, body and action buttons filled later by `showModel`.
// The shown page and access are taken from the model up front, so that first call finds nothing
// changed and plays no transition. `environment_.clock` times the frames and animations; `clock_`
// only paces the polling. Without a model the view stays empty and its buttons do nothing.
OnboardingView::OnboardingView(OnboardingViewModel* viewModel, ViewEnvironment environment,
                               std::shared_ptr<platform::Clock> clock, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      environment_(std::move(environment)),
      frames_(environment_.clock, this),
      clock_(std::move(clock)),
      shownPage_(viewModel ? viewModel->page() : Page::welcome),
      shownAccess_(viewModel && viewModel->hasAccess()),
      demoHeight_(demoHeight(shownPage_))
{
    setFixedSize(width, height);
    applyDarkPalette(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 36, 24, 20);
    column->setSpacing(0);

    demo_ = new OnboardingDemoView(environment_, this);
    demo_->setFixedHeight(demoHeight(shownPage_));
    column->addWidget(demo_);

    textColumn_ = new QWidget(this);
    textLayout_ = new QVBoxLayout(textColumn_);
    textLayout_->setContentsMargins(12, 20, 12, 0);
    textLayout_->setSpacing(10);
    title_ = makeTextLabel({}, fontFromPoints(26, QFont::DemiBold), KorvaneTheme::textPrimary());
    body_ = new LineSpacedLabel(fontFromPoints(14), KorvaneTheme::textSecondary(), 2);
    textLayout_->addWidget(title_);
    textLayout_->addWidget(body_);
    column->addWidget(textColumn_);
    column->addSpacing(8);
    column->addStretch(1);

    // The primary button's widget holds its glow around the capsule, more below than above: the
    // rest of the row lines up with the capsule, not the widget, and sits the glow's width from it.
    const QMarginsF glow = KorvanePrimaryButtonStyle::shadowMargins();
    auto* footer = new QHBoxLayout;
    footer->setSpacing(0);
    auto* rest = new QHBoxLayout;
    rest->setSpacing(10);
    // Centres the rest of the row on the capsule. With a glow of 8 above and 16 below, the
    // capsule's middle lies 4 above its widget's middle; a bottom margin of 8 lifts the row by the
    // same 4.
    rest->setContentsMargins(0, 0, 0, int(glow.bottom() - glow.top()));
    dots_ = new OnboardingPageDots(this);
    rest->addWidget(dots_, 0, Qt::AlignVCenter);
    rest->addStretch(1);
    back_ = new KorvaneButton(viewModel_ ? viewModel_->backButtonTitle() : QString(), KorvaneSecondaryButtonStyle{},
                              environment_, this);
    secondary_ = new KorvaneButton({}, KorvaneSecondaryButtonStyle{}, environment_, this);
    primary_ = new KorvaneButton({}, KorvanePrimaryButtonStyle{}, environment_, this);
    for (KorvaneButton* button : {back_, secondary_, primary_}) {
        // Return and Esc act on the buttons wherever the focus is, so the buttons never take it.
        button->setFocusPolicy(Qt::NoFocus);
        if (button != primary_)
            rest->addWidget(button);
    }
    footer->addLayout(rest, 1);
    footer->addWidget(primary_);
    column->addLayout(footer);
    // Kept out of the layout: `take` places it over the part of the page it pictures.
    formerPage_ = new PageSnapshot(this);

    connect(back_, &KorvaneButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->goBack();
    });
    connect(secondary_, &KorvaneButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->secondaryAction();
    });
    connect(primary_, &KorvaneButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->primaryAction();
    });
    // Qt tells the main Return key from the keypad's Enter, so both need a shortcut.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, primary_, &KorvaneButton::click);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
        // A page without a secondary title hides that button, and Esc must then do nothing.
        // `isVisibleTo` asks about the button's own state, whether or not the window is on screen.
        if (secondary_->isVisibleTo(this))
            secondary_->click();
    });

    frames_.onFrame([this] { onFrame(); });
    if (viewModel_)
        connect(viewModel_, &OnboardingViewModel::changed, this, &OnboardingView::showModel);
    showModel();
}

// The polling task holds the model and the clock rather than the view, so it would not end with
// the view by itself.
OnboardingView::~OnboardingView()
{
    polling_.cancel();
}

// Brings the whole view in line with the model; it runs on every change the model reports. The
// order matters: the picture of the old look has to be taken before any widget is touched, and the
// height can be fitted only once the new content is in place.
void OnboardingView::showModel()
{
    if (!viewModel_)
        return;
    OnboardingViewModel& model = *viewModel_;
    const Page page = model.page();
    // The access changing on the page shown springs the page to its new look; on a new page the
    // page's own transition shows it.
    const bool accessChanged = model.hasAccess() != shownAccess_;
    shownAccess_ = model.hasAccess();
    // Both transitions would move the same texts, so the access fade is left out while a page is
    // still coming in, and also when the view is hidden and there is nothing to see.
    if (accessChanged && page == shownPage_ && isVisible() && !pageIn_.isAnimating(environment_.clock->now()))
        fadeFromCurrentPage();
    if (page != shownPage_) {
        shownPage_ = page;
        const double now = environment_.clock->now();
        pageIn_.set(0);
        pageIn_.animate(1, KorvaneTheme::smooth(), now);
        // The fade lasts only as long as the change: an effect left on would redraw the column
        // through an offscreen copy for good.
        if (!fade_) {
            // An effect left from a page change still under way is used again. The column owns the
            // effect, and `onFrame` takes it off at the end.
            fade_ = new QGraphicsOpacityEffect(textColumn_);
            textColumn_->setGraphicsEffect(fade_);
        }
        demoHeight_.animate(demoHeight(page), KorvaneTheme::smooth(), now);
        frames_.requestFrames(true);
        // The permission page may just have been entered or left, and only that page polls.
        restartPolling();
        // Applies the starting values now; otherwise the new texts could be painted at full
        // opacity before the first frame arrives.
        onFrame();
    }
    demo_->setPicture(pictureOf(page));
    demo_->setKeys(model.shortcutKeys());
    demo_->setGranted(model.hasAccess());
    demo_->setTarget(model.targetLanguage().displayName());
    demo_->setGreetings(demo::greetingsInto(model.targetLanguage(), model.sourcesIntoTarget()));
    demo_->setMenu(demo::sampleMenuInto(model.targetLanguage(), model.sourcesIntoTarget()));
    title_->setText(model.title());
    body_->setPlainText(model.body());
    dots_->setPage(page, model.stepLabel());
    back_->setVisible(page != Page::welcome && page != Page::done);
    const auto secondary = model.secondaryTitle();
    secondary_->setVisible(secondary.has_value());
    secondary_->setText(secondary.value_or(QString()));
    primary_->setText(model.primaryTitle());
    rebuildContent();
    fitHeight();
}

void OnboardingView::fitHeight()
{
    // 500 pt holds every page in the fonts it was drawn for; where the desktop's font sets a page's
    // texts taller, the window grows rather than squeezing them.
    layout()->activate();
    // The texts wrap, so the height they need depends on the width, which is fixed. A page needing
    // 470 pt keeps 500, one needing 530 gets 530, and the next shorter page brings the window back
    // to 500.
    setFixedSize(width, std::max(height, layout()->totalHeightForWidth(width)));
}

bool OnboardingView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A text that changes after the page was laid out (the languages arriving, a status line that
    // now wraps) asks for a new layout: the window follows it, rather than squeezing the page into
    // the height it had.
    if (event->type() == QEvent::LayoutRequest && !fitting_) {
        // Fitting activates the layout and resizes the window, which can bring further layout
        // requests; the flag keeps one that arrives meanwhile from starting a second fit inside
        // the first.
        fitting_ = true;
        fitHeight();
        fitting_ = false;
    }
    return handled;
}

// Replaces the page-specific widgets only when the page, the presence of a permission hint or the
// access differs from last time. Other model changes leave them alone, so what they hold, such as
// a list of languages being loaded, survives. It uses the model unchecked: `showModel` has made
// sure there is one.
void OnboardingView::rebuildContent()
{
    const ContentKey key{viewModel_->page(), viewModel_->permissionHint().has_value(), viewModel_->hasAccess()};
    if (contentKey_ == key)
        return;
    contentKey_ = key;
    if (content_) {
        // Deletion waits for the event loop, so the old widget is hidden and taken out of the
        // layout at once; otherwise it would share the page with its successor.
        content_->hide();
        textLayout_->removeWidget(content_);
        // It may be the one whose button changed the page.
        content_->deleteLater();
    }
    content_ = makeContent();
    textLayout_->addWidget(content_);
}

// Builds the current page's own widgets under a fresh container, which goes as a whole when the
// content is replaced. What it reads outside `ContentKey` is read once, at this moment.
QWidget* OnboardingView::makeContent()
{
    OnboardingViewModel& model = *viewModel_;
    auto* content = new QWidget(textColumn_);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    switch (model.page()) {
    case Page::welcome:
        layout->addWidget(makeTextLabel(model.analyticsNote(), fontFromPoints(12),
                                        KorvaneTheme::withOpacity(KorvaneTheme::textSecondary(), 0.85)));
        break;
    case Page::permission:
        // A hint means the permission is still to be given: a pulsing warning chip with the
        // explanation. Without one, a still chip in the success colour confirms it.
        if (const auto hint = model.permissionHint()) {
            layout->addWidget(new StatusChip(*hint, KorvaneTheme::warning(), true, environment_), 0, Qt::AlignLeft);
            layout->addWidget(permissionBox(model));
        } else {
            layout->addWidget(
                new StatusChip(model.accessTexts().grantedChip, KorvaneTheme::success(), false, environment_), 0,
                Qt::AlignLeft);
        }
        break;
    case Page::language:
        layout->addWidget(
            new LanguageChoices(&model, {u"en"_s, u"de"_s, u"es"_s, u"fr"_s, u"it"_s, u"pt"_s, u"ja"_s}, environment_));
        break;
    case Page::tryIt:
        // Once access is there this page has nothing to add, and the container stays empty.
        if (!model.hasAccess()) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(new StatusChip(model.accessTexts().tryItNote, KorvaneTheme::warning(), false, environment_));
            auto* allow =
                new KorvaneButton(model.accessTexts().tryItButtonTitle, KorvaneSecondaryButtonStyle{}, environment_);
            allow->setFocusPolicy(Qt::NoFocus);
            connect(allow, &KorvaneButton::clicked, this, [this] {
                if (!viewModel_)
                    return;
                // Goes to the page first, so that the fresh access check is made with the
                // permission page already current.
                viewModel_->setPage(Page::permission);
                viewModel_->refreshAccess();
            });
            row->addWidget(allow);
            row->addStretch(1);
            layout->addLayout(row);
        }
        break;
    case Page::done:
        layout->addWidget(new DoneDetails(&model, environment_));
        break;
    }
    return content;
}

// Stops the running task before deciding on a new one, so repeated calls never leave two polling.
// A new one starts only while the view is visible on the permission page.
void OnboardingView::restartPolling()
{
    polling_.cancel();
    if (!isVisible() || !viewModel_ || viewModel_->page() != Page::permission)
        return;
    polling_ = platform::spawnOnMain([model = viewModel_, clock = clock_](std::stop_token token) -> QCoro::Task<void> {
        // Tested again after each wait, so a cancelled task, a vanished model or another page ends
        // the loop without one more check. The first check comes at once, the next a second later.
        while (model && !token.stop_requested() && model->page() == Page::permission) {
            model->refreshAccess();
            co_await clock->sleep(1s, token);
        }
    });
}

// Has to run while the widgets still show the old state: it lays a picture of them on top, and the
// caller then changes what lies beneath. An earlier picture is dropped first, or it would be
// grabbed along with the page.
void OnboardingView::fadeFromCurrentPage()
{
    const double now = environment_.clock->now();
    // The widgets still show the page as it was: a picture of it fades out over the new state.
    formerPage_->drop();
    // Everything from the texts down, footer included: with a 140 pt demo under the 36 pt margin
    // it starts at y 176. `width` and `height` alone name the view's constants, so the real size
    // is asked of QWidget.
    const QRect below(0, textColumn_->y(), QWidget::width(), QWidget::height() - textColumn_->y());
    formerPage_->take(grab(below), below);
    accessIn_.set(0);
    accessIn_.animate(1, KorvaneTheme::spring(), now);
    frames_.requestFrames(true);
    // Sets the picture to full opacity before it is painted, since it still carries the value its
    // last fade ended on.
    onFrame();
}

double OnboardingView::formerPageOpacity() const
{
    return formerPage_->opacity();
}

void OnboardingView::onFrame()
{
    // Frames come while anything on screen moves, the pictures nearly always; only a page change
    // or a fading former page moves the view itself and needs its layout fitted again.
    if (!fade_ && formerPage_->isHidden())
        return;
    const double now = environment_.clock->now();
    if (formerPage_->isVisible()) {
        formerPage_->setOpacity(1 - accessIn_.value(now));
        if (!accessIn_.isAnimating(now))
            formerPage_->drop();
    }
    if (fade_)
        fade_->setOpacity(pageIn_.value(now));
    // The texts rise by 8 pt as they fade in: the top margin is 28 at the start, 24 halfway and 20
    // at rest.
    textLayout_->setContentsMargins(12, int(std::round(20 + 8 * (1 - pageIn_.value(now)))), 12, 0);
    demo_->setFixedHeight(int(std::round(demoHeight_.value(now))));
    fitHeight();
    // The three animations may end at different times, so frames go on until the last one has
    // settled.
    if (!pageIn_.isAnimating(now) && !demoHeight_.isAnimating(now) && !accessIn_.isAnimating(now)) {
        frames_.requestFrames(false);
        if (fade_) {
            // Qt deletes the effect when it is replaced, so the pointer has to be cleared with it;
            // a null `fade_` also lets later frames return early.
            textColumn_->setGraphicsEffect(nullptr);
            fade_ = nullptr;
        }
    }
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KorvaneBackdrop::paint(painter, QRectF(rect()));
}

void OnboardingView::showEvent(QShowEvent*)
{
    // A view built on the permission page was not visible yet, so its polling starts here; Qt
    // already counts the widget as visible when this event comes.
    restartPolling();
}

void OnboardingView::hideEvent(QHideEvent*)
{
    // Nobody sees the answer while the view is hidden; showing it again starts a new task.
    polling_.cancel();
}

} // namespace korvane
