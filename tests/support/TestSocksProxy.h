#pragma once
// A small SOCKS 4 / SOCKS 5 proxy on 127.0.0.1 for tests. It accepts the CONNECT command of
// either version (SOCKS 5 with no authentication or with user name and password), connects only
// to loopback targets (any other target is refused), and then relays bytes both ways.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

class TestSocksProxy : public QObject {
    Q_OBJECT
public:
    TestSocksProxy();
    ~TestSocksProxy() override;

    /// Listens on 127.0.0.1 at a free port; false when it cannot.
    bool Listen();
    quint16 Port() const;
    /// SOCKS 5: require this user name and password (empty: no authentication).
    void RequireLogin(const QString& user, const QString& password);

    /// Tunnels opened, by version.
    int Socks4Tunnels = 0;
    int Socks5Tunnels = 0;
    /// The SOCKS 4 user ID and the SOCKS 5 user name of the last request.
    QByteArray LastUser;
    /// Requests refused (bad version, bad login, target not on loopback).
    int Refused = 0;

Q_SIGNALS:
    void TunnelOpened();

private:
    struct Session;
    void onNewConnection();
    void onClientData(Session* s);
    void openTarget(Session* s, const QHostAddress& address, quint16 port);
    void close(Session* s);

    std::unique_ptr<QTcpServer> server_;
    std::vector<std::unique_ptr<Session>> sessions_;
    QByteArray user_;
    QByteArray password_;
};
