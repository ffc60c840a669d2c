#pragma once

// Installs a Debian package through PackageKit on a message bus (the system bus, or another one for
// tests): the package is resolved, then installed in an interactive transaction, so the system may
// ask the user for authorisation.

#include "platform/Translation.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <expected>
#include <stop_token>

namespace korvane::platform {

class PackageKitInstaller
{
public:
    // An empty address means the system bus. Each request to PackageKit fails as not answered after
    // `replyTimeout`; the bus itself must take Korvane as a client, and answer while PackageKit
    // works, within `busTimeout`.
    PackageKitInstaller(QString busAddress, std::chrono::milliseconds replyTimeout,
                        std::chrono::milliseconds busTimeout)
        : busAddress_(std::move(busAddress)),
          replyTimeout_(replyTimeout),
          busTimeout_(busTimeout)
    {}

    // Ends when PackageKit has finished the installation. Fails with `failed` when the bus or
    // PackageKit is missing or does not answer in time, authorisation is refused, the package is unknown or
    // the transaction fails; the description says why and what the user can do, and is logged. Fails
    // with `cancelled` (after asking PackageKit to cancel) once `token` stops.
    // `alongside` are installed in the same transaction where the system's software sources have
    // them and they are not installed yet; without them `package` is installed alone.
    QCoro::Task<std::expected<void, TranslationError>> install(QString package, QStringList alongside,
                                                               std::stop_token token) const;

private:
    QString busAddress_;
    std::chrono::milliseconds replyTimeout_;
    std::chrono::milliseconds busTimeout_;
};

} // namespace korvane::platform
