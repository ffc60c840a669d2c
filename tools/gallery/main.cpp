// Renders the run's windows in each of their states to PNG files, offscreen, for review.

#include "OnboardingGallery.h"

#include "theme/FrameClock.h"
#include "theme/KorvaneButton.h"
#include "theme/KorvaneTheme.h"
#include "capture/ResultOverlayViewModel.h"
#include "capture/SelectionViewModel.h"
#include "overlays/PointerCompanion.h"
#include "overlays/ResultOverlayView.h"
#include "overlays/SelectionOverlayView.h"
#include "reading/TextLayout.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>

#include <cstdio>
#include <functional>
#include <memory>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

constexpr double scale = 2;
const Rect display(0, 0, 900, 560);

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
    static const QList<Paragraph> list{
        {{150, 132, 460, 40}, u"Die Übersetzung erscheint genau dort, wo der Text stand, in seinen eigenen Farben."_s,
         u"The translation appears exactly where the text stood, in its own colours."_s, QColor(250, 250, 247),
         QColor(40, 42, 48), 15, TextAlignmentHint::leading},
        {{150, 190, 460, 60},
         u"Halten Sie das Auge gedrückt, um das Original zu sehen. Ein Klick außerhalb beendet die Übersetzung."_s,
         u"Hold the eye to see the original. A click outside ends the translation; the widen control translates the whole window."_s,
         QColor(250, 250, 247), QColor(40, 42, 48), 15, TextAlignmentHint::leading},
        {{150, 270, 460, 24}, u"Zuletzt geändert: heute"_s, u"Last changed: today"_s, QColor(250, 250, 247),
         QColor(120, 124, 132), 13, TextAlignmentHint::leading},
        {{690, 180, 160, 44}, u"Jetzt kostenlos testen"_s, u"Try it free now"_s, QColor(28, 96, 60),
         QColor(240, 250, 244), 16, TextAlignmentHint::center},
    };
    return list;
}

const QRectF windowFrame(120, 80, 520, 340); // the document window, overlay-local
const QRectF selection(140, 112, 740, 200); // the region the user drags, overlay-local

QImage frozenScreen()
{
    QImage image(QSize(int(display.width() * scale), int(display.height() * scale)), QImage::Format_RGB32);
    QPainter p(&image);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient desktop(0, 0, display.width(), display.height());
    desktop.setColorAt(0, QColor(64, 84, 120));
    desktop.setColorAt(1, QColor(120, 80, 110));
    p.fillRect(QRectF(0, 0, display.width(), display.height()), desktop);
    // A document window and a card with a button-like banner.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 250, 247));
    p.drawRoundedRect(windowFrame, 8, 8);
    p.setBrush(QColor(228, 228, 224));
    p.drawRoundedRect(QRectF(windowFrame.topLeft(), QSizeF(windowFrame.width(), 30)), 8, 8);
    p.fillRect(QRectF(windowFrame.left(), windowFrame.top() + 22, windowFrame.width(), 8), QColor(228, 228, 224));
    p.setBrush(QColor(28, 96, 60));
    p.drawRoundedRect(QRectF(670, 120, 200, 160), 10, 10);
    for (const Paragraph& para : paragraphs()) {
        TextBlockLayout layout(para.original, fontFromPoints(para.fontSize), para.rect.size(),
                               para.alignment == TextAlignmentHint::center ? TextBlockLayout::Alignment::center
                                                                           : TextBlockLayout::Alignment::leading);
        p.setPen(para.foreground);
        layout.draw(p, para.rect.topLeft());
    }
    return image;
}

RGBColor rgb(const QColor& c)
{
    return {c.redF(), c.greenF(), c.blueF()};
}

struct Scene
{
    std::shared_ptr<ManualFrameClock> clock = std::make_shared<ManualFrameClock>(800'000'000.25);
    ViewEnvironment environment{clock, platform::fixedMotionPreference(false)};
    std::shared_ptr<SelectionViewModel> selection;
    std::shared_ptr<ResultOverlayViewModel> result;
    std::unique_ptr<SelectionOverlayView> selectionView;
    std::unique_ptr<PointerCompanionLayer> companion;
    std::unique_ptr<ResultOverlayView> resultView;

    explicit Scene(bool windowMode = false)
    {
        const ScreenDescriptor screen{1, display, scale};
        QList<Rect> windows{Geometry::globalRect(Rect(windowFrame.x(), windowFrame.y(), windowFrame.width(),
                                                      windowFrame.height()),
                                                 display)};
        selection = std::make_shared<SelectionViewModel>(screen, frozenScreen(), windows, 0.22, true,
                                                         [](SelectionOutcome) {}, [] {}, [](bool) {}, [] {});
        selection->setIsWindowMode(windowMode);
        selectionView = std::make_unique<SelectionOverlayView>(selection, environment, false);
        selectionView->setAttribute(Qt::WA_DontShowOnScreen);
        selectionView->resize(int(display.width()), int(display.height()));
        selectionView->show();
        companion = std::make_unique<PointerCompanionLayer>(selection, environment, nullptr);
        clock->run(1);
    }

    // The event point (bottom-left origin) of an overlay-local point.
    static Point event(QPointF local) { return {local.x(), display.height() - local.y()}; }

    void pointerAt(QPointF local) { selection->mouseMoved(event(local)); }

    void drag(QRectF rect)
    {
        selection->mouseDown(event(rect.topLeft()));
        selection->mouseDragged(event(rect.center()));
        selection->mouseDragged(event(rect.bottomRight()));
    }

    void selectRegion(QRectF rect)
    {
        selection->setHole(Geometry::globalRect(Rect(rect.x(), rect.y(), rect.width(), rect.height()), display));
    }

    void showResult()
    {
        QList<ResultOverlayViewModel::Placeholder> placeholders;
        for (const Paragraph& p : paragraphs())
            placeholders.append({Rect(p.rect.x(), p.rect.y(), p.rect.width(), p.rect.height()), rgb(p.background),
                                 rgb(p.foreground)});
        result = std::make_shared<ResultOverlayViewModel>(ScreenDescriptor{1, display, scale}, std::nullopt, placeholders);
        resultView = std::make_unique<ResultOverlayView>(result, environment, false);
        resultView->resize(int(display.width()), int(display.height()));
    }

    void paintResult()
    {
        QList<std::optional<StyledBlock>> styled;
        for (const Paragraph& p : paragraphs())
            styled.append(StyledBlock{Rect(p.rect.x(), p.rect.y(), p.rect.width(), p.rect.height()), p.translation,
                                      rgb(p.background), rgb(p.foreground), p.fontSize, p.alignment});
        result->update(styled);
    }

    QImage render() const
    {
        QImage image(QSize(int(display.width() * scale), int(display.height() * scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        selectionView->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QPainter p(&image);
        if (resultView) {
            // The result overlay is a window of its own, above the selection.
            QImage layer(image.size(), QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(scale);
            layer.fill(Qt::transparent);
            resultView->render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
            p.drawImage(QPointF(), layer);
        }
        companion->paintCompanion(p, companion->frameOrigin(clock->now()), clock->now());
        return image;
    }
};

QImage themeSheet(const std::shared_ptr<ManualFrameClock>& clock)
{
    const ViewEnvironment environment{clock, platform::fixedMotionPreference(false)};
    QWidget sheet;
    sheet.setAttribute(Qt::WA_DontShowOnScreen);
    applyDarkChrome(&sheet);
    auto* layout = new QHBoxLayout(&sheet);
    auto* primary = new KorvaneButton(u"Continue"_s, KorvanePrimaryButtonStyle{}, environment);
    auto* hovered = new KorvaneButton(u"Continue"_s, KorvanePrimaryButtonStyle{}, environment);
    auto* secondary = new KorvaneButton(u"Not Now"_s, KorvaneSecondaryButtonStyle{}, environment);
    auto* dots = new KorvaneDots(KorvaneTheme::textPrimary(), environment);
    layout->addWidget(primary);
    layout->addWidget(hovered);
    layout->addWidget(secondary);
    layout->addWidget(dots);
    sheet.resize(520, 90);
    sheet.show();
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QApplication::sendEvent(hovered, &enter);
    clock->run(0.5);
    QImage image(QSize(520 * 2, 90 * 2), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    sheet.render(&image);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvane_gallery <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    int failures = 0;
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
        s.pointerAt({500, 300});
        s.clock->run(1);
        save(u"selection-window-mode"_s, s.render());
    }
    {
        Scene s;
        s.selectRegion(selection);
        s.pointerAt({560, 260});
        s.selection->setRunPhase(SelectionViewModel::RunPhase::reading);
        s.selection->setWorkingIndicatorRect(Rect(selection.right() - 30, selection.top() - 36, 30, 30));
        s.clock->run(1.3);
        save(u"selection-working-reading"_s, s.render());
        s.showResult();
        s.selection->setRunPhase(SelectionViewModel::RunPhase::translating);
        s.clock->run(0.4);
        save(u"result-placeholders"_s, s.render());
        s.paintResult();
        s.clock->run(0.25);
        save(u"result-revealing"_s, s.render());
        s.selection->setRunPhase(SelectionViewModel::RunPhase::done);
        s.selection->layoutControls();
        s.clock->run(0.12);
        save(u"companion-done-ring"_s, s.render());
        s.clock->run(1);
        save(u"result-painted"_s, s.render());
        s.pointerAt({selection.right() - 15, selection.top() - 21});
        s.clock->run(0.5);
        save(u"controls-eye-hovered"_s, s.render());
        s.selection->mouseDown(Scene::event({selection.right() - 15, selection.top() - 21}));
        s.result->setIsPeeking(true);
        s.clock->run(0.5);
        save(u"controls-eye-pressed-result-peeking"_s, s.render());
        s.selection->mouseUp(Scene::event({selection.right() - 15, selection.top() - 21}));
        s.result->setIsPeeking(false);
        s.pointerAt({selection.right() - 51, selection.top() - 21});
        s.clock->run(0.5);
        save(u"controls-widen-hovered"_s, s.render());
    }
    {
        Scene s;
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
    renderOnboardingPages(save);
    std::printf("%d failures\n", failures);
    return failures ? 1 : 0;
}
