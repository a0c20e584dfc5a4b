#include "feeds/sr_Redirector.h"

#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalServer.h"
#include "feeds/sr_PortalSetup.h"
#include "model/mn_FileOperations.h"
#include "platform/pl_SplicePipe.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
QString peerText(const QHostAddress& a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}
} // namespace

// ---- one relay

/// One direction of a spliced relay: from one descriptor through a pipe to the other.
struct TSpliceWay {
    TSplicePipe pipe;
    QByteArray head; // read by Qt before the hand-over: goes before what the pipe holds
    int from = -1;
    int to = -1;
    bool eof = false;
    bool full = false; // the source had bytes but the pipe took none: wait for room
    bool dry = false; // the last fill found nothing while the pipe held bytes
    qint64 Held() const { return head.size() + pipe.Held(); }
};

/// The spliced relay's descriptors, pipes and notifiers.
struct TfrmPortalSpy::TSpliced {
    int cli = -1;
    int sub = -1;
    TSpliceWay up; // client to sub-server
    TSpliceWay down; // sub-server to client
    std::unique_ptr<QSocketNotifier> cliRead, cliWrite, subRead, subWrite;
    /// Stops the notifiers and closes every descriptor (the notifiers go with the relay).
    void Shut()
    {
        for (auto* n : {cliRead.get(), cliWrite.get(), subRead.get(), subWrite.get()})
            if (n)
                n->setEnabled(false);
        up.pipe.Close();
        down.pipe.Close();
        PlatformSocket::Close(cli);
        PlatformSocket::Close(sub);
        cli = sub = -1;
    }
    ~TSpliced()
    {
        cliRead.reset();
        cliWrite.reset();
        subRead.reset();
        subWrite.reset();
        Shut();
    }
};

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
        if (startSplice())
            return;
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

qint64 TfrmPortalSpy::Held(bool towardSubServer) const
{
    if (splice_)
        return towardSubServer ? splice_->up.Held() : splice_->down.Held();
    return towardSubServer ? SubServer->bytesToWrite() : Cli->bytesToWrite();
}

bool TfrmPortalSpy::HeldBack(bool towardSubServer) const
{
    if (splice_)
        return towardSubServer ? splice_->up.full : splice_->down.full;
    return Held(towardSubServer) >= MaxPending;
}

bool TfrmPortalSpy::startSplice()
{
    if (!Par || Par->NeedsBytes() || finished_ || closing_ || !PlatformSocket::SpliceAvailable())
        return false;
    // Nothing has been written on either side yet; were it otherwise, Qt keeps the relay.
    if (Cli->bytesToWrite() > 0 || SubServer->bytesToWrite() > 0)
        return false;
    auto sp = std::make_unique<TSpliced>();
    QString failure;
    if (!sp->up.pipe.Open(PipeSize))
        failure = QString::fromStdString(sp->up.pipe.Error());
    else if (!sp->down.pipe.Open(PipeSize))
        failure = QString::fromStdString(sp->down.pipe.Error());
    if (failure.isEmpty()) {
        sp->cli = PlatformSocket::Duplicate(Cli->socketDescriptor());
        sp->sub = PlatformSocket::Duplicate(SubServer->socketDescriptor());
        if (sp->cli < 0 || sp->sub < 0)
            failure = QStringLiteral("dup: ") + QString::fromLocal8Bit(std::strerror(-std::min(sp->cli, sp->sub)));
    }
    if (!failure.isEmpty()) {
        if (sp->cli < 0)
            sp->cli = -1;
        if (sp->sub < 0)
            sp->sub = -1;
        if (!Par->spliceFailSaid_) {
            Par->spliceFailSaid_ = true;
            Par->lgc(Par->Caption + QStringLiteral(": ")
                + FeedsTr(QStringLiteral("данные передаются через сокеты (%1)")).arg(failure));
        }
        return false;
    }
    // What Qt has read already goes first; from here on Qt no longer touches either socket.
    sp->up.head = Cli->readAll();
    sp->down.head = SubServer->readAll();
    disconnect(Cli, nullptr, this, nullptr);
    disconnect(SubServer, nullptr, this, nullptr);
    Cli->abort();
    SubServer->abort();
    sp->up.from = sp->cli;
    sp->up.to = sp->sub;
    sp->down.from = sp->sub;
    sp->down.to = sp->cli;
    sp->cliRead = std::make_unique<QSocketNotifier>(sp->cli, QSocketNotifier::Read);
    sp->cliWrite = std::make_unique<QSocketNotifier>(sp->cli, QSocketNotifier::Write);
    sp->subRead = std::make_unique<QSocketNotifier>(sp->sub, QSocketNotifier::Read);
    sp->subWrite = std::make_unique<QSocketNotifier>(sp->sub, QSocketNotifier::Write);
    for (auto* n : {sp->cliWrite.get(), sp->subWrite.get()})
        n->setEnabled(false);
    connect(sp->cliRead.get(), &QSocketNotifier::activated, this, [this] { spliceStep(true); });
    connect(sp->subWrite.get(), &QSocketNotifier::activated, this, [this] { spliceStep(true); });
    connect(sp->subRead.get(), &QSocketNotifier::activated, this, [this] { spliceStep(false); });
    connect(sp->cliWrite.get(), &QSocketNotifier::activated, this, [this] { spliceStep(false); });
    splice_ = std::move(sp);
    spliceStep(true);
    spliceStep(false);
    return true;
}

void TfrmPortalSpy::spliceStep(bool up)
{
    if (finished_ || !splice_)
        return;
    TSpliceWay& w = up ? splice_->up : splice_->down;
    qint64 failed = 0;
    bool failedTo = true; // the failure was in writing to the destination
    bool moved = true;
    // A few rounds per event; the notifiers bring the rest, so the other direction and the
    // other relays get their turn.
    for (int round = 0; round < 16 && moved && failed == 0; ++round) {
        moved = false;
        while (!w.head.isEmpty()) {
            const qint64 n = PlatformSocket::WriteSome(w.to, w.head.constData(), size_t(w.head.size()));
            if (n == -EAGAIN)
                break;
            if (n < 0) {
                failed = n;
                break;
            }
            w.head.remove(0, n);
            moved = true;
        }
        if (failed || !w.head.isEmpty())
            break;
        if (w.pipe.Held() > 0) {
            const qint64 n = w.pipe.DrainTo(w.to);
            if (n > 0) {
                moved = true;
                w.full = false;
            } else if (n != -EAGAIN) {
                failed = n;
                break;
            }
        }
        // Once one side has closed, the other is no longer read.
        if (w.eof || w.full || closing_)
            continue;
        // The pipe's slots may hold more than its nominal size: the bound is kept in bytes.
        const qint64 room = std::min<qint64>(w.pipe.Capacity(), MaxPending) - w.pipe.Held();
        if (room <= 0) {
            w.full = true;
            continue;
        }
        const qint64 n = w.pipe.FillFrom(w.from, size_t(room));
        if (n > 0) {
            moved = true;
            w.dry = false;
        } else if (n == 0) {
            w.eof = true;
            moved = true;
            debug(up ? QStringLiteral("RemoteClient.SessionClose") : QStringLiteral("LocalSource.SessionClose"));
            if (up)
                ConCli = false;
            else
                ConSubServer = false;
            closing_ = true;
            closedClient_ = up;
        } else if (n == -EAGAIN) {
            // Either the source has nothing (its notifier tells when it has) or the pipe is
            // full (then the source waits until some of the pipe is passed on). A source with
            // unread bytes, or one whose notifier fired twice for nothing (its end waiting
            // behind a full pipe), means full.
            if (w.pipe.Held() > 0) {
                if (w.dry || PlatformSocket::Unread(w.from) > 0)
                    w.full = true;
                w.dry = true;
            }
        } else {
            failed = n;
            failedTo = false;
        }
    }
    if (failed) {
        const bool clientSide = up != failedTo;
        debug((clientSide ? QStringLiteral("RemoteClient") : QStringLiteral("LocalSource")) + QStringLiteral(".Error ")
            + QString::fromLocal8Bit(std::strerror(int(-failed))));
        finish();
        return;
    }
    if (w.eof && w.Held() == 0) {
        // Everything the closing side sent is passed on: the other side reads the end.
        PlatformSocket::ShutdownWrite(w.to);
        finish();
        return;
    }
    spliceNotifiers();
}

void TfrmPortalSpy::spliceNotifiers()
{
    TSpliced& s = *splice_;
    // A source is not read while bytes Qt read before the hand-over still wait to go out: its
    // notifier would fire on every pass while the other side is slow to take them.
    s.cliRead->setEnabled(!closing_ && !s.up.eof && !s.up.full && s.up.head.isEmpty());
    s.subWrite->setEnabled(s.up.Held() > 0);
    s.subRead->setEnabled(!closing_ && !s.down.eof && !s.down.full && s.down.head.isEmpty());
    s.cliWrite->setEnabled(s.down.Held() > 0);
}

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
    if (splice_)
        splice_->Shut();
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
    // A relay passes bytes, not quotes: it takes none from the preset client.
    Default(QStringLiteral("DUNMEADE"), QString(), false);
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

bool TsrRedirector::NeedsBytes() const
{
    return RDebug;
}

bool TsrRedirector::ParseHost(const QString& host, QHostAddress& out)
{
    const QString h = host.trimmed();
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        out = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    return out.setAddress(h);
}

QHostAddress TsrRedirector::PickAddress(const QList<QHostAddress>& addresses)
{
    for (const QHostAddress& a : addresses)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    return addresses.isEmpty() ? QHostAddress() : addresses.front();
}

void TsrRedirector::connectSubServer(TfrmPortalSpy* spy, const QString& host, quint16 port)
{
    QHostAddress target;
    if (ParseHost(host, target)) {
        spy->SubServer->connectToHost(target, port);
        return;
    }
    const QString name = host.trimmed();
    const QPointer<TsrRedirector> self(this);
    const QPointer<TfrmPortalSpy> relay(spy);
    // The answer comes on this thread; it is dropped when the relay has gone meanwhile.
    QHostInfo::lookupHost(name, spy, [self, relay, name, port](const QHostInfo& info) {
        if (!self || !relay || relay->Finished())
            return;
        const QHostAddress addr = info.error() == QHostInfo::NoError ? PickAddress(info.addresses()) : QHostAddress();
        if (addr.isNull()) {
            if (!self->lookupFailSaid_.contains(name.toLower())) {
                self->lookupFailSaid_.insert(name.toLower());
                self->Eo(self->Caption + QStringLiteral(".Connect ")
                    + FeedsTr(QStringLiteral("Имя компьютера %1 не найдено: %2"))
                          .arg(name,
                              info.errorString().isEmpty() ? FeedsTr(QStringLiteral("нет адреса"))
                                                           : info.errorString()));
            }
            relay->Stop();
            return;
        }
        relay->SubServer->connectToHost(addr, port);
    });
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
    lookupFailSaid_.clear();
    QHostAddress addr;
    const int port = ParsePort(Port);
    QString failure;
    if (!ParseHost(Host, addr))
        failure = FeedsTr(QStringLiteral("Адрес \"%1\" не является IP-адресом")).arg(Host.left(64));
    else if (port < 0)
        failure = FeedsTr(QStringLiteral("\"%1\" не является номером порта")).arg(Port.left(64));
    else if (!Srv->listen(addr, quint16(port))) {
        const auto err = Srv->serverError();
        if (err == QAbstractSocket::AddressInUseError)
            failure
                = FeedsTr(QStringLiteral("Адрес необходимый для работы сервиса уже используется другой программой"));
        else
            failure = QString::number(int(err)) + QStringLiteral(" ") + Srv->errorString();
    }
    if (failure.isEmpty()) {
        // Listening: what a refused start said no longer holds.
        SetComment(QString());
        return true;
    }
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
            const int port = ParsePort(PortS);
            if (HostS.trimmed().isEmpty() || port <= 0) {
                Eo(Caption + QStringLiteral(".Connect ")
                    + FeedsTr(QStringLiteral("неверный адрес субсервера %1:%2")).arg(HostS.left(64), PortS.left(64)));
                spy->Stop();
                continue;
            }
            const QPointer<TfrmPortalSpy> relay(spy);
            connectSubServer(spy, HostS, quint16(port));
            if (!relay)
                continue;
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

bool TSrRedirectorMS::NeedsBytes() const
{
    // MetaStock's relay keeps to Qt's sockets, where every block can be looked at.
    return true;
}

void TSrRedirectorMS::Stop()
{
    try {
        // Whether the other programs get their settings back is the Portal Server's choice.
        const TsrPortalServer* srv = srPortalServer();
        PortalStopSetup(srv ? std::optional<bool>(srv->RestoreDef) : std::nullopt);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + whatText(e));
    }
    TsrRedirector::Stop();
}
