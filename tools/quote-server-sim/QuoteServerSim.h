#pragma once
// A quote server for development and tests: the server side of the quote-server protocol on the
// program's own frame codec. It answers the login, sends the ping interval, the server time, its
// symbol numbering and its source list, answers the data request with day values and then streams
// quotes of the requested symbols (messages 7 and 17) at a chosen rate, and answers news requests.
// The quotes follow the seeded price path of tools/price-path, the path the history-server
// simulator's bars follow, so live quotes continue the history of the same seed. Tests drive it in-process on 127.0.0.1
// with an ephemeral port and may send any message (or raw bytes) to the connected clients.
//
// The server lives on the thread that created it and needs a running event loop.
#include "netclient/sr_NetMessages.h"
#include "netclient/sr_NetZorizaW.h"

#include "PricePath.h"

#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

struct TQuoteServerSimOptions {
    QHostAddress Address = QHostAddress::LocalHost;
    /// 0 picks a free port.
    quint16 Port = 0;
    /// Quotes per second over all requested symbols; 0 sends none on its own.
    double Rate = 10;
    /// Compress frames of 60 bytes or more.
    bool Compress = false;
    /// Ping interval sent after the login (message 13), seconds; 0 sends none.
    int PingInterval = 30;
    /// The login answer: command 1 or 26, code, port mode (code 0) or reason (other codes).
    uint16_t LoginCommand = NetCommand::LoginAnswer;
    uint8_t LoginCode = 0;
    uint8_t PortMode = 2;
    QString RefuseReason = QStringLiteral("Доступ закрыт");
    /// Send the server time (24) after the login, and again at the first batch or tick of every
    /// new minute of the server's clock, as a live server keeps its clients' time (the client
    /// stamps short quotes, message 17, within the minute of the last time it was sent).
    bool SendTime = true;
    /// Number the requested symbols 1..100 (message 15) and quote by number.
    bool Numbering = true;
    /// Every other batch of quotes goes out as message 17.
    bool ShortQuotes = true;
    /// Send day values (21) after the data request.
    bool DayValues = true;
    /// News items answered to a news request.
    int NewsCount = 2;
    /// A non-empty text is sent as holiday notice (25) after the data request.
    QString Holiday;
    /// The server's sources (message 6): ID and name.
    std::vector<std::pair<int, QString>> Sources = {{1, QStringLiteral("Interbank")}, {2, QStringLiteral("Futures")}};
    quint32 Seed = 1;
    /// Log lines to stderr.
    bool Verbose = false;
    /// GMT time of the server; the system clock when unset.
    std::function<TDateTime()> NowUtc;
};

/// What a client asked for in its data request.
struct TSimRequest {
    int ServiceW = 0;
    QString Synonym;
    /// Symbol IDs and names in request order.
    std::vector<std::pair<int, QString>> Symbols;
};

class TQuoteServerSim : public QObject {
    Q_OBJECT
public:
    explicit TQuoteServerSim(TQuoteServerSimOptions options = {}, QObject* parent = nullptr);
    ~TQuoteServerSim() override;

    /// Starts listening; false (with ErrorString) when the port cannot be had.
    bool Listen();
    quint16 Port() const;
    QString ErrorString() const;
    TQuoteServerSimOptions& Options() { return options_; }

    /// Connections open now, and those that have sent their data request.
    int ConnectionCount() const;
    int StreamingCount() const;
    /// Quotes sent since the start, over all connections.
    int64_t QuotesSent() const { return quotesSent_; }
    /// The last data request of any connection.
    const TSimRequest& LastRequest() const { return lastRequest_; }
    /// Start and day count of the last news request.
    TDateTime LastNewsStart() const { return lastNewsStart_; }
    int LastNewsDays() const { return lastNewsDays_; }
    int PingsReceived() const { return pings_; }
    /// Server-time messages (24) sent on the simulator's own account (after the login and at
    /// each new minute), over all connections.
    int TimesSent() const { return timesSent_; }
    int LoginsReceived() const { return logins_; }
    /// Login fields of the last login: the address text and the version text.
    QString LastLoginAddress() const { return lastLoginAddress_; }
    QString LastLoginVersion() const { return lastLoginVersion_; }

    // Messages to every connected client (logged in or not).
    void SendQuotes(const std::vector<TNetQuote>& quotes);
    void SendShortQuotes(const std::vector<TNetQuote>& quotes);
    void SendServerTime(TDateTime gmt);
    void SendNumbering(const std::vector<std::pair<int, int>>& numberToId);
    void SendDayValues(const std::vector<TNetDayValue>& values);
    void SendNews(const TNetNews& news);
    void SendNewsEnd();
    void SendText(const QString& text);
    void SendHoliday(const QString& text);
    void SendPingInterval(int seconds);
    void SendSymbolCounters(int32_t ins, int32_t ins1);
    void SendSources(const std::vector<std::pair<int, QString>>& sources);
    /// Bytes as they stand (a malformed frame, say).
    void SendRaw(const QByteArray& bytes);
    /// Closes every connection.
    void DropAll();
    /// Sends the server time (24) to every logged-in connection that has not had it in the
    /// current minute of the server's clock. Every batch and tick does this first.
    void KeepTime();
    /// One batch of count quotes (random symbols, prices of the path now) to every streaming
    /// connection, after the server time when a new minute has begun.
    void StreamBatch(int count);
    /// The bid a quote of the symbol carries at a GMT time.
    double QuotePrice(const QString& name, TDateTime gmt);

    /// Frame builders (also used by benchmarks): a quote list (message 7) and a short quote
    /// list (message 17), each with its end mark.
    static void PutQuotes(ZorizaCustom& tul, const std::vector<TNetQuote>& quotes);
    static void PutShortQuotes(ZorizaCustom& tul, const std::vector<TNetQuote>& quotes);

Q_SIGNALS:
    void LoginReceived();
    void DataRequested();
    void NewsRequested();
    void PingReceived();
    void ClientDisconnected();

private:
    struct Connection;
    struct Walk {
        TPricePath Path;
        double Point = 0.0001;
    };
    void onNewConnection();
    void onReadyRead(Connection* c);
    void handleFrame(Connection& c, uint16_t command);
    void answerLogin(Connection& c);
    void sendTime(Connection& c, TDateTime gmt);
    void answerDataRequest(Connection& c);
    void answerNews(Connection& c);
    void onTick();
    void removeConnection(Connection* c);
    TDateTime now() const;
    Walk& walkOf(const QString& name);
    template <class Build> void broadcast(Build&& build);
    void log(const QString& text) const;

    TQuoteServerSimOptions options_;
    std::unique_ptr<QTcpServer> server_;
    std::vector<std::unique_ptr<Connection>> connections_;
    QTimer tick_;
    QRandomGenerator random_;
    QHash<QString, Walk> walks_;
    double due_ = 0;
    int64_t lastTickMs_ = 0;
    bool shortTurn_ = false;
    int64_t quotesSent_ = 0;
    TSimRequest lastRequest_;
    TDateTime lastNewsStart_ = 0;
    int lastNewsDays_ = 0;
    int pings_ = 0;
    int logins_ = 0;
    int timesSent_ = 0;
    QString lastLoginAddress_;
    QString lastLoginVersion_;
};

/// Parses the command line of the quote-server-sim program into options; false with a message
/// for a bad argument.
bool ParseQuoteServerSimArgs(const QStringList& args, TQuoteServerSimOptions& options, QString& error);
