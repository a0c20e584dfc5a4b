#pragma once
// TCP relays. TsrRedirector listens on Host:Port and connects each accepted client to the
// sub-server HostS:PortS, copying bytes both ways unchanged (TfrmPortalSpy, one per
// connection). TSrRedirectorMS, the Portal Redirector, always listens on localhost:2189 so that
// MetaStock on this computer reads from the Portal Server of another computer, and points the
// Signal software's settings at itself while it runs.
//
// Flow control: a side is not read while the other side has more than MaxPending bytes to
// write, and each socket's own read buffer is bounded, so a slow reader holds back a fast
// writer instead of filling memory. Client data that arrives before the sub-server connection
// is complete waits in the client's socket and goes first once it is. Closing one side closes
// the other after what was read from the closing side has been passed on; the service's stop
// aborts every relay at once.
//
// Speed: each readiness event drains what the source has buffered in blocks of ReadChunk, and
// every block is handed to the system at once (flush) instead of on the next pass of the event
// loop; the blocks pass from one socket to the other without being copied.
//
// Where the relay needs no view of the bytes (NeedsBytes false: the plain relay without debug
// mode), once both sides are connected the two sockets are taken out of Qt and each direction
// moves through a kernel pipe (platform/pl_SplicePipe) driven by socket notifiers: the bytes
// never enter this process, and the pipe is the bound of what one direction holds. Bytes Qt
// had read before the hand-over go first. Where pipes cannot be made, the Qt path stays.
#include "services/sr_Object.h"

#include <QByteArray>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class TsrRedirector;

/// The relay of one connection.
class TfrmPortalSpy : public QObject {
    Q_OBJECT
public:
    /// Takes the accepted client socket and connects to the relay's sub-server.
    TfrmPortalSpy(TsrRedirector* par, QTcpSocket* client);
    ~TfrmPortalSpy() override;

    /// Bytes that may wait to be written on one side before the other side is not read.
    static constexpr qint64 MaxPending = 1024 * 1024;
    /// One read takes at most this many bytes (larger than the 16,001 of a single socket read
    /// of the original relay: fewer, larger blocks cost less on a fast link).
    static constexpr int ReadChunk = 256 * 1024;

    QTcpSocket* Cli = nullptr;
    QTcpSocket* SubServer = nullptr;
    bool WaitSubServer = false;
    bool ConSubServer = false;
    bool ConCli = true;
    QPointer<TsrRedirector> Par;
    QString Address;

    /// Room asked for each direction's pipe on the spliced path.
    static constexpr int PipeSize = 1024 * 1024;

    /// Aborts both sockets and discards the relay (after the current event).
    void Stop();
    /// Bytes read from one side and not yet handed to the other (towards the sub-server when
    /// towardSubServer, else towards the client).
    qint64 Held(bool towardSubServer) const;
    /// Whether reading one side waits for the other to take what is held for it: Qt's write
    /// buffer at MaxPending, or the pipe full.
    bool HeldBack(bool towardSubServer) const;
    /// Whether the bytes pass through kernel pipes instead of Qt's sockets.
    bool Spliced() const { return splice_ != nullptr; }
    /// The relay has stopped (it is discarded after the current event).
    bool Finished() const { return finished_; }

private:
    struct TSpliced;
    bool startSplice();
    void spliceStep(bool up);
    void spliceNotifiers();
    std::unique_ptr<TSpliced> splice_;
    void pump(QTcpSocket* from, QTcpSocket* to, bool fromClient);
    void sideClosed(bool clientSide);
    void drainClosing();
    void finish();
    void debug(const QString& s);
    bool closing_ = false;
    bool closedClient_ = false;
    bool otherClosing_ = false;
    bool finished_ = false;
    bool waitSaid_ = false;
    bool pumpingUp_ = false;
    bool pumpingDown_ = false;
    bool againUp_ = false;
    bool againDown_ = false;
    bool draining_ = false;
};

class TsrRedirector : public TService {
    Q_OBJECT
public:
    TsrRedirector();
    ~TsrRedirector() override;

    QString Host = QStringLiteral("localhost");
    QString Port = QStringLiteral("2189");
    QString HostS = QStringLiteral("192.168.1.1");
    QString PortS = QStringLiteral("2189");
    QString ClientName = QStringLiteral("Client");
    QString SubServerName = QStringLiteral("Server");
    bool RDebug = false;
    std::unique_ptr<QTcpServer> Srv;
    struct TClientBoxEntry {
        QString Label;
        QPointer<TfrmPortalSpy> Spy;
    };
    std::vector<TClientBoxEntry> ClientBox;

    void Start() override;
    void Stop() override;
    /// Called with every block relayed from the sub-server and from the client before it is
    /// passed on; both do nothing here.
    virtual void FromServer(QByteArray& buf);
    virtual void FromClient(QByteArray& buf);
    /// Whether the relay must see every block (FromServer/FromClient, debug mode); when false
    /// the bytes may pass through kernel pipes without entering this process.
    virtual bool NeedsBytes() const;
    void SrvSessionAvailable();
    QStringList ClientLabels() const;
    /// The port the listener listens on, 0 when none.
    quint16 ListeningPort() const;

    /// The address of a host text: "localhost" is the loopback; false when it is no address
    /// (a name: the sub-server's is looked up, see ConnectSubServer).
    static bool ParseHost(const QString& host, class QHostAddress& out);
    /// The address to use of those a name resolved to: the first IPv4 one, else the first.
    static QHostAddress PickAddress(const QList<QHostAddress>& addresses);
    /// A port text as a number 1..65535 (0 for "0": any free port); -1 when it is none.
    static int ParsePort(const QString& text);

Q_SIGNALS:
    void ClientBoxChanged();

protected:
    /// Opens the listener; false (service stopped, status text set) on failure.
    bool relayStart();
    void relayStop();

private:
    friend class TfrmPortalSpy;
    /// Connects a relay to the sub-server; a host name is looked up first without waiting
    /// (the client's data waits in its socket meanwhile).
    void connectSubServer(TfrmPortalSpy* spy, const QString& host, quint16 port);
    void removeSpy(TfrmPortalSpy* spy);
    /// Names whose failed lookup was logged since the start.
    QSet<QString> lookupFailSaid_;
    void showCount();
    bool spliceFailSaid_ = false;
};

/// The Portal Redirector: always localhost:2189; switches the Signal software's settings.
class TSrRedirectorMS : public TsrRedirector {
    Q_OBJECT
public:
    TSrRedirectorMS();
    void Start() override;
    void Stop() override;
    bool NeedsBytes() const override;
};
