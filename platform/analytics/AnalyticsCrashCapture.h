#pragma once

// The crash handlers of the analytics client (platform/analytics/AnalyticsClient.h).

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace korvane::platform::crash_capture {

// Installs the handlers for uncaught C++ exceptions and fatal signals (once per process; a later
// call moves the report to `path`). Each writes one report, then hands over to the handler
// that was there before, so the process still ends as it would have.
void install(const QString& path);
// Whether a crash writes a report (off while the user has opted out).
void setWritingEnabled(bool enabled);

// The "$exception" properties of a written report; none when `report` is not one.
std::optional<QVariantMap> exceptionProperties(const QByteArray& report);

} // namespace korvane::platform::crash_capture
