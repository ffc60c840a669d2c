/*
 * Turns the end of a network reply into an awaitable result, with every outcome posted through the
 * main loop.
 */
#include "platform/core/NetworkReply.h"

#include "platform/core/PostedCompletion.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace korvane::platform {

QCoro::Task<bool> replyEnded(QPointer<QNetworkReply> reply, std::stop_token token)
{
    if (!reply)
        co_return false;
    if (reply->isFinished())
        co_return true;
    Completion<bool> ended;
    QObject::connect(reply, &QNetworkReply::finished, reply, [ended] { completeOnMain(ended, true); });
    QObject::connect(reply, &QObject::destroyed, [ended] { completeOnMain(ended, false); });
    // Lives in the coroutine's frame, so it stays registered until the wait is over.
    std::stop_callback abortOnStop(token, [reply] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [reply] {
                // The reply may be destroyed before the posted call runs, so the QPointer is
                // checked again.
                if (reply)
                    reply->abort();
            },
            Qt::QueuedConnection);
    });
    co_return co_await ended;
}

} // namespace korvane::platform
