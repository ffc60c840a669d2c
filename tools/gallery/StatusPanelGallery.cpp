// The status panel at the top of the screen in each of its states, as the floating panel shows it.

#include "StatusPanelGallery.h"
#include "Scenery.h"
#include "Stills.h"

#include "theme/FrameClock.h"
#include "overlays/StatusPanelWindowController.h"
#include "overlays/OverlayPanel.h"
#include "platform/Translation.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// The panel's window over a strip of desktop, at twice the size.
QImage picture(QWidget* window)
{
    constexpr double scale = 2;
    // The window has at least 40 points to spare on each side and 40 in height. A window 400
    // points wide still gets a strip of 640, while one of 600 gets 680.
    const QSizeF strip(std::max(640, window->width() + 80), window->height() + 40);
    QImage image((strip * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.fillRect(QRectF(QPointF(), strip), gallery::desktopGradient(strip));
    // The painter works in points because the image carries the scale. A window 400 points wide on
    // a 640 strip lands at x = (640 - 400) / 2 = 120, 8 points from the top, which leaves 32 below
    // it.
    window->render(&p, QPoint(int((strip.width() - window->width()) / 2), 8), QRegion(),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

} // namespace

void renderStatusPanelGallery(const std::function<void(const QString&, const QImage&)>& save)
{
    auto settings = std::make_shared<gallery::StillSettings>();
    settings->stored.targetLanguage = platform::Language::fromIdentifier(u"es");
    auto history = std::make_shared<InMemoryTranslationHistoryService>();
    auto clock = std::make_shared<platform::ManualClock>();
    // Only shoot() advances this clock here, so a picture shows its state a set time after it was
    // entered, however long the machine took.
    auto frames = std::make_shared<ManualFrameClock>(800'000'000.25);
    auto model = std::make_shared<StatusPanelViewModel>(history, settings, std::make_shared<gallery::StillPacks>(),
                                                        nullptr, clock);
    auto screens = platform::makeQtScreens();
    StatusPanelWindowController controller(
        model, screens, clock, platform::makeApertiumTranslator(),
        ViewEnvironment{frames, platform::fixedMotionPreference(false)}, [](StatusPanelViews views) {
            return makeFloatingStatusPanel(std::move(views), OverlayPanel::statusPanelLevel, 0);
        });
    // front() needs at least one screen; the offscreen platform has one.
    const std::uint32_t display = screens->displays().front().id;
    controller.start();

    // Queued changes are delivered first, so that whatever they start has the 0.6 s of frames to
    // run. With no window to draw, no picture is saved.
    const auto shoot = [&](const QString& name) {
        gallery::settle(30);
        frames->run(0.6);
        if (QWidget* window = controller.panel().window())
            save(name, picture(window));
    };

    controller.showStatus(StatusPanelStatus::selecting(), display);
    shoot(u"status-panel-select-area"_s);
    controller.showStatus(StatusPanelStatus::working(u"Translating…"_s), display);
    shoot(u"status-panel-working"_s);
    controller.showStatus(StatusPanelStatus::done(), display);
    shoot(u"status-panel-translated"_s);
    controller.showStatus(StatusPanelStatus::errorFor(u"Translation took too long\nPlease try again."_s), display);
    shoot(u"status-panel-error"_s);
    controller.clearStatus();

    model->showHistory(display);
    shoot(u"status-panel-history-empty"_s);
    // The empty history is closed, and the closing let through, before records are added, so that
    // the next showHistory() opens with them.
    model->close();
    gallery::settle(30);
    const auto add = [&](const QString& original, const QString& translation) {
        // A fresh identifier keeps the records distinct even if their texts were equal.
        history->add({QUuid::createUuid(), original, translation, u"English → Spanish"_s, {}});
    };
    add(u"The translation appears exactly where the text stood."_s,
        u"La traducción aparece exactamente donde estaba el texto."_s);
    add(u"Hold the eye to see the original. A click outside ends the translation, and the widen control translates "
        "the whole window."_s,
        u"Mantenga pulsado el ojo para ver el original. Un clic fuera termina la traducción, y el control de "
        "ampliar traduce toda la ventana."_s);
    add(u"Last changed: today"_s, u"Último cambio: hoy"_s);
    model->showHistory(display);
    shoot(u"status-panel-history-records"_s);
    // The history is still open from the picture before, and the picker is turned on in it.
    model->setIsChoosingLanguage(true);
    shoot(u"status-panel-history-language-picker"_s);
}

} // namespace korvane
