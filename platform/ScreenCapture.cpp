#include "platform/ScreenCapture.h"

namespace korvane::platform {

GrabShield& GrabShield::instance()
{
    static GrabShield shield;
    return shield;
}

void GrabShield::lower()
{
    if (raised_ == 0 || --raised_ > 0)
        return;
    Q_EMIT lowered();
}

QCoro::Task<void> GrabShield::untilLowered()
{
    while (isRaised()) {
        Completion<bool> ended;
        // Queued, so that waiters go on from the event loop rather than inside the grab's clean-up.
        const auto connection =
            connect(this, &GrabShield::lowered, this, [ended] { ended.complete(true); }, Qt::QueuedConnection);
        co_await ended;
        disconnect(connection);
    }
}

} // namespace korvane::platform
