#pragma once

#include "services/SettingsStore.h"
#include "platform/core/SettingsFile.h"

#include <memory>

namespace korvane {

// The settings record in the user defaults, one entry per field, keyed by the field's name.
class IniSettingsStore final : public SettingsStore
{
public:
    static constexpr double minimumDimOpacity = 0.05;
    static constexpr double maximumDimOpacity = 0.6;

    explicit IniSettingsStore(std::shared_ptr<platform::SettingsFile> defaults);

    AppSettings load() override;
    void save(const AppSettings& settings) override;

    const std::shared_ptr<platform::SettingsFile> defaults;
};

} // namespace korvane
