#pragma once

#include "platform/DisplayBackend.h"

#include <QString>

#include <expected>

namespace korvane::testing {

// A display backend whose access answers, whether its desktop asks, and whose requests, the test
// decides and counts. It makes no screens, grabbers, shortcuts or window list: the containers that
// use it are given fakes of those.
class FakeDisplayBackend final : public platform::DisplayBackend
{
public:
    // Empty: access granted; else the refusal's reason.
    QString refusal;
    bool asks = false;
    // A request where the desktop asks lets it ask again: the refusal then holds only until the
    // next read, which the test decides.
    bool requestGrants = false;
    int requests = 0;
    int checks = 0;
    platform::DesktopScreenAccess desktop;

    QString name() const override { return QStringLiteral("fake"); }
    std::shared_ptr<platform::Screens> makeScreens() override { return nullptr; }
    std::shared_ptr<platform::ScreenGrabber> makeScreenGrabber(std::shared_ptr<platform::Clock>) override
    {
        return nullptr;
    }
    std::shared_ptr<platform::GlobalShortcuts> makeGlobalShortcuts(std::shared_ptr<platform::SettingsFile>) override
    {
        return nullptr;
    }
    std::shared_ptr<platform::WindowServer> makeWindowServer() override { return nullptr; }

    std::expected<void, QString> screenCaptureAccess() override
    {
        ++checks;
        if (refusal.isEmpty())
            return {};
        return std::unexpected(refusal);
    }
    bool asksForScreenCapture() override { return asks; }
    std::expected<void, QString> requestScreenCaptureAccess() override
    {
        ++requests;
        if (asks && requestGrants)
            refusal.clear();
        return screenCaptureAccess();
    }
    platform::DesktopScreenAccess desktopScreenAccess() const override { return desktop; }
};

} // namespace korvane::testing
