/*
 * Answers permission questions from plain fields, so access changes only when a test writes it.
 */
#pragma once

#include "services/PermissionService.h"

namespace korvane::testing {

class FakePermissionService final : public PermissionService
{
public:
    bool access = true;
    int settingsOpened = 0;
    // A session that prompts and has a settings page, unless a test says otherwise.
    bool canRequest = true;
    bool hasSettingsPage = true;
    platform::DesktopScreenAccess desktop;

    bool hasScreenRecordingAccess() override { return access; }
    // Gives the same answer as the plain check: a request grants nothing and does not look at
    // canRequest.
    bool requestScreenRecordingAccess() override { return access; }
    bool openScreenRecordingSettings() override
    {
        // Counted even when hasSettingsPage is false; the answer is false either way.
        ++settingsOpened;
        return false;
    }
    bool canRequestScreenRecordingAccess() const override { return canRequest; }
    bool canOpenScreenRecordingSettings() const override { return hasSettingsPage; }
    platform::DesktopScreenAccess desktopScreenAccess() const override { return desktop; }
};

} // namespace korvane::testing
