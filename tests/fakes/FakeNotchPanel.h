#pragma once

#include "platform/notch_panel.h"

#include <QSet>
#include <QStringList>

#include <functional>

namespace korvane::testing {

// A notch panel that records each call ("expand 2", "compact 1", "hide", "closeWindow") and ends
// every transition at once. Displays in `housings` have a camera housing. A test moves the pointer
// over it with setHovering().
class FakeNotchPanel final : public platform::NotchPanel
{
public:
    explicit FakeNotchPanel(platform::NotchPanelViews panelViews) : views(std::move(panelViews)) {}

    platform::NotchPanelViews views;
    QSet<std::uint32_t> housings;
    QStringList calls;
    // Runs inside each call, after it is recorded: a test changes the model mid-transition here.
    std::function<void(const QString&)> duringCall;
    bool hasWindow = false;

    bool hasCameraHousing(const platform::Display& display) const override { return housings.contains(display.id); }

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
