#pragma once

#include "overlays/StatusPanel.h"

#include <QSet>
#include <QStringList>

#include <functional>

namespace korvane::testing {

// A status panel that records each call ("expand 2", "compact 1", "hide", "closeWindow") and ends
// every transition at once. Displays in `cutouts` have a camera cut-out. A test moves the pointer
// over it with setHovering().
class FakeStatusPanel final : public StatusPanel
{
public:
    explicit FakeStatusPanel(StatusPanelViews panelViews) : views(std::move(panelViews)) {}

    StatusPanelViews views;
    QSet<std::uint32_t> cutouts;
    QStringList calls;
    // Runs inside each call, after it is recorded: a test changes the model mid-transition here.
    std::function<void(const QString&)> duringCall;
    bool hasWindow = false;

    bool hasCameraCutout(const platform::Display& display) const override { return cutouts.contains(display.id); }

    QCoro::Task<void> expand(platform::Display display) override
    {
        hasWindow = true;
        note(QStringLiteral("expand %1").arg(display.id));
        co_return;
    }
    QCoro::Task<void> compact(platform::Display display) override
    {
        hasWindow = true;
        note(QStringLiteral("compact %1").arg(display.id));
        co_return;
    }
    QCoro::Task<void> hide() override
    {
        note(QStringLiteral("hide"));
        co_return;
    }

    bool isHovering() const override { return hovering_; }
    QWidget* window() const override { return nullptr; }
    void closeWindow() override
    {
        hasWindow = false;
        calls << QStringLiteral("closeWindow");
    }

    void setHovering(bool hovering)
    {
        if (hovering_ == hovering)
            return;
        hovering_ = hovering;
        Q_EMIT hoverChanged(hovering);
    }

private:
    void note(const QString& call)
    {
        calls << call;
        if (duringCall)
            duringCall(call);
    }

    bool hovering_ = false;
};

} // namespace korvane::testing
