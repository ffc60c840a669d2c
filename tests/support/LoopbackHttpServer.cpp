/*
 * Takes connections on a free loopback port, cuts their byte streams into HTTP requests, and
 * writes canned answers. accept() gives each socket a buffer; read() appends to it, takes out each
 * complete request, records it and picks the answer. A route for the path wins over the general
 * answer set for the server. Everything is driven by socket signals, so the event loop of the
 * server's thread has to run for requests to be served.
 */
#include "support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpSocket>

namespace korvane::testing {

QJsonObject LoopbackHttpServer::Request::json() const
{
    // A body that is not a JSON object gives an empty object, not an error.
    return QJsonDocument::fromJson(body).object();
}

LoopbackHttpServer::LoopbackHttpServer() : server_(std::make_unique<QTcpServer>())
{
    connect(server_.get(), &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    // Port 0 lets the system choose a free port, which url() reads back from the server.
    server_->listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::LoopbackHttpServer(const QSslCertificate& certificate, const QSslKey& key) : secure_(true)
{
    // Kept as a QSslServer until configured, because QTcpServer has no setSslConfiguration().
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    server->setSslConfiguration(configuration);
    // A connection is pending once its handshake is done.
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::accept);
    server_ = std::move(server);
    server_->listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The sockets are children of server_, which is destroyed after buffers_ and trickling_.
    // Without disconnecting them here, a socket closing at that point would run the handler on
    // maps that are gone.
    for (QTcpSocket* socket : buffers_.keys())
        socket->disconnect(this);
}

QUrl LoopbackHttpServer::url() const
{
    QUrl url;
    url.setScheme(secure_ ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(server_->serverPort());
    return url;
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    QUrl withPath = url();
    withPath.setPath(path);
    return withPath;
}

void LoopbackHttpServer::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        buffers_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            trickling_.removeAll(socket);
            // Deleted later because the socket is still emitting the signal that runs this
            // handler.
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::read(QTcpSocket* socket)
{
    // A request can arrive in pieces and several can arrive together, so the bytes stay here
    // between calls and the loop runs until no complete request is left.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // With the blank line's start at 100 and a length of 20, the request needs 124 bytes.
        // Until they are there, the buffer is left whole and parsed afresh on the next read.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        requests_.push_back(request);

        // The target is compared as sent, so a query string is part of the path to match.
        if (const auto route = routes_.constFind(request.path); route != routes_.cend()) {
            answer(socket, *route);
            continue;
        }
        switch (answer_) {
        case Answer::ok:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n"
                          "{\"status\": \"1\"}");
            break;
        case Answer::serverError:
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
            break;
        case Answer::hang:
            break;
        }
    }
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const Route& route)
{
    if (route.hang)
        return;
    // An announced length above the body's size gives a broken transfer: with 100 announced and 40
    // sent, the client sees the connection close 60 bytes short.
    const qsizetype length = route.announcedLength.value_or(route.body.size());
    socket->write("HTTP/1.1 " + QByteArray::number(route.status)
                  + " Answer\r\nContent-Type: "
                    "application/octet-stream\r\nContent-Length: "
                  + QByteArray::number(length) + "\r\n\r\n");
    socket->write(route.body);
    // Tested before the announced length, which trickling routes also carry and which would
    // otherwise close the connection.
    if (route.trickles)
        trickling_ << socket;
    else if (route.announcedLength)
        socket->disconnectFromHost();
}

int LoopbackHttpServer::trickle(const QByteArray& bytes)
{
    for (QTcpSocket* socket : trickling_)
        socket->write(bytes);
    return int(trickling_.size());
}

} // namespace korvane::testing
