#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the update tests: each request's path maps to a
// raw response (status line, headers and body as given); unknown paths get 404. It records
// the paths asked for. Plus a bounded wait for the event loop of the test.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class LocalHttpServer : public QObject {
public:
    LocalHttpServer()
    {
        server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s, buffer] {
                    ++Closed;
                    delete buffer;
                    s->deleteLater();
                });
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    const QByteArray path = first.size() > 1 ? first[1] : QByteArray();
                    buffer->clear();
                    Paths << QString::fromLatin1(path);
                    if (Hold > 0) {
                        --Hold; // no answer: the connection stays open until the client drops it
                        return;
                    }
                    const QByteArray reply = Responses.value(path, Raw(404, "no such page"));
                    s->write(reply);
                    s->disconnectFromHost();
                });
            }
        });
    }
    quint16 Port() const { return server_.serverPort(); }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

    /// A response with a correct Content-Length.
    static QByteArray Raw(int status, const QByteArray& body, const QByteArray& type = "text/plain")
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    QHash<QByteArray, QByteArray> Responses;
    QStringList Paths;
    /// How many of the next requests get no answer.
    int Hold = 0;
    /// Connections ended (by either side).
    int Closed = 0;

private:
    QTcpServer server_;
};

/// Runs the event loop until cond holds or a generous bound passes; returns cond().
template <class F> bool WaitBounded(F cond, int boundMs = 20000)
{
    QDeadlineTimer deadline(boundMs);
    while (!cond() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return cond();
}
