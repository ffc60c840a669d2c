#pragma once

#include "services/AppSettings.h"

namespace korvane {

// Loads and saves the settings record whole. Main thread only.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;

    // Never fails: an absent or unusable entry leaves its field at the default.
    virtual AppSettings load() = 0;
    // Writes every stored field. Never fails towards the caller; a write error is logged.
    virtual void save(const AppSettings& settings) = 0;
};

} // namespace korvane
