#pragma once

// A minimal HTTP/1.1 server on 127.0.0.1 for tests of network clients: it records each request and
// answers with 200, answers with 500, or never answers, as the test sets.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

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

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    // "http://127.0.0.1:<port>".
    QUrl url() const;
    // How the requests that arrive from now on are answered.
    void setAnswer(Answer answer) { answer_ = answer; }

    const std::vector<Request>& requests() const { return requests_; }

private:
    void accept();
    void read(QTcpSocket* socket);

    QTcpServer server_;
    Answer answer_ = Answer::ok;
    std::vector<Request> requests_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

} // namespace korvane::testing
