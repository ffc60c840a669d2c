#pragma once

// Awaiting the end of a network reply, shared by the clients that talk HTTP.

#include <QCoroTask>
#include <QNetworkReply>
#include <QPointer>

#include <stop_token>

namespace korvane::platform {

// Resumes on a later turn of the main loop once `reply` has finished (true) or was destroyed
// without finishing (false), so the reply's own signal never resumes code that may delete it.
// Stopping `token` aborts the reply; the abort is posted to the main thread, since the stop may come
// from any thread. The caller still owns the reply and deletes it (deleteLater) afterwards.
QCoro::Task<bool> replyEnded(QPointer<QNetworkReply> reply, std::stop_token token);

} // namespace korvane::platform
