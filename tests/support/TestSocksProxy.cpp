/*
 * Runs each accepted client through a small state machine: handshake bytes gather in the session's
 * buffer until a whole message is there, onClientData answers it, and openTarget connects to the
 * wanted address. Once the target is connected, both sockets only pass bytes to each other. Every
 * ending, whether a refusal, an error or a disconnect on either side, goes through close, which
 * drops the session later from the event loop.
 */
#include "TestSocksProxy.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

// One client and its target. SOCKS 4 goes from Greeting straight to Connecting; SOCKS 5 passes
// Request and, when a login is required, Auth before it.
struct TestSocksProxy::Session {
    enum State { Greeting, Auth, Request, Connecting, Relay, Closed };
    std::unique_ptr<QTcpSocket> client;
    std::unique_ptr<QTcpSocket> target;
    State state = Greeting;
    int version = 0;
    QByteArray in;
};

TestSocksProxy::TestSocksProxy()
    : server_(std::make_unique<QTcpServer>())
{
    connect(server_.get(), &QTcpServer::newConnection, this, &TestSocksProxy::onNewConnection);
}

// The sockets' signals are cut first, because a socket destroyed while connected can still emit
// disconnected, which would call close on a session list that is being cleared.
TestSocksProxy::~TestSocksProxy()
{
    for (auto& s : sessions_) {
        if (s->client)
            s->client->disconnect();
        if (s->target)
            s->target->disconnect();
    }
    sessions_.clear();
}

bool TestSocksProxy::Listen()
{
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 TestSocksProxy::Port() const
{
    return server_->serverPort();
}

// The user name alone decides whether a login is asked for; both values are compared as UTF-8
// bytes.
void TestSocksProxy::RequireLogin(const QString& user, const QString& password)
{
    user_ = user.toUtf8();
    password_ = password.toUtf8();
}

void TestSocksProxy::onNewConnection()
{
    while (QTcpSocket* c = server_->nextPendingConnection()) {
        // The server is the parent of its pending sockets; without this both it and the session
        // would own the socket.
        c->setParent(nullptr);
        auto s = std::make_unique<Session>();
        s->client.reset(c);
        // The handlers keep this plain pointer. It stays valid when the vector grows, since only
        // the unique_ptr moves, not the session.
        Session* raw = s.get();
        sessions_.push_back(std::move(s));
        connect(c, &QTcpSocket::readyRead, this, [this, raw] { onClientData(raw); });
        connect(c, &QTcpSocket::disconnected, this, [this, raw] { close(raw); });
    }
}

// May be called again for the same session, because disconnectFromHost can itself emit
// disconnected; the Closed state ends the second call.
void TestSocksProxy::close(Session* s)
{
    if (s->state == Session::Closed)
        return;
    s->state = Session::Closed;
    if (s->client)
        s->client->disconnectFromHost();
    if (s->target)
        s->target->disconnectFromHost();
    // close runs inside signal handlers of these very sockets, so deleting them here would pull
    // them from under the running call. The erase waits for the next turn of the event loop and
    // finds the session by its pointer.
    QTimer::singleShot(0, this, [this, s] {
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->get() == s) {
                if (s->client)
                    s->client->disconnect();
                if (s->target)
                    s->target->disconnect();
                sessions_.erase(it);
                return;
            }
        }
    });
}

void TestSocksProxy::onClientData(Session* s)
{
    if (s->state == Session::Closed)
        return;
    if (s->state == Session::Relay) {
        s->target->write(s->client->readAll());
        return;
    }
    s->in += s->client->readAll();
    // Sends the given reply, which may be empty, and ends the session; the callers must return
    // right after it.
    auto refuse = [&](const QByteArray& reply) {
        ++Refused;
        s->client->write(reply);
        s->client->flush();
        close(s);
    };
    // Loops because one read can hold several messages, such as a greeting with the request right
    // behind it. Each case returns when its message is incomplete and leaves the bytes for the
    // next readyRead.
    for (;;) {
        const QByteArray& b = s->in;
        switch (s->state) {
        case Session::Greeting: {
            if (b.size() < 2)
                return;
            if (b[0] == 4) {
                // VN CD PORT(2) IP(4) USERID 0
                const qsizetype end = b.indexOf('\0', 8);
                if (b.size() < 9 || end < 0)
                    return;
                s->version = 4;
                LastUser = b.mid(8, end - 8);
                const quint16 port = qFromBigEndian<quint16>(b.constData() + 2);
                const quint32 ip = qFromBigEndian<quint32>(b.constData() + 4);
                // Read before the remove below, since b refers to the same buffer. With user ID
                // "ab" the closing zero is at 10, so 11 bytes go.
                const bool connectCmd = b[1] == 1;
                s->in.remove(0, end + 1);
                if (!connectCmd) {
                    refuse(QByteArray("\x00\x5b\x00\x00\x00\x00\x00\x00", 8));
                    return;
                }
                openTarget(s, QHostAddress(ip), port);
                return;
            }
            if (b[0] != 5) {
                refuse(QByteArray());
                return;
            }
            const int n = quint8(b[1]);
            if (b.size() < 2 + n)
                return;
            const QByteArray methods = b.mid(2, n);
            s->in.remove(0, 2 + n);
            s->version = 5;
            // The method to agree on: 0 is no authentication, 2 is user name and password. A
            // client that doesn't offer it is refused.
            const char want = user_.isEmpty() ? 0 : 2;
            if (!methods.contains(want)) {
                refuse(QByteArray("\x05\xff", 2));
                return;
            }
            s->client->write(QByteArray("\x05", 1) + QByteArray(1, want));
            s->state = want == 2 ? Session::Auth : Session::Request;
            break;
        }
        case Session::Auth: {
            // 1 ULEN USER PLEN PASS
            if (b.size() < 2)
                return;
            // For user "bob" and password "xy" the length 2 stands at offset 5, so 6 bytes are
            // needed to read it and 8 for the whole message.
            const int ulen = quint8(b[1]);
            if (b.size() < 3 + ulen)
                return;
            const int plen = quint8(b[2 + ulen]);
            if (b.size() < 3 + ulen + plen)
                return;
            LastUser = b.mid(2, ulen);
            const QByteArray pass = b.mid(3 + ulen, plen);
            s->in.remove(0, 3 + ulen + plen);
            if (LastUser != user_ || pass != password_) {
                refuse(QByteArray("\x01\x01", 2));
                return;
            }
            s->client->write(QByteArray("\x01\x00", 2));
            s->state = Session::Request;
            break;
        }
        case Session::Request: {
            // 5 CMD 0 ATYP ADDR PORT
            if (b.size() < 5)
                return;
            const QByteArray fail("\x05\x02\x00\x01\x00\x00\x00\x00\x00\x00", 10);
            const int atyp = quint8(b[3]);
            // For a name the length byte counts as part of the address: "localhost" gives 1 + 9 =
            // 10, so the request takes 4 + 10 + 2 = 16 bytes and the port is at offset 14. An
            // unknown type gives -1 and is refused.
            int addrLen = atyp == 1 ? 4 : atyp == 4 ? 16 : atyp == 3 ? 1 + quint8(b[4]) : -1;
            if (addrLen < 0) {
                refuse(fail);
                return;
            }
            if (b.size() < 4 + addrLen + 2)
                return;
            QHostAddress address;
            if (atyp == 1) {
                address = QHostAddress(qFromBigEndian<quint32>(b.constData() + 4));
            } else if (atyp == 4) {
                address = QHostAddress(reinterpret_cast<const quint8*>(b.constData() + 4));
            } else {
                const QByteArray name = b.mid(5, addrLen - 1);
                // names are resolved only when they mean this computer
                address = name == "localhost" ? QHostAddress(QHostAddress::LocalHost)
                                              : QHostAddress(QString::fromLatin1(name));
            }
            const quint16 port = qFromBigEndian<quint16>(b.constData() + 4 + addrLen);
            const bool connectCmd = b[1] == 1;
            s->in.remove(0, 4 + addrLen + 2);
            if (!connectCmd) {
                refuse(fail);
                return;
            }
            openTarget(s, address, port);
            return;
        }
        default:
            return;
        }
    }
}

// Expects the request to be already cut from the buffer, so that what is left there is payload for
// the target.
void TestSocksProxy::openTarget(Session* s, const QHostAddress& address, quint16 port)
{
    const QByteArray fail4("\x00\x5b\x00\x00\x00\x00\x00\x00", 8);
    const QByteArray fail5("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    if (address.isNull() || !address.isLoopback()) {
        ++Refused;
        s->client->write(s->version == 4 ? fail4 : fail5);
        s->client->flush();
        close(s);
        return;
    }
    s->state = Session::Connecting;
    s->target = std::make_unique<QTcpSocket>();
    QTcpSocket* t = s->target.get();
    // The success reply is written before the state becomes Relay, so it reaches the client ahead
    // of any byte from the target. SOCKS 4 puts the port before the address, SOCKS 5 after it.
    connect(t, &QTcpSocket::connected, this, [this, s, t] {
        QByteArray reply;
        uchar portBytes[2];
        qToBigEndian<quint16>(t->localPort(), portBytes);
        if (s->version == 4) {
            reply = QByteArray("\x00\x5a", 2) + QByteArray(reinterpret_cast<const char*>(portBytes), 2)
                + QByteArray("\x7f\x00\x00\x01", 4);
            ++Socks4Tunnels;
        } else {
            reply = QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01", 8)
                + QByteArray(reinterpret_cast<const char*>(portBytes), 2);
            ++Socks5Tunnels;
        }
        s->client->write(reply);
        s->state = Session::Relay;
        // Payload the client sent without waiting for the reply was kept in the buffer while
        // connecting; it must go out before anything newly read.
        if (!s->in.isEmpty()) {
            t->write(s->in);
            s->in.clear();
        }
        Q_EMIT TunnelOpened();
    });
    connect(t, &QTcpSocket::readyRead, this, [s, t] {
        if (s->state == Session::Relay)
            s->client->write(t->readAll());
    });
    connect(t, &QTcpSocket::disconnected, this, [this, s] { close(s); });
    // Only a failure to connect gets a reply; in Relay the same bytes would land in the client's
    // data stream.
    connect(t, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError) {
        if (s->state == Session::Connecting) {
            s->client->write(s->version == 4 ? QByteArray("\x00\x5b\x00\x00\x00\x00\x00\x00", 8)
                                             : QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            s->client->flush();
        }
        close(s);
    });
    t->connectToHost(address, port);
}
