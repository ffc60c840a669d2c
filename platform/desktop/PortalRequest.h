#pragma once

// One request to the desktop portal (xdg-desktop-portal): a call that starts something the user or
// the desktop answers later, as a Response signal on a request object of its own.
//
// The object's path follows from the caller's bus name and a token the caller chooses, so the
// request listens there before it is asked: an answer sent at once is not lost. Older portals
// answer on an object of their choosing, named in the reply to the call; listen() adds that one.
//
// Main thread, or the thread whose event loop delivers the bus's signals to it; wait() runs that
// loop until the answer comes.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace korvane::platform::portal {

// A token no other request or session of this process has used: what a caller names a request or
// a session by ("handle_token", "session_handle_token").
QString newToken();

// Tells the portal that a session is over; does not wait for its reply.
void closeSession(const QDBusConnection& bus, const QString& handle);

class Request final : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        // 0: yes; 1: the user said no; 2: the desktop ended the request.
        uint code = 2;
        QVariantMap results;
    };

    // A request with a new token, listening on its object from now on.
    explicit Request(QDBusConnection bus, QObject* parent = nullptr);
    // Stops listening (it does not close the request: see close()).
    ~Request() override;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    QString token() const { return token_; }

    // The call of `method` on the portal's `interface` that starts this request: `options` (the
    // last argument) carry its token.
    QDBusMessage call(const QString& interface, const QString& method, QList<QVariant> arguments,
                      QVariantMap options) const;

    // Listens also on `object`, where an older portal said it answers (from the call's reply).
    void listen(const QString& object);
    void listen(const QDBusMessage& reply);

    // The answer, once it came.
    const std::optional<Answer>& answer() const { return answer_; }
    // Waits for the answer, at most `limit`, running this thread's event loop.
    std::optional<Answer> wait(std::chrono::milliseconds limit);

    // Tells the portal that no one waits for the answer any more (it then takes down its dialog),
    // and stops listening.
    void close();

Q_SIGNALS:
    void answered(uint code, const QVariantMap& results);

private Q_SLOTS:
    void response(uint code, const QVariantMap& results);

private:
    void stopListening();

    QDBusConnection bus_;
    QString token_;
    QStringList paths_;
    std::optional<Answer> answer_;
};

} // namespace korvane::platform::portal
