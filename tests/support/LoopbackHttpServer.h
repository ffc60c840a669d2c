#pragma once

// A minimal HTTP/1.1 server on 127.0.0.1 for tests of network clients: it records each request and
// answers with 200, answers with 500, or never answers, as the test sets; paths given a route get
// their own answer. Made with a certificate and key, it speaks HTTPS.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <QSslCertificate>
#include <QSslKey>

#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace korvane::testing {

class LoopbackHttpServer : public QObject
{
    Q_OBJECT

public:
    enum class Answer { ok, serverError, hang };

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QJsonObject json() const;
    };

    // The answer to one path.
    struct Route
    {
        int status = 200;
        QByteArray body;
        // A length announced in place of the body's own; the connection closes after the body.
        std::optional<qsizetype> announcedLength;
        bool hang = false; // never answers
        // Sends the head and `body`, then only what trickle() sends, and keeps the connection open.
        bool trickles = false;

        static Route ok(QByteArray body) { return {200, std::move(body), std::nullopt, false}; }
        static Route failing(int status) { return {status, {}, std::nullopt, false}; }
        static Route hanging() { return {200, {}, std::nullopt, true}; }
        static Route trickling(qsizetype announcedLength) { return {200, {}, announcedLength, false, true}; }
    };

    LoopbackHttpServer();
    LoopbackHttpServer(const QSslCertificate& certificate, const QSslKey& key);
    ~LoopbackHttpServer() override;

    // "http://127.0.0.1:<port>", or "https://…" with a certificate.
    QUrl url() const;
    // `url()` with `path`.
    QUrl url(const QString& path) const;
    // How the requests that arrive from now on are answered.
    void setAnswer(Answer answer) { answer_ = answer; }
    void route(const QByteArray& path, const Route& answer) { routes_.insert(path, answer); }

    const std::vector<Request>& requests() const { return requests_; }
    // Sends `bytes` on every trickling answer still open; returns how many there were.
    int trickle(const QByteArray& bytes);

private:
    void accept();
    void read(QTcpSocket* socket);

    void answer(QTcpSocket* socket, const Route& route);

    std::unique_ptr<QTcpServer> server_;
    bool secure_ = false;
    Answer answer_ = Answer::ok;
    QMap<QByteArray, Route> routes_;
    std::vector<Request> requests_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    QList<QTcpSocket*> trickling_;
};

} // namespace korvane::testing
