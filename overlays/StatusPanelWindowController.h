#pragma once

#include "theme/ViewEnvironment.h"
#include "capture/StatusPanelLayout.h"
#include "capture/StatusPanelPresenting.h"
#include "capture/StatusPanelViewModel.h"
#include "overlays/StatusPanelViews.h"
#include "platform/core/Concurrency.h"
#include "overlays/StatusPanel.h"
#include "platform/Screens.h"
#include "platform/Translation.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace korvane {

// Keeps the status panel where its model wants it: hidden, compact beside a camera cut-out, or
// expanded on a display. The panel's transitions take time and the model can change meanwhile, so
// one loop at a time compares the wanted placement with the one applied and takes one step per
// pass until they agree. It also tells the model where the pointer is, closes the recent
// translations once the pointer has left them, and rebuilds the panel after a display change.
// Main thread only.
class StatusPanelWindowController final : public QObject, public StatusPanelPresenting
{
    Q_OBJECT

public:
    // Makes the panel around its three views; the application's is the floating panel.
    using PanelFactory = std::function<std::unique_ptr<StatusPanel>(StatusPanelViews)>;

    static constexpr int maxPasses = 8;
    static constexpr platform::Duration hoverCloseDelay = std::chrono::milliseconds(500);
    static constexpr platform::Duration pointerPollInterval = std::chrono::milliseconds(150);
    static constexpr platform::Duration displayChangeDelay = std::chrono::milliseconds(300);

    // Shows nothing until start(). `translator` lists the languages the history's picker offers.
    StatusPanelWindowController(std::shared_ptr<StatusPanelViewModel> viewModel,
                                std::shared_ptr<platform::Screens> screens, std::shared_ptr<platform::Clock> clock,
                                std::shared_ptr<platform::Translator> translator,
                                ViewEnvironment environment = ViewEnvironment::system(),
                                const PanelFactory& makePanel = {}, QObject* parent = nullptr);
    ~StatusPanelWindowController() override;

    // Puts the panel where the model wants it; called once at launch.
    void start();

    void showStatus(StatusPanelStatus status, std::optional<std::uint32_t> displayID) override;
    void clearStatus() override;

    const std::shared_ptr<StatusPanelViewModel>& viewModel() const { return viewModel_; }
    StatusPanel& panel() const { return *panel_; }
    const StatusPanelPointerProbe& probe() const { return *probe_; }
    // Where the panel was last brought.
    StatusPanelLayout::Placement applied() const { return applied_; }
    bool isApplying() const { return applying_; }

    // What the placement rule is given: every connected display, the first with a camera cut-out,
    // and the main (primary) display.
    struct ScreenInfo
    {
        std::vector<std::uint32_t> displays;
        std::optional<std::uint32_t> statusPanelDisplay;
        std::optional<std::uint32_t> mainDisplay;
    };
    ScreenInfo screenInfo() const;

    // Whether the pointer is in the expanded panel's hover zone; none when the panel's view is not
    // on screen or has no size.
    std::optional<bool> pointerInsidePanel() const;
    // The hover zone test, in global points: the panel reaching up to the top of the first display
    // it overlaps, 16 pt wider on each side and 10 pt lower; a pointer pushed against the top edge
    // above the panel counts as inside.
    static bool hoverZoneContains(const Rect& panel, std::span<const Rect> displayFrames, Point pointer);

private:
    void scheduleApply();
    QCoro::Task<void> apply();
    QCoro::Task<void> hideStep();
    QCoro::Task<void> showStep(StatusPanelLayout::Placement placement, platform::Display display);
    void hoverChanged(bool hovering);
    void startPointerWatch();
    bool watchesPointer() const;
    void displaysChanged();

    // False from the start of the destructor on, for the loop's steps that resume during it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<StatusPanelViewModel> viewModel_;
    std::shared_ptr<platform::Screens> screens_;
    std::shared_ptr<platform::Clock> clock_;
    std::shared_ptr<StatusPanelPointerProbe> probe_;
    std::unique_ptr<StatusPanel> panel_;
    StatusPanelLayout::Placement applied_ = StatusPanelLayout::Placement::hidden();
    bool applying_ = false;
    // scheduleApply() was called while the loop ran, after its current pass had read the model.
    bool changedDuringPass_ = false;
    bool needsReset_ = false;
    platform::TaskHandle hoverCloseTask_;
    platform::TaskHandle pointerWatch_;
    bool pointerWatching_ = false;
    // The rebuilds after display changes; stopped only when the controller goes.
    std::vector<platform::TaskHandle> resetTasks_;
};

} // namespace korvane
