#pragma once

#include "services/AnalyticsService.h"

#include <vector>

namespace korvane::testing {

// Records every event it is given.
class FakeAnalyticsService final : public AnalyticsService
{
public:
    std::vector<AnalyticsEvent> events;
    bool enabled = true;
    bool available = true;

    void track(const AnalyticsEvent& event) override { events.push_back(event); }
    void setEnabled(bool value) override { enabled = value; }
    bool isActive() const override { return available && enabled; }
    bool isAvailable() const override { return available; }
};

} // namespace korvane::testing
