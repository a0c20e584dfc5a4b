/*
 * Runs a quote-server client over one TCP socket, directly or through a SOCKS 4 or SOCKS 5 proxy.
 * Start resolves or dials the host, phase_ follows the socket through lookup, connection, SOCKS 4
 * handshake and open state, and the first data marks the service as connected. Tul cuts the
 * incoming bytes into frames, which HandleMessage hands to the handlers that post quotes, day
 * values, news and server time. Start and Stop advance runGen_, so that steps queued by an earlier
 * run give up. Frame errors do not restart inside the handler but set faultPending_ and leave the
 * work to a timer.
 */
#include "netclient/sr_NetClient.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "model/mn_Tools.h"
#include "model/ws_WorkWeek.h"
#include "mw_version.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <cmath>

namespace {

// Suffix added to the service's ini section name; that second section holds the per-symbol choices
// that SymbolRequested reads and SaveSymbolChoice writes.
const QString KeyRt = QStringLiteral(".rt");

/// Codes after which the host counts as unreachable.
bool IsUnreachableCode(int code)
{
    // These are Winsock numbers, so the Qt errors must pass through WinsockErrorCode first. Codes
    // such as 10013 (permission denied) or 10055 (no buffer space) are absent on purpose of the
    // result: HandleSocketError reports them as errors instead of treating the host as down.
    switch (code) {
    case 10022:
    case 10050:
    case 10053:
    case 10054:
    case 10057:
    case 10060:
    case 10061:
    case 10065:
    case 11001:
    case 11004:
        return true;
    default:
        return false;
    }
}

/// A port number 1..65535 from a setting.
bool ParsePort(const QString& text, quint16& port)
{
    // Blanks around the number are accepted, so " 2597 " gives 2597, while "0", "65536", an empty
    // text and "25a" are refused. The port is written only on success; on failure the caller's
    // variable keeps its old value.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < 1 || v > 65535)
        return false;
    port = quint16(v);
    return true;
}

/// A dotted IPv4 address (four numbers 0..255, blanks around allowed).
bool IsDottedIPv4(const QString& text, QHostAddress* address = nullptr)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4)
        return false;
    // The parts are shifted in from the left, so the first number ends up in the top byte: 1, 2, 3
    // and 4 build 0x01020304. That is the host-order value QHostAddress takes. The address is
    // stored only after all four parts have passed, so a refused text leaves it untouched.
    quint32 ip = 0;
    for (const QString& p : parts) {
        bool ok = false;
        const QString t = p.trimmed();
        const int v = t.toInt(&ok);
        if (!ok || t.isEmpty() || v < 0 || v > 255)
            return false;
        ip = (ip << 8) | quint32(v);
    }
    if (address)
        *address = QHostAddress(ip);
    return true;
}

// The reply code with which a SOCKS 4 proxy grants a request; any other value counts as a refusal.
constexpr int Socks4Granted = 90;

} // namespace

// Reads the verdict from the second byte of the reply. A reply shorter than Socks4ReplySize gives
// code -1, a value that no real reply can produce because the byte is read as unsigned: 0x5A gives
// 90 (granted), 0x5B gives 91 (refused). The code is set in both cases so that the caller can name
// it in its message.
bool ParseSocks4Reply(QByteArrayView reply, int& code)
{
    if (reply.size() < Socks4ReplySize) {
        code = -1;
        return false;
    }
    // the version byte (0, some proxies send 4) and the bound address are not used
    code = quint8(reply[1]);
    return code == Socks4Granted;
}

bool WSocketIsDottedIP(const QString& text)
{
    return IsDottedIPv4(text);
}

// ---- Socket errors ----

int WinsockErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
        return 10061; // connection refused
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        return 10054; // connection reset by peer
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::ProxyNotFoundError:
        return 11001; // host not found
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return 10013; // permission denied
    case QAbstractSocket::SocketResourceError:
        return 10055; // no buffer space
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return 10060; // timed out
    case QAbstractSocket::DatagramTooLargeError:
        return 10040; // message too long
    case QAbstractSocket::NetworkError:
        return 10050; // network is down
    case QAbstractSocket::AddressInUseError:
        return 10048; // address in use
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049; // address not available
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045; // operation not supported
    case QAbstractSocket::UnfinishedSocketOperationError:
        return 10036; // operation in progress
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::OperationError:
        return 10022; // invalid argument
    case QAbstractSocket::TemporaryError:
        return 10035; // would block
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
    case QAbstractSocket::UnknownSocketError:
        return -1;
    }
    return -1;
}

// Fixed English texts for the codes this client works with. An unlisted code, -1 among them, gives
// a null string, so a caller that builds a message from it should also print the number.
QString WinsockErrorText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("The operation completed successfully.");
    case 10013:
        return QStringLiteral("An attempt was made to access a socket in a way forbidden by its access permissions.");
    case 10022:
        return QStringLiteral("An invalid argument was supplied.");
    case 10035:
        return QStringLiteral("A non-blocking socket operation could not be completed immediately.");
    case 10036:
        return QStringLiteral("A blocking operation is currently executing.");
    case 10040:
        return QStringLiteral("A message sent on a datagram socket was larger than the internal message buffer.");
    case 10045:
        return QStringLiteral("The attempted operation is not supported for the type of object referenced.");
    case 10048:
        return QStringLiteral("Only one usage of each socket address is normally permitted.");
    case 10049:
        return QStringLiteral("The requested address is not valid in its context.");
    case 10050:
        return QStringLiteral("A socket operation encountered a dead network.");
    case 10053:
        return QStringLiteral("An established connection was aborted by the software in your host machine.");
    case 10054:
        return QStringLiteral("An existing connection was forcibly closed by the remote host.");
    case 10055:
        return QStringLiteral("An operation on a socket could not be performed because the system lacked sufficient "
                              "buffer space or because a queue was full.");
    case 10057:
        return QStringLiteral("A request to send or receive data was disallowed because the socket is not connected.");
    case 10060:
        return QStringLiteral("A connection attempt failed because the connected party did not properly respond "
                              "after a period of time.");
    case 10061:
        return QStringLiteral("No connection could be made because the target machine actively refused it.");
    case 10065:
        return QStringLiteral("A socket operation was attempted to an unreachable host.");
    case 11001:
        return QStringLiteral("No such host is known.");
    case 11004:
        return QStringLiteral("The requested name is valid, but no data of the requested type was found.");
    default:
        return QString();
    }
}

// Sorts an error into three outcomes, and the order of the tests matters. Code 10035 only means
// "not finished yet" and is dropped first. Next come the unreachable codes in either argument, and
// a lastError of 0, 3 or -1 whatever errorCode says: 0 with 10013 is still Unavailable. Only what
// is left, such as 10013 in both, is reported as an error. Service may be null; then only this
// last outcome is logged.
TSocketErrorAction HandleSocketError(TService* Service, int lastError, int errorCode, bool AutoScan, const QString& Msg,
    const QString& HostText, const std::function<void()>& OnChangeHost, const QString& SystemText)
{
    const int L = lastError;
    const int C = errorCode;
    if (L == 10035 || C == 10035) {
        if (Service)
            Service->lgd(
                QStringLiteral("Смена SOCKS: %1. Код: %2, %3").arg(WinsockErrorText(10035)).arg(L).arg(C), glmMaximum);
        return TSocketErrorAction::Ignored;
    }
    if (IsUnreachableCode(L) || IsUnreachableCode(C) || L == 0 || L == 3 || L == -1) {
        if (Service)
            Service->SetComment(SystemText.isEmpty() ? QStringLiteral("%1 недоступен, код: %2").arg(HostText).arg(L)
                                                     : QStringLiteral("%1 недоступен: %2").arg(HostText, SystemText));
        // OnChangeHost only runs with AutoScan on and a callback given, so callers that must not
        // switch hosts can pass an empty function, as Stop does.
        if (AutoScan && OnChangeHost)
            OnChangeHost();
        return TSocketErrorAction::Unavailable;
    }
    if (Service) {
        Service->Eo(Msg);
        Service->Eo(SystemText.isEmpty()
                ? QStringLiteral("SocketError: %1. Код: %2, %3").arg(WinsockErrorText(C)).arg(L).arg(C)
                : QStringLiteral("SocketError: ") + SystemText);
    } else {
        LogError(Msg);
    }
    return TSocketErrorAction::Reported;
}

QString AllSourcesName()
{
    return QStringLiteral("Все источники");
}

// ---- The codec's owner ----

namespace {

// Adapter that lets the codec log through the service without knowing its class. It keeps a plain
// pointer and owns nothing, so the service must outlive it; TSrNetClient holds it as a member and
// passes itself.
class TClientCodecOwner : public IZorizaOwner {
public:
    explicit TClientCodecOwner(TService* s)
        : service_(s)
    {
    }
    void lg(const QString& s) override { service_->lg(s); }
    void lgh(const QString& Comment, const uint8_t* buf, int Len) override
    {
        service_->lgh(Comment, reinterpret_cast<const char*>(buf), Len);
    }
    bool GetDebug() const override { return service_->GetDebug(); }

private:
    TService* service_;
};

} // namespace

// ---- TSrNetClient ----

TSrNetClient::TSrNetClient()
{
    // An exception here is logged and swallowed, so construction still completes, with the members
    // after the failing step left unset. That is one reason why the destructor and closeSocket
    // test cli_ before using it.
    try {
        MustConnect = true;
        MustData = true;
        qServer = true;
        nServer = true;
        History = true;
        NeedData = 0;
        svStr(&Host, QStringLiteral("Host"), QStringLiteral("localhost"));
        svStr(&Port, QStringLiteral("Port"), QStringLiteral("2597"));
        svBool(&AutoScan, QStringLiteral("AutoScan"), true);
        svBool(&HostTime, QStringLiteral("HostTime"), false);
        svBool(&Compress, QStringLiteral("Compress"), false);
        svStr(&ProxyHost, QStringLiteral("ProxyHost"), QString());
        svStr(&ProxyPort, QStringLiteral("ProxyPort"), QStringLiteral("1080"));
        svStr(&ProxyUser, QStringLiteral("ProxyUser"), QString());
        svStr(&ProxyPass, QStringLiteral("ProxyPass"), QString());
        svIndex(&Proxy, QStringLiteral("Proxy"), 0, 0);
        // A value outside 0..2 in the settings falls back to 0, a direct connection. The rest of
        // the code relies on this range: 1 means the SOCKS 4 handshake done here, 2 means Qt's own
        // SOCKS 5 support.
        if (Proxy < 0 || Proxy > 2)
            Proxy = 0;
        svBool(&StreamOverride, QStringLiteral("StreamOverride"), false);
        svBool(&RealClient, QStringLiteral("RealClient"), false);
        ServiceW = Ini().ReadInteger(Sini, QStringLiteral("ServiceW"), 0);
        ServiceWName = Ini().ReadString(Sini, QStringLiteral("ServiceWName"), AllSourcesName());
        // Until the server sends its list, the choice consists of the saved source and, if that is
        // not source 0, the "all sources" entry in front of it. With ServiceW 5 the list has two
        // entries, with ServiceW 0 just one. handleSources replaces it later.
        SList = {{ServiceWName, ServiceW}};
        if (ServiceW != 0)
            SList.insert(SList.begin(), {AllSourcesName(), 0});

        cli_ = std::make_unique<QTcpSocket>();
        connect(cli_.get(), &QTcpSocket::connected, this, &TSrNetClient::onConnected);
        connect(cli_.get(), &QTcpSocket::readyRead, this, &TSrNetClient::onReadyRead);
        connect(cli_.get(), &QTcpSocket::disconnected, this, &TSrNetClient::onDisconnected);
        connect(cli_.get(), &QTcpSocket::errorOccurred, this, &TSrNetClient::onErrorOccurred);

        codecOwner_ = std::make_unique<TClientCodecOwner>(this);
        // The codec works through plain pointers into this object: the owner adapter, DebugPR, the
        // socket and the two byte counters. It must therefore be gone before any of them, which is
        // why the destructor resets Tul itself instead of leaving it to the order of the members.
        Tul = std::make_unique<Zoriza>(codecOwner_.get(), &DebugPR);
        Tul->Limit = 5000000;
        Tul->Net = std::make_unique<TSocketChannel>(cli_.get());
        Tul->Compress = Compress;
        Tul->Send = &inSend;
        Tul->Recive = &inRecive;
        IgnorWorkWeek = true;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Create: ") + whatText(e));
    }
}

// Pending callbacks are cut off first: the lookup is cancelled and the socket's signals are
// disconnected before abort, because abort can emit disconnected and would otherwise run a handler
// on an object being destroyed. Tul goes last, while the socket it writes to still exists.
TSrNetClient::~TSrNetClient()
{
    try {
        ++runGen_;
        if (lookupId_ >= 0)
            QHostInfo::abortHostLookup(lookupId_);
        if (cli_) {
            cli_->disconnect(this);
            cli_->abort();
        }
        Tul.reset();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Destroy: ") + whatText(e));
    }
}

// Seconds of the monotonic clock, used for the ping interval. A change of the computer's date or
// time, or the correction made by CheckLocalTime, therefore neither delays a ping nor sets off a
// burst.
int64_t TSrNetClient::nowSeconds() const
{
    return AppContext().Clock().MonotonicMs() / 1000;
}

// Drops the connection silently. The phase goes to Idle and the signals are blocked around abort,
// so neither onDisconnected nor onErrorOccurred reports a closing that the client asked for
// itself. A lookup still under way is cancelled too, or its answer would dial again. Calling it
// without a connection does no harm.
void TSrNetClient::closeSocket()
{
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    phase_ = Phase::Idle;
    if (cli_) {
        // no events of the old connection reach the handlers
        cli_->blockSignals(true);
        cli_->abort();
        cli_->blockSignals(false);
    }
}

// Tests only what the chosen mode needs: the proxy fields are ignored with Proxy 0, and proxyPort
// then keeps its old value. Each failure puts its reason in the log, so the caller just has to
// give up.
bool TSrNetClient::checkSettings(quint16& port, quint16& proxyPort)
{
    if (Host.trimmed().isEmpty()) {
        lgc(QStringLiteral("Не указан адрес сервера"));
        return false;
    }
    if (!ParsePort(Port, port)) {
        lgc(QStringLiteral("Неверный порт сервера: ") + Port);
        return false;
    }
    if (Proxy > 0) {
        if (ProxyHost.trimmed().isEmpty()) {
            lgc(QStringLiteral("Не указан адрес прокси-сервера"));
            return false;
        }
        if (!ParsePort(ProxyPort, proxyPort)) {
            lgc(QStringLiteral("Неверный порт прокси-сервера: ") + ProxyPort);
            return false;
        }
    }
    return true;
}

// Resets everything that belongs to one connection, then resolves or dials. Symbol numbers, server
// time and ping interval are cleared because the server sends them anew after each login; a number
// table from the last session could assign quotes to the wrong symbols. The base class is started
// before the settings are tested, so with a bad host or port the service is started but does not
// dial.
void TSrNetClient::Start()
{
    try {
        ServerDT1 = 0;
        ServerDT2 = 0;
        LocalDT = 0;
        SaveBlockNum = 0;
        SymbolID.fill(0);
        SymbolDecode = false;
        HistFaza = 0;
        Ping = 0;
        LastNewsGroup.clear();
        Tul->Loaded = true;
        faultPending_ = false;
        // Gives this run its own number. Lookups and timers keep the number they were created
        // under and do nothing once it differs, so an answer meant for the previous connection
        // cannot touch this one.
        ++runGen_;
        TService::Start();
        gTimer.start();
        LogonSend = false;
        ConnectedData = false;
        // Must come before the error fields are cleared and before the new proxy is set: the old
        // connection has to be fully gone, because a socket takes a new proxy and a new target
        // only while unconnected.
        closeSocket();
        lastError_ = 0;
        lastErrorText_.clear();
        // Changes hosts only on a restart flagged by flRestart with AutoScan on. A first start
        // keeps the configured host, and so does a restart after a bad frame, which DeferRestart
        // marks with faultRestart_.
        target_ = QHostAddress();
        if (flRestart && AutoScan && !faultRestart_)
            ChangeHost();
        if (!checkSettings(port_, proxyPort_))
            return;
        if (Proxy == 2) {
            QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, ProxyHost.trimmed(), proxyPort_);
            if (!ProxyUser.isEmpty()) {
                proxy.setUser(ProxyUser);
                proxy.setPassword(ProxyPass);
            }
            cli_->setProxy(proxy);
        } else {
            cli_->setProxy(QNetworkProxy::NoProxy);
        }
        const QString address = Host.trimmed();
        QHostAddress dotted;
        // Any name containing "host" in upper or lower case is resolved here, "localhost"
        // included. Other names are passed to connectToHost as they are, unless SOCKS 4 is used.
        // target_ then stays null, and later steps take the peer address from the socket.
        const bool isDotted = IsDottedIPv4(address, &dotted);
        // SOCKS 4 carries only an IPv4 address: the name is resolved here
        const bool lookup = address.toLower().contains(QStringLiteral("host")) || (Proxy == 1 && !isDotted);
        if (!lookup) {
            lgd(QStringLiteral("Подключаемся к ") + address + QStringLiteral(" (Start)"), glmMinimum);
            SetComment(QStringLiteral("Подключаемся к серверу") + u' ' + Host);
            if (isDotted)
                target_ = dotted;
            connectTo(address);
        } else {
            lg(QStringLiteral("Запрос DNS: ") + address);
            phase_ = Phase::Lookup;
            const int gen = runGen_;
            lookupId_ = QHostInfo::lookupHost(address, this, [this, gen](const QHostInfo& info) {
                if (gen != runGen_)
                    return;
                lookupId_ = -1;
                CliDnsLookupDone(info);
            });
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start: ") + QString::number(lastError_) + u' ' + whatText(e));
    }
}

// Dials the proxy for SOCKS 4, as the server's address then travels in the request that
// onConnected writes; in the other modes it dials the server itself, with Qt handling SOCKS 5. The
// phase is set before the call, since socket signals may arrive while connectToHost is still
// running.
void TSrNetClient::connectTo(const QString& address)
{
    phase_ = Phase::Connecting;
    if (Proxy == 1)
        cli_->connectToHost(ProxyHost.trimmed(), proxyPort_);
    else
        cli_->connectToHost(address, port_);
    // connectToHost normally returns with the attempt under way. A socket that is still
    // unconnected has failed at once, and this is handled here. If onErrorOccurred has already
    // stored a code it is used, otherwise the code is derived from the socket's current error.
    if (cli_->state() == QAbstractSocket::UnconnectedState) {
        const int code = lastError_ != 0 ? lastError_ : WinsockErrorCode(cli_->error());
        HandleSocketError(
            this, lastError_, code, AutoScan, Caption + QStringLiteral(".Start ") + cli_->errorString(), Host,
            [this] { ChangeHost(); }, cli_->errorString());
    }
}

void TSrNetClient::CliDnsLookupDone(const QHostInfo& info)
{
    try {
        QHostAddress found;
        // The first IPv4 address wins. If there is none, the first address of another kind is
        // taken, except with SOCKS 4, whose request has room for four address bytes only; there
        // the lookup counts as failed.
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                found = a;
                break;
            }
        }
        if (found.isNull() && Proxy != 1 && !info.addresses().isEmpty())
            found = info.addresses().constFirst();
        if (info.error() != QHostInfo::NoError || found.isNull()) {
            phase_ = Phase::Idle;
            lastError_ = 11001;
            lg(QStringLiteral("Запрос DNS: не найден"));
            SetComment(
                QStringLiteral("%1 недоступен: %2")
                    .arg(Host, info.errorString().isEmpty() ? QStringLiteral("Host not found") : info.errorString()));
            // ChangeHost only selects and saves the next host; it does not dial. The client stays
            // idle until it is started again.
            if (AutoScan)
                ChangeHost();
            return;
        }
        target_ = found;
        lg(QStringLiteral("Запрос DNS: ") + found.toString());
        Cli_Connect();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".CliDnsLookupDone: ") + whatText(e));
    }
}

void TSrNetClient::Cli_Connect()
{
    try {
        lgd(QStringLiteral("Подключаемся к ") + target_.toString() + QStringLiteral(" (Cli_Connect)"), glmMinimum);
        connectTo(target_.toString());
    } catch (const std::exception& e) {
        HandleSocketError(this, lastError_, lastError_, AutoScan,
            Caption + QStringLiteral(".Cli_Connect ") + whatText(e), Host, [this] { ChangeHost(); });
    }
}

// Takes the host at HostIndex and moves the index on, wrapping at the end: with three hosts and
// index 2 the third is used and the index becomes 0. An index outside the list starts again at 0,
// and an empty list leaves Host unchanged. The choice is written to the ini, so it survives the
// program's end. Nothing connects here; Host is read at the next Start.
void TSrNetClient::ChangeHost()
{
    try {
        if (HostList.isEmpty())
            return;
        if (HostIndex < 0 || HostIndex >= HostList.size())
            HostIndex = 0;
        Host = HostList[HostIndex];
        HostIndex = (HostIndex + 1) % int(HostList.size());
        Ini().WriteString(Sini, QStringLiteral("Host"), Host);
        Q_EMIT HostShown();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".ChangeHost: ") + whatText(e));
    }
}

// With SOCKS 4 the socket has reached only the proxy, so the request goes out first and the
// session opens once socks4Reply has seen the grant. In the other modes the server itself is
// connected now and the login can follow directly.
void TSrNetClient::onConnected()
{
    if (Proxy == 1 && phase_ == Phase::Connecting) {
        // SOCKS 4 CONNECT: VN 4, CD 1, port, IPv4 address, user ID, 0
        QByteArray request(8, '\0');
        request[0] = 4;
        request[1] = 1;
        // Both numbers go out in network byte order. Port 2597 is 0x0A25 and becomes the bytes 0A
        // 25. With a user ID of two characters the whole request is 8 + 2 + 1 = 11 bytes; an empty
        // user ID still needs the closing zero.
        qToBigEndian<quint16>(port_, request.data() + 2);
        qToBigEndian<quint32>(target_.toIPv4Address(), request.data() + 4);
        request += ProxyUser.toLatin1();
        request += '\0';
        phase_ = Phase::Socks4;
        cli_->write(request);
        return;
    }
    phase_ = Phase::Open;
    CliSessionConnected();
}

void TSrNetClient::socks4Reply()
{
    // TCP may deliver the reply in pieces. Nothing is read until it is complete, so the next
    // readyRead finds the earlier bytes still in the buffer.
    if (cli_->bytesAvailable() < Socks4ReplySize)
        return;
    const QByteArray reply = cli_->read(Socks4ReplySize);
    int code = -1;
    if (!ParseSocks4Reply(reply, code)) {
        // The phase must be Idle before abort, so that the disconnected signal abort may emit is
        // ignored by onDisconnected. The session is then closed exactly once, by the explicit call
        // below, with the text that names the proxy's code.
        phase_ = Phase::Idle;
        lastError_ = 10061;
        lastErrorText_ = QStringLiteral("SOCKS 4: запрос отклонен, код %1").arg(code);
        CliSocksError(lastError_, lastErrorText_);
        cli_->abort();
        CliSessionClosed(lastError_);
        return;
    }
    phase_ = Phase::Open;
    CliSessionConnected();
    // The server's first bytes may have arrived together with the proxy's reply. readyRead is not
    // emitted again for bytes already buffered, so without this call they would wait until more
    // data came.
    if (cli_->bytesAvailable() > 0)
        CliDataAvailable();
}

void TSrNetClient::onReadyRead()
{
    if (phase_ == Phase::Socks4) {
        socks4Reply();
        return;
    }
    if (phase_ == Phase::Open)
        CliDataAvailable();
}

// Stores the code and text for the messages that follow. In the open phase that is all, because a
// disconnected signal comes after the error and onDisconnected closes the session with the stored
// code.
void TSrNetClient::onErrorOccurred(QAbstractSocket::SocketError error)
{
    lastError_ = WinsockErrorCode(error);
    lastErrorText_ = cli_->errorString();
    const bool proxyError = error == QAbstractSocket::ProxyAuthenticationRequiredError
        || error == QAbstractSocket::ProxyConnectionRefusedError || error == QAbstractSocket::ProxyConnectionClosedError
        || error == QAbstractSocket::ProxyConnectionTimeoutError || error == QAbstractSocket::ProxyNotFoundError
        || error == QAbstractSocket::ProxyProtocolError;
    if (proxyError)
        CliSocksError(lastError_, cli_->errorString());
    // a connection that never opened reports no disconnect of its own
    if (phase_ != Phase::Open && phase_ != Phase::Idle) {
        // Setting Idle first makes a disconnected signal that still follows end in onDisconnected
        // without a second report.
        phase_ = Phase::Idle;
        CliSessionClosed(lastError_);
    }
}

void TSrNetClient::onDisconnected()
{
    if (phase_ == Phase::Idle)
        return;
    phase_ = Phase::Idle;
    CliSessionClosed(lastError_);
}

void TSrNetClient::CliSocksError(int Error, const QString& Msg)
{
    lgd(QStringLiteral("SOCKS: ") + Msg, glmMinimum);
    if (Error == 10057) {
        SetConnected(false);
        lgtc(QStringLiteral("Связь с сервером разорвана или сервер недоступен"));
    }
}

void TSrNetClient::CliSessionClosed(int Error)
{
    try {
        const QString reason = !lastErrorText_.isEmpty() ? lastErrorText_ : QStringLiteral("код %1").arg(Error);
        // Read before SetConnected clears it: it decides whether the message says that a working
        // connection broke or that the server never answered. As SetConnected(true) comes with the
        // first data, a server that accepts the connection and closes it without sending counts as
        // not answering.
        const bool dropped = cntConnected;
        SetConnected(false);
        Q_EMIT ConnectionClosed();
        if (dropped)
            lgc(QStringLiteral("Связь с %1 разорвана. Код: %2").arg(Host).arg(Error));
        else
            lgtc(QStringLiteral("Сервер %1 не отвечает. Код: %2").arg(Host).arg(Error));
        lg(QStringLiteral("Причина: ") + reason);
        // The service stays working but unconnected: its watchdog restarts it (moving on to the
        // next host with AutoScan) once the connection limit has passed. No dial of its own here:
        // a plain Stop/Start would restart the alert clocks and release a reserve the watchdog
        // started, so a server that keeps dropping would never raise an alert.
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".CliSessionClosed: ") + whatText(e));
    }
}

// Sends the login once per Start; ConnectedData blocks a second call. Before that it remembers the
// address reached, in the ini under "ip1" or "ip2" depending on the host's name, and in HostList
// unless it is there already, so that ChangeHost can fall back on the plain address if the name
// stops resolving.
void TSrNetClient::CliSessionConnected()
{
    if (ConnectedData)
        return;
    ConnectedData = true;
    try {
        const QString peer = !target_.isNull() ? target_.toString() : cli_->peerAddress().toString();
        const QString lower = Host.toLower();
        if (!peer.isEmpty()) {
            if (lower.contains(QStringLiteral("host.")))
                Ini().WriteString(Sini, QStringLiteral("ip1"), peer);
            else if (lower.contains(QStringLiteral("host2.")))
                Ini().WriteString(Sini, QStringLiteral("ip2"), peer);
            if (!HostList.contains(peer))
                HostList.append(peer);
        }
        lgd(QStringLiteral("Отсылаем запрос на подключение, тип %1").arg(QStringLiteral("comLogin")), glmMinimum);
        SendLogin();
        LogonSend = true;
    } catch (const std::exception& e) {
        // A failed write because the link is already down is an ordinary loss of connection and is
        // shown as such. Other exceptions go to the error log.
        if (lastError_ == 10057 || !Tul->Net->Connected()) {
            SetConnected(false);
            lgtc(QStringLiteral("Связь с сервером разорвана или сервер недоступен"));
        } else {
            Eo(Caption + QStringLiteral(".SCon: ") + whatText(e));
        }
    }
}

// Builds the login frame. Fields have no tags, so the order and width of the Put calls are the
// format itself; nothing goes out before SendData.
void TSrNetClient::SendLogin()
{
    const QString peer = !target_.isNull() ? target_.toString() : cli_->peerAddress().toString();
    Tul->PutCom(NetCommand::Login);
    Tul->PutWord(8);
    Tul->PutLong(0);
    Tul->PutLong(0);
    Tul->PutLong(0);
    Tul->PutStr(peer);
    Tul->PutStr(QStringLiteral(MARROWIND_VERSION_TEXT));
    Tul->SendData();
}

void TSrNetClient::CliDataAvailable()
{
    // A dialog opened by a handler can let further socket events in. The nested call returns at
    // once and the outer loop picks up the new bytes with its next LoadData, so frames are handled
    // one at a time and in order. While a restart is pending nothing is read at all.
    if (faultPending_ || inHandler_)
        return;
    SetConnected(true);
    inHandler_ = true;
    const int gen = runGen_;
    try {
        // The run number is tested before each frame, because a handler may have led to a Stop or
        // Start; the remaining frames would then belong to a connection that no longer exists.
        while (!faultPending_ && gen == runGen_ && Tul->LoadData()) {
            const uint16_t command = Tul->GetWord();
            if (!HandleMessage(command))
                break;
        }
    } catch (const std::exception& e) {
        // An exception from the codec or a handler leaves the position in the byte stream
        // uncertain, so reading on could take data for a frame header. The connection is given up
        // and built anew.
        lg(QStringLiteral("Сервис перезапускается. Причина: ") + whatText(e));
        DeferRestart(false);
    }
    inHandler_ = false;
    reportDrops();
    if (gen == runGen_)
        Q_EMIT InfoChanged();
}

// Postpones a stop or restart to a timer, since closing the socket here would pull it from under
// the frame loop. Restarts are spaced by RestartSpacingMs: if a third of that time has passed
// since the last one, the timer waits the other two thirds. The first restart, and each stop, runs
// with no delay. A Start or Stop by someone else in the meantime changes runGen_ and cancels the
// step.
void TSrNetClient::DeferRestart(bool stopOnly)
{
    // the frame loop stops now; nothing more is read until the step below has run
    faultPending_ = true;
    const int gen = runGen_;
    int64_t delay = 0;
    const int64_t now = AppContext().Clock().MonotonicMs();
    if (!stopOnly && lastFaultRestartMs_ != 0)
        delay = std::clamp<int64_t>(lastFaultRestartMs_ + RestartSpacingMs - now, 0, RestartSpacingMs);
    QTimer::singleShot(int(delay), this, [this, gen, stopOnly] {
        if (gen != runGen_ || fDestroy)
            return;
        if (stopOnly) {
            Stop();
            return;
        }
        lastFaultRestartMs_ = AppContext().Clock().MonotonicMs();
        // The alert clocks and a reserve the watchdog started stay, as through the watchdog's
        // restart (a server that keeps sending bad frames still raises the alerts); unlike that
        // restart it stays on its host: the server answered, and AutoScan is for hosts that fail.
        flRestart = true;
        faultRestart_ = true;
        Stop();
        Start();
        faultRestart_ = false;
        flRestart = false;
    });
}

// Handles one frame and returns whether the loop may read the next. False is returned only where a
// stop or reconnect has already been queued. Unknown commands are ignored with true, so a server
// that sends newer message types does not break the session.
bool TSrNetClient::HandleMessage(uint16_t command)
{
    switch (command) {
    case NetCommand::LoginAnswer:
    case NetCommand::LoginAnswer2: {
        const bool second = command == NetCommand::LoginAnswer2;
        const TNetLoginAnswer a = DecodeLoginAnswer(*Tul, second);
        lgd(QStringLiteral("Ответ на запрос подключения: ") + QString::number(a.Code), glmMinimum);
        if (a.Code == 0) {
            // If the answer moves the client to another port, ChangePort has queued a reconnect
            // and set faultPending_. The data request is then left out, because it will be sent
            // after the login on the new connection.
            ChangePort(a.PortMode);
            if (faultPending_)
                return false;
            SendDataRequest();
            return true;
        }
        // Code 1, or any non-zero code of the second form, is a refusal: the service stops and is
        // not restarted, as the same login would be refused again. Only the first form also opens
        // a dialog. Code 2 stops without a text, and other codes of the first form are passed
        // over.
        if (a.Code == 1 || second) {
            lg(QStringLiteral("В доступе отказано: ") + a.Reason);
            if (!second)
                ShowServerText(a.Reason);
            lgc(a.Reason);
            DeferRestart(true);
            return false;
        }
        if (a.Code == 2) {
            DeferRestart(true);
            return false;
        }
        return true;
    }
    case NetCommand::Message: {
        const QString text = Tul->GetStr();
        if (!text.isEmpty()) {
            lg(TrShown(QStringLiteral("Сообщение сервера: ")) + text);
            ShowServerText(text);
        }
        return true;
    }
    case NetCommand::SourceList:
        handleSources();
        return true;
    case NetCommand::Quotes:
        handleQuotes();
        return true;
    case NetCommand::NewsItem:
        handleNews();
        return true;
    case NetCommand::PingInterval:
        Ping = Tul->GetWord();
        // Counting starts when the interval arrives, so the first ping goes out one full interval
        // later and not at the next timer tick.
        LastPing = nowSeconds();
        return true;
    case NetCommand::Numbering: {
        // From now on quote numbers are looked up in SymbolID. Entries are added to the table, not
        // replaced as a whole, so numbers missing from a later frame keep their earlier ID until
        // Start clears them. Numbers outside 1..NetSymbolNumbers are skipped, as they would index
        // past the table.
        SymbolDecode = true;
        for (const auto& [number, id] : DecodeNumbering(*Tul))
            if (number >= 1 && number <= NetSymbolNumbers)
                SymbolID[number] = id;
        return true;
    }
    case NetCommand::ShortQuotes:
        handleShortQuotes();
        return true;
    case NetCommand::SymbolCounters: {
        const int32_t ins = Tul->GetLong();
        const int32_t ins1 = Tul->GetLong();
        TIniFile sym(AppContext().WorkDir + QStringLiteral("Marrowind.sym"));
        TIniBatch batch(sym);
        sym.WriteInteger(QStringLiteral("Symbol"), QStringLiteral("Ins"), ins);
        sym.WriteInteger(QStringLiteral("Symbol"), QStringLiteral("Ins1"), ins1);
        return true;
    }
    case NetCommand::DayValues:
        handleDayValues();
        return true;
    case NetCommand::ServerTime:
        handleServerTime();
        return true;
    case NetCommand::Holiday: {
        const QString text = Tul->GetStr();
        lgd(QStringLiteral("Праздник"), glmMinimum);
        SetComment(text);
        BlockNDAlert = true;
        return true;
    }
    default:
        return true;
    }
}

// Applies the port the server assigns, for preset services only. Mode 2 keeps the settings, mode 0
// selects 2595 and sets RealClient, other modes select 2597. Example: on port 2597 mode 0 saves
// 2595 and reconnects; the login there brings mode 0 again, the port already matches and no
// further reconnect follows.
void TSrNetClient::ChangePort(uint8_t Mode)
{
    try {
        if (!IsPreset() || Mode == 2)
            return;
        const QString newPort = Mode == 0 ? QStringLiteral("2595") : QStringLiteral("2597");
        RealClient = Mode == 0;
        const bool reconnect = Port != newPort;
        Port = newPort;
        TIniBatch batch(Ini());
        Ini().WriteBool(Sini, QStringLiteral("RealClient"), RealClient);
        Ini().WriteString(Sini, QStringLiteral("Port"), Port);
        Q_EMIT HostShown();
        if (reconnect) {
            // the new port is used by a fresh connection, out of this handler
            faultPending_ = true;
            const int gen = runGen_;
            QTimer::singleShot(0, this, [this, gen] {
                if (gen != runGen_ || fDestroy)
                    return;
                Stop();
                Start();
            });
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".ChangePort: ") + whatText(e));
    }
}

// Asks for live data after a successful login: source, two zero dates, synonym name, then an ID
// and a name for each wanted symbol. Deleted and unticked symbols are left out. If the chosen
// synonym has its own name for a symbol, that name is sent in place of the usual one. With no
// symbol left the request still goes out, empty, and the user is told.
void TSrNetClient::SendDataRequest()
{
    lgd(QStringLiteral("Отсылаем запрос данных"), glmMinimum);
    TSynonym* syn = nullptr;
    if (SynonymID > 0)
        FindSynonym(syn, SynonymID);
    Tul->PutCom(NetCommand::DataRequest);
    Tul->PutLong(ServiceW);
    Tul->PutDate(0);
    Tul->PutDate(0);
    Tul->PutStr(syn ? syn->UpperName() : QString());
    int count = 0;
    for (const auto& s : AppContext().Symbols().SymbolList()) {
        if (!s || s->Deleted() || !SymbolRequested(s->ID))
            continue;
        QString name = s->UpperName();
        if (syn) {
            const QString linked = GetSymbolName(syn, s.get());
            if (!linked.isEmpty())
                name = linked;
        }
        Tul->PutLong(s->ID);
        Tul->PutStr(name);
        ++count;
    }
    // An ID of 0 ends the list; the server is not sent a count.
    Tul->PutLong(0);
    Tul->SendData();
    // The offsets are fractions of a day, so the factor 24 turns them into hours for the log.
    const TTimeState& t = TimeState();
    lgd(QStringLiteral("TimeGMT = %1  TimeGMT1 = %2  TimeGMTGMT1 = %3")
            .arg(t.LocalToGmtOffset * 24, 0, 'f', 3)
            .arg(t.LocalToGmt1Offset * 24, 0, 'f', 3)
            .arg(t.GmtToGmt1Offset * 24, 0, 'f', 3),
        glmMinimum);
    if (count == 0)
        MessageDlg2(QStringLiteral("Не был запрошен ни один символ для обновления в режиме реального времени."),
            mtInformation, mbOKOnly, false, Caption);
}

TDateTime TSrNetClient::NewsStartLocal() const
{
    const TDateTime now = AppContext().Clock().NowLocal();
    const TDateTime def = TradeDays(NewsHist, now);
    const double v = Ini().ReadFloat(Sini, QStringLiteral("NewsDT"), def);
    // 0 (never written by a news item) asks for nothing older than the default
    return v > 0 && IsValidDateTime(v) ? v : def;
}

// Adds the days without trading to the requested length: with NewsHist 3, day 6 of the week gives
// 4 and day 7 gives 5, so the period reaches back as far as it would have on day 5.
int TSrNetClient::NewsDays(TDateTime local) const
{
    const int dow = DayOfTheWeek(local);
    if (dow == 6)
        return NewsHist + 1;
    if (dow == 7)
        return NewsHist + 2;
    return NewsHist;
}

void TSrNetClient::SendNewsRequest()
{
    // Cleared before the request and set again by handleNews, so it tells whether any item has
    // come since the last request. The number of days is clamped because the frame carries it in
    // 16 bits; 70000 would otherwise wrap to 4464.
    HaveNews = false;
    const TDateTime start = LocalToGmt(NewsStartLocal());
    const int days = std::clamp(NewsDays(AppContext().Clock().NowLocal()), 0, 65535);
    lgd(QStringLiteral("Запрос новостей: %1,  длина: %2")
            .arg(FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), start))
            .arg(days),
        glmMaximum);
    Tul->PutCom(NetCommand::NewsRequest);
    Tul->PutDate(start);
    Tul->PutWord(uint16_t(days));
    Tul->SendData();
}

void TSrNetClient::SendPing()
{
    Tul->PutCom(NetCommand::Ping);
    Tul->PutByte(1);
    Tul->SendData();
    LastPing = nowSeconds();
}

// Replaces the source list, with the "all sources" entry under ID 0 always in front. The news
// request hangs on this frame: it is sent after the list has arrived, not straight after the
// login.
void TSrNetClient::handleSources()
{
    lgd(QStringLiteral("Получили список доступных источников"), glmMinimum);
    const auto sources = DecodeSourceList(*Tul);
    SList.clear();
    SList.emplace_back(AllSourcesName(), 0);
    for (const auto& [id, name] : sources)
        SList.emplace_back(name, id);
    Q_EMIT SourcesChanged();
    if (NeedNews)
        SendNewsRequest();
}

// Turns a server number into a symbol ID. Before a numbering frame the number is itself the ID.
// Afterwards a number within the table that was never assigned gives 0, the value Start filled in,
// while one outside the table is passed through unchanged.
int TSrNetClient::decodeNumber(int number) const
{
    if (SymbolDecode && number >= 1 && number <= NetSymbolNumbers)
        return SymbolID[size_t(number)];
    return number;
}

// Builds and posts one quote. It is counted before QuoteCreate, so the counter also includes
// quotes for which no object was made. A dt of 0 leaves the time that the new object already has.
// The server's stream name is used only if one was sent and StreamOverride is off; otherwise the
// service's own StreamName applies.
void TSrNetClient::postQuote(int number, uint8_t type, TDateTime dt, float bid, float ask, const QString* stream)
{
    ++inQuoteRecive;
    std::unique_ptr<TQuote> q;
    QuoteCreate(q);
    if (!q)
        return;
    q->SymbolID = decodeNumber(number);
    q->QType = type;
    if (dt != 0)
        q->DT = dt;
    q->Value1 = bid;
    q->Value2 = ask;
    if (stream && !StreamOverride)
        q->SetStream(*stream);
    else
        q->SetStream(StreamName);
    QuotePost(q);
}

void TSrNetClient::noteDrop(const QString& text)
{
    lgd(text, glmMaximum);
    ++unreadableDrops_;
}

// Sums up the dropped quotes in one log line per period, so that a server sending many bad prices
// does not flood the log. The counter is read and cleared in one step. Timer calls this as well,
// so drops from the last frames are still reported when no more data comes.
void TSrNetClient::reportDrops()
{
    if (unreadableDrops_ == 0)
        return;
    const int64_t now = AppContext().Clock().MonotonicMs();
    if (lastDropReportMs_ >= 0 && now - lastDropReportMs_ < TQuoteLogLimit::PeriodMs)
        return;
    lastDropReportMs_ = now;
    lg(TrShown(QStringLiteral("Отброшено котировок с нечитаемой ценой или временем (NaN, бесконечность): %1"))
            .arg(std::exchange(unreadableDrops_, 0)));
}

void TSrNetClient::handleQuotes()
{
    const auto quotes = DecodeQuotes(*Tul, [this](const QString& s) { noteDrop(s); });
    // With HostTime on, the server's time is replaced by 0, which tells postQuote to keep the time
    // the quote was created with.
    for (const TNetQuote& q : quotes)
        postQuote(q.Number, q.Type, HostTime ? 0 : q.DT, q.Bid, q.Ask, q.HasStream ? &q.Stream : nullptr);
}

// Short quotes carry no time, so it is worked out: last server time plus the local time passed
// since it arrived. Server time 10:15:20 received at 13:15:25 puts a quote arriving at 13:15:40 at
// 10:15:35. Results outside ServerDT1..ServerDT2 become ServerDT2, here 10:16:00, so a late time
// frame or a changed local clock cannot carry quotes into a later minute. Before the first server
// time the quotes are discarded.
void TSrNetClient::handleShortQuotes()
{
    const auto quotes = DecodeShortQuotes(*Tul, [this](const QString& s) { noteDrop(s); });
    if (ServerDT1 <= 1e-7)
        return;
    const TDateTime now = AppContext().Clock().NowLocal();
    TDateTime dt = MsToDateTime(DateTimeToMs(now) - DateTimeToMs(LocalDT) + DateTimeToMs(ServerDT1));
    if (dt > ServerDT2 || dt < ServerDT1)
        dt = ServerDT2;
    for (const TNetShortQuote& q : quotes)
        postQuote(q.Number, 1, dt, q.Bid, q.Ask, nullptr);
}

void TSrNetClient::handleDayValues()
{
    const auto values = DecodeDayValues(*Tul, [this](const QString& s) { noteDrop(s); });
    constexpr int MaxDayValueID = 2000;
    for (const TNetDayValue& v : values) {
        const int id = decodeNumber(v.Number);
        if (id <= 0 || id > MaxDayValueID)
            continue;
        TSymbolBasic* s = SymbolByID(id);
        if (!s)
            continue;
        const TDateTime local = GmtToLocal(v.DT);
        // The time and the bid and ask move only forward, so an older record does not overwrite
        // newer prices. Open, high and low are taken from every record.
        if (local > s->DayDT) {
            s->DayDT = local;
            // Adding the offset moves the local time to GMT+1 before the day is cut out, so the
            // day changes at midnight GMT+1, not at the computer's midnight.
            s->DayDT1 = double(DayNumber(local + TimeState().LocalToGmt1Offset));
            s->DayBid = v.Bid;
            s->DayAsk = v.Ask;
        }
        s->DayO = v.Open;
        s->DayH = v.High;
        s->DayL = v.Low;
    }
    Q_EMIT DayValuesReceived();
}

void TSrNetClient::handleServerTime()
{
    TDateTime gmt = 0;
    if (!DecodeServerTime(*Tul, gmt, [this](const QString& s) { lgd(s, glmMinimum); }))
        return;
    ServerDT1 = gmt;
    // LocalDT and ServerDT1 form a pair taken at the same moment. CheckLocalTime compares them and
    // handleShortQuotes measures from them, so both must be set before the check.
    LocalDT = AppContext().Clock().NowLocal();
    CheckLocalTime();
    // The end of the minute in progress: 10:15:20 gives 10:16:00, and exactly 10:15:00 also gives
    // 10:16:00. It is the upper bound for the times handleShortQuotes works out.
    ServerDT2 = MsToDateTime((DateTimeToMs(ServerDT1) / MSecsPerMinute + 1) * MSecsPerMinute);
    lgd(QStringLiteral("Время сервера gmt: %1,  локальное: %2")
            .arg(FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), ServerDT1),
                FormatDateTime(QStringLiteral("HH:mm:ss"), LocalDT)),
        glmMinimum);
}

// Compares the local clock with the server's and tolerates three minutes. Beyond that the time
// settings are initialised again from the server time and the difference is measured anew, because
// the conversion to local time may have changed. Only if it is still too large is the user warned,
// once in the life of the object, since Start does not reset timeWarned_.
void TSrNetClient::CheckLocalTime()
{
    try {
        constexpr int64_t Allowed = 3 * MSecsPerMinute;
        auto diffMs = [this] { return DateTimeToMs(LocalDT) - DateTimeToMs(GmtToLocal(ServerDT1)); };
        if (std::abs(diffMs()) <= Allowed)
            return;
        InitTime(ServerDT1, false);
        InitWorkWeek(Ini());
        const int64_t d = diffMs();
        if (std::abs(d) <= Allowed || timeWarned_)
            return;
        timeWarned_ = true;
        const int64_t absMs = std::abs(d);
        // A difference of 1 h 5 min 40 s is 3,940,000 ms: one whole hour, and the remaining
        // 340,000 ms round to 6 minutes.
        const int hours = int(absMs / MSecsPerHour);
        const int minutes = int(std::lround(double(absMs % MSecsPerHour) / double(MSecsPerMinute)));
        const QString fmt = QStringLiteral("HH:mm:ss  (dd.MM.yyyy)");
        const QString warning
            = QStringLiteral("Возможно, локальное время неверно. Пожалуйста, сверьте\nвремя на Вашем компьютере с "
                             "сигналами точного времени.\nРазница между локальным временем и временем "
                             "сервера\nприведенным к локальному: %1 час. %2 мин.\n\nЛокальное время: "
                             "%3\nВремя сервера, приведенное к локальному: %4");
        auto compose = [&](const QString& form) {
            return QString(form).arg(hours).arg(minutes).arg(
                FormatDateTime(fmt, LocalDT), FormatDateTime(fmt, GmtToLocal(ServerDT1)));
        };
        Eo(compose(warning));
        // the dialog's fixed words in the interface language before the values go in
        MessageDlg2(compose(TrShown(warning)), mtWarning, mbOKOnly, false, Caption);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".CheckLocalTime: ") + whatText(e));
    }
}

// A flag below 1 carries no item but marks the end of the answer to a news request. For an item,
// "NewsDT" in the ini moves only forward, so items arriving out of order do not set it back;
// NewsStartLocal uses it as the start of the next request. An item with an unusable time is still
// counted and logged, but leaves that date alone.
void TSrNetClient::handleNews()
{
    const TNetNews n = DecodeNews(*Tul);
    if (n.Flag < 1) {
        lgd(QStringLiteral("Запрос новостей выполнен."), glmMaximum);
        return;
    }
    if (n.ValidDT) {
        const TDateTime local = GmtToLocal(n.DT);
        lgd(QStringLiteral("Получена: ") + FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), local), glmMaximum);
        const double stored = Ini().ReadFloat(Sini, QStringLiteral("NewsDT"), 0);
        if (stored < local) {
            Ini().WriteFloat(Sini, QStringLiteral("NewsDT"), local);
            Q_EMIT NewsTimeChanged(local);
            lgd(QStringLiteral("Свежая, меняем время последней новости."), glmMinimum);
        }
    } else {
        lgd(TrShown(QStringLiteral("время новости отброшено: негодный момент времени")), glmMaximum);
    }
    LastNewsGroup = n.Group.isEmpty() ? QStringLiteral("Forex") : n.Group;
    if (n.BadLineCount)
        lg(QStringLiteral("Неверное количество строк новости: ") + QString::number(n.LineCount));
    else
        lgd(QStringLiteral("Получена новость: ") + n.Headline, glmMaximum);
    ++inNewsRecived;
    HaveNews = true;
}

// Shows the server's texts one after another. At most MaxWaitingServerTexts wait besides the one
// on screen; further ones are only noted in the log, so a talkative server cannot pile up dialogs.
void TSrNetClient::ShowServerText(const QString& text)
{
    if (text.isEmpty())
        return;
    if (int(waitingTexts_.size()) >= MaxWaitingServerTexts) {
        lg(TrShown(QStringLiteral("Сообщение сервера не показано: ждут показа уже %1")).arg(MaxWaitingServerTexts));
        return;
    }
    waitingTexts_.push_back(text);
    if (!dialogOpen_)
        showNextServerText();
}

void TSrNetClient::showNextServerText()
{
    if (waitingTexts_.empty() || fDestroy)
        return;
    const QString text = waitingTexts_.front();
    waitingTexts_.pop_front();
    dialogOpen_ = true;
    // The dialog may outlive the service. The guarded pointer becomes null when the service is
    // destroyed, and both callbacks test it before touching a member.
    QPointer<TSrNetClient> self(this);
    MessageDlg2Show(text, mtInformation, mbOKOnly, Caption, [self](int) {
        if (!self)
            return;
        self->dialogOpen_ = false;
        // the next text comes out of the closing dialog's own handler
        QTimer::singleShot(0, self.data(), [self] {
            // A text that arrived between closing and this step may have opened the next dialog
            // already. The test keeps a second one from opening on top; the order of the texts is
            // kept, because both ways take the front of the queue.
            if (self && !self->dialogOpen_)
                self->showNextServerText();
        });
    });
}

// A ping is due only on an open connection with Status 1 and an interval set by the server. The
// base class's Timer stands outside the try block, so its work is done even if the ping could not
// be written.
void TSrNetClient::Timer()
{
    gTimer.stop();
    try {
        if (Ping > 0 && Status == 1 && phase_ == Phase::Open && nowSeconds() - LastPing >= Ping)
            SendPing();
        reportDrops();
        Q_EMIT InfoChanged();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".gTimer: ") + whatText(e));
    }
    TService::Timer();
}

QStringList TSrNetClient::InfoLines() const
{
    // The caller gets 21 lines with fixed places; only 1, 2, 4 and 5 are filled, the rest stay
    // empty.
    QStringList lines;
    for (int i = 0; i < 21; ++i)
        lines << QString();
    lines[1] = TrShown(QStringLiteral("Получено котировок")) + QStringLiteral(": ") + QString::number(inQuoteRecive);
    lines[2] = TrShown(QStringLiteral("Получено новостей")) + QStringLiteral(": ") + QString::number(inNewsRecived);
    lines[4]
        = TrShown(QStringLiteral("Отправлено")) + QStringLiteral(": ") + KBytesText(inSend) + QStringLiteral(" Kb");
    lines[5]
        = TrShown(QStringLiteral("Получено")) + QStringLiteral(": ") + KBytesText(inRecive) + QStringLiteral(" Kb");
    return lines;
}

// Advancing runGen_ first disarms every queued restart, reconnect and lookup answer. Closing the
// socket has its own try block, so a failure there still lets the state go to unconnected and the
// base class stop. That failure is handled with AutoScan false, as a stop must not change the
// host.
void TSrNetClient::Stop()
{
    try {
        ++runGen_;
        faultPending_ = false;
        try {
            closeSocket();
        } catch (const std::exception& e) {
            if (GetDebug())
                HandleSocketError(this, lastError_, lastError_, false,
                    Caption + QStringLiteral(".Stop.Cli.Close: ") + whatText(e), Host, {});
        }
        SetConnected(false);
        TService::Stop();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + whatText(e));
    }
}

// A symbol without an entry counts as requested, so new symbols take part without any setting.
bool TSrNetClient::SymbolRequested(int symbolID) const
{
    return Ini().ReadBool(Sini + KeyRt, QString::number(symbolID), true);
}

bool TSrNetClient::ApplySourceChoice(int serviceW, const QString& serviceWName, bool choiceChanged)
{
    TIniFile& ini = Ini();
    TIniBatch batch(ini);
    ini.WriteInteger(Sini, QStringLiteral("ClientCount"), 0);
    const int oldSource = ServiceW;
    ServiceW = serviceW;
    ServiceWName = serviceWName;
    ini.WriteInteger(Sini, QStringLiteral("ServiceW"), ServiceW);
    ini.WriteString(Sini, QStringLiteral("ServiceWName"), ServiceWName);
    batch.Commit();
    // A restart is needed when the caller reports a changed choice, or when another source with a
    // positive ID was picked. Going from source 3 to 5 restarts, going from 3 to 0 does so only
    // with choiceChanged. A service that is not running just keeps the new values for its next
    // Start, and the result is false.
    const bool restart = choiceChanged || (ServiceW != oldSource && ServiceW > 0);
    if (!restart || Status != 1)
        return false;
    Stop();
    Start();
    return true;
}

void TSrNetClient::SaveSymbolChoice(const QList<int>& untickedIDs)
{
    try {
        TIniBatch batch(Ini());
        // Only unticked symbols are stored, so the old section has to go first: if symbol 7 was
        // unticked earlier and is ticked now, its old "false" would otherwise stay and keep it out
        // of the data request.
        Ini().EraseSection(Sini + KeyRt);
        for (int id : untickedIDs)
            Ini().WriteBool(Sini + KeyRt, QString::number(id), false);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".SaveRTBox ") + whatText(e));
    }
}
