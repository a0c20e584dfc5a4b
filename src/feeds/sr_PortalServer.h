#pragma once
// The Portal Server: the program as a Signal-protocol data server on TCP port 2189, which
// GlobalServer, MetaStock's data server and other charting programs read quotes from.
//
// The server listens on 127.0.0.1 (Local) and, when it serves the network (NetServer), on Host.
// Every accepted connection gets a worker (TfrmPortalWoker) that reassembles the client's
// blocks, answers the logon and the status and entitlement requests with fixed replies, finds
// or creates the Portal Client service that stands for the connecting program, and turns the
// quotes this client receives on the quote road into quote blocks (sr_PortalBlocks.h).
//
// Ownership: the server owns its workers (Qt children); a worker holds its Portal Client and
// the client its worker by QPointer, so either may go first. A worker whose peer stops reading
// is dropped once MaxSendQueue bytes wait for it. Nothing here waits: replies leave from a
// 20 ms send timer, starts and keep-alives come from a one-second timer.
#include "feeds/sr_PortalBlocks.h"
#include "services/sr_Object.h"

#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class QTcpServer;
class QTcpSocket;
class TsrPortalClient;
class TsrPortalServer;

/// The port of the Signal-protocol data server.
constexpr quint16 PortalPort = 2189;

/// One connection of a charting program.
class TfrmPortalWoker : public QObject {
    Q_OBJECT
public:
    /// Takes the accepted socket (reparented to the worker).
    TfrmPortalWoker(TsrPortalServer* server, QTcpSocket* socket, int clientNumber);
    ~TfrmPortalWoker() override;

    /// Bytes that may wait for a peer before the connection is dropped.
    static constexpr qint64 MaxSendQueue = 8 * 1024 * 1024;

    QTcpSocket* Cli = nullptr;
    /// 1000 ms; its tag (TimerTag) is the start countdown: 0 idle, 1..9 counting.
    QTimer Timer;
    int TimerTag = 0;
    /// 20 ms; drains the send queue.
    QTimer SendTimer;
    bool MustClose = false;
    int ClientNumber = 0;
    int Faza = 0;
    quint32 NBlock = 0;
    int LogID = 0;
    bool Logon = false;
    /// Per symbol ID, the day record.
    std::unordered_map<int, TPortalDayBar> QV;
    int Delay = 0;
    QPointer<TsrPortalClient> Par;
    /// Seconds since the last reply; -1 until the first.
    int SendTime = -1;
    bool flQuote = false;
    bool flOpenQuote = false;
    bool GlobalServer = false;
    bool MetaStock = false;
    /// Local time of the latest block; never moves backwards.
    TDateTime SendDT = 0;
    /// "/" + the peer's address, empty for a local peer.
    QString NameAdd;
    /// "Client <n> <address>", then the app text after the logon.
    QString Caption;
    /// The peer's address as dotted text.
    QString PeerAddress;

    /// Stamps the header at hd (time, counter) and advances the counter.
    void SetHd(char* hd);
    /// Queues a copy of the bytes (label: the block kind, not sent).
    void Send(const char* label, const char* data, int len);
    /// Builds and queues the quote blocks of one quote (from the Portal Client).
    void Quote(const TQuote& q);
    /// Closes the connection and discards the worker (after the current event).
    void CloseConnection();
    /// Bytes queued and not yet handed to the socket.
    qint64 QueuedBytes() const { return queued_.size(); }
    /// The peer stopped reading and the connection is being dropped.
    bool Dropping() const { return dropping_; }
    /// Bytes read from the peer.
    qint64 BytesRead = 0;
    /// Blocks queued of a kind ("SS", "QSB"...) since the connection began.
    int SentCount(const char* label) const;

    void TimerTimer();
    void SendTimerTimer();
    void CliDataAvailable();
    void CliSessionClosed();

Q_SIGNALS:
    /// The worker goes (after it left the server's list).
    void Closed(TfrmPortalWoker* worker);

private:
    void handleLogon(const TPortalBlockReader::Item& item);
    void handleCommand(const TPortalBlockReader::Item& item);
    void queueStatus(const char* label);
    void finish();
    void logOnce(const QString& key, const QString& text);
    TsrPortalServer* server() const;

    /// The local time, read at most once a millisecond.
    TDateTime localNow();
    struct TNameCache {
        QString Name;
        QByteArray Bytes;
        QString Bad;
    };
    std::unordered_map<int, TNameCache> names_;
    int64_t nowMono_ = -1;
    TDateTime nowLocal_ = 0;
    TDateTime decodedFor_ = -1;
    TDecodedDateTime decoded_;
    std::array<int, 8> sent_{};
    TPortalQuoteBlocks blocks_;
    QPointer<TsrPortalServer> server_;
    TPortalBlockReader reader_;
    QByteArray queued_;
    std::set<QString> said_;
    bool sizeWarned_ = false;
    bool finished_ = false;
    bool closingFlag_ = false;
    /// The peer stopped reading: the connection goes after the current event.
    bool dropping_ = false;
    bool closing_() const { return closingFlag_ || finished_; }
};

class TsrPortalServer : public TService {
    Q_OBJECT
public:
    TsrPortalServer();
    ~TsrPortalServer() override;

    bool NetServer = false;
    bool RestoreDef = true;
    bool Local = true;
    QString Host;
    int ClientNumber = 0;
    std::unique_ptr<QTcpServer> Srv;
    std::unique_ptr<QTcpServer> SrvNet;
    /// One entry per live worker: its label and the worker.
    struct TClientBoxEntry {
        QString Label;
        QPointer<TfrmPortalWoker> Woker;
    };
    std::vector<TClientBoxEntry> ClientBox;
    /// The port both listeners use (2189; tests take a free one with 0).
    quint16 ListenPort = PortalPort;
    /// At most this many Portal Clients are created by logons.
    static constexpr int MaxAutoClients = 32;

    void Start() override;
    void Stop() override;
    /// The GlobalServer watchdog pass.
    void Timer() override;
    /// Arms the watchdog: GlobalActionTick := TickCounter and the service timer on.
    void ArmWatchdog();
    /// The port the loopback listener (else the network listener) listens on, 0 when none.
    quint16 ServingPort() const;
    /// The labels of ClientBox.
    QStringList ClientLabels() const;

    /// The first non-loopback IPv4 address of this computer, else 127.0.0.1.
    static QString DefaultHost();
    /// Whether an address text means every address of the computer.
    static bool IsWildcardHost(const QString& host);

    void SrvSessionAvailable(QTcpServer* listener);

Q_SIGNALS:
    /// ClientBox changed (the settings window refreshes its list).
    void ClientBoxChanged();

private:
    friend class TfrmPortalWoker;
    /// Opens a listener on addr (host: the address as the settings give it). A listener that
    /// cannot open is reported; the network listener's failure stops the service first.
    bool listen(QTcpServer& srv, const QHostAddress& addr, const QString& host, bool network);
    /// The network listener cannot open: the service stops, then says why.
    void networkFailed(const QString& text);
    /// The answer to the look-up of a computer name in Host, made by the given start.
    void networkResolved(quint64 start, const QString& name, const class QHostInfo& info);
    /// Counts starts and stops, so that a look-up answers only the start that asked.
    quint64 startCount_ = 0;
    void removeWoker(TfrmPortalWoker* w);
    void relabel(TfrmPortalWoker* w, const QString& label);
};

/// The one Portal Server while it exists.
TsrPortalServer* srPortalServer();
