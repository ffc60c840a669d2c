#pragma once

#include "services/PermissionService.h"

namespace korvane::testing {

class FakePermissionService final : public PermissionService
{
public:
    bool access = true;
    int settingsOpened = 0;

    bool hasScreenRecordingAccess() override { return access; }
    bool requestScreenRecordingAccess() override { return access; }
    bool openScreenRecordingSettings() override
    {
        ++settingsOpened;
        return false;
    }
};

} // namespace korvane::testing
