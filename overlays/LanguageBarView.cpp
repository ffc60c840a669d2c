/*
 * Draws a capsule bar naming a source and a target language, with dots while work is going on, a
 * warning mark when there is an error text, and a menu for choosing a language. layout() is the
 * common measure behind the widget's size, its painting, the press test and the tooltip. Changes
 * in the view model reach follow(), which starts the animations, and followChoices(), which
 * refills or opens the menu. Frames are requested while something moves and stopped again in
 * onFrame(), so an idle bar is not repainted continuously.
 */
#include "overlays/LanguageBarView.h"

#include "capture/LanguageBarViewModel.h"
#include "reading/TextLayout.h"
#include "theme/KorvaneTheme.h"
#include "theme/Symbols.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// layout() measures with the sizes that paintEvent() draws with, so both have to keep reading the
// same constants.
constexpr double rowPoints = 13;
constexpr double spacing = 7;
constexpr double horizontalPadding = 12;
constexpr double verticalPadding = 6;
constexpr double arrowPoints = 10;
constexpr double boldWeight = 1.25;
constexpr double chevronPoints = 9;
constexpr double chevronGap = 4;
constexpr double appearDelay = 0.12;
constexpr double appearScale = 0.92;
// How a menu that cannot be opened looks: dimmed, as a disabled control.
constexpr double disabledOpacity = 0.45;
// Where the menu opens: just under the bar, at the label's leading edge.
constexpr double menuGap = 4;

QFont rowFont()
{
    return fontFromPoints(rowPoints, QFont::Medium);
}

// Heavier than the source name's font, and therefore wider for the same text: layout() must
// measure the target with this font, as paintEvent() draws it.
QFont labelFont()
{
    return fontFromPoints(rowPoints, QFont::DemiBold);
}

// A menu shows "&" as a mnemonic marker unless it is doubled.
QString menuText(const QString& name)
{
    return QString(name).replace(u'&', u"&&"_s);
}

// Red, green and blue go in as 0 to 255 but the opacity as a fraction: white with alpha 128 ends
// in about 0.502.
QString rgba(const QColor& color)
{
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

// The dark menu: the opaque panel colour, the theme's hairline and text, the accent under the
// hovered item.
QString menuStyleSheet()
{
    // The hairline colour fills %1 in two places, the menu's border and the separator.
    return uR"(QMenu { background: rgb(30, 32, 38); border: 1px solid %1; padding: 4px; color: %2; }
QMenu::item { padding: 4px 22px 4px 10px; border-radius: 4px; }
QMenu::item:selected { background: %3; color: white; }
QMenu::icon { padding-left: 8px; }
QMenu::separator { height: 1px; background: %1; margin: 4px 6px; })"_s.arg(
        rgba(KorvaneTheme::hairline()), rgba(KorvaneTheme::textPrimary()), rgba(KorvaneTheme::accent()));
}

QIcon downloadIcon()
{
    constexpr double scale = 2;
    const QSizeF size = symbolSize(Symbol::arrowDownCircle, rowPoints);
    // Drawn at two pixels per point: a symbol 13.5 points wide gets 27 pixels. With the ratio set
    // before the painter starts, the painting below stays in points.
    QPixmap pixmap((size * scale).toSize());
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSymbol(painter, Symbol::arrowDownCircle, QPointF(size.width() / 2, size.height() / 2), rowPoints,
                KorvaneTheme::textPrimary());
    return QIcon(pixmap);
}

// A section's title: a line of secondary text that cannot be picked.
QWidgetAction* sectionTitle(const QString& title, QMenu* menu)
{
    auto* label = new QLabel(title);
    // Plain text keeps a title containing "<" from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(fontFromPoints(11, QFont::DemiBold));
    label->setStyleSheet(u"color: %1; padding: 4px 10px 2px 10px;"_s.arg(rgba(KorvaneTheme::textSecondary())));
    // The menu is the action's parent, so clear() in fillMenu() deletes it, and the label goes
    // with the action that owns it.
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    action->setEnabled(false);
    return action;
}

} // namespace

LanguageBarView::LanguageBarView(std::shared_ptr<LanguageBarViewModel> viewModel, ViewEnvironment environment,
                                 bool opaque, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      environment_(std::move(environment)),
      frames_(environment_.clock, this),
      opaque_(opaque)
{
    setFocusPolicy(Qt::NoFocus);
    // The bar's window never becomes active, and its warning's tooltip must show all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    connect(viewModel_.get(), &LanguageBarViewModel::changed, this, [this] { follow(true); });
    connect(viewModel_.get(), &LanguageBarViewModel::choicesChanged, this, &LanguageBarView::followChoices);
    frames_.onFrame([this] { onFrame(); });
    // Whether the dots need frames depends on this preference, so a switch while they show has to
    // start or stop the frames at once.
    connect(environment_.motion.get(), &platform::MotionPreference::reducesMotionChanged, this, [this] {
        update();
        frames_.requestFrames(isVisible() && needsFrames(environment_.clock->now()));
    });
    // Takes over the model's present state without animating, so a bar created during work has its
    // dots from the start.
    follow(false);
}

LanguageBarView::~LanguageBarView() = default;

// Lists the sizes of the pieces from left to right, sums them into the bar's size, then walks the
// same list to place them. The optional pieces come last, so the first three keep their indices.
LanguageBarView::Layout LanguageBarView::layout(const QString& sourceName, const QString& targetName, bool isWorking,
                                                bool hasError)
{
    const QFontMetricsF row(rowFont());
    const QFontMetricsF label(labelFont());
    const QSizeF chevron = symbolSize(Symbol::chevronDown, chevronPoints);
    QList<QSizeF> sizes{
        QSizeF(row.horizontalAdvance(sourceName), row.height()),
        symbolSize(Symbol::arrowRight, arrowPoints),
        QSizeF(label.horizontalAdvance(targetName) + chevronGap + chevron.width(), label.height()),
    };
    if (isWorking)
        sizes.append(QSizeF(KorvaneDots::width, KorvaneDots::height));
    if (hasError)
        sizes.append(symbolSize(Symbol::exclamationmarkTriangleFill, rowPoints));

    // Pieces 50, 10 and 80 wide and at most 16 high give 2 * 7 + 140 = 154, and with padding a bar
    // of 178 by 28.
    double width = spacing * double(sizes.size() - 1);
    double height = 0;
    for (const QSizeF& size : sizes) {
        width += size.width();
        height = std::max(height, size.height());
    }
    Layout l;
    l.size = QSize(int(std::ceil(width + 2 * horizontalPadding)), int(std::ceil(height + 2 * verticalPadding)));
    // Centred across the row, in order, one spacing apart.
    QList<QRectF> rects;
    double x = horizontalPadding;
    const double middle = l.size.height() / 2.0;
    // In that example the pieces start at 12, 69 and 86, and the last ends at 166, leaving the
    // padding of 12.
    for (const QSizeF& size : sizes) {
        rects.append(QRectF(QPointF(x, middle - size.height() / 2), size));
        x += size.width() + spacing;
    }
    l.source = rects[0];
    l.arrow = rects[1];
    l.menuLabel = rects[2];
    // The warning is at index 4 behind the dots, but at 3 when there are none.
    qsizetype next = 3;
    if (isWorking)
        l.dots = rects[next++];
    if (hasError)
        l.warning = rects[next];
    return l;
}

LanguageBarView::Layout LanguageBarView::layout(const LanguageBarViewModel& viewModel)
{
    return layout(viewModel.sourceName(), menuLabelText(viewModel), viewModel.isWorking(),
                  viewModel.errorText().has_value());
}

// Used for both measuring and painting, so the bar widens to fit the longer text while a language
// is being downloaded.
QString LanguageBarView::menuLabelText(const LanguageBarViewModel& viewModel)
{
    if (const std::optional<platform::Language> installing = viewModel.installingLanguage())
        return u"Downloading "_s + installing->displayName();
    return viewModel.target().displayName();
}

// Needs no widget, so the size can be known before a bar exists.
QSize LanguageBarView::fittingSize(const LanguageBarViewModel& viewModel)
{
    return layout(viewModel).size;
}

QSize LanguageBarView::sizeHint() const
{
    return fittingSize(*viewModel_);
}

QRegion LanguageBarView::shapeRegion() const
{
    // Rounded to whole pixels, so the region's edge is stepped where the painted capsule is
    // smooth.
    return QRegion(ChromeShape::capsule(QRectF(rect())).path().toFillPolygon().toPolygon());
}

void LanguageBarView::follow(bool animated)
{
    const double now = environment_.clock->now();
    const bool working = viewModel_->isWorking();
    if (working) {
        // Remembered because layout() has no place for the dots once work ends, while paintEvent()
        // still draws them fading out there.
        dotsRect_ = *layout(*viewModel_).dots;
        menuAwaitsChoices_ = false;
        if (menu_)
            menu_->close();
    }
    dotsPresence_.moveTo(working ? 1 : 0, KorvaneTheme::quick(), now, animated);
    menuEnabled_.moveTo(working ? 0 : 1, KorvaneTheme::quick(), now, animated);
    // A change of names, dots or warning changes sizeHint(), which the surrounding layout has to
    // ask for again.
    updateGeometry();
    update();
    // A hidden bar asks for no frames; showEvent() requests them when it comes back.
    frames_.requestFrames(isVisible() && needsFrames(now));
}

bool LanguageBarView::needsFrames(double now) const
{
    if (appeared_.isAnimating(now) || dotsPresence_.isAnimating(now) || menuEnabled_.isAnimating(now))
        return true;
    // Dots that are staying keep moving after their fade in has ended, unless motion is reduced.
    // The target is tested, since the fade out is already covered above.
    return dotsPresence_.target() > 0 && !environment_.reducesMotion();
}

void LanguageBarView::onFrame()
{
    update();
    if (!needsFrames(environment_.clock->now()))
        frames_.requestFrames(false);
}

void LanguageBarView::showEvent(QShowEvent* event)
{
    const double now = environment_.clock->now();
    // Just the first showing animates; a bar hidden and shown again keeps the value it has.
    if (!std::exchange(appearStarted_, true)) {
        // An opaque window cannot fade: the bar is there at once.
        if (opaque_)
            appeared_.set(1);
        else
            appeared_.animate(1, KorvaneTheme::spring().delayed(appearDelay), now);
    }
    frames_.requestFrames(needsFrames(now));
    QWidget::showEvent(event);
}

void LanguageBarView::hideEvent(QHideEvent* event)
{
    frames_.requestFrames(false);
    // Forgets a pending opening, so that choices arriving after the bar has come back do not open
    // a menu nobody is waiting for.
    menuAwaitsChoices_ = false;
    QWidget::hideEvent(event);
}

void LanguageBarView::paintEvent(QPaintEvent*)
{
    const double now = environment_.clock->now();
    const Layout l = layout(*viewModel_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Grows from 92 % to full size while it fades in.
    const double appear = appeared_.value(now);
    const QPointF centre = QRectF(rect()).center();
    // The value may pass 1 on its spring. At 1.05 the opacity stays 1, while the scale below
    // briefly reaches 0.92 + 0.08 * 1.05 = 1.004.
    painter.setOpacity(std::clamp(appear, 0.0, 1.0));
    painter.translate(centre);
    painter.scale(appearScale + (1 - appearScale) * appear, appearScale + (1 - appearScale) * appear);
    painter.translate(-centre);

    ChromeMaterial material;
    material.opaque = opaque_;
    capsuleChrome(painter, ChromeShape::capsule(QRectF(rect())), false, material);

    painter.setFont(rowFont());
    painter.setPen(KorvaneTheme::textSecondary());
    painter.drawText(l.source, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, viewModel_->sourceName());
    paintSymbol(painter, Symbol::arrowRight, l.arrow.center(), arrowPoints, KorvaneTheme::accentLight(), boldWeight);

    painter.save();
    // Runs from 0.45 when disabled to 1 when enabled, so halfway is 0.725, and multiplies the
    // bar's own fade instead of replacing it.
    painter.setOpacity(painter.opacity() * (disabledOpacity + (1 - disabledOpacity) * menuEnabled_.value(now)));
    const QSizeF chevron = symbolSize(Symbol::chevronDown, chevronPoints);
    // The label's rectangle includes the chevron, so that a press on it counts too; the text gets
    // what is left of it.
    const QRectF labelText = l.menuLabel.adjusted(0, 0, -(chevronGap + chevron.width()), 0);
    painter.setFont(labelFont());
    painter.setPen(KorvaneTheme::textPrimary());
    painter.drawText(labelText, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, menuLabelText(*viewModel_));
    paintSymbol(painter, Symbol::chevronDown,
                QPointF(l.menuLabel.right() - chevron.width() / 2, l.menuLabel.center().y() + 0.5), chevronPoints,
                KorvaneTheme::textSecondary(), boldWeight);
    painter.restore();

    // The dots come and go in place, growing from nothing as they fade in.
    const double presence = std::clamp(dotsPresence_.value(now), 0.0, 1.0);
    if (presence > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * presence);
        const QPointF dotsCentre = dotsRect_.center();
        painter.translate(dotsCentre);
        // A scale close to zero would leave a transform that cannot be inverted, hence the lower
        // bound.
        painter.scale(std::max(presence, 0.00001), std::max(presence, 0.00001));
        painter.translate(-dotsCentre);
        KorvaneDots::paint(painter, dotsRect_, KorvaneTheme::accentLight(), environment_.clock->referenceTime(),
                           environment_.reducesMotion());
        painter.restore();
    }
    if (l.warning)
        paintSymbol(painter, Symbol::exclamationmarkTriangleFill, l.warning->center(), rowPoints,
                    KorvaneTheme::warning());
}

bool LanguageBarView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Layout l = layout(*viewModel_);
        const std::optional<QString>& text = viewModel_->errorText();
        // Escaping keeps the message's own "<" and "&" literal, while the qt tag makes it rich
        // text, which wraps long lines. The rectangle passed along hides the tooltip once the
        // pointer leaves the warning.
        if (l.warning && text && l.warning->contains(help->pos()))
            QToolTip::showText(help->globalPos(), u"<qt>"_s + text->toHtmlEscaped() + u"</qt>"_s, this,
                               l.warning->toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void LanguageBarView::mousePressEvent(QMouseEvent* event)
{
    // A left press on the label opens the menu; other presses on the bar cancel an opening that is
    // still waiting for choices.
    if (event->button() == Qt::LeftButton && layout(*viewModel_).menuLabel.contains(event->position()))
        openMenu();
    else
        menuAwaitsChoices_ = false;
    event->accept();
}

void LanguageBarView::openMenu()
{
    if (viewModel_->isWorking())
        return;
    // Built on the first opening and then reused; just its items are replaced.
    if (!menu_) {
        menu_ = new QMenu(this);
        menu_->setStyleSheet(menuStyleSheet());
        menu_->setFont(fontFromPoints(rowPoints));
    }
    fillMenu();
    // The choices are still being looked up right after the bar appears, and an empty menu does not
    // open: it opens as soon as they arrive.
    menuAwaitsChoices_ = viewModel_->choices().isEmpty();
    if (menuAwaitsChoices_)
        return;
    const Layout l = layout(*viewModel_);
    // popup() returns at once, so the bar keeps animating and followChoices() can refill the open
    // menu. For a bar 28 high the menu starts at 32 below its top.
    menu_->popup(mapToGlobal(QPointF(l.menuLabel.left(), height() + menuGap)).toPoint());
}

void LanguageBarView::followChoices()
{
    if (menu_ && menu_->isVisible()) {
        fillMenu();
        menu_->adjustSize();
    } else if (menuAwaitsChoices_ && isVisible()) {
        // openMenu() tests again: if the choices are still empty, it goes back to waiting.
        openMenu();
    }
}

void LanguageBarView::fillMenu()
{
    // clear() deletes the old items, as the menu owns them, and their connections go with them.
    menu_->clear();
    const auto addSection = [this](const QString& title, const QList<LanguageChoice>& choices, bool download) {
        // An empty section is left out whole, so no title stands without items.
        if (choices.isEmpty())
            return;
        menu_->addAction(sectionTitle(title, menu_));
        const QIcon icon = download ? downloadIcon() : QIcon();
        for (const LanguageChoice& choice : choices) {
            QAction* item = menu_->addAction(menuText(choice.name));
            if (download)
                item->setIcon(icon);
            // The choice is captured by value, so the item does not depend on the list it came
            // from, which may be replaced while the menu is open.
            connect(item, &QAction::triggered, this, [this, choice] { viewModel_->select(choice); });
        }
    };
    // Downloaded languages come first and without an icon; the others carry the download symbol.
    addSection(viewModel_->downloadedSectionTitle(), viewModel_->downloadedChoices(), false);
    addSection(viewModel_->otherSectionTitle(), viewModel_->otherChoices(), true);
}

} // namespace korvane
