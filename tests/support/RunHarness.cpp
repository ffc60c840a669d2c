#include "support/RunHarness.h"

#include "support/AsyncTesting.h"

#include <QThreadPool>

namespace korvane::testing {

RunHarness::RunHarness()
{
    const auto display = [](std::uint32_t id, QRect native, double scale) {
        platform::Display made;
        made.id = id;
        made.name = QString::number(id);
        made.nativeGeometry = native;
        made.scale = scale;
        return made;
    };
    screens->setDisplays({display(1, QRect(0, 0, 800, 600), 2), display(2, QRect(800, 0, 600, 400), 1)});
    screens->pointer = Point{50, 250};

    CaptureCoordinator::Services services;
    services.hotkeyService = hotkeys;
    services.selectionPresenter = selection;
    services.permissionService = permission;
    services.permissionPresenter = permissionWindow;
    services.captureService = capture;
    services.ocrService = ocr;
    services.translationEngine = engine;
    services.languageIdentification = languageIdentification;
    services.translationPanelPresenter = panel;
    services.resultOverlayPresenter = overlay;
    services.textMeasuring = measurer;
    services.clipboard = clipboard;
    services.languagePacks = packs;
    services.languageBarPresenter = bar;
    services.notchPresenter = notch;
    services.history = history;
    services.settingsStore = settings;
    services.logSubsystem = QStringLiteral("korvane.test");
    services.now = [this] { return wallNow; };
    services.windowList = windowList;
    services.analytics = analytics;
    services.screens = screens;
    services.clock = clock;
    coordinator = std::make_unique<CaptureCoordinator>(std::move(services));
}

RunHarness::~RunHarness()
{
    coordinator.reset();
    // Whatever the run still had in flight finds it gone; let it wind down before the fakes go.
    drainBackground();
}

ScreenDescriptor RunHarness::display(std::uint32_t id) const
{
    for (const platform::Display& display : screens->displays())
        if (display.id == id)
            return display.descriptor();
    return {};
}

void RunHarness::settle()
{
    processEvents();
    processEvents();
}

void RunHarness::drainBackground()
{
    QThreadPool::globalInstance()->waitForDone();
    settle();
}

DisplayImages RunHarness::stills(QRgb color) const
{
    DisplayImages images;
    for (const platform::Display& display : screens->displays()) {
        QImage image(display.nativeGeometry.size(), QImage::Format_RGB32);
        image.fill(color);
        images[display.id] = image;
    }
    return images;
}

void RunHarness::freeze(std::optional<DisplayImages> images)
{
    settle();
    Q_ASSERT(!capture->allDisplaysCalls.empty());
    const auto answer = capture->allDisplaysCalls.back().answer;
    if (images)
        answer.complete(std::move(*images));
    else
        answer.complete(std::unexpected(ScreenCaptureError::captureFailed(QStringLiteral("grab failed"))));
}

void RunHarness::openSelection(std::optional<DisplayImages> images)
{
    coordinator->translateRegion();
    freeze(std::move(images));
}

void RunHarness::drag(std::uint32_t displayID, const Rect& global)
{
    const auto model = selection->model(displayID);
    Q_ASSERT(model);
    // Pointer events are in points from the display's bottom-left corner.
    const Rect& frame = model->screen().frame;
    model->mouseDown(Point{global.minX() - frame.minX(), global.minY() - frame.minY()});
    model->mouseDragged(Point{global.maxX() - frame.minX(), global.maxY() - frame.minY()});
    model->mouseUp(Point{global.maxX() - frame.minX(), global.maxY() - frame.minY()});
}

void RunHarness::read(QList<TextLine> lines)
{
    settle();
    Q_ASSERT(!ocr->calls.empty());
    ocr->calls.back().answer.complete(std::move(lines));
}

void RunHarness::failReading()
{
    settle();
    Q_ASSERT(!ocr->calls.empty());
    ocr->calls.back().answer.complete(std::unexpected(OCRError::recognitionFailed(QStringLiteral("no model"))));
}

void RunHarness::captureLive(QImage image)
{
    settle();
    Q_ASSERT(!capture->regionCalls.empty());
    capture->regionCalls.back().answer.complete(std::move(image));
}

void RunHarness::failLiveCapture(ScreenCaptureError error)
{
    settle();
    Q_ASSERT(!capture->regionCalls.empty());
    capture->regionCalls.back().answer.complete(std::unexpected(std::move(error)));
}

bool RunHarness::reach(CaptureState::Kind kind)
{
    return runUntil([&] { return state() == kind; });
}

void RunHarness::toRecognizing(const Rect& global)
{
    openSelection(stills());
    drag(1, global);
    settle();
}

} // namespace korvane::testing
