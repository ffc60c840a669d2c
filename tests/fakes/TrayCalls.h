#pragma once

#include "app/TrayViewModel.h"

#include <QStringList>

namespace korvane::testing {

// What the tray menu asked of the run and the windows, by name, in order.
struct TrayCalls final : CaptureControlling, AppNavigating
{
    QStringList calls;
    void translateRegion() override { calls << QStringLiteral("translateRegion"); }
    void showRecentTranslations() override { calls << QStringLiteral("showRecentTranslations"); }
    void showSettings() override { calls << QStringLiteral("showSettings"); }
    void showWelcome() override { calls << QStringLiteral("showWelcome"); }
    void quit() override { calls << QStringLiteral("quit"); }
};

} // namespace korvane::testing
