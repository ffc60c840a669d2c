// Renders the run's windows in each of their states to PNG files, offscreen, for review.

#include "Scenery.h"
#include "Stills.h"
#include "OnboardingGallery.h"

#include "app/ApplicationIcon.h"
#include "theme/FrameClock.h"
#include "theme/KorvaneButton.h"
#include "theme/KorvaneTheme.h"
#include "capture/LanguageBarViewModel.h"
#include "capture/ResultOverlayViewModel.h"
#include "capture/SelectionViewModel.h"
#include "capture/TranslationPanelViewModel.h"
#include "overlays/LanguageBarView.h"
#include "overlays/LanguageBarWindowController.h"
#include "overlays/PointerCompanion.h"
#include "overlays/ResultOverlayView.h"
#include "overlays/SelectionOverlayView.h"
#include "overlays/TranslationPanelView.h"
#include "reading/TextLayout.h"
#include "StatusPanelGallery.h"
#include "services/IniSettingsStore.h"
#include "capture/PermissionViewModel.h"
#include "platform/Translation.h"
#include "platform/x11/X11Backend.h"
#include "windows/PermissionWindowController.h"
#include "windows/SettingsView.h"
#include "windows/SettingsViewModel.h"
#include "windows/SettingsWindowController.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

// Image pixels per point. Views and rectangles are in points; only image sizes and source
// rectangles into frozenScreen() are multiplied by it.
constexpr double scale = 2;
// The pretend screen, in points. Its height is also what Scene::event() flips y against, so the
// two coordinate systems agree only while they use this one rectangle.
const Rect display(0, 0, 900, 560);

// One block of text on the pretend screen, both as it stood and as translated. The rectangle is
// overlay-local, with its origin at the top left, and the colours and font size serve the original
// and the translation alike.
struct Paragraph
{
    QRectF rect;
    QString original;
    QString translation;
    QColor background;
    QColor foreground;
    double fontSize;
    TextAlignmentHint alignment;
};

const QList<Paragraph>& paragraphs()
{
    // Built once and then shared. The order matters: showResult() and paintResult() both walk this
    // list, so the placeholder and the styled block of one paragraph have the same index.
    static const QList<Paragraph> list{
        {{150, 132, 460, 40},
         u"Die Übersetzung erscheint genau dort, wo der Text stand, in seinen eigenen Farben."_s,
         u"The translation appears exactly where the text stood, in its own colours."_s,
         QColor(250, 250, 247),
         QColor(40, 42, 48),
         15,
         TextAlignmentHint::leading},
        {{150, 190, 460, 60},
         u"Halten Sie das Auge gedrückt, um das Original zu sehen. Ein Klick außerhalb beendet die Übersetzung."_s,
         u"Hold the eye to see the original. A click outside ends the translation; the widen control translates the whole window."_s,
         QColor(250, 250, 247),
         QColor(40, 42, 48),
         15,
         TextAlignmentHint::leading},
        {{150, 270, 460, 24},
         u"Zuletzt geändert: heute"_s,
         u"Last changed: today"_s,
         QColor(250, 250, 247),
         QColor(120, 124, 132),
         13,
         TextAlignmentHint::leading},
        {{690, 180, 160, 44},
         u"Jetzt kostenlos testen"_s,
         u"Try it free now"_s,
         QColor(28, 96, 60),
         QColor(240, 250, 244),
         16,
         TextAlignmentHint::center},
    };
    return list;
}

const QRectF windowFrame(120, 80, 520, 340); // the document window, overlay-local
const QRectF selection(140, 112, 740, 200);  // the region the user drags, overlay-local

// Paints the screen that a run would have captured: the desktop, a document window, a card, and
// the original texts on them. The result is 1800 × 1120 pixels and has no device pixel ratio set,
// so callers that cut a piece out of it must give the source rectangle in pixels.
QImage frozenScreen()
{
    QImage image(QSize(int(display.width() * scale), int(display.height() * scale)), QImage::Format_RGB32);
    QPainter p(&image);
    // Scales the painter instead of the image, so that everything below is written in points while
    // the image stays a plain pixel buffer.
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF whole(display.width(), display.height());
    p.fillRect(QRectF(QPointF(), whole), gallery::desktopGradient(whole));
    // A document window and a card with a button-like banner.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 250, 247));
    p.drawRoundedRect(windowFrame, 8, 8);
    p.setBrush(QColor(228, 228, 224));
    p.drawRoundedRect(QRectF(windowFrame.topLeft(), QSizeF(windowFrame.width(), 30)), 8, 8);
    // The title bar above is 30 points high with all four corners rounded. This strip covers its
    // last 8 points, from 22 to 30, and squares the lower corners so that it meets the page in a
    // straight line.
    p.fillRect(QRectF(windowFrame.left(), windowFrame.top() + 22, windowFrame.width(), 8), QColor(228, 228, 224));
    p.setBrush(QColor(28, 96, 60));
    p.drawRoundedRect(QRectF(670, 120, 200, 160), 10, 10);
    for (const Paragraph& para : paragraphs()) {
        // Lays the original out within the paragraph's own rectangle, the same one that the
        // placeholder and the translation get later, so that the translation covers the text it
        // replaces.
        TextBlockLayout layout(para.original, fontFromPoints(para.fontSize), para.rect.size(),
                               para.alignment == TextAlignmentHint::center ? TextBlockLayout::Alignment::center
                                                                           : TextBlockLayout::Alignment::leading);
        p.setPen(para.foreground);
        layout.draw(p, para.rect.topLeft());
    }
    return image;
}

// Components go from QColor to fractions between 0 and 1; alpha is dropped, and the colours of
// paragraphs() have none.
RGBColor rgb(const QColor& c)
{
    return {c.redF(), c.greenF(), c.blueF()};
}

// One run on the pretend screen, held at any moment the caller likes. The selection, the pointer
// companion and the result share one manual clock, so advancing it moves them together and
// render() catches them at the same instant. A caller puts the scene in a state, runs the clock,
// then renders; showResult() adds the result layer and must come before paintResult().
struct Scene
{
    // Declared before environment, whose initialiser uses it: members are initialised in the order
    // of their declaration.
    std::shared_ptr<ManualFrameClock> clock = std::make_shared<ManualFrameClock>(800'000'000.25);
    ViewEnvironment environment{clock, platform::fixedMotionPreference(false)};
    std::shared_ptr<SelectionViewModel> selection;
    std::shared_ptr<ResultOverlayViewModel> result;
    std::unique_ptr<SelectionOverlayView> selectionView;
    std::unique_ptr<PointerCompanionLayer> companion;
    std::unique_ptr<ResultOverlayView> resultView;

    // Builds the selection and brings it to rest, one second in, so that the callers start from a
    // settled overlay and time only what they do next.
    explicit Scene(bool windowMode = false)
    {
        const ScreenDescriptor screen{1, display, scale};
        // The document window is the only one the selection knows of. It is given in global
        // coordinates, while windowFrame is overlay-local.
        QList<Rect> windows{Geometry::globalRect(
            Rect(windowFrame.x(), windowFrame.y(), windowFrame.width(), windowFrame.height()), display)};
        // The callbacks do nothing: no controller stands behind the scene, so whatever a run would
        // do in answer to them the caller does by hand, as with setIsPeeking() in main.
        selection = std::make_shared<SelectionViewModel>(
            screen, frozenScreen(), windows, 0.22, true, [](SelectionOutcome) {}, [] {}, [](bool) {}, [] {});
        selection->setIsWindowMode(windowMode);
        selectionView = std::make_unique<SelectionOverlayView>(selection, environment, false);
        // Lets show() lay the view out and start its work without putting a window on a screen.
        selectionView->setAttribute(Qt::WA_DontShowOnScreen);
        selectionView->resize(int(display.width()), int(display.height()));
        selectionView->show();
        companion = std::make_unique<PointerCompanionLayer>(selection, environment, nullptr);
        clock->run(1);
    }

    // The event point (bottom-left origin) of an overlay-local point.
    static Point event(QPointF local) { return {local.x(), display.height() - local.y()}; }

    // Takes overlay-local points like the rest of the scene; event() turns them over. The point
    // (300, 420) reaches the model as (300, 140), since 560 - 420 = 140.
    void pointerAt(QPointF local) { selection->mouseMoved(event(local)); }

    // Leaves the drag unfinished: there is no mouseUp, so the picture shows a selection still
    // being drawn. For the rectangle `selection` the events fall at (140, 448), (510, 348) and
    // (880, 248).
    void drag(QRectF rect)
    {
        selection->mouseDown(event(rect.topLeft()));
        selection->mouseDragged(event(rect.center()));
        selection->mouseDragged(event(rect.bottomRight()));
    }

    // Sets the hole directly, without any mouse events, for scenes that begin after the selection
    // was made.
    void selectRegion(QRectF rect)
    {
        selection->setHole(Geometry::globalRect(Rect(rect.x(), rect.y(), rect.width(), rect.height()), display));
    }

    // Puts up the result overlay with one placeholder for each paragraph. It shares the scene's
    // environment, so the same clock drives it, and from here on render() draws it above the
    // selection.
    void showResult()
    {
        QList<ResultOverlayViewModel::Placeholder> placeholders;
        for (const Paragraph& p : paragraphs())
            placeholders.append(
                {Rect(p.rect.x(), p.rect.y(), p.rect.width(), p.rect.height()), rgb(p.background), rgb(p.foreground)});
        result =
            std::make_shared<ResultOverlayViewModel>(ScreenDescriptor{1, display, scale}, std::nullopt, placeholders);
        // The view is never shown; render() can paint a hidden widget, and the resize below gives
        // it the display's size.
        resultView = std::make_unique<ResultOverlayView>(result, environment, false);
        resultView->resize(int(display.width()), int(display.height()));
    }

    // Hands over the translations in the order of the placeholders. Needs showResult() first, as
    // it writes to the result made there.
    void paintResult()
    {
        QList<std::optional<StyledBlock>> styled;
        for (const Paragraph& p : paragraphs())
            styled.append(StyledBlock{Rect(p.rect.x(), p.rect.y(), p.rect.width(), p.rect.height()), p.translation,
                                      rgb(p.background), rgb(p.foreground), p.fontSize, p.alignment});
        result->update(styled);
    }

    // Draws the layers from the bottom up: the selection, the result if there is one, and the
    // companion on top. The clock is not moved, so rendering twice gives the same moment.
    QImage render() const
    {
        QImage image(QSize(int(display.width() * scale), int(display.height() * scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // A new QImage holds whatever was in its memory, so it has to be cleared before anything
        // translucent is painted on it.
        image.fill(Qt::transparent);
        // Comes before the painter is opened on the image: the view paints through a painter of
        // its own, and an image takes one at a time.
        selectionView->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QPainter p(&image);
        if (resultView) {
            // The result overlay is a window of its own, above the selection.
            QImage layer(image.size(), QImage::Format_ARGB32_Premultiplied);
            // For the same reason the result is drawn on an image of its own, which is then laid
            // over the selection.
            layer.setDevicePixelRatio(scale);
            layer.fill(Qt::transparent);
            resultView->render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
            p.drawImage(QPointF(), layer);
        }
        // Both the companion's place and its looks are taken at the clock's present time, so they
        // belong to the same frame.
        companion->paintCompanion(p, companion->frameOrigin(clock->now()), clock->now());
        return image;
    }
};

// The piece of the frozen screen at `origin` (display points), dimmed as a run dims it, filling
// `size` from the painter's origin. The piece is moved back inside the screen where it would run
// past an edge, so every pixel of it is the screen's.
void drawDimmedScreen(QPainter& p, const QSizeF& size, QPointF origin)
{
    const QRectF target(QPointF(), size);
    // The gradient lies underneath everything and stays visible where the area is larger than the
    // display and the piece cannot fill it.
    p.fillRect(target, gallery::desktopGradient(size));
    // For an area 420 points wide the furthest x is 900 - 420 = 480, so an origin at 560 moves
    // back to 480. The inner max keeps the upper bound from going below 0 when the area is larger
    // than the display, where std::clamp would have no defined result.
    const QPointF inside(std::clamp(origin.x(), 0.0, std::max(0.0, display.width() - size.width())),
                         std::clamp(origin.y(), 0.0, std::max(0.0, display.height() - size.height())));
    // Cuts off what still runs over when the area is larger than the display, so that the source
    // never reaches beyond the frozen screen.
    const QRectF piece = QRectF(inside, size).intersected(QRectF(0, 0, display.width(), display.height()));
    // The target is in points and the source in pixels, hence the scale on the source alone. Both
    // have the proportions of the piece, so nothing is stretched.
    p.drawImage(QRectF(QPointF(), piece.size()), frozenScreen(), QRectF(piece.topLeft() * scale, piece.size() * scale));
    // An alpha of 56, from 0.22 × 255 = 56.1. Scene passes the same 0.22 to its
    // SelectionViewModel.
    p.fillRect(target, QColor(0, 0, 0, int(std::lround(0.22 * 255))));
}

// The language bar over English text translated into Spanish, on a piece of the dimmed screen, with
// its menu open below it when `openMenu`. `prepare` puts the bar in the state to show.
QImage languageBar(bool openMenu, const std::function<void(LanguageBarViewModel&)>& prepare)
{
    const auto clock = std::make_shared<ManualFrameClock>(800'000'000.25);
    const ViewEnvironment environment{clock, platform::fixedMotionPreference(false)};
    const auto language = [](const char16_t* identifier) { return platform::Language::fromIdentifier(identifier); };
    // The same region as `selection`, with y measured from the bottom of the display: 560 - (112 +
    // 200) = 248.
    auto model = std::make_shared<LanguageBarViewModel>(SelectionResult{{1, display, scale}, Rect(140, 248, 740, 200)},
                                                        language(u"en"), language(u"es"), nullptr, nullptr, nullptr,
                                                        nullptr, nullptr);
    model->setChoices(
        LanguageChoice::choices({language(u"ca"), language(u"en"), language(u"eo"), language(u"es"), language(u"eu"),
                                 language(u"gl"), language(u"is"), language(u"mk"), language(u"sr")},
                                {u"es"_s, u"eo"_s}, language(u"en")));
    // No translator: the gallery starts no download.
    prepare(*model);
    LanguageBarView view(model, environment, false);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    // No window controller sizes the bar here, so it takes the size it asks for.
    view.resize(view.sizeHint());
    view.show();
    clock->run(0.8);

    // The open menu is drawn into the same image below the bar, which is what the extra 250 points
    // of height are for.
    const QSize area(420, openMenu ? 330 : 80);
    QImage image(area * int(scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    drawDimmedScreen(p, QSizeF(area), QPointF(100, 60));
    const QPoint at(30, 24);
    view.render(&p, at, QRegion(), QWidget::DrawChildren);
    if (openMenu) {
        // Opened only after the bar has been painted above, so the bar appears as it is with its
        // menu closed.
        view.openMenu();
        if (QMenu* menu = view.menu()) {
            // The first item hovered, as when the pointer rests on it.
            menu->setActiveAction(menu->actions().value(1));
            // The menu is a window of its own and does not appear in the bar's rendering. It is
            // grabbed and placed by hand, its left edge on the menu label's and 4 points below the
            // bar.
            p.drawPixmap(at + QPoint(int(LanguageBarView::layout(*model).menuLabel.left()), view.height() + 4),
                         menu->grab());
            // Closed before the view that opened it goes out of scope.
            menu->close();
        }
    }
    return image;
}

// The theme's buttons side by side, one of them hovered, and the dots. The caller's clock is
// advanced by half a second here.
QImage themeSheet(const std::shared_ptr<ManualFrameClock>& clock)
{
    const ViewEnvironment environment{clock, platform::fixedMotionPreference(false)};
    QWidget sheet;
    sheet.setAttribute(Qt::WA_DontShowOnScreen);
    applyDarkChrome(&sheet);
    // The sheet owns the layout, and adding a widget to it makes the sheet the widget's parent, so
    // the bare pointers below are deleted with the sheet.
    auto* layout = new QHBoxLayout(&sheet);
    auto* primary = new KorvaneButton(u"Continue"_s, KorvanePrimaryButtonStyle{}, environment);
    auto* hovered = new KorvaneButton(u"Continue"_s, KorvanePrimaryButtonStyle{}, environment);
    auto* secondary = new KorvaneButton(u"Not Now"_s, KorvaneSecondaryButtonStyle{}, environment);
    // Beside each style, the same button disabled.
    auto* primaryDisabled = new KorvaneButton(u"Continue"_s, KorvanePrimaryButtonStyle{}, environment);
    primaryDisabled->setEnabled(false);
    auto* secondaryDisabled = new KorvaneButton(u"Download"_s, KorvaneSecondaryButtonStyle{}, environment);
    secondaryDisabled->setEnabled(false);
    auto* dots = new KorvaneDots(KorvaneTheme::textPrimary(), environment);
    layout->addWidget(primary);
    layout->addWidget(hovered);
    layout->addWidget(primaryDisabled);
    layout->addWidget(secondary);
    layout->addWidget(secondaryDisabled);
    layout->addWidget(dots);
    sheet.resize(760, 90);
    sheet.show();
    // Offscreen there is no pointer to rest on a button, so the enter event is made up and sent
    // straight to it. It goes before the clock runs, so that the hover has time to take effect.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QApplication::sendEvent(hovered, &enter);
    clock->run(0.5);
    // Twice the 760 × 90 that the sheet was resized to; the two sizes have to change together.
    QImage image(QSize(760 * 2, 90 * 2), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    sheet.render(&image);
    return image;
}

// For windows that a controller built and sized. Pending layouts are delivered first, as the grab
// paints the window as it stands. It takes the window's own device pixel ratio, not `scale`.
QImage windowImage(QWidget* window)
{
    gallery::settle();
    return window->grab().toImage();
}

// The settings window with the login item in `status` and the target's pack `pack`; `act` then
// does what the user did.
QImage settingsWindow(LoginItemStatus status, LanguagePackStatus pack,
                      const std::function<void(SettingsViewModel&)>& act = {})
{
    // Keeps the settings file away from the user's own. Being declared first, the folder is
    // removed last, after the store and the controller that use the file in it.
    QTemporaryDir folder;
    const auto defaults = std::make_shared<platform::SettingsFile>(folder.filePath(u"settings.ini"_s));
    auto store = std::make_shared<IniSettingsStore>(defaults);
    auto logins = std::make_shared<gallery::StillLoginItems>();
    logins->current = status;
    auto packs = std::make_shared<gallery::StillPacks>();
    // Every pair gets the same answer, apart from those that the catalogue set below calls
    // unsupported.
    packs->answer = [pack](const platform::Language&, const platform::Language&) { return pack; };
    packs->catalogue = platform::makeApertiumTranslator();
    auto model = std::make_shared<SettingsViewModel>(
        packs, store, logins, nullptr, std::make_shared<gallery::StillUpdates>(), platform::makeApertiumTranslator(),
        platform::ApplicationInfo(QVariantMap{{u"ShortVersion"_s, u"0.1.0"_s}, {u"BundleVersion"_s, u"1"_s}}));
    SettingsWindowController controller(model, platform::makeX11GlobalShortcuts(defaults));
    controller.show();
    // The window's first round of work finishes before act runs, so that act changes a loaded
    // window as a user would. windowImage() then settles once more to let the change through.
    gallery::settle();
    if (act)
        act(*model);
    return windowImage(controller.window());
}

// The side panel as its window shows it: measured, capped at 460 pt, the arrow on `edge`, over the
// dimmed frozen screen it floats above.
QImage sidePanel(const std::shared_ptr<TranslationPanelViewModel>& model, std::optional<Geometry::ArrowEdge> edge,
                 bool opaque = false, double seconds = 0.6)
{
    const auto clock = std::make_shared<ManualFrameClock>(800'000'000.25);
    const ViewEnvironment environment{clock, platform::fixedMotionPreference(false)};
    // A throwaway view measures the content before the real one is made, since the size depends on
    // it. Content taller than the model's maximum is cut to that height.
    const double height = std::min(model->maxHeight(), TranslationPanelView(model, environment, true).fittingHeight());
    // An arrow on the left or right adds its depth to the width, one on the top or bottom to the
    // height. Without an edge `across` is false and neither grows.
    const bool across = edge == Geometry::ArrowEdge::left || edge == Geometry::ArrowEdge::right;
    const QSize size(int(model->width() + (edge && across ? model->arrowDepth() : 0)),
                     int(std::ceil(height + (edge && !across ? model->arrowDepth() : 0))));
    // The model is shared between pictures and keeps the edge, so every call sets it anew, also
    // when there is none.
    model->setArrowEdge(edge);
    // On a short panel a side arrow stays in the middle: at a height of 100 the offset is 50, at
    // 200 it is 60. On the top or bottom edge it is 60 whatever the width.
    model->setArrowOffset(across ? std::min(60.0, size.height() / 2.0) : 60);
    TranslationPanelView view(model, environment, false, opaque);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
    clock->run(seconds);

    constexpr int margin = 24;
    const QSize whole = size + QSize(2 * margin, 2 * margin);
    QImage image(whole * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    {
        // The block ends this painter before another is opened on the same image further down.
        QPainter p(&image);
        drawDimmedScreen(p, QSizeF(whole), QPointF(560, 60));
    }
    // Rendered apart on a transparent ground, so that the dimmed screen shows wherever the panel
    // does not paint.
    QImage layer(size * scale, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    view.render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
    // This painter lives for the one statement, so the image has none active when it is returned.
    QPainter(&image).drawImage(QPointF(margin, margin), layer);
    return image;
}

// A panel model beside a selection on the pretend screen, starting with its progress text. The
// clock is the caller's and main never advances it, so no time passes for the model between
// pictures.
std::shared_ptr<TranslationPanelViewModel> panelModel(const std::shared_ptr<platform::ManualClock>& clock)
{
    const ScreenDescriptor screen{1, display, scale};
    return std::make_shared<TranslationPanelViewModel>(
        SelectionResult{screen, Rect(140, 248, 400, 200)}, u"Reading text…"_s, [] {}, clock);
}

// Repeats the four paragraphs as often as needed: item 13 of 14 shows paragraph 1 again. The index
// serves as the item's identifier, so repeated texts remain separate items.
QList<TranslationPanelViewModel::Item> panelItems(int count)
{
    QList<TranslationPanelViewModel::Item> items;
    for (int i = 0; i < count; ++i) {
        const Paragraph& p = paragraphs()[i % paragraphs().size()];
        // Every fourth item from index 2 on has no original, which shows both kinds in one list:
        // with 3 items it is the last one, with 14 it is 2, 6 and 10.
        items.append({i, p.translation, i % 4 == 2 ? std::nullopt : std::optional(p.original)});
    }
    return items;
}

// The whole display with a wide selection touching its top: the side panel lists the translations
// below the selection, and the language bar, also below it, makes way for the panel.
QImage panelAndLanguageBar(const std::shared_ptr<platform::ManualClock>& modelClock)
{
    // Two clocks are in play: this one drives the views' animation, while modelClock is the time
    // the panel's model goes by.
    const auto clock = std::make_shared<ManualFrameClock>(800'000'000.25);
    const ViewEnvironment environment{clock, platform::fixedMotionPreference(false)};
    const ScreenDescriptor screen{1, display, scale};
    const QRectF chosen(20, 0, 860, 150); // overlay-local
    // From overlay-local to global: the region touches the top of the display, so its y from the
    // bottom is 560 - 150 = 410.
    const Rect selected = Geometry::globalRect(Rect(chosen.x(), chosen.y(), chosen.width(), chosen.height()), display);
    const SelectionResult selectionResult{screen, selected};

    auto panel = std::make_shared<TranslationPanelViewModel>(selectionResult, u"Reading text…"_s, [] {}, modelClock);
    panel->setContent(TranslationPanelViewModel::Content::items(panelItems(2)));
    // The panel is measured and placed first, because the bar's frame below is worked out from the
    // panel's.
    const Rect panelFrame = panel->panelFrame(TranslationPanelView(panel, environment, true).fittingHeight());
    const auto language = [](const char16_t* identifier) { return platform::Language::fromIdentifier(identifier); };
    auto bar = std::make_shared<LanguageBarViewModel>(selectionResult, language(u"de"), language(u"en"), nullptr,
                                                      nullptr, nullptr, nullptr, nullptr);
    const QSize barSize = LanguageBarView::fittingSize(*bar);
    const Rect barFrame = LanguageBarWindowController::frame(
        selected, display, Size{double(barSize.width()), double(barSize.height())}, panelFrame);

    QImage image(QSize(int(display.width() * scale), int(display.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    drawDimmedScreen(p, QSizeF(display.width(), display.height()), QPointF());
    // The chosen region is drawn again at full brightness over the dimmed screen, as the hole a
    // selection leaves.
    p.drawImage(chosen, frozenScreen(), QRectF(chosen.topLeft() * scale, chosen.size() * scale));
    // Puts a view where its controller would: the global frame becomes overlay-local, gives the
    // view its size, and tells where its picture goes.
    const auto place = [&](QWidget& view, const Rect& frame) {
        const Rect local = Geometry::displayLocalRect(frame, display);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(QSize(int(std::lround(local.width())), int(std::lround(local.height()))));
        view.show();
        // The clock is shared, so placing the bar runs it on from 0.8 s to 1.6 s; the panel's
        // picture has been taken by then.
        clock->run(0.8);
        // The outer painter is still open on the image, so the view is rendered to a layer and
        // drawn through that painter.
        QImage layer(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(scale);
        layer.fill(Qt::transparent);
        view.render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
        p.drawImage(QPointF(local.minX(), local.minY()), layer);
    };
    TranslationPanelView panelView(panel, environment, false);
    place(panelView, panelFrame);
    LanguageBarView barView(bar, environment, false);
    place(barView, barFrame);
    return image;
}

} // namespace

// Goes through the pictures one after another, each scene in a block of its own so that no state
// passes to the next. Exits with 2 when no folder is given, 1 when a picture could not be saved,
// and 0 otherwise.
int main(int argc, char** argv)
{
    // Must be set before the QApplication is made, which picks its platform then. It replaces a
    // value from the surroundings, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the app sets it: its windows show it.
    QApplication::setWindowIcon(applicationIcon());
    // Checked after the QApplication is made, which takes Qt's own options out of argc and argv;
    // what remains is the folder.
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvane_gallery <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    int failures = 0;
    // A picture that cannot be written is counted and the rest still run. Names come without the
    // extension, which is added here and makes QImage write PNG.
    const auto save = [&](const QString& name, const QImage& image) {
        if (!image.save(out.filePath(name + u".png"_s)))
            ++failures;
    };

    {
        Scene s;
        s.pointerAt({300, 420});
        s.clock->run(1);
        save(u"selection-idle"_s, s.render());
    }
    {
        Scene s;
        s.drag(selection);
        s.clock->run(0.5);
        save(u"selection-dragging"_s, s.render());
    }
    {
        Scene s(true);
        // The point lies inside windowFrame, which spans 120 to 640 across and 80 to 420 down.
        s.pointerAt({500, 300});
        s.clock->run(1);
        save(u"selection-window-mode"_s, s.render());
    }
    {
        // One scene is carried through a whole run here, so each picture builds on the ones before
        // it. Moving a step changes all the pictures after it.
        Scene s;
        s.selectRegion(selection);
        s.pointerAt({560, 260});
        s.selection->setRunPhase(SelectionViewModel::RunPhase::reading);
        // A square of 30 at (850, 76): its right side is in line with the selection's, and its
        // bottom, at 106, stays 6 points above the selection's top at 112.
        s.selection->setWorkingIndicatorRect(Rect(selection.right() - 30, selection.top() - 36, 30, 30));
        s.clock->run(1.3);
        save(u"selection-working-reading"_s, s.render());
        s.showResult();
        s.selection->setRunPhase(SelectionViewModel::RunPhase::translating);
        s.clock->run(0.4);
        save(u"result-placeholders"_s, s.render());
        s.paintResult();
        // Kept short to catch the reveal on its way; the picture named result-painted comes more
        // than a second later.
        s.clock->run(0.25);
        save(u"result-revealing"_s, s.render());
        s.selection->setRunPhase(SelectionViewModel::RunPhase::done);
        s.selection->layoutControls();
        // Short again, for the ring that appears as the run ends.
        s.clock->run(0.12);
        save(u"companion-done-ring"_s, s.render());
        s.clock->run(1);
        save(u"result-painted"_s, s.render());
        // The point (865, 91), which is the middle of the square that held the working indicator.
        s.pointerAt({selection.right() - 15, selection.top() - 21});
        s.clock->run(0.5);
        save(u"controls-eye-hovered"_s, s.render());
        s.selection->mouseDown(Scene::event({selection.right() - 15, selection.top() - 21}));
        // Nothing connects the selection to the result in a Scene, so the peeking that goes with
        // the pressed eye is switched on by hand, and off again after the release.
        s.result->setIsPeeking(true);
        s.clock->run(0.5);
        save(u"controls-eye-pressed-result-peeking"_s, s.render());
        s.selection->mouseUp(Scene::event({selection.right() - 15, selection.top() - 21}));
        s.result->setIsPeeking(false);
        // 36 points to the left of the eye's middle, at x = 829 and the same height.
        s.pointerAt({selection.right() - 51, selection.top() - 21});
        s.clock->run(0.5);
        save(u"controls-widen-hovered"_s, s.render());
    }
    {
        Scene s;
        // The region starts at the display's left edge, to show where the controls go when there
        // is no room further left. The pointer below keeps the offsets used for the eye: 300 - 15
        // = 285 and 200 - 21 = 179.
        s.selectRegion(QRectF(0, 200, 300, 120));
        s.selection->setRunPhase(SelectionViewModel::RunPhase::done);
        s.selection->layoutControls();
        s.clock->run(0.6);
        s.pointerAt({285, 179});
        s.clock->run(0.5);
        save(u"controls-at-left-edge-hovered"_s, s.render());
    }
    {
        const auto clock = std::make_shared<ManualFrameClock>(800'000'000.25);
        save(u"theme-buttons-and-dots"_s, themeSheet(clock));
    }
    renderStatusPanelGallery(save);
    {
        PermissionWindowController permission;
        // StillPermission starts without access, which is the state this window is for.
        permission.show(std::make_shared<PermissionViewModel>(std::make_shared<gallery::StillPermission>(), [] {}));
        save(u"permission-window"_s, windowImage(permission.window()));
    }
    save(u"settings-window"_s, settingsWindow(LoginItemStatus::enabled, LanguagePackStatus::installed));
    save(u"settings-window-download-offered-login-unavailable"_s,
         settingsWindow(LoginItemStatus::unavailable, LanguagePackStatus::notInstalled));
    // A target only Spanish reaches: the picker shows its whole entry.
    save(u"settings-window-target-from-spanish-only"_s,
         settingsWindow(LoginItemStatus::enabled, LanguagePackStatus::notInstalled,
                        [](SettingsViewModel& model) { model.selectTarget(u"fr"_s); }));
    // StillLoginItems refuses every change, so turning the switch on brings up the refusal.
    save(u"settings-window-login-refused"_s,
         settingsWindow(LoginItemStatus::disabled, LanguagePackStatus::unsupported,
                        [](SettingsViewModel& model) { model.setLaunchAtLogin(true); }));
    {
        using Content = TranslationPanelViewModel::Content;
        using Action = TranslationPanelViewModel::MessageAction;
        using Edge = Geometry::ArrowEdge;
        const auto clock = std::make_shared<platform::ManualClock>();
        // The same model serves the pictures of this block, apart from the one with the language
        // bar. Whatever a picture sets stays until it is replaced, which is why the copied mark
        // and the action are taken back below.
        auto model = panelModel(clock);
        save(u"panel-progress"_s, sidePanel(model, Edge::left));
        model->setContent(Content::items(panelItems(3)));
        save(u"panel-list-three"_s, sidePanel(model, Edge::left));
        model->setShowsCopied(true);
        save(u"panel-list-copied"_s, sidePanel(model, Edge::left));
        model->setShowsCopied(false);
        // Enough items to pass the panel's greatest height, so that the list has to scroll. The
        // short list returns before the arrow pictures.
        model->setContent(Content::items(panelItems(14)));
        save(u"panel-list-long-scrolls"_s, sidePanel(model, Edge::left));
        model->setContent(Content::items(panelItems(3)));
        save(u"panel-arrow-right"_s, sidePanel(model, Edge::right));
        save(u"panel-arrow-top"_s, sidePanel(model, Edge::top));
        save(u"panel-arrow-bottom"_s, sidePanel(model, Edge::bottom));
        save(u"panel-no-arrow-opaque"_s, sidePanel(model, std::nullopt, true));
        save(u"panel-and-language-bar-below-a-wide-selection"_s, panelAndLanguageBar(clock));
        model->setContent(Content::message(u"Translation took too long"_s, u"Please try again."_s));
        save(u"panel-message"_s, sidePanel(model, Edge::left));
        model->setContent(Content::message(u"Nothing readable here"_s,
                                           u"This area captures as black, as protected video and some secure "
                                           u"windows do, so there is no text to read."_s));
        save(u"panel-message-long-detail"_s, sidePanel(model, Edge::top));
        model->setContent(Content::message(
            u"Translation failed"_s,
            u"Apertium’s programs for spa-eng stopped as they started (bash: line 1: /home/ana/bin/lt-proc: "
            u"Permission denied). A program of Apertium’s is missing or broken: check the one of that name found "
            u"first on PATH, or reinstall Apertium (“sudo apt install --reinstall apertium lttoolbox”)."_s));
        save(u"panel-message-broken-program"_s, sidePanel(model, Edge::left));
        model->setContent(Content::message(u"Catalan → English is not downloaded yet"_s,
                                           u"Download it once and translation works offline from then on."_s));
        model->setMessageAction(Action{u"Download Catalan → English"_s, u"Downloading…"_s, false});
        save(u"panel-message-action"_s, sidePanel(model, Edge::left));
        // The same action again with its last field true, which changes the button from offered to
        // working.
        model->setMessageAction(Action{u"Download Catalan → English"_s, u"Downloading…"_s, true});
        save(u"panel-message-action-working"_s, sidePanel(model, Edge::left));
        // Follows the working state, as a failed download would, and leaves the message with an
        // error text.
        model->finishMessageAction(u"Catalan was not downloaded. You can try again."_s);
        save(u"panel-message-action-failed"_s, sidePanel(model, Edge::left, true));
        // Takes the button away, so that the next message stands alone.
        model->setMessageAction(std::nullopt);
        model->setContent(Content::message(u"Text could not be read."_s, QString()));
        save(u"panel-message-without-detail"_s, sidePanel(model, Edge::left));
        model->setContent(Content::message(u"Norwegian Nynorsk → Norwegian Bokmål is not downloaded yet"_s,
                                           u"Download it once and translation works offline from then on."_s));
        model->setMessageAction(Action{u"Download Norwegian Nynorsk → Norwegian Bokmål"_s, u"Downloading…"_s, false});
        save(u"panel-message-action-long-pair"_s, sidePanel(model, Edge::left));
    }
    save(u"language-bar-closed"_s, languageBar(false, [](LanguageBarViewModel&) {}));
    save(u"language-bar-menu-open"_s, languageBar(true, [](LanguageBarViewModel&) {}));
    save(u"language-bar-downloading"_s, languageBar(false, [](LanguageBarViewModel& bar) {
             bar.select(LanguageChoice{platform::Language::fromIdentifier(u"ca"), u"Catalan"_s, false});
         }));
    save(u"language-bar-download-failed"_s, languageBar(false, [](LanguageBarViewModel& bar) {
             // Sets the error directly, since no download runs that could fail.
             bar.setErrorText(u"Catalan was not downloaded. You can try again."_s);
         }));
    renderOnboardingPages(save);
    std::printf("%d failures\n", failures);
    // The exit code tells a script that a picture is missing, without its having to read the
    // count.
    return failures ? 1 : 0;
}
