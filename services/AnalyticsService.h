#pragma once

#include "services/AnalyticsEvent.h"

namespace korvane {

// Anonymous usage statistics. Main thread only.
class AnalyticsService
{
public:
    virtual ~AnalyticsService() = default;

    // Sends one event while active; otherwise drops it.
    virtual void track(const AnalyticsEvent& event) = 0;
    // The user's usage-statistics switch.
    virtual void setEnabled(bool enabled) = 0;
    // This build can send statistics at all: it carries a project token (and a host it can use).
    // Fixed for the life of the process; without it the switch changes nothing that leaves.
    virtual bool isAvailable() const = 0;
    // Statistics are switched on and the client is set up: work that only serves statistics is
    // worth doing.
    virtual bool isActive() const = 0;
};

} // namespace korvane
