#include "feeds/sr_PortalServer.h"

#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalClient.h"
#include "feeds/sr_PortalSetup.h"
#include "feeds/sr_Redirector.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Tools.h"
#include "services/sr_ObjectTools.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstring>

using namespace PortalBlock;

namespace {

QString peerText(const QHostAddress& a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

const char* const SendLabels[] = {"SC1", "SCB", "SS", "SSF", "STM", "RP", "QSB", "QST"};

int labelIndex(const char* label)
{
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(SendLabels[i], label) == 0)
            return i;
    return -1;
}

const QString MsgStatus = QStringLiteral("MESSAGE_STATUS");
const QString MsgRos = QStringLiteral("ROSCOMMAND_OP");

} // namespace

TsrPortalServer* srPortalServer()
{
    return qobject_cast<TsrPortalServer*>(Feeds().PortalServer.data());
}

// ---- worker

TfrmPortalWoker::TfrmPortalWoker(TsrPortalServer* server, QTcpSocket* socket, int clientNumber)
    : QObject(server)
    , Cli(socket)
    , ClientNumber(clientNumber)
    , server_(server)
{
    Cli->setParent(this);
    Timer.setInterval(1000);
    SendTimer.setInterval(20);
    SendTimer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, &TfrmPortalWoker::TimerTimer);
    connect(&SendTimer, &QTimer::timeout, this, &TfrmPortalWoker::SendTimerTimer);
    connect(Cli, &QTcpSocket::readyRead, this, &TfrmPortalWoker::CliDataAvailable);
    connect(Cli, &QTcpSocket::disconnected, this, &TfrmPortalWoker::CliSessionClosed);
    PeerAddress = peerText(Cli->peerAddress());
    Caption = QStringLiteral("Client %1 %2").arg(ClientNumber).arg(PeerAddress);
    try {
        LogID = GetID(QStringLiteral("SignalLog"), Services().Ini());
    } catch (const std::exception& e) {
        if (server)
            server->Eo(QStringLiteral("PortalWoker.Create: ") + whatText(e));
    }
}

TfrmPortalWoker::~TfrmPortalWoker()
{
    if (Par && Par->Woker == this)
        Par->Woker = nullptr;
}

TsrPortalServer* TfrmPortalWoker::server() const
{
    return server_.data();
}

void TfrmPortalWoker::logOnce(const QString& key, const QString& text)
{
    if (!said_.insert(key).second)
        return;
    if (TsrPortalServer* s = server())
        s->lg(Caption + QStringLiteral(": ") + text);
}

int TfrmPortalWoker::SentCount(const char* label) const
{
    const int i = labelIndex(label);
    return i < 0 ? 0 : sent_[size_t(i)];
}

TDateTime TfrmPortalWoker::localNow()
{
    const IClock& clock = AppContext().Clock();
    const int64_t mono = clock.MonotonicMs();
    if (mono != nowMono_) {
        nowMono_ = mono;
        nowLocal_ = clock.NowLocal();
    }
    return nowLocal_;
}

void TfrmPortalWoker::SetHd(char* hd)
{
    SendDT = std::max(SendDT, localNow());
    StampHeader(hd, SendDT, NBlock);
    ++NBlock;
}

void TfrmPortalWoker::Send(const char* label, const char* data, int len)
{
    try {
        if (closing_() || dropping_ || !Cli || Cli->state() != QAbstractSocket::ConnectedState || len <= 0)
            return;
        if (queued_.size() + Cli->bytesToWrite() + len > MaxSendQueue) {
            logOnce(QStringLiteral("queue"),
                FeedsTr(QStringLiteral("клиент не читает данные: ожидают отправки более %1 байт; соединение закрыто"))
                    .arg(MaxSendQueue));
            dropping_ = true;
            QTimer::singleShot(0, this, [this] { CliSessionClosed(); });
            return;
        }
        queued_.append(data, len);
        if (const int i = labelIndex(label); i >= 0)
            ++sent_[size_t(i)];
        if (!SendTimer.isActive())
            SendTimer.start();
    } catch (const std::exception&) {
        // A block that cannot be queued is dropped; the next one tries again.
    }
}

void TfrmPortalWoker::SendTimerTimer()
{
    try {
        if (queued_.isEmpty() || !Cli || Cli->state() != QAbstractSocket::ConnectedState)
            return;
        // In slices of the socket's own block size: its buffer then reuses blocks of one size
        // instead of taking (and faulting in) a fresh large one each pass; ours keeps its capacity.
        constexpr qsizetype Slice = 16 * 1024;
        for (qsizetype at = 0; at < queued_.size(); at += Slice)
            Cli->write(queued_.constData() + at, std::min(Slice, queued_.size() - at));
        queued_.resize(0);
    } catch (const std::exception& e) {
        if (TsrPortalServer* s = server())
            s->Eo(Caption + QStringLiteral(".SendTimer: ") + whatText(e));
    }
}

void TfrmPortalWoker::queueStatus(const char* label)
{
    QByteArray b = TPortalTemplates::Get().Status;
    SetHd(b.data());
    Send(label, b.constData(), int(b.size()));
}

void TfrmPortalWoker::CliDataAvailable()
{
    try {
        char buf[16000];
        // Drain what has arrived; each read's blocks are answered before the next read. The
        // first read is the logon (its length chooses the reply).
        while (!closing_() && Cli && Cli->bytesAvailable() > 0) {
            const qint64 n = Cli->read(buf, sizeof buf);
            if (n < 1)
                break;
            BytesRead += n;
            const auto items = reader_.Feed(buf, n);
            bool walked = false;
            bool lastUnanswered = false;
            for (const auto& item : items) {
                if (closing_())
                    return;
                switch (item.kind) {
                case TPortalBlockReader::Kind::Logon:
                    handleLogon(item);
                    break;
                case TPortalBlockReader::Kind::Command: {
                    const int before = Faza;
                    handleCommand(item);
                    walked = true;
                    lastUnanswered = Faza == before;
                    break;
                }
                case TPortalBlockReader::Kind::Malformed:
                    if (!sizeWarned_) {
                        sizeWarned_ = true;
                        const QString text = FeedsTr(QStringLiteral("Ошибка обработки полученного блока"));
                        if (TsrPortalServer* s = server())
                            s->lg(Caption + QStringLiteral(": ") + text + QStringLiteral(" (") + item.Text
                                + QStringLiteral(")"));
                        FeedsMessage(text, mtWarning, QStringLiteral("Portal"));
                    }
                    break;
                }
            }
            if (walked && lastUnanswered && !closing_()) {
                queueStatus("SSF");
                SendTime = 0;
                ++Faza;
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("PW.") + Caption + QStringLiteral(".CliData: ") + whatText(e));
    }
}

void TfrmPortalWoker::handleLogon(const TPortalBlockReader::Item& item)
{
    TsrPortalServer* srv = server();
    if (!srv)
        return;
    // No program name, no Portal Client: such a block is no logon of a charting program, and a
    // client made for it would stay in the settings for good.
    if (item.Text.isEmpty()) {
        srv->lg(FeedsTr(QStringLiteral("%1: вход без имени программы с адреса %2; соединение закрыто"))
                    .arg(Caption, PeerAddress));
        CloseConnection();
        return;
    }
    ++Faza;
    Logon = true;
    QString name = item.Text;
    NameAdd = QStringLiteral("/") + PeerAddress.toLower();
    if (NameAdd == QLatin1String("/localhost") || NameAdd == QLatin1String("/127.0.0.1")
        || NameAdd == QLatin1String("/::1"))
        NameAdd.clear();
    const QString omega = GlobalServerRef::OmegaServerName;
    if ((name == omega && NameAdd.isEmpty()) || (name.contains(omega) && !srv->Local)) {
        GlobalServer = true;
        Feeds().Global.GlobalServerConnected = true;
        srv->SetComment(QString());
    } else if (name == QLatin1String("4.1")) {
        name = QStringLiteral("Signal 4.1");
    } else if (name.contains(QLatin1String("Equis 72"))) {
        name = QStringLiteral("Equis Data Server 7.2");
    } else if (name.contains(QLatin1String("Equis"))) {
        name = QStringLiteral("Equis Data Server 7");
    } else if (name == QLatin1String("EQDBCVND")) {
        name = QStringLiteral("Equis Data Server");
    }
    const QString app = name + NameAdd;
    Caption = app;

    TsrPortalClient* client = nullptr;
    bool created = false;
    int clients = 0;
    for (TService* s : Services().ServiceList) {
        if (auto* c = qobject_cast<TsrPortalClient*>(s)) {
            ++clients;
            if (!client && c->App == app)
                client = c;
        }
    }
    if (client) {
        client->SetComment(QString());
    } else {
        if (clients >= TsrPortalServer::MaxAutoClients) {
            srv->lg(FeedsTr(QStringLiteral("Portal Client [%1] с адреса %2 не создан: сервисов Portal Client уже %3"))
                        .arg(app, PeerAddress)
                        .arg(clients));
            CloseConnection();
            return;
        }
        Feeds().NewClientMetaStock
            = item.Text == QLatin1String("EQDBCVND") || item.Text.contains(QLatin1String("Equis"));
        const QString clientName = QStringLiteral("Portal Client [") + app + QStringLiteral("]");
        TService* made = AddNewService(QStringLiteral("TsrPortalClient"), clientName);
        Feeds().NewClientMetaStock = false;
        client = qobject_cast<TsrPortalClient*>(made);
        if (!client) {
            srv->lg(FeedsTr(QStringLiteral("Не удалось создать Portal Client [%1] с адреса %2")).arg(app, PeerAddress));
            return;
        }
        TIniFile& ini = Services().Ini();
        TIniBatch batch(ini);
        ini.WriteString(client->Sini, QStringLiteral("Class"), QStringLiteral("FRMPORTALCLIENT"));
        ini.WriteString(client->Sini, QStringLiteral("Name"), clientName);
        ini.WriteString(client->Sini, QStringLiteral("ServiceType"), QStringLiteral("Portal Client"));
        ini.WriteString(client->Sini, QStringLiteral("App"), app);
        client->Caption = clientName;
        client->App = app;
        client->ServiceTypeName = QStringLiteral("Portal Client");
        Q_EMIT client->RowChanged(client);
        srv->lg(FeedsTr(QStringLiteral("Создан Portal Client:")) + QStringLiteral(" ") + clientName);
        created = true;
    }
    Par = client;
    client->Woker = this;

    if (name.contains(QLatin1String("Equis Data Server 7.2")) || client->Ms7x) {
        client->WokerCom = true;
        client->Start();
        TimerTag = 0;
        MetaStock = true;
        client->Ini().WriteBool(client->Sini, QStringLiteral("MetaStock"), true);
        flQuote = true;
    } else if (name != QLatin1String("EQDBCVND") && !name.contains(QLatin1String("Equis"))) {
        client->WokerCom = true;
        client->Start();
        TimerTag = 0;
        client->Ini().WriteBool(client->Sini, QStringLiteral("MetaStock"), false);
    } else {
        TimerTag = 1;
        MetaStock = true;
        client->Ini().WriteBool(client->Sini, QStringLiteral("MetaStock"), true);
    }
    // The user sees a new client's settings at once (its data page); shown once the "MetaStock"
    // key is written, which chooses the window's groups.
    if (created && Feeds().ShowNewPortalClient) {
        const QPointer<TsrPortalClient> made = client;
        const QPointer<TfrmPortalWoker> self = this;
        try {
            Feeds().ShowNewPortalClient(*client);
        } catch (const std::exception& e) {
            srv->Eo(Caption + QStringLiteral(".ShowClient: ") + whatText(e));
        }
        if (!self || !made || closing_())
            return;
    }
    if (GlobalServer && client->GlobalMini) {
        client->lgd(QStringLiteral("Global: Minimize"), glmMinimum);
        Feeds().Desktop().Minimize(GlobalServerRef::MainWindow);
    }
    srv->relabel(this, app);

    const TPortalTemplates& t = TPortalTemplates::Get();
    QByteArray reply = item.Size == ConnectSize ? t.Connect : t.ConnectBig;
    SetHd(reply.data() + LogonHeaderAt);
    Send(item.Size == ConnectSize ? "SC1" : "SCB", reply.constData(), int(reply.size()));
    NBlock = 0;
}

void TfrmPortalWoker::handleCommand(const TPortalBlockReader::Item& item)
{
    if (item.Text == MsgStatus) {
        queueStatus("SS");
        SendTime = 0;
        ++Faza;
        if (Faza >= 3 && TimerTag == 0)
            flQuote = true;
    } else if (item.Text == MsgRos) {
        QByteArray b = TPortalTemplates::Get().RosOP;
        SetHd(b.data());
        Send("RP", b.constData(), int(b.size()));
        SendTime = 0;
        ++Faza;
        TimerTag = 1;
        flOpenQuote = true;
        if (TsrPortalServer* s = server())
            s->lgd(QStringLiteral("MetaStock connect!"), glmMinimum);
    }
    if (!Timer.isActive())
        Timer.start();
}

void TfrmPortalWoker::TimerTimer()
{
    try {
        if (closing_())
            return;
        if (TimerTag <= 0) {
            if (SendTime >= 0 && ++SendTime >= 57) {
                SendTime = 0;
                queueStatus("STM");
            }
        } else if (TimerTag < 9) {
            ++TimerTag;
        } else {
            TimerTag = 0;
            if (Par) {
                Par->WokerCom = true;
                Par->Woker = this;
                Par->Start();
            }
            flQuote = flOpenQuote;
        }
    } catch (const std::exception& e) {
        if (TsrPortalServer* s = server())
            s->Eo(Caption + QStringLiteral(".Timer: ") + whatText(e));
    }
}

void TfrmPortalWoker::Quote(const TQuote& q)
{
    try {
        if (closing_() || !flQuote || !Cli || Cli->state() != QAbstractSocket::ConnectedState)
            return;
        ++Faza;
        const TSymbolBasic* sym = q.Symbol;
        const int id = sym ? sym->ID : q.SymbolID;
        TNameCache& nc = names_[id];
        if (nc.Name != q.SymbolName || (nc.Bytes.isEmpty() && nc.Bad.isEmpty())) {
            nc.Name = q.SymbolName;
            nc.Bad = CheckPortalSymbolName(q.SymbolName);
            nc.Bytes = nc.Bad.isEmpty() ? q.SymbolName.toLatin1() : QByteArray();
        }
        if (!sym || !nc.Bad.isEmpty()) {
            logOnce(QStringLiteral("name%1").arg(id),
                FeedsTr(QStringLiteral("котировки символа %1 не передаются: %2"))
                    .arg(id)
                    .arg(sym ? nc.Bad : FeedsTr(QStringLiteral("неизвестный символ"))));
            return;
        }
        Delay = 0;
        SendDT = std::max(SendDT, localNow());
        const auto found = QV.find(id);
        const bool isNew = found == QV.end();
        TPortalDayBar& bar = QV[id];
        TPortalDayBar before = bar;
        UpdatePortalDayBar(bar, isNew, q.Value1, sym->DayO, sym->DayH, sym->DayL, SendDT);
        const bool bid = Par && Par->BidRecord && !MetaStock;
        const bool trade = (Par && Par->TradeRecord) || MetaStock;
        if (!bid && !trade)
            return;
        if (SendDT != decodedFor_) {
            decodedFor_ = SendDT;
            decoded_ = DecodeDateTime(SendDT);
        }
        TPortalQuoteInput in;
        in.Name = nc.Bytes;
        in.Decoded = decoded_;
        in.WantBid = bid;
        in.WantTrade = trade;
        in.Bid = q.Value1;
        in.Ask = q.Value2;
        in.PrevBid = sym->LastBID;
        in.FRound = sym->FRound;
        in.SendDT = SendDT;
        TPortalQuoteBlocks& blocks = blocks_;
        QString error;
        if (!BuildPortalQuoteBlocks(in, bar, blocks, error)) {
            if (isNew)
                QV.erase(id);
            else
                bar = before;
            logOnce(QStringLiteral("price%1").arg(id),
                FeedsTr(QStringLiteral("котировка %1 не передана: %2 (bid %3)"))
                    .arg(q.SymbolName, error)
                    .arg(double(q.Value1)));
            return;
        }
        if (bid) {
            SetHd(blocks.Bid.data());
            Send("QSB", blocks.Bid.constData(), int(blocks.Bid.size()));
        }
        if (trade) {
            SetHd(blocks.Trade.data());
            Send("QST", blocks.Trade.constData(), int(blocks.Trade.size()));
        }
    } catch (const std::exception&) {
        // One quote that cannot be sent is skipped.
    }
}

void TfrmPortalWoker::CloseConnection()
{
    CliSessionClosed();
}

void TfrmPortalWoker::CliSessionClosed()
{
    if (closing_())
        return;
    closingFlag_ = true;
    try {
        if (GlobalServer) {
            TGlobalWatch& g = Feeds().Global;
            g.GlobalServerConnected = false;
            TsrPortalServer* s = server();
            if (g.GlobalClientExists && ServiceWorking(s))
                s->ArmWatchdog();
        }
        // A newer connection of the same program may serve the client now: only the
        // connection the client serves stops it.
        if (Par && Par->Woker == this) {
            Par->Woker = nullptr;
            Par->WokerCom = true;
            Par->Stop();
        }
    } catch (const std::exception& e) {
        if (TsrPortalServer* s = server())
            s->Eo(Caption + QStringLiteral(".CSC: ") + whatText(e));
    }
    MustClose = true;
    finish();
}

void TfrmPortalWoker::finish()
{
    if (finished_)
        return;
    finished_ = true;
    try {
        Timer.stop();
        SendTimer.stop();
        if (TsrPortalServer* s = server())
            s->removeWoker(this);
        if (Cli) {
            disconnect(Cli, nullptr, this, nullptr);
            Cli->abort();
        }
        if (Par && !QV.empty()) {
            TIniFile& ini = Par->Ini();
            TIniBatch batch(ini);
            for (const auto& [i, bar] : QV) {
                const QString n = QString::number(i);
                ini.WriteInteger(Par->Sini, QStringLiteral("DayBarDT_") + n, int(bar.day));
                ini.WriteString(Par->Sini, QStringLiteral("DayBarO_") + n, QString::number(double(bar.O), 'f', 4));
                ini.WriteString(Par->Sini, QStringLiteral("DayBarH_") + n, QString::number(double(bar.H), 'f', 4));
                ini.WriteString(Par->Sini, QStringLiteral("DayBarL_") + n, QString::number(double(bar.L), 'f', 4));
            }
        }
        QV.clear();
        queued_.clear();
    } catch (const std::exception& e) {
        if (Par)
            Par->Eo(QStringLiteral("PE.FormClose: ") + whatText(e));
    }
    if (Par && Par->Woker == this)
        Par->Woker = nullptr;
    Q_EMIT Closed(this);
    deleteLater();
}

// ---- server

TsrPortalServer::TsrPortalServer()
{
    OnlyOne = true;
    svBool(&NetServer, QStringLiteral("NetServer"), false);
    svBool(&RestoreDef, QStringLiteral("RestoreDef"), true);
    svBool(&Local, QStringLiteral("Local"), true);
    svStr(&Host, QStringLiteral("Host"), QString());
    Host = Host.trimmed();
    if (Host.isEmpty())
        Host = DefaultHost();
    Default(QStringLiteral("SIGNAL"), QString());
    Srv = std::make_unique<QTcpServer>();
    SrvNet = std::make_unique<QTcpServer>();
    connect(Srv.get(), &QTcpServer::newConnection, this, [this] { SrvSessionAvailable(Srv.get()); });
    connect(SrvNet.get(), &QTcpServer::newConnection, this, [this] { SrvSessionAvailable(SrvNet.get()); });
    if (!Feeds().PortalServer)
        Feeds().PortalServer = this;
}

TsrPortalServer::~TsrPortalServer()
{
    const std::vector<TClientBoxEntry> box = ClientBox;
    for (const auto& e : box)
        if (e.Woker)
            e.Woker->CloseConnection();
    for (TfrmPortalWoker* w : findChildren<TfrmPortalWoker*>(QString(), Qt::FindDirectChildrenOnly))
        delete w;
    if (Srv)
        Srv->close();
    if (SrvNet)
        SrvNet->close();
}

QString TsrPortalServer::DefaultHost()
{
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

bool TsrPortalServer::IsWildcardHost(const QString& host)
{
    const QString h = host.trimmed();
    return h == QLatin1String("0.0.0.0") || h == QLatin1String("*") || h == QLatin1String("::")
        || h == QLatin1String("[::]");
}

quint16 TsrPortalServer::ServingPort() const
{
    if (Srv && Srv->isListening())
        return Srv->serverPort();
    if (SrvNet && SrvNet->isListening())
        return SrvNet->serverPort();
    return 0;
}

QStringList TsrPortalServer::ClientLabels() const
{
    QStringList l;
    for (const auto& e : ClientBox)
        l << e.Label;
    return l;
}

bool TsrPortalServer::listen(QTcpServer& srv, const QHostAddress& addr, const QString& host, bool network)
{
    if (srv.listen(addr, ListenPort)) {
        if (network)
            lgd(QStringLiteral("SrvNet.Listen ") + host, glmMinimum);
        return true;
    }
    const auto err = srv.serverError();
    const QString errText = srv.errorString();
    // A service that does not serve the network it was asked to serve is not running.
    if (network)
        Stop();
    if (err == QAbstractSocket::AddressInUseError || err == QAbstractSocket::SocketAddressNotAvailableError) {
        const QString text = network
            ? FeedsTr(QStringLiteral("Адрес %s, необходимый для работы сервиса, уже используется другой программой"))
                  .replace(QLatin1String("%s"), host)
            : FeedsTr(
                QStringLiteral("Адрес 127.0.0.1, необходимый для работы сервиса, уже используется другой программой"));
        SetComment(text);
        FeedsMessage(text, mtWarning, Caption);
        Eo(Caption + QStringLiteral(".Start: ") + text);
    } else {
        Eo(Caption + QStringLiteral(".Start ") + QString::number(int(err)) + QStringLiteral(" ") + errText);
    }
    return false;
}

void TsrPortalServer::networkFailed(const QString& text)
{
    Stop();
    SetComment(text);
    Eo(Caption + QStringLiteral(".Start: ") + text);
}

void TsrPortalServer::networkResolved(quint64 start, const QString& name, const QHostInfo& info)
{
    try {
        // Only the start that asked is answered: a stop or a later start drops the answer.
        if (start != startCount_ || Status != 1)
            return;
        const QHostAddress addr
            = info.error() == QHostInfo::NoError ? TsrRedirector::PickAddress(info.addresses()) : QHostAddress();
        if (addr.isNull()) {
            networkFailed(
                FeedsTr(QStringLiteral("Имя компьютера %1 не найдено: %2"))
                    .arg(name,
                        info.errorString().isEmpty() ? FeedsTr(QStringLiteral("нет адреса")) : info.errorString()));
            return;
        }
        // A name of this computer's loopback is served by the loopback listener when it is on.
        if (addr == QHostAddress(QHostAddress::LocalHost) && Srv->isListening()) {
            lgd(QStringLiteral("SrvNet.Listen ") + name, glmMinimum);
            return;
        }
        SrvNet->close();
        listen(*SrvNet, addr, name, true);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + whatText(e));
        Stop();
    }
}

void TsrPortalServer::Start()
{
    try {
        TService::Start();
        ++startCount_;
        const TGlobalWatch& g = Feeds().Global;
        if (g.GlobalClientExists && g.GlobalOnLine)
            ArmWatchdog();
        if (!PortalStartSetup(NetServer && !Local, Host)) {
            // The other programs could not be pointed here: the service stays stopped.
            TService::Stop();
            return;
        }
        SrvNet->close();
        Srv->close();
        // What a former start reported no longer holds.
        SetComment(QString());
        bool covered = false;
        if (NetServer) {
            const QString host = Host.trimmed();
            QHostAddress addr;
            if (IsWildcardHost(host) || addr.setAddress(host)) {
                if (IsWildcardHost(host))
                    addr = QHostAddress(QHostAddress::AnyIPv4);
                if (!listen(*SrvNet, addr, Host, true))
                    return;
                // A wildcard or loopback network listener already takes loopback connections.
                covered = IsWildcardHost(host) || addr == QHostAddress(QHostAddress::LocalHost);
            } else if (!IsComputerName(host)) {
                networkFailed(
                    FeedsTr(QStringLiteral("\"%1\" не является адресом или именем компьютера")).arg(Host.left(64)));
                return;
            } else {
                // A computer name: looked up without waiting; the loopback listener opens now.
                const quint64 start = startCount_;
                QHostInfo::lookupHost(
                    host, this, [this, start, host](const QHostInfo& info) { networkResolved(start, host, info); });
            }
        }
        if (Local && !covered)
            listen(*Srv, QHostAddress(QHostAddress::LocalHost), QStringLiteral("127.0.0.1"), false);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + whatText(e));
        Stop();
    }
}

void TsrPortalServer::Stop()
{
    try {
        ++startCount_;
        TService::Stop();
        Srv->close();
        SrvNet->close();
        const std::vector<TClientBoxEntry> box = ClientBox;
        for (const auto& e : box) {
            if (e.Woker) {
                e.Woker->MustClose = true;
                e.Woker->CloseConnection();
            }
        }
        ClientBox.clear();
        Q_EMIT ClientBoxChanged();
        PortalStopSetup(RestoreDef);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + whatText(e));
    }
}

void TsrPortalServer::ArmWatchdog()
{
    Feeds().Global.GlobalActionTick = AppContext().TickCounter();
    gTimer.start();
}

void TsrPortalServer::SrvSessionAvailable(QTcpServer* listener)
{
    try {
        while (listener && listener->hasPendingConnections()) {
            QTcpSocket* socket = listener->nextPendingConnection();
            if (!socket)
                break;
            ++ClientNumber;
            auto* w = new TfrmPortalWoker(this, socket, ClientNumber);
            ClientBox.push_back({QStringLiteral("%1 %2").arg(ClientNumber).arg(w->PeerAddress), w});
            lgd(FeedsTr(QStringLiteral("Подключен:")) + QStringLiteral(" ") + w->Caption, glmMinimum);
            Q_EMIT ClientBoxChanged();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".SrvSessionAvailable Step=: ") + whatText(e));
    }
}

void TsrPortalServer::removeWoker(TfrmPortalWoker* w)
{
    const auto it
        = std::find_if(ClientBox.begin(), ClientBox.end(), [w](const TClientBoxEntry& e) { return e.Woker == w; });
    if (it != ClientBox.end()) {
        ClientBox.erase(it);
        Q_EMIT ClientBoxChanged();
    }
}

void TsrPortalServer::relabel(TfrmPortalWoker* w, const QString& label)
{
    for (auto& e : ClientBox)
        if (e.Woker == w)
            e.Label = label;
    Q_EMIT ClientBoxChanged();
}

void TsrPortalServer::Timer()
{
    gTimer.stop();
    try {
        TGlobalWatch& g = Feeds().Global;
        if (!g.GlobalClientExists)
            return;
        if (g.GlobalServerConnected) {
            SetComment(QString());
            return;
        }
        const int64_t tick = AppContext().TickCounter();
        const int64_t e = tick - g.GlobalActionTick;
        if (!(e > g.GlobalWait || (g.GlobalStartState > 0 && e >= 5))) {
            if (Status == 1) {
                const int64_t left = g.GlobalStartState > 0 ? 5 - e : g.GlobalWait - e;
                SetComment(FeedsTr(QStringLiteral("До переподключения GlobalServer:")) + QStringLiteral(" ")
                    + QString::number(left));
            }
            TService::Timer();
            return;
        }
        lgd(FeedsTr(QStringLiteral("GlobalServer: Перезапуск")), glmMinimum);
        IDesktopAutomation& keys = Feeds().Desktop();
        keys.Shell(QString());
        if (keys.AppActivate(GlobalServerRef::DialogWindow))
            keys.SendKeys(QStringLiteral("{ESC}"));
        // One GlobalServer only: no start while one that was started still runs or its start
        // is under way (states 1..3).
        if (g.GlobalStart && g.GlobalStartState == 0 && !keys.AppActivate(GlobalServerRef::MainWindow)
            && !keys.Running(g.GlobalServerExe)) {
            lgd(FeedsTr(QStringLiteral("GlobalServer: Запуск")), glmMinimum);
            g.GlobalActionTick = tick + 10;
            g.GlobalStartState = 1;
            keys.Shell(g.GlobalServerExe);
            keys.AppActivate(GlobalServerRef::DialogWindow);
            TService::Timer();
            return;
        }
        if (keys.AppActivate(GlobalServerRef::DialogWindow))
            keys.SendKeys(QStringLiteral("{ESC}"));
        if (keys.AppActivate(GlobalServerRef::MainWindow)) {
            keys.SendKeys(QStringLiteral("{F10}"));
            for (int i = 0; i < 7; ++i)
                keys.SendKeys(QStringLiteral("{DOWN}"));
            keys.SendKeys(QStringLiteral("{ENTER}"));
        }
        g.GlobalStartState = g.GlobalStartState == 3 ? 0 : g.GlobalStartState + 1;
        g.GlobalActionTick = tick;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Timer: ") + whatText(e));
    }
    TService::Timer();
}
