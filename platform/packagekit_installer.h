#pragma once

// Installs a Debian package through PackageKit on a message bus (the system bus, or another one for
// tests): the package is resolved, then installed in an interactive transaction, so the system may
// ask the user for authorisation.

#include "platform/translation.h"

#include <QCoroTask>
#include <QString>

#include <expected>
#include <stop_token>

namespace korvane::platform {

class PackageKitInstaller
{
public:
    // An empty address means the system bus.
    explicit PackageKitInstaller(QString busAddress) : busAddress_(std::move(busAddress)) {}

    // Ends when PackageKit has finished the installation. Fails with `failed` and a readable
    // description when the bus, PackageKit or authorisation is missing, the package is unknown or the
    // transaction fails, and with `cancelled` (after asking PackageKit to cancel) once `token` stops.
    QCoro::Task<std::expected<void, TranslationError>> install(QString package, std::stop_token token) const;

private:
    QString busAddress_;
};

} // namespace korvane::platform
