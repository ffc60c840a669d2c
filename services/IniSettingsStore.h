#pragma once

#include "services/SettingsStore.h"
#include "platform/core/SettingsFile.h"

#include <memory>

namespace korvane {

// The settings record in the user defaults, one entry per field, keyed by the field's name.
class IniSettingsStore final : public SettingsStore
{
public:
    explicit IniSettingsStore(std::shared_ptr<platform::SettingsFile> defaults);

    AppSettings load() override;
    void save(const AppSettings& settings) override;

    const std::shared_ptr<platform::SettingsFile> defaults;
};

} // namespace korvane
