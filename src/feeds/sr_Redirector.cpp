#include "feeds/sr_Redirector.h"

#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalServer.h"
#include "feeds/sr_PortalSetup.h"
#include "model/mn_FileOperations.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace {
QString peerText(const QHostAddress& a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}
} // namespace

// ---- one relay

TfrmPortalSpy::TfrmPortalSpy(TsrRedirector* par, QTcpSocket* client)
    : QObject(par)
    , Cli(client)
    , Par(par)
{
    Cli->setParent(this);
    SubServer = new QTcpSocket(this);
    Cli->setReadBufferSize(MaxPending);
    SubServer->setReadBufferSize(MaxPending);
    Address = peerText(Cli->peerAddress());

    connect(Cli, &QTcpSocket::readyRead, this, [this] {
        if (closing_)
            return;
        if (ConSubServer) {
            pump(Cli, SubServer, true);
        } else if (!waitSaid_) {
            waitSaid_ = true;
            WaitSubServer = true;
            debug(QStringLiteral("Wait LocalClient"));
        }
    });
    connect(SubServer, &QTcpSocket::connected, this, [this] {
        debug(QStringLiteral("LocalSource Connected"));
        ConSubServer = true;
        WaitSubServer = false;
        pump(Cli, SubServer, true);
        pump(SubServer, Cli, false);
    });
    connect(SubServer, &QTcpSocket::readyRead, this, [this] {
        if (!closing_)
            pump(SubServer, Cli, false);
    });
    // Room on one side lets the other side be read again.
    connect(Cli, &QTcpSocket::bytesWritten, this, [this] {
        if (closing_)
            drainClosing();
        else
            pump(SubServer, Cli, false);
    });
    connect(SubServer, &QTcpSocket::bytesWritten, this, [this] {
        if (closing_)
            drainClosing();
        else if (ConSubServer)
            pump(Cli, SubServer, true);
    });
    connect(Cli, &QTcpSocket::disconnected, this, [this] {
        debug(QStringLiteral("RemoteClient.SessionClose"));
        ConCli = false;
        sideClosed(true);
    });
    connect(SubServer, &QTcpSocket::disconnected, this, [this] {
        debug(QStringLiteral("LocalSource.SessionClose"));
        ConSubServer = false;
        sideClosed(false);
    });
    connect(SubServer, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError err) {
        if (err == QAbstractSocket::RemoteHostClosedError)
            return; // disconnected follows
        if (!ConSubServer) {
            if (Par)
                Par->lgd(Par->Caption + QStringLiteral(".Connect ") + SubServer->errorString(), glmMinimum);
            sideClosed(false);
        }
    });
}

TfrmPortalSpy::~TfrmPortalSpy() = default;

void TfrmPortalSpy::debug(const QString& s)
{
    if (Par)
        Par->lgd(s, glmMinimum);
}

void TfrmPortalSpy::pump(QTcpSocket* from, QTcpSocket* to, bool fromClient)
{
    bool& busy = fromClient ? pumpingUp_ : pumpingDown_;
    bool& again = fromClient ? againUp_ : againDown_;
    if (busy) {
        // A flush below reported written bytes: the running pass goes round once more.
        again = true;
        return;
    }
    busy = true;
    try {
        do {
            again = false;
            if (finished_)
                break;
            while (from->bytesAvailable() > 0 && to->state() == QAbstractSocket::ConnectedState
                && to->bytesToWrite() < MaxPending) {
                QByteArray buf = from->read(std::min<qint64>(from->bytesAvailable(), ReadChunk));
                if (buf.isEmpty())
                    break;
                if (Par) {
                    if (fromClient)
                        Par->FromClient(buf);
                    else
                        Par->FromServer(buf);
                }
                to->write(buf);
                // Hand the bytes to the system now rather than on the next pass of the loop.
                to->flush();
                if (finished_)
                    break;
            }
        } while (again && !finished_);
    } catch (const std::exception& e) {
        if (Par)
            Par->Eo(Par->Caption + QStringLiteral(".: ") + whatText(e));
    }
    busy = false;
}

void TfrmPortalSpy::sideClosed(bool clientSide)
{
    if (finished_)
        return;
    if (closing_) {
        // The second side is gone too.
        finish();
        return;
    }
    closing_ = true;
    closedClient_ = clientSide;
    drainClosing();
}

void TfrmPortalSpy::drainClosing()
{
    // Once the other side is closing it flushes on its own and reports when it is done.
    // A flush inside the pump below may report written bytes: that pass finishes the job.
    if (finished_ || !closing_ || otherClosing_ || draining_)
        return;
    QTcpSocket* closed = closedClient_ ? Cli : SubServer;
    QTcpSocket* other = closedClient_ ? SubServer : Cli;
    if (other->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    // Pass on what the closing side sent last (as room allows), then close the other side
    // once that is written.
    draining_ = true;
    pump(closed, other, closedClient_);
    draining_ = false;
    if (finished_ || closed->bytesAvailable() > 0)
        return;
    otherClosing_ = true;
    other->disconnectFromHost();
    if (other->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void TfrmPortalSpy::Stop()
{
    if (finished_)
        return;
    debug(QStringLiteral("Stop: SessionClose"));
    closing_ = true;
    finish();
}

void TfrmPortalSpy::finish()
{
    if (finished_)
        return;
    finished_ = true;
    disconnect(Cli, nullptr, this, nullptr);
    disconnect(SubServer, nullptr, this, nullptr);
    Cli->abort();
    SubServer->abort();
    if (Par)
        Par->removeSpy(this);
    deleteLater();
}

// ---- the relay service

TsrRedirector::TsrRedirector()
{
    svStr(&Host, QStringLiteral("Host"), QStringLiteral("localhost"));
    svStr(&Port, QStringLiteral("Port"), QStringLiteral("2189"));
    svStr(&HostS, QStringLiteral("HostS"), QStringLiteral("192.168.1.1"));
    svStr(&PortS, QStringLiteral("PortS"), QStringLiteral("2189"));
    svStr(&ClientName, QStringLiteral("ClientName"), QStringLiteral("Client"));
    svStr(&SubServerName, QStringLiteral("SubServerName"), QStringLiteral("Server"));
    svBool(&RDebug, QStringLiteral("RDebug"), false);
    Default(QStringLiteral("DUNMEADE"), QString());
    Srv = std::make_unique<QTcpServer>();
    connect(Srv.get(), &QTcpServer::newConnection, this, &TsrRedirector::SrvSessionAvailable);
}

TsrRedirector::~TsrRedirector()
{
    for (TfrmPortalSpy* s : findChildren<TfrmPortalSpy*>(QString(), Qt::FindDirectChildrenOnly)) {
        s->Par = nullptr;
        delete s;
    }
}

void TsrRedirector::FromServer(QByteArray&) { }

void TsrRedirector::FromClient(QByteArray&) { }

bool TsrRedirector::ParseHost(const QString& host, QHostAddress& out)
{
    const QString h = host.trimmed();
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        out = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    return out.setAddress(h);
}

int TsrRedirector::ParsePort(const QString& text)
{
    bool ok = false;
    const int p = text.trimmed().toInt(&ok);
    return ok && p >= 0 && p <= 65535 ? p : -1;
}

quint16 TsrRedirector::ListeningPort() const
{
    return Srv && Srv->isListening() ? Srv->serverPort() : 0;
}

QStringList TsrRedirector::ClientLabels() const
{
    QStringList l;
    for (const auto& e : ClientBox)
        l << e.Label;
    return l;
}

bool TsrRedirector::relayStart()
{
    Srv->close();
    QHostAddress addr;
    const int port = ParsePort(Port);
    QString failure;
    if (!ParseHost(Host, addr))
        failure = QStringLiteral("the address \"%1\" is not an IP address").arg(Host);
    else if (port < 0)
        failure = QStringLiteral("the port \"%1\" is not a port number").arg(Port);
    else if (!Srv->listen(addr, quint16(port))) {
        const auto err = Srv->serverError();
        if (err == QAbstractSocket::AddressInUseError)
            failure
                = FeedsTr(QStringLiteral("Адрес необходимый для работы сервиса уже используется другой программой"));
        else
            failure = QString::number(int(err)) + QStringLiteral(" ") + Srv->errorString();
    }
    if (failure.isEmpty())
        return true;
    // Not listening means not working: the service stops and keeps the reason as its status.
    TService::Stop();
    lgc(failure);
    Eo(Caption + QStringLiteral(".Start ") + failure);
    return false;
}

void TsrRedirector::Start()
{
    try {
        TService::Start();
        relayStart();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + whatText(e));
    }
}

void TsrRedirector::relayStop()
{
    try {
        const std::vector<TClientBoxEntry> box = ClientBox;
        for (const auto& e : box)
            if (e.Spy)
                e.Spy->Stop();
        ClientBox.clear();
        Srv->close();
        SetComment(QString());
        Q_EMIT ClientBoxChanged();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + whatText(e));
    }
}

void TsrRedirector::Stop()
{
    TService::Stop();
    relayStop();
}

void TsrRedirector::SrvSessionAvailable()
{
    try {
        while (Srv->hasPendingConnections()) {
            QTcpSocket* socket = Srv->nextPendingConnection();
            if (!socket)
                break;
            auto* spy = new TfrmPortalSpy(this, socket);
            QHostAddress target;
            const int port = ParsePort(PortS);
            if (!ParseHost(HostS, target) || port <= 0) {
                Eo(Caption + QStringLiteral(".Connect ")
                    + QStringLiteral("bad sub-server address %1:%2").arg(HostS, PortS));
                spy->Stop();
                continue;
            }
            spy->SubServer->connectToHost(target, quint16(port));
            ClientBox.push_back({spy->Address, spy});
            lgc(FeedsTr(QStringLiteral("Подключился клиент")) + QStringLiteral(" ") + spy->Address);
            showCount();
            Q_EMIT ClientBoxChanged();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Connect ") + whatText(e));
    }
}

void TsrRedirector::removeSpy(TfrmPortalSpy* spy)
{
    const auto it
        = std::find_if(ClientBox.begin(), ClientBox.end(), [spy](const TClientBoxEntry& e) { return e.Spy == spy; });
    if (it == ClientBox.end())
        return;
    ClientBox.erase(it);
    showCount();
    Q_EMIT ClientBoxChanged();
}

void TsrRedirector::showCount()
{
    if (ClientBox.empty())
        SetComment(QString());
    else
        SetComment(FeedsTr(QStringLiteral("Подключено:")) + QStringLiteral(" ") + QString::number(ClientBox.size()));
}

// ---- Portal Redirector

TSrRedirectorMS::TSrRedirectorMS()
{
    Host = QStringLiteral("localhost");
    Port = QStringLiteral("2189");
    svBool(&RestoreDef, QStringLiteral("RestoreDef"), true);
}

void TSrRedirectorMS::Start()
{
    try {
        Host = QStringLiteral("localhost");
        Port = QStringLiteral("2189");
        TsrPortalServer* srv = srPortalServer();
        if (!PortalStartSetup(true, srv ? srv->Host : QString()))
            relayStop();
        TsrRedirector::Start();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start: ") + whatText(e));
    }
}

void TSrRedirectorMS::Stop()
{
    try {
        PortalStopSetup(RestoreDef);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + whatText(e));
    }
    TsrRedirector::Stop();
}
