#pragma once

#include "services/AppSettings.h"
#include "capture/ScreenCaptureService.h"
#include "capture/SelectionOutcome.h"
#include "capture/SelectionViewModel.h"
#include "capture/WindowInfo.h"
#include "geometry/Geometry.h"
#include "geometry/SelectionResult.h"
#include "platform/core/Concurrency.h"
#include "platform/core/Log.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace korvane {

class AnalyticsService;
class SelectionPresenting;
class StatusPanelPresenting;
class WindowListService;

namespace platform {
class Screens;
} // namespace platform

// The selection of a run: freezes every display, lists the windows on screen, opens one selection
// model per display, picks windows (Space, the front window, the window read last time) and widens a
// shown result's region; it remembers the last region chosen and the model it was chosen on. What a
// model reports goes to the handlers, which own the run's state. Main thread only.
class SelectionSession final : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        std::shared_ptr<SelectionPresenting> selectionPresenter;
        std::shared_ptr<ScreenCaptureService> captureService;
        std::shared_ptr<WindowListService> windowList;               // optional: no windows without it
        std::shared_ptr<AnalyticsService> analytics;                 // optional
        std::shared_ptr<StatusPanelPresenting> statusPanelPresenter; // optional
        std::shared_ptr<platform::Screens> screens;
        QString logSubsystem;
    };

    // What the selection hands on; called only while the session is alive.
    struct Handlers
    {
        // A model's outcome: a region, or a cancel.
        std::function<void(SelectionOutcome)> choose;
        std::function<void()> cancel;
        std::function<void(bool)> peek;
        std::function<void()> expand;
        // Whether the run is still selecting: a freeze that finishes later is dropped.
        std::function<bool()> isSelecting;
        // The freeze found no image where the selection cannot go on without one.
        std::function<void(const ScreenCaptureError&)> freezeFailed;
    };

    SelectionSession(Services services, Handlers handlers);
    ~SelectionSession() override;

    // Whether this session lets a run pick a window: Space while selecting, and the front-window
    // request. Without a window list neither is offered.
    bool offersWindowPicking() const;

    // Lists the windows on screen as a freeze starts.
    void listWindows();
    // Freezes every display, then calls `then`; without images the selection goes on over the live
    // screen, except where it would be drawn over nothing.
    void freeze(std::function<void()> then);
    bool isFreezing() const { return freezeTask_.has_value(); }
    // Stops the freeze and lets go of the frozen images and the windows.
    void forgetScreen();
    // The frozen image of a display; a null image when there is none.
    QImage frozenImage(std::uint32_t displayID) const;

    // Lets go of the previous models and opens one per display, dragging.
    void present(const AppSettings& settings);
    // The last region again, on the display it was chosen on, if that display is still there.
    std::optional<SelectionResult> reselectLast();
    // The front window on the display holding most of it, else the whole display under the pointer.
    std::optional<SelectionResult> frontWindowOrScreen();
    // Switches the models between dragging and picking a window.
    void toggleWindowMode();

    // What choosing a region gives the run.
    struct Choice
    {
        // The model was picking a window.
        bool inWindowMode = false;
        // What other windows cover of a picked window (global points).
        QList<Rect> covered;
    };
    // The run starts on `selection`: remembers it and the model it was chosen on, and finishes
    // every model.
    Choice choose(const SelectionResult& selection);
    // Whether the chosen model has a whole window or display to widen to.
    bool canWiden() const;
    // Widens the chosen model's region to its target, if it still has one.
    std::optional<SelectionResult> widen();
    void setRunPhase(SelectionViewModel::RunPhase phase);
    // Hands over the models, to be let go of by the caller.
    std::pair<QList<std::shared_ptr<SelectionViewModel>>, std::shared_ptr<SelectionViewModel>> takeModels();

    const std::optional<SelectionResult>& lastSelection() const { return lastSelection_; }
    const QList<std::shared_ptr<SelectionViewModel>>& models() const { return models_; }
    const std::shared_ptr<SelectionViewModel>& activeSelection() const { return activeSelection_; }
    const DisplayImages& frozenImages() const { return frozenImages_; }
    const QList<WindowInfo>& windows() const { return windows_; }
    bool isWindowMode() const { return isWindowMode_; }

private:
    std::shared_ptr<SelectionViewModel> makeModel(const ScreenDescriptor& screen, bool dismissesOnClick,
                                                  double dimOpacity, const QList<Rect>& windowFrames,
                                                  const DisplayImages& frozenImages);

    const Services services_;
    const Handlers handlers_;
    platform::Logger logger_;
    std::optional<SelectionResult> lastSelection_;
    // The whole frame of the window the last selection was picked as, if it was.
    std::optional<Rect> lastWindow_;
    QList<std::shared_ptr<SelectionViewModel>> models_;
    std::shared_ptr<SelectionViewModel> activeSelection_;
    DisplayImages frozenImages_;
    QList<WindowInfo> windows_;
    std::optional<platform::TaskHandle> freezeTask_;
    bool isWindowMode_ = false;
};

} // namespace korvane
