#pragma once
// The quote-server client service. It connects over TCP (directly, or through a SOCKS 4 or
// SOCKS 5 proxy) to a quote server, logs in, asks for the quotes of the chosen symbols and for
// news, and posts every quote it receives on the quote road. It also takes the server's time,
// its symbol numbering and the symbols' day values.
//
// Connection cycle: Start closes the old socket and connects to Host (after a name lookup when
// the name contains "host", or when a SOCKS 4 proxy needs an IPv4 address); on connect the login
// goes out; the login answer brings the data request; the server then streams. A connection
// the server drops, like one that cannot be made, is logged and leaves the service working but
// unconnected until the watchdog restarts it (keeping its alert clocks and any reserve it
// started), moving on to the next entry of HostList when AutoScan is set. Socket failures are
// shown with the system's own message. A bad frame or a refused login is acted
// on out of the socket handler: the frame loop stops at once, and the restart follows after a
// pause (RestartSpacingMs since the previous one), so a server that keeps sending bad frames gets
// no reconnect storm. That restart keeps the alert clocks and the reserve as the watchdog's does,
// but stays on its host (AutoScan moves on only from hosts that fail).
//
// Windows follow the service through its signals (SourcesChanged, InfoChanged, HostShown...);
// the service never calls a window.
#include "netclient/sr_NetMessages.h"
#include "netclient/sr_NetZorizaW.h"
#include "services/sr_Object.h"

#include <QAbstractSocket>
#include <QByteArrayView>
#include <QHostAddress>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>
#include <memory>

class QHostInfo;
class QTcpSocket;

/// Winsock code of a Qt socket error (0 for none, -1 for an unknown one).
int WinsockErrorCode(QAbstractSocket::SocketError error);
/// The system text of a Winsock code ("" for an unknown code).
QString WinsockErrorText(int code);

/// What HandleSocketError did.
enum class TSocketErrorAction {
    /// The operation would block: a debug line only.
    Ignored,
    /// The host is unreachable: status text, and the next host with AutoScan.
    Unavailable,
    /// Any other error: reported to the error log; the host stays.
    Reported
};

/// Classifies a socket failure of a service. lastError: the last error of the service's own
/// socket (-1 when there is none); errorCode: the code given with the failure; SystemText: the
/// system's own message for it (QAbstractSocket::errorString), shown instead of the code when given.
TSocketErrorAction HandleSocketError(TService* Service, int lastError, int errorCode, bool AutoScan, const QString& Msg,
    const QString& HostText, const std::function<void()>& OnChangeHost, const QString& SystemText = QString());

/// A dotted IPv4 address: four numbers 0..255, blanks around allowed.
bool WSocketIsDottedIP(const QString& text);

/// Size of a SOCKS 4 reply: version, code, port, IPv4 address.
constexpr int Socks4ReplySize = 8;
/// Reads a SOCKS 4 reply. code: the proxy's answer (90 granted), -1 when the reply is shorter than
/// Socks4ReplySize (bytes after it belong to the server). True only for a granted request.
bool ParseSocks4Reply(QByteArrayView reply, int& code);

/// "Все источники": the server-side source of every quote.
QString AllSourcesName();

class TSrNetClient : public TService {
    Q_OBJECT
public:
    TSrNetClient();
    ~TSrNetClient() override;

    // ---- Settings (keys of the service section) ----
    QString Port;
    QString Host;
    /// The hosts to cycle through.
    QStringList HostList;
    /// Index of the next host to use.
    int HostIndex = 0;
    bool AutoScan = true;
    /// Stamp quotes with this computer's time instead of the server's.
    bool HostTime = false;
    QString ProxyHost;
    QString ProxyPort;
    QString ProxyUser;
    QString ProxyPass;
    /// 0 no proxy, 1 SOCKS 4, 2 SOCKS 5.
    int Proxy = 0;
    /// The server-side source to ask for, 0 for all.
    int ServiceW = 0;
    QString ServiceWName;
    bool StreamOverride = false;
    bool RealClient = false;
    /// Send compressed frames (taken by the codec at construction).
    bool Compress = false;

    // ---- State ----
    /// The frame codec bound to this service and its socket.
    std::unique_ptr<Zoriza> Tul;
    bool LogonSend = false;
    int64_t inQuoteRecive = 0;
    int64_t inNewsRecived = 0;
    /// Bytes sent and received (the codec's counters).
    int64_t inSend = 0;
    int64_t inRecive = 0;
    uint8_t HistFaza = 0;
    /// The server's sources: name and ID; the first is "Все источники" (0).
    std::vector<std::pair<QString, int>> SList;
    /// Ping interval in seconds from the server, 0 for none.
    uint16_t Ping = 0;
    /// Monotonic seconds of the last ping sent (or of the ping interval's arrival).
    int64_t LastPing = 0;
    bool HaveNews = false;
    QString LastNewsGroup;
    bool DebugPR = false;
    bool GetSymInfo = false;
    /// The server's symbol numbering is in force.
    bool SymbolDecode = false;
    /// Server number (1..100) to symbol ID.
    std::array<int, NetSymbolNumbers + 1> SymbolID{};
    /// The login was sent on this connection.
    bool ConnectedData = false;
    bool Stress = false;
    /// Server time (GMT) of the last time message, and the end of its minute.
    TDateTime ServerDT1 = 0;
    TDateTime ServerDT2 = 0;
    /// Local time when the time message arrived.
    TDateTime LocalDT = 0;
    /// Milliseconds between two restarts caused by bad frames.
    int RestartSpacingMs = 3000;

    // ---- Running ----
    void Start() override;
    void Stop() override;
    void Timer() override;
    /// The next host of HostList becomes Host (written to the section).
    void ChangeHost();
    /// Connects the socket to the resolved address.
    void Cli_Connect();
    /// The socket (tests read its state).
    QTcpSocket* Cli() const { return cli_.get(); }
    /// Whether a symbol is requested ([Service_<ID>.rt]: missing means yes).
    bool SymbolRequested(int symbolID) const;
    /// Writes the symbol choice: the section is erased and False written for each unticked ID.
    void SaveSymbolChoice(const QList<int>& untickedIDs);
    /// The settings window's source choice (serviceW 0: all sources, under their shown name)
    /// and whether its symbol choice or news settings changed: writes the keys, and a working
    /// client restarts when a choice changed or it now takes a single other source. True when
    /// it restarted.
    bool ApplySourceChoice(int serviceW, const QString& serviceWName, bool choiceChanged);
    /// The traffic memo: 21 lines, of which 1, 2, 4 and 5 hold the counters.
    QStringList InfoLines() const;
    /// The news start: [NewsDT] as a number (default NewsHist trading days back), local time.
    TDateTime NewsStartLocal() const;
    /// Days of news to ask for on a given local day: NewsHist, +1 on Saturday, +2 on Sunday.
    int NewsDays(TDateTime local) const;
    /// Whether this is the preset client of the maker's servers (which settles the port).
    virtual bool IsPreset() const { return false; }

    // ---- Socket events ----
    void CliSessionConnected();
    void CliDataAvailable();
    void CliSessionClosed(int Error);
    void CliSocksError(int Error, const QString& Msg);
    void CliDnsLookupDone(const QHostInfo& info);

Q_SIGNALS:
    /// The source list changed; the window refills its combo (enabled while connected).
    void SourcesChanged();
    /// The traffic counters changed.
    void InfoChanged();
    /// Host or Port changed by the service.
    void HostShown();
    /// The stored news time changed.
    void NewsTimeChanged(TDateTime local);
    /// Day values of symbols arrived: the quote grids repaint whole.
    void DayValuesReceived();
    /// The connection closed: the window disables the source combo.
    void ConnectionClosed();

protected:
    /// Handles one frame whose command was read. Returns false when the rest of the received
    /// data must not be handled (the login was refused).
    bool HandleMessage(uint16_t command);
    void SendLogin();
    void SendDataRequest();
    void SendNewsRequest();
    void SendPing();
    void ChangePort(uint8_t Mode);
    void CheckLocalTime();
    /// Restarts (or only stops) the service out of the socket handler, spaced from the last.
    void DeferRestart(bool stopOnly);
    /// Shows a server text in the message dialog. One dialog at a time: texts that come while
    /// one is open wait in arrival order and each is shown when the one before it closes (at
    /// most MaxWaitingServerTexts wait; a text beyond that is only logged).
    void ShowServerText(const QString& text);

public:
    /// The most server texts that wait for the dialog.
    static constexpr int MaxWaitingServerTexts = 100;
    /// Server texts waiting for the dialog.
    int WaitingServerTexts() const { return int(waitingTexts_.size()); }

private:
    void closeSocket();
    bool checkSettings(quint16& port, quint16& proxyPort);
    void connectTo(const QString& address);
    void onConnected();
    void onReadyRead();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void onDisconnected();
    void socks4Reply();
    void handleQuotes();
    void handleShortQuotes();
    void handleNews();
    void handleDayValues();
    void handleServerTime();
    void handleSources();
    void postQuote(int number, uint8_t type, TDateTime dt, float bid, float ask, const QString* stream);
    int decodeNumber(int number) const;
    /// A quote or day value the decoders dropped (NaN, infinity, a bad time): counted, and the
    /// count told once a minute at the normal log level.
    void noteDrop(const QString& text);
    void reportDrops();
    int64_t nowSeconds() const;

    enum class Phase { Idle, Lookup, Connecting, Socks4, Open };
    /// The codec's log goes to this service.
    std::unique_ptr<IZorizaOwner> codecOwner_;
    std::unique_ptr<QTcpSocket> cli_;
    Phase phase_ = Phase::Idle;
    int lastError_ = 0;
    /// The system's message for the last socket failure.
    QString lastErrorText_;
    int lookupId_ = -1;
    quint16 port_ = 0;
    quint16 proxyPort_ = 0;
    /// The target's address for SOCKS 4 and for the login (set when known).
    QHostAddress target_;
    /// Start/Stop generation: deferred steps of an older run do nothing.
    int runGen_ = 0;
    bool faultPending_ = false;
    /// True while the service restarts after a bad frame: it stays on its host.
    bool faultRestart_ = false;
    int64_t lastFaultRestartMs_ = 0;
    bool inHandler_ = false;
    void showNextServerText();
    bool dialogOpen_ = false;
    std::deque<QString> waitingTexts_;
    bool timeWarned_ = false;
    int64_t unreadableDrops_ = 0;
    int64_t lastDropReportMs_ = -1;
};
