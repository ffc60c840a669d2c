#pragma once

#include "platform/update/Updater.h"

#include <QStringList>

namespace korvane::testing {

// Records the calls it gets ("check", "automatic on", "automatic off") and keeps the switch.
class FakeStandardUpdater final : public platform::StandardUpdater
{
public:
    void checkForUpdates() override { calls << QStringLiteral("check"); }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool enabled) override
    {
        calls << (enabled ? QStringLiteral("automatic on") : QStringLiteral("automatic off"));
        automatic = enabled;
    }

    bool automatic = true;
    QStringList calls;
};

} // namespace korvane::testing
