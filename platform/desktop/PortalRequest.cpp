/*
 * Carries one portal request from its call to its answer. The constructor subscribes to the path
 * foreseen from the token, call() builds the message that carries this token, and the caller sends
 * it and may pass the reply to listen(). The first Response on a listened path is stored and
 * emitted as answered().
 */
#include "platform/desktop/PortalRequest.h"

#include "platform/desktop/Portal.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <atomic>

namespace korvane::platform::portal {

using namespace Qt::StringLiterals;

QString newToken()
{
    // One count for the process: requests and sessions of every conversation share the bus name
    // their paths are made from.
    static std::atomic<unsigned> count = 0;
    // In a process with id 4211 the first token is "korvane_4211_1"; the atomic count keeps tokens
    // distinct across threads.
    return u"korvane_%1_%2"_s.arg(::getpid()).arg(++count);
}

void closeSession(const QDBusConnection& bus, const QString& handle)
{
    if (handle.isEmpty())
        return;
    QDBusConnection(bus).asyncCall(QDBusMessage::createMethodCall(service, handle, sessionInterface, u"Close"_s));
}

Request::Request(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)), token_(newToken())
{
    listen(requestPath(bus_, token_));
}

Request::~Request()
{
    stopListening();
}

QDBusMessage Request::call(const QString& interface, const QString& method, QList<QVariant> arguments,
                           QVariantMap options) const
{
    options.insert(u"handle_token"_s, token_);
    arguments.append(options);
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

void Request::listen(const QString& object)
{
    // A path subscribed to twice would need two disconnects; paths_ holds each one once.
    if (object.isEmpty() || paths_.contains(object))
        return;
    bus_.connect(service, object, requestInterface, u"Response"_s, this, SLOT(response(uint, QVariantMap)));
    paths_ << object;
}

void Request::listen(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        listen(reply.arguments().constFirst().value<QDBusObjectPath>().path());
}

std::optional<Request::Answer> Request::wait(std::chrono::milliseconds limit)
{
    // An answer that came earlier is returned at once, since its signal would not come again to
    // end the loop.
    if (!answer_) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &Request::answered, &loop, &QEventLoop::quit);
        timer.start(limit);
        loop.exec();
    }
    // Still empty if the limit passed first; the request goes on listening.
    return answer_;
}

void Request::close()
{
    // Which path the portal used may be unknown, so Close goes to each.
    for (const QString& object : std::as_const(paths_))
        bus_.asyncCall(QDBusMessage::createMethodCall(service, object, requestInterface, u"Close"_s));
    stopListening();
}

void Request::response(uint code, const QVariantMap& results)
{
    if (answer_)
        return;
    // Stored before the signal, so that receivers already find it in answer().
    answer_ = Answer{code, results};
    Q_EMIT answered(code, results);
}

void Request::stopListening()
{
    for (const QString& object : std::as_const(paths_))
        bus_.disconnect(service, object, requestInterface, u"Response"_s, this, SLOT(response(uint, QVariantMap)));
    paths_.clear();
}

} // namespace korvane::platform::portal
