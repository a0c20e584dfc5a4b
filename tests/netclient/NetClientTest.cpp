// The quote-server client against the simulator on 127.0.0.1: login, data request, quotes on the
// road, the server's numbering, time and day values, news, refusals, bad frames, proxies, and the
// preset client's settings.
#include "QuoteServerSim.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "netclient/sr_NetClient.h"
#include "netclient/sr_NetClientDM.h"
#include "services/sr_Watchdog.h"
#include "shell/mn_Lang.h"
#include "support/FakePrompt.h"
#include "support/TestSocksProxy.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

constexpr int WaitMs = 20000;

bool WaitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, WaitMs);
}

TNetQuote Q(int number, uint8_t type, TDateTime dt, float bid, float ask, const QString& stream = {})
{
    TNetQuote q;
    q.Number = number;
    q.Type = type;
    q.DT = dt;
    q.Bid = bid;
    q.Ask = ask;
    q.Stream = stream;
    return q;
}

/// A subscriber that keeps a copy of every quote it is handed.
class CountingService : public TService {
public:
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override { quotes.push_back(*PQuote); }
    std::vector<TQuote> quotes;
};

class NetClient : public ::testing::Test {
protected:
    TestWorkDir work;
    FakePrompt& prompt = FakePrompt::Install(work.Context());
    std::unique_ptr<TQuoteServerSim> sim;
    CountingService* counter = nullptr;
    int64_t newsSeen_ = 0;

    NetClient()
    {
        // Wednesday 9 December 2026, 12:00:20 local = GMT
        work.Clock().SetLocal(EncodeDateTime(2026, 12, 9, 12, 0, 20), 0);
        TMVIniFile symIni(work.File("Marrowind.sym"));
        TMVIniFile mainIni(work.File("Marrowind.ini"));
        work.Context().Symbols().InitSynonym(symIni, mainIni);
        work.Context().Symbols().InitSymbol(symIni);
    }
    ~NetClient() override
    {
        // the services go while the context is whole
        Services().Clear();
        sim.reset();
    }

    TQuoteServerSimOptions SimOptions()
    {
        TQuoteServerSimOptions o;
        o.Rate = 0;
        o.NowUtc = [this] { return work.Clock().NowUtc(); };
        return o;
    }

    void StartSim(const TQuoteServerSimOptions& o)
    {
        sim = std::make_unique<TQuoteServerSim>(o);
        ASSERT_TRUE(sim->Listen()) << sim->ErrorString().toStdString();
    }

    TIniFile& Ini() { return Services().Ini(); }

    /// Writes the keys of service id, then constructs it (T) and hands it to the framework.
    template <class T = TSrNetClient> T* MakeClient(int id, const std::map<QString, QString>& keys = {})
    {
        const QString sec = QStringLiteral("Service_%1").arg(id);
        Ini().WriteString(sec, "Host", "127.0.0.1");
        Ini().WriteString(sec, "Port", QString::number(sim ? sim->Port() : 1));
        for (const auto& [k, v] : keys)
            Ini().WriteString(sec, k, v);
        Services().NewServiceID = id;
        auto* c = new T();
        Services().Add(c);
        return c;
    }

    CountingService* MakeCounter(TService* source, int id = 90)
    {
        Services().NewServiceID = id;
        auto* c = new CountingService();
        Services().Add(c);
        c->Start();
        source->AddClient(c);
        return c;
    }

    /// Starts the client and waits until the simulator has its data request.
    void Connect(TSrNetClient* client)
    {
        client->Start();
        ASSERT_TRUE(WaitFor([&] { return sim->StreamingCount() == 1; })) << client->FComment.toStdString();
    }

    /// Waits until the simulator streams to the client and the client has the news it asked
    /// for: nothing more comes on the connection until the test sends it.
    void WaitQuiet(TSrNetClient* client)
    {
        ASSERT_TRUE(WaitFor([&] {
            return sim->StreamingCount() == 1 && client->cntConnected && client->inNewsRecived >= newsSeen_ + 2;
        })) << client->FComment.toStdString();
        newsSeen_ = client->inNewsRecived;
    }
    void ConnectQuiet(TSrNetClient* client)
    {
        newsSeen_ = client->inNewsRecived;
        Connect(client);
        WaitQuiet(client);
    }

    /// The simulator drops the connection; waits until the client has seen it.
    void Drop(TSrNetClient* client)
    {
        sim->DropAll();
        ASSERT_TRUE(WaitFor([&] { return !client->cntConnected && sim->ConnectionCount() == 0; }));
    }

    /// One service-timer pass a second after the last, as the service's timer makes it, then
    /// the steps it deferred.
    void Pass(TService* s)
    {
        work.Clock().Advance(1000);
        s->TimerEvent();
        QCoreApplication::processEvents();
    }

    /// Passes until one of them restarted the service; the passes made, 0 when none of `most`
    /// did.
    int PassesUntilRestart(TService* s, int most)
    {
        int changes = 0;
        const QMetaObject::Connection seen
            = QObject::connect(s, &TService::StatusChanged, [&changes](TService*) { ++changes; });
        int made = 0;
        for (int n = 1; n <= most && made == 0; ++n) {
            Pass(s);
            if (changes > 0)
                made = n;
        }
        QObject::disconnect(seen);
        return made;
    }

    static int FirstBuiltinID() { return SymbolByIDName("EUR"); }
    static int SymbolByIDName(const char* upper)
    {
        for (const auto& s : AppContext().Symbols().SymbolList())
            if (s->UpperName() == QLatin1String(upper))
                return s->ID;
        return 0;
    }
};

TEST_F(NetClient, LogsInAndPostsQuotesToSubscriber)
{
    StartSim(SimOptions());
    auto* client = MakeClient(1);
    counter = MakeCounter(client);
    Connect(client);

    EXPECT_EQ(sim->LoginsReceived(), 1);
    EXPECT_EQ(sim->LastLoginAddress(), "127.0.0.1");
    EXPECT_FALSE(sim->LastLoginVersion().isEmpty());
    // every built-in symbol is requested by its upper name
    const TSimRequest& r = sim->LastRequest();
    ASSERT_EQ(int(r.Symbols.size()), BuiltinSymbolCount);
    EXPECT_EQ(r.Symbols.front().second, "EUR");
    EXPECT_TRUE(client->cntConnected);

    sim->StreamBatch(30); // message 7
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 30; }));
    for (const TQuote& q : counter->quotes) {
        EXPECT_GT(q.SymbolID, 0);
        EXPECT_EQ(q.Service, client->ID);
        EXPECT_GT(q.Value1, 0);
        EXPECT_DOUBLE_EQ(q.DT, work.Clock().NowUtc());
    }
    EXPECT_EQ(client->inQuoteRecive, 30);
    EXPECT_GT(client->inRecive, 0);
    EXPECT_GT(client->inSend, 0);
    const QStringList info = client->InfoLines();
    ASSERT_EQ(info.size(), 21);
    EXPECT_EQ(info[1], "Получено котировок: 30");
}

TEST_F(NetClient, CompressedFramesBothWays)
{
    auto o = SimOptions();
    o.Compress = true;
    StartSim(o);
    auto* client = MakeClient(1, {{"Compress", "1"}});
    EXPECT_TRUE(client->Tul->Compress);
    counter = MakeCounter(client);
    Connect(client);
    ASSERT_EQ(int(sim->LastRequest().Symbols.size()), BuiltinSymbolCount);
    sim->StreamBatch(200);
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 200; }));
}

struct ProxyCase {
    int proxy;
    const char* user;
    const char* password;
};

class NetClientProxy : public NetClient, public ::testing::WithParamInterface<ProxyCase> { };

TEST_P(NetClientProxy, QuotesArriveThroughProxy)
{
    const ProxyCase pc = GetParam();
    StartSim(SimOptions());
    TestSocksProxy proxy;
    ASSERT_TRUE(proxy.Listen());
    if (pc.proxy == 2 && *pc.user)
        proxy.RequireLogin(pc.user, pc.password);
    auto* client = MakeClient(1,
        {{"Proxy", QString::number(pc.proxy)}, {"ProxyHost", "127.0.0.1"}, {"ProxyPort", QString::number(proxy.Port())},
            {"ProxyUser", pc.user}, {"ProxyPass", pc.password}});
    counter = MakeCounter(client);
    Connect(client);
    EXPECT_EQ(pc.proxy == 1 ? proxy.Socks4Tunnels : proxy.Socks5Tunnels, 1);
    EXPECT_EQ(proxy.LastUser, QByteArray(pc.user));
    sim->StreamBatch(10);
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 10; }));
}

INSTANTIATE_TEST_SUITE_P(Socks, NetClientProxy,
    ::testing::Values(
        ProxyCase{1, "", ""}, ProxyCase{1, "trader", ""}, ProxyCase{2, "", ""}, ProxyCase{2, "trader", "secret"}));

TEST_F(NetClient, Socks5WrongPasswordGivesNoConnection)
{
    StartSim(SimOptions());
    TestSocksProxy proxy;
    ASSERT_TRUE(proxy.Listen());
    proxy.RequireLogin("trader", "secret");
    auto* client = MakeClient(1,
        {{"Proxy", "2"}, {"ProxyHost", "127.0.0.1"}, {"ProxyPort", QString::number(proxy.Port())},
            {"ProxyUser", "trader"}, {"ProxyPass", "wrong"}});
    client->Start();
    ASSERT_TRUE(WaitFor([&] { return client->FComment.startsWith("Сервер 127.0.0.1 не отвечает. Код: "); }))
        << client->FComment.toStdString();
    EXPECT_EQ(sim->LoginsReceived(), 0);
    EXPECT_EQ(client->Status, 1); // the watchdog reconnects later
}

TEST_F(NetClient, PresetSettlesPortOnLoginAnswer)
{
    auto o = SimOptions();
    o.PortMode = 0;
    StartSim(o);
    auto* client = MakeClient<TsrNetClientDM>(1);
    client->Start();
    ASSERT_TRUE(WaitFor([&] { return client->Port == "2595"; }));
    EXPECT_TRUE(client->RealClient);
    EXPECT_EQ(Ini().ReadString("Service_1", "Port", ""), "2595");
    EXPECT_TRUE(Ini().ReadBool("Service_1", "RealClient", false));
    // the data request is not sent on the old connection; the service reconnects to the new port
    ASSERT_TRUE(WaitFor([&] {
        return client->Cli()->peerPort() == 2595 || client->Cli()->state() != QAbstractSocket::ConnectedState;
    }));
    EXPECT_EQ(sim->StreamingCount(), 0);
    EXPECT_EQ(client->Status, 1);
}

TEST_F(NetClient, PortModeIgnoredByGenericClientAndModeTwo)
{
    for (int mode : {0, 2}) {
        auto o = SimOptions();
        o.PortMode = uint8_t(mode);
        StartSim(o);
        TSrNetClient* client = mode == 0 ? MakeClient(1) : MakeClient<TsrNetClientDM>(2);
        const QString port = client->Port;
        Connect(client);
        EXPECT_EQ(client->Port, port) << mode;
        EXPECT_FALSE(client->RealClient);
        client->Stop();
    }
}

TEST_F(NetClient, RefusedLoginStopsService)
{
    struct Case {
        uint16_t command;
        uint8_t code;
        bool dialog;
    };
    int id = 1;
    for (const Case c : {Case{1, 1, true}, Case{26, 3, false}, Case{1, 2, false}}) {
        auto o = SimOptions();
        o.LoginCommand = c.command;
        o.LoginCode = c.code;
        o.RefuseReason = "No access";
        StartSim(o);
        const int shown = int(prompt.Requests.size());
        auto* client = MakeClient(id++);
        client->Start();
        ASSERT_TRUE(WaitFor([&] { return client->Status == 0; })) << c.command << "/" << int(c.code);
        EXPECT_EQ(sim->StreamingCount(), 0);
        EXPECT_EQ(int(prompt.Requests.size()) - shown, c.dialog ? 1 : 0);
    }
    EXPECT_EQ(prompt.Requests.front().Text, "No access");
}

TEST_F(NetClient, ShortQuotesNeedServerTimeAndStayInItsMinute)
{
    auto o = SimOptions();
    o.SendTime = false;
    o.Numbering = false;
    StartSim(o);
    auto* client = MakeClient(1);
    counter = MakeCounter(client);
    Connect(client);
    const int eur = FirstBuiltinID();
    const int gbp = SymbolByIDName("GBP");

    // before any server time: ignored (a full quote afterwards marks the end of what was sent)
    sim->SendShortQuotes({Q(eur, 1, 0, 1.1f, 1.2f)});
    sim->SendQuotes({Q(gbp, 1, work.Clock().NowUtc(), 1.3f, 1.31f)});
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 1; }));
    EXPECT_EQ(counter->quotes[0].SymbolID, gbp);

    // server time 12:00:30 GMT while local time reads 12:00:20
    const TDateTime server = EncodeDateTime(2026, 12, 9, 12, 0, 30);
    sim->SendServerTime(server);
    ASSERT_TRUE(WaitFor([&] { return client->ServerDT1 == server; }));
    EXPECT_DOUBLE_EQ(client->ServerDT2, EncodeDateTime(2026, 12, 9, 12, 1, 0));

    work.Clock().Advance(10000);
    sim->SendShortQuotes({Q(eur, 1, 0, 1.1f, 1.2f)});
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 2; }));
    EXPECT_EQ(DateTimeToMs(counter->quotes[1].DT), DateTimeToMs(EncodeDateTime(2026, 12, 9, 12, 0, 40)));

    work.Clock().Advance(60000); // past the synced minute
    sim->SendShortQuotes({Q(eur, 1, 0, 1.1f, 1.2f)});
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 3; }));
    EXPECT_DOUBLE_EQ(counter->quotes[2].DT, client->ServerDT2);
}

TEST_F(NetClient, ServerNumberingDecodesOneToHundred)
{
    auto o = SimOptions();
    o.Numbering = false;
    StartSim(o);
    TMVIniFile symIni(work.File("Marrowind.sym"));
    TSymbol* extra = AppContext().Symbols().CreateSymbol(101, symIni);
    AppContext().Symbols().SetSymbolName(*extra, "EXTRA");
    auto* client = MakeClient(1);
    counter = MakeCounter(client);
    Connect(client);
    const int eur = FirstBuiltinID();
    const int gbp = SymbolByIDName("GBP");

    sim->SendNumbering({{1, eur}, {100, gbp}, {150, gbp}, {0, gbp}});
    sim->SendQuotes({Q(1, 1, work.Clock().NowUtc(), 1.1f, 1.2f), Q(100, 1, work.Clock().NowUtc(), 1.3f, 1.4f),
        Q(101, 1, work.Clock().NowUtc(), 5.0f, 5.1f)});
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 3; }));
    EXPECT_TRUE(client->SymbolDecode);
    EXPECT_EQ(counter->quotes[0].SymbolID, eur);
    EXPECT_EQ(counter->quotes[1].SymbolID, gbp);
    EXPECT_EQ(counter->quotes[2].SymbolID, 101); // above 100: the number is the ID
    EXPECT_EQ(client->SymbolID[0], 0);
}

TEST_F(NetClient, StreamNamesAndBadNumbers)
{
    auto o = SimOptions();
    o.Numbering = false;
    StartSim(o);
    auto* client = MakeClient(1, {{"StreamName", "OWN"}});
    counter = MakeCounter(client);
    Connect(client);
    const int eur = FirstBuiltinID();
    const TDateTime now = work.Clock().NowUtc();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    sim->SendQuotes({Q(eur, 4, now, 1.1f, 1.2f, "SRV"), Q(eur, 1, now, nan, 1.2f),
        Q(eur, 4, std::numeric_limits<double>::infinity(), 1.1f, 1.2f, "X"), Q(eur, 1, now, 1.15f, 1.25f)});
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 2; }));
    EXPECT_EQ(counter->quotes[0].Stream(), "SRV"); // type value 4 carries its stream
    EXPECT_EQ(counter->quotes[1].Stream(), "OWN");
    EXPECT_FLOAT_EQ(counter->quotes[1].Value1, 1.15f);
}

TEST_F(NetClient, DayValuesAboveId2000Ignored)
{
    auto o = SimOptions();
    o.Numbering = false;
    o.DayValues = false;
    StartSim(o);
    TMVIniFile symIni(work.File("Marrowind.sym"));
    TSymbol* high = AppContext().Symbols().CreateSymbol(2001, symIni);
    AppContext().Symbols().SetSymbolName(*high, "HIGH");
    auto* client = MakeClient(1);
    Connect(client);
    QSignalSpy spy(client, &TSrNetClient::DayValuesReceived);
    const int eur = FirstBuiltinID();
    const TDateTime t = EncodeDateTime(2026, 12, 9, 11, 0, 0);
    sim->SendDayValues(
        {TNetDayValue{uint16_t(eur), t, 1.1f, 1.2f, 1.0f, 1.3f, 0.9f}, TNetDayValue{2001, t, 7, 8, 9, 10, 11}});
    ASSERT_TRUE(spy.wait(WaitMs));
    TSymbolBasic* s = SymbolByID(eur);
    EXPECT_FLOAT_EQ(s->DayBid, 1.1f);
    EXPECT_FLOAT_EQ(s->DayH, 1.3f);
    EXPECT_DOUBLE_EQ(s->DayDT, GmtToLocal(t));
    EXPECT_FLOAT_EQ(high->DayBid, 0);
    EXPECT_FLOAT_EQ(high->DayO, 0);
}

TEST_F(NetClient, NewsRequestDaysFollowWeekday)
{
    struct Case {
        int day; // December 2026: 9 Wednesday, 12 Saturday, 13 Sunday
        int extra;
    };
    int id = 1;
    for (const Case c : {Case{9, 0}, Case{12, 1}, Case{13, 2}}) {
        work.Clock().SetLocal(EncodeDateTime(2026, 12, c.day, 12, 0, 0), 0);
        StartSim(SimOptions());
        auto* client = MakeClient(id++, {{"NewsHist", "3"}});
        QSignalSpy news(sim.get(), &TQuoteServerSim::NewsRequested);
        client->Start();
        ASSERT_TRUE(news.wait(WaitMs));
        EXPECT_EQ(sim->LastNewsDays(), 3 + c.extra) << c.day;
        // the simulator's news: the second item's group is empty and is stored as "Forex"
        ASSERT_TRUE(WaitFor([&] { return client->inNewsRecived == 2; }));
        EXPECT_EQ(client->LastNewsGroup, "Forex");
        EXPECT_GT(Ini().ReadFloat(client->Sini, "NewsDT", 0), 0);
        client->Stop();
    }
}

TEST_F(NetClient, MalformedFrameGivesOneDeferredRestart)
{
    auto o = SimOptions();
    o.Numbering = false;
    StartSim(o);
    auto* client = MakeClient(1);
    client->RestartSpacingMs = 100;
    counter = MakeCounter(client);
    Connect(client);
    ASSERT_EQ(sim->LoginsReceived(), 1);
    // a quote list that ends inside its first entry, then a good frame in the same read
    QByteArray bad;
    const int32_t len = 10;
    const uint16_t cmd = 7;
    const int32_t number = FirstBuiltinID();
    bad.append(reinterpret_cast<const char*>(&len), 4).append(reinterpret_cast<const char*>(&cmd), 2);
    bad.append(reinterpret_cast<const char*>(&number), 4);
    sim->SendRaw(bad);
    sim->SendQuotes({Q(number, 1, work.Clock().NowUtc(), 1.1f, 1.2f)});
    ASSERT_TRUE(WaitFor([&] { return sim->LoginsReceived() == 2 && sim->StreamingCount() == 1; }));
    EXPECT_TRUE(counter->quotes.empty()); // the frame loop stopped at the bad frame
    EXPECT_EQ(client->Status, 1);
    // the new connection works
    sim->StreamBatch(5);
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 5; }));
    EXPECT_EQ(sim->LoginsReceived(), 2);
}

/// A quote list that ends inside its first entry.
QByteArray BadQuoteFrame(int32_t number)
{
    QByteArray bad;
    const int32_t len = 10;
    const uint16_t cmd = 7;
    bad.append(reinterpret_cast<const char*>(&len), 4).append(reinterpret_cast<const char*>(&cmd), 2);
    bad.append(reinterpret_cast<const char*>(&number), 4);
    return bad;
}

/// A quote source that only serves as a reserve.
class ReserveSource : public TService {
public:
    ReserveSource() { qServer = true; }
};

// The restart after a bad frame goes the watchdog's way: a reserve the watchdog started stays,
// and the alert clocks run on from the start, so the "no data" alert comes 120 s after the start
// (90 passes after the bad frame at 30 s), not 120 s after the bad frame.
TEST_F(NetClient, ABadFrameRestartKeepsTheReserveAndTheAlertClocks)
{
    StartSim(SimOptions());
    Services().NewServiceID = 9;
    auto* r = new ReserveSource();
    Services().Add(r);
    auto* c = MakeClient(1, {{"cntService", "1"}, {"cntServiceID", "9"}});
    c->RestartSpacingMs = 0;
    QStringList alerts;
    QObject::connect(
        &ServiceAlerts(), &TServiceAlerts::AlertAdd, c, [&alerts](TService*, const QString& text) { alerts << text; });
    ConnectQuiet(c);
    ASSERT_EQ(PassesUntilRestart(c, 60), 30); // no quotes: the reserve starts
    WaitQuiet(c);
    ASSERT_EQ(r->Status, 1);
    ASSERT_EQ(c->RStartID, 9);

    sim->SendRaw(BadQuoteFrame(FirstBuiltinID()));
    ASSERT_TRUE(WaitFor([&] { return sim->LoginsReceived() == 3; }));
    WaitQuiet(c);
    EXPECT_EQ(r->Status, 1);
    EXPECT_FALSE(r->ManualStart);
    EXPECT_EQ(r->RStart, 1);
    EXPECT_EQ(c->RStartID, 9);
    EXPECT_EQ(r->RClientList, std::vector<TService*>{c});

    int changes = 0;
    QObject::connect(c, &TService::StatusChanged, c, [&changes](TService*) { ++changes; });
    int passes = 0;
    while (alerts.isEmpty() && passes < 200) {
        const int before = changes;
        Pass(c);
        ++passes;
        if (changes != before)
            WaitQuiet(c); // the watchdog's restarts at 60 s and 90 s
    }
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Нет данных: 00:02:00")});
    EXPECT_EQ(passes, 90);
    EXPECT_EQ(r->Status, 1);
}

// The restart after a bad frame stays on the host the client was on, also with AutoScan: the
// user's host name is not replaced by the address the client reached it at (generic client,
// "localhost" looked up), and the preset does not move on to its next server.
TEST_F(NetClient, ABadFrameRestartStaysOnTheHost)
{
    struct Case {
        const char* what;
        bool preset;
        const char* host;
    };
    const Case cases[] = {
        {"generic client", false, "localhost"},
        {"preset client", true, "127.0.0.1"},
    };
    StartSim(SimOptions());
    Ini().WriteString("Server", "Server1", "127.0.0.1");
    Ini().WriteString("Server", "Server2", "localhost");
    int id = 1;
    for (const Case& c : cases) {
        const std::map<QString, QString> keys = {{"AutoScan", "1"}, {"Host", c.host}};
        TSrNetClient* client = c.preset ? MakeClient<TsrNetClientDM>(id, keys) : MakeClient(id, keys);
        const QString section = QStringLiteral("Service_%1").arg(id++);
        client->RestartSpacingMs = 0;
        const int logins = sim->LoginsReceived();
        ConnectQuiet(client);
        ASSERT_EQ(client->Host, c.host) << c.what;
        sim->SendRaw(BadQuoteFrame(FirstBuiltinID()));
        ASSERT_TRUE(WaitFor([&] { return sim->LoginsReceived() == logins + 2; })) << c.what;
        WaitQuiet(client);
        EXPECT_EQ(client->Status, 1) << c.what;
        EXPECT_EQ(client->Host, c.host) << c.what;
        EXPECT_EQ(Ini().ReadString(section, "Host", ""), c.host) << c.what;
        client->Stop();
        ASSERT_TRUE(WaitFor([&] { return sim->ConnectionCount() == 0; })) << c.what;
    }
}

// A compressed frame whose bits end before its announced 4 MB: refused at once with one line,
// and the service restarts as for any bad frame.
TEST_F(NetClient, TruncatedCompressedFrameRestartsWithOneLine)
{
    auto o = SimOptions();
    o.Numbering = false;
    StartSim(o);
    auto* client = MakeClient(1);
    client->RestartSpacingMs = 100;
    Connect(client);
    QSignalSpy lines(client, &TService::LogLine);
    QByteArray frame;
    const int32_t len = 6 + 4 + 12;
    const uint16_t cmd = 1007;
    const int32_t announced = 4000000;
    frame.append(reinterpret_cast<const char*>(&len), 4).append(reinterpret_cast<const char*>(&cmd), 2);
    frame.append(reinterpret_cast<const char*>(&announced), 4).append(QByteArray(12, '\x5a'));
    sim->SendRaw(frame);
    ASSERT_TRUE(WaitFor([&] { return sim->LoginsReceived() == 2 && sim->StreamingCount() == 1; }));
    int restarts = 0;
    for (const auto& args : lines) {
        const QString line = args.at(0).toString();
        if (line.startsWith(QStringLiteral("Сервис перезапускается. Причина: "))) {
            ++restarts;
            EXPECT_TRUE(line.contains(QStringLiteral("TL.Decompress: LZH : the stream ends before its announced size")))
                << line.toStdString();
        }
    }
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(client->Status, 1);
}

// The server drops the connection: the drop is logged with the system's message, and the client
// stays working but unconnected until the watchdog's connection limit (cntCTime, 15 s since the
// last data) restarts it. Nothing the client might do by itself after a drop is spaced out here
// (RestartSpacingMs 0), so a dial of its own would show at the first pass.
TEST_F(NetClient, DroppedConnectionIsLoggedAndTheWatchdogDialsAgain)
{
    StartSim(SimOptions());
    auto* client = MakeClient(1);
    client->RestartSpacingMs = 0;
    counter = MakeCounter(client);
    ASSERT_EQ(client->cntCTime, 15);
    ConnectQuiet(client);
    QSignalSpy lines(client, &TService::LogLine);
    const QRegularExpression dropText(QStringLiteral("^Связь с 127\\.0\\.0\\.1 разорвана\\. Код: \\d+$"));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Drop(client);
        EXPECT_EQ(client->Status, 1);
        EXPECT_TRUE(dropText.match(client->FComment).hasMatch()) << client->FComment.toStdString();
        EXPECT_EQ(PassesUntilRestart(client, 60), 15);
        WaitQuiet(client);
        EXPECT_EQ(sim->LoginsReceived(), round + 1);
    }
    QStringList drops, reasons;
    for (const auto& args : lines) {
        const QString line = args.at(0).toString();
        if (dropText.match(line).hasMatch())
            drops << line;
        if (line.startsWith(QStringLiteral("Причина: ")))
            reasons << line;
    }
    ASSERT_EQ(drops.size(), 2) << lines.size();
    // the status keeps the classic text; the system's own reason follows in the log
    ASSERT_EQ(reasons.size(), 2);
    EXPECT_TRUE(reasons[0].contains(QStringLiteral("closed"), Qt::CaseInsensitive)) << reasons[0].toStdString();
    const QString log = QString::fromUtf8(work.Read(QStringLiteral("Log/") + client->LogFileName));
    EXPECT_TRUE(log.contains(drops[0]));
    EXPECT_TRUE(log.contains(reasons[0]));
    // the new connection works
    sim->StreamBatch(3);
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 3; }));
    client->Stop();
    EXPECT_EQ(client->Status, 0);
}

// A server that takes every connection and drops it 10 s later, never sending a quote, with the
// connection alert at 60 s (as the watchdog tab's "По умолчанию" proposes): each drop waits for
// the watchdog's restart 15 s after the last data, which keeps the alert clocks, so the "no data"
// alert comes once its limit (cntDelta1alt, 120 s) has passed since the start. A connection
// made within the minute resets the connection alert's clock: no "no connection" alert.
TEST_F(NetClient, NoDataAlertComesWhileTheServerKeepsDropping)
{
    StartSim(SimOptions());
    QStringList alerts;
    auto* c = MakeClient(1, {{"cntCTimeAlt", "60"}});
    c->RestartSpacingMs = 0;
    ASSERT_EQ(c->cntCTime, 15);
    ASSERT_EQ(c->cntDelta1Alt, 120);
    QObject::connect(
        &ServiceAlerts(), &TServiceAlerts::AlertAdd, c, [&alerts](TService*, const QString& text) { alerts << text; });
    ConnectQuiet(c);
    auto noData = [&] { return alerts.filter(QStringLiteral("Нет данных: ")); };
    int rounds = 0;
    while (noData().isEmpty() && rounds < 12) {
        SCOPED_TRACE(rounds);
        ++rounds;
        for (int s = 0; s < 10 && noData().isEmpty(); ++s)
            Pass(c);
        if (!noData().isEmpty())
            break;
        Drop(c);
        EXPECT_EQ(PassesUntilRestart(c, 60), 5); // 15 s after the last data
        WaitQuiet(c);
    }
    ASSERT_EQ(noData(), QStringList{QStringLiteral("Нет данных: 00:02:01")}) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(rounds, 9);
    EXPECT_TRUE(alerts.filter(QStringLiteral("Нет связи")).isEmpty());
    EXPECT_EQ(c->Status, 1);
}

// The watchdog's restart after a drop moves on to the next host of the preset's list when
// AutoScan is on ("localhost" is looked up and reaches the same simulator), and keeps the host
// when it is off.
struct ScanCase {
    bool autoScan;
    const char* next;
};

class NetClientScan : public NetClient, public ::testing::WithParamInterface<ScanCase> { };

TEST_P(NetClientScan, TheWatchdogsRestartAfterADropTakesTheNextHost)
{
    const ScanCase sc = GetParam();
    StartSim(SimOptions());
    Ini().WriteString("Server", "Server1", "127.0.0.1");
    Ini().WriteString("Server", "Server2", "localhost");
    auto* c = MakeClient<TsrNetClientDM>(1, {{"AutoScan", sc.autoScan ? "1" : "0"}});
    c->RestartSpacingMs = 0;
    ASSERT_EQ(c->HostList, (QStringList{"127.0.0.1", "localhost"}));
    ConnectQuiet(c);
    EXPECT_EQ(c->Host, "127.0.0.1");
    Drop(c);
    EXPECT_EQ(c->Host, "127.0.0.1"); // the drop alone changes nothing
    EXPECT_EQ(PassesUntilRestart(c, 60), c->cntCTime);
    WaitQuiet(c);
    EXPECT_EQ(c->Host.toStdString(), sc.next);
    EXPECT_EQ(Ini().ReadString("Service_1", "Host", "").toStdString(), sc.next);
    EXPECT_EQ(sim->LoginsReceived(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    AutoScan, NetClientScan, ::testing::Values(ScanCase{true, "localhost"}, ScanCase{false, "127.0.0.1"}));

// A reserve the watchdog started when the client had no data stays through a drop and through
// the watchdog's next restart; the client's first own quote releases it.
TEST_F(NetClient, AReserveTheWatchdogStartedStaysThroughADrop)
{
    StartSim(SimOptions());
    Services().NewServiceID = 9;
    auto* r = new ReserveSource();
    Services().Add(r);
    auto* c = MakeClient(1, {{"cntService", "1"}, {"cntServiceID", "9"}});
    c->RestartSpacingMs = 0;
    ASSERT_EQ(c->cntDelta1, 30);
    ConnectQuiet(c);
    auto reserveHeld = [&] {
        return r->Status == 1 && !r->ManualStart && r->RStart == 1 && c->RStartID == 9
            && r->RClientList == std::vector<TService*>{c};
    };
    // no quotes for 30 s: the restart starts the reserve
    ASSERT_EQ(PassesUntilRestart(c, 60), 30);
    EXPECT_TRUE(reserveHeld());
    WaitQuiet(c);
    Drop(c);
    EXPECT_TRUE(reserveHeld()) << "the drop keeps the reserve";
    EXPECT_EQ(PassesUntilRestart(c, 60), 15);
    EXPECT_TRUE(reserveHeld()) << "the watchdog's restart keeps it too";
    WaitQuiet(c);
    EXPECT_TRUE(reserveHeld());
    // the first own quote releases it
    sim->StreamBatch(1);
    ASSERT_TRUE(WaitFor([&] { return r->Status == 0; }));
    EXPECT_EQ(c->RStartID, 0);
    EXPECT_EQ(r->RStart, 0);
    EXPECT_TRUE(r->RClientList.empty());
}

// Quotes with a NaN or infinite price are dropped by the decoder and counted; the count is told
// once a minute at the normal log level, not one line per quote.
TEST_F(NetClient, UnreadablePricesAreCountedOncePerMinute)
{
    auto o = SimOptions();
    o.Numbering = false;
    StartSim(o);
    AppContext().LogMode = glmNormal;
    auto* client = MakeClient(1);
    counter = MakeCounter(client);
    Connect(client);
    QSignalSpy lines(client, &TService::LogLine);
    auto told = [&] {
        QStringList t;
        for (const auto& args : lines)
            if (args.at(0).toString().startsWith(QStringLiteral("Отброшено котировок")))
                t << args.at(0).toString();
        return t;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int id = FirstBuiltinID();
    const TDateTime now = work.Clock().NowUtc();
    sim->SendQuotes({Q(id, 1, now, nan, 1.2f), Q(id, 1, now, 1.1f, inf), Q(id, 1, now, 1.1f, 1.2f)});
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 1; }));
    ASSERT_EQ(told(),
        QStringList{QStringLiteral("Отброшено котировок с нечитаемой ценой или временем (NaN, "
                                   "бесконечность): 2")});
    for (int i = 0; i < 20; ++i)
        sim->SendQuotes({Q(id, 1, now, nan, nan), Q(id, 1, now, 1.1f, 1.2f)});
    ASSERT_TRUE(WaitFor([&] { return counter->quotes.size() == 21; }));
    client->Timer();
    EXPECT_EQ(told().size(), 1); // within the minute: counted only
    work.Clock().Advance(60000);
    client->Timer();
    ASSERT_EQ(told().size(), 2);
    EXPECT_TRUE(told()[1].endsWith(QStringLiteral(": 20"))) << told()[1].toStdString();
    client->Timer();
    EXPECT_EQ(told().size(), 2); // nothing new to tell
}

TEST_F(NetClient, PingOncePerInterval)
{
    auto o = SimOptions();
    o.PingInterval = 5;
    StartSim(o);
    auto* client = MakeClient(1);
    Connect(client);
    ASSERT_TRUE(WaitFor([&] { return client->Ping == 5; }));
    QSignalSpy pings(sim.get(), &TQuoteServerSim::PingReceived);
    client->Timer(); // not due yet
    work.Clock().Advance(5000);
    const int64_t sent = client->inSend;
    client->Timer();
    ASSERT_TRUE(pings.wait(WaitMs));
    const int64_t afterPing = client->inSend;
    EXPECT_GT(afterPing, sent);
    client->Timer(); // sent a moment ago: not again
    client->Timer();
    EXPECT_EQ(client->inSend, afterPing);
    EXPECT_EQ(sim->PingsReceived(), 1);
}

TEST_F(NetClient, BadSettingsGiveStatusAndNoConnection)
{
    StartSim(SimOptions());
    struct Case {
        std::map<QString, QString> keys;
        const char* status;
    };
    const std::vector<Case> cases = {
        {{{"Port", "abc"}}, "Неверный порт сервера: abc"},
        {{{"Port", "0"}}, "Неверный порт сервера: 0"},
        {{{"Port", "70000"}}, "Неверный порт сервера: 70000"},
        {{{"Host", " "}}, "Не указан адрес сервера"},
        {{{"Proxy", "1"}, {"ProxyHost", "127.0.0.1"}, {"ProxyPort", "x"}}, "Неверный порт прокси-сервера: x"},
        {{{"Proxy", "2"}, {"ProxyHost", ""}}, "Не указан адрес прокси-сервера"},
    };
    int id = 1;
    for (const Case& c : cases) {
        auto* client = MakeClient(id++, c.keys);
        client->Start();
        EXPECT_EQ(client->FComment, QString::fromUtf8(c.status));
        EXPECT_EQ(client->Cli()->state(), QAbstractSocket::UnconnectedState);
        client->Stop();
    }
    QTest::qWait(0);
    EXPECT_EQ(sim->ConnectionCount(), 0);
}

TEST_F(NetClient, SymbolChoiceLimitsRequest)
{
    StartSim(SimOptions());
    auto* client = MakeClient(1);
    const int eur = FirstBuiltinID();
    const int gbp = SymbolByIDName("GBP");
    client->SaveSymbolChoice({eur, gbp});
    EXPECT_FALSE(client->SymbolRequested(eur));
    EXPECT_TRUE(client->SymbolRequested(SymbolByIDName("JPY")));
    EXPECT_EQ(Ini().ReadSection("Service_1.rt").size(), 2);
    Connect(client);
    const auto& symbols = sim->LastRequest().Symbols;
    EXPECT_EQ(int(symbols.size()), BuiltinSymbolCount - 2);
    for (const auto& [id, name] : symbols)
        EXPECT_TRUE(id != eur && id != gbp) << name.toStdString();
}

TEST_F(NetClient, ServerTextsShareOneDialog)
{
    StartSim(SimOptions());
    auto* client = MakeClient(1);
    Connect(client);
    sim->SendText("first");
    sim->SendText("second");
    sim->SendText("third");
    sim->SendText(""); // empty texts are not shown
    sim->SendHoliday("Christmas");
    ASSERT_TRUE(WaitFor([&] { return client->FComment == "Christmas"; }));
    EXPECT_TRUE(client->BlockNDAlert);
    EXPECT_EQ(prompt.OpenShown(), 1);
    EXPECT_EQ(prompt.Requests.back().Text, "first");
    // every waiting text in its turn, the next once the one before has closed
    for (const char* next : {"second", "third"}) {
        ASSERT_TRUE(prompt.AnswerShown(mrOk));
        ASSERT_TRUE(WaitFor([&] { return prompt.OpenShown() == 1; }));
        EXPECT_EQ(prompt.Requests.back().Text, QString::fromLatin1(next));
    }
    ASSERT_TRUE(prompt.AnswerShown(mrOk));
    QTest::qWait(0);
    EXPECT_EQ(prompt.OpenShown(), 0);
}

TEST_F(NetClient, SymbolCountersWrittenToSymbolsFile)
{
    StartSim(SimOptions());
    auto* client = MakeClient(1);
    Connect(client);
    sim->SendSymbolCounters(17, 42);
    sim->SendHoliday("sync");
    ASSERT_TRUE(WaitFor([&] { return client->FComment == "sync"; }));
    TMVIniFile symIni(work.File("Marrowind.sym"));
    EXPECT_EQ(symIni.ReadInteger("Symbol", "Ins", 0), 17);
    EXPECT_EQ(symIni.ReadInteger("Symbol", "Ins1", 0), 42);
}

TEST_F(NetClient, NameLookupAndHostCycle)
{
    StartSim(SimOptions());
    // "localhost" goes through a name lookup first
    auto* client = MakeClient(1, {{"Host", "localhost"}});
    Connect(client);
    client->Stop();

    // an unknown name: the next host with AutoScan
    auto* other = MakeClient(2, {{"Host", "nohost.invalid"}});
    other->HostList = QStringList{"127.0.0.1", "192.0.2.1"};
    other->HostIndex = 0;
    other->Start();
    ASSERT_TRUE(WaitFor([&] { return other->Host == "127.0.0.1"; }));
    EXPECT_EQ(Ini().ReadString("Service_2", "Host", ""), "127.0.0.1");
    EXPECT_EQ(other->HostIndex, 1);
    other->ChangeHost();
    EXPECT_EQ(other->Host, "192.0.2.1");
    EXPECT_EQ(other->HostIndex, 0); // wraps
    other->Stop();
}

struct SocketErrorCase {
    int last;
    int code;
    bool autoScan;
    TSocketErrorAction action;
    bool hostChanged;
};

class SocketErrors : public ::testing::TestWithParam<SocketErrorCase> { };

TEST_P(SocketErrors, Classified)
{
    TestWorkDir work;
    const SocketErrorCase c = GetParam();
    Services().NewServiceID = 3;
    auto* s = new TService();
    Services().Add(s);
    int changed = 0;
    const TSocketErrorAction a
        = HandleSocketError(s, c.last, c.code, c.autoScan, "Svc.Start boom", "host.example.net", [&] { ++changed; });
    EXPECT_EQ(a, c.action);
    EXPECT_EQ(changed, c.hostChanged ? 1 : 0);
    if (a == TSocketErrorAction::Unavailable)
        EXPECT_EQ(s->FComment, QStringLiteral("host.example.net недоступен, код: %1").arg(c.last));
    else
        EXPECT_TRUE(s->FComment.isEmpty());
    // with the system's own message, that message is shown instead of the code
    s->SetComment(QString());
    int changedAgain = 0;
    const TSocketErrorAction b = HandleSocketError(
        s, c.last, c.code, c.autoScan, "Svc.Start boom", "host.example.net", [&] { ++changedAgain; },
        "Connection refused");
    EXPECT_EQ(b, c.action);
    EXPECT_EQ(changedAgain, changed);
    if (b == TSocketErrorAction::Unavailable)
        EXPECT_EQ(s->FComment, QStringLiteral("host.example.net недоступен: Connection refused"));
    Services().Clear();
}

INSTANTIATE_TEST_SUITE_P(Codes, SocketErrors,
    ::testing::Values(SocketErrorCase{10035, 10061, true, TSocketErrorAction::Ignored, false},
        SocketErrorCase{10061, 10035, true, TSocketErrorAction::Ignored, false},
        SocketErrorCase{10061, 10061, true, TSocketErrorAction::Unavailable, true},
        SocketErrorCase{10061, 10061, false, TSocketErrorAction::Unavailable, false},
        SocketErrorCase{10013, 11001, true, TSocketErrorAction::Unavailable, true},
        SocketErrorCase{0, 10013, true, TSocketErrorAction::Unavailable, true},
        SocketErrorCase{3, 10013, true, TSocketErrorAction::Unavailable, true},
        SocketErrorCase{-1, 10013, true, TSocketErrorAction::Unavailable, true},
        SocketErrorCase{10013, 10013, true, TSocketErrorAction::Reported, false},
        SocketErrorCase{10048, 10049, true, TSocketErrorAction::Reported, false}));

TEST(NetClientErrors, QtErrorsMapToWinsockCodes)
{
    EXPECT_EQ(WinsockErrorCode(QAbstractSocket::ConnectionRefusedError), 10061);
    EXPECT_EQ(WinsockErrorCode(QAbstractSocket::RemoteHostClosedError), 10054);
    EXPECT_EQ(WinsockErrorCode(QAbstractSocket::HostNotFoundError), 11001);
    EXPECT_EQ(WinsockErrorCode(QAbstractSocket::SocketTimeoutError), 10060);
    EXPECT_EQ(WinsockErrorCode(QAbstractSocket::NetworkError), 10050);
    EXPECT_EQ(WinsockErrorCode(QAbstractSocket::TemporaryError), 10035);
    EXPECT_EQ(WinsockErrorCode(QAbstractSocket::UnknownSocketError), -1);
    EXPECT_FALSE(WinsockErrorText(10061).isEmpty());
}

// ---- The preset client ----

class NetClientDM : public NetClient { };

TEST_F(NetClientDM, HostListAndClamps)
{
    Ini().WriteString("Server", "Server1", "q1.example.net");
    Ini().WriteString("Service_1", "ip1", " 10.1.2.3 ");
    Ini().WriteString("Service_1", "ip2", "somehost.example.net");
    Ini().WriteString("Service_1", "cntCTime", "5");
    Ini().WriteString("Service_1", "Host", "localhost");
    Services().NewServiceID = 1;
    auto* dm = new TsrNetClientDM();
    Services().Add(dm);
    EXPECT_EQ(dm->HostList, QStringList({"q1.example.net", MakerQuoteServer2(), "10.1.2.3"}));
    EXPECT_EQ(Ini().ReadString("Server", "Server2", ""), MakerQuoteServer2()); // written back
    EXPECT_EQ(dm->Host, MakerWebHost());
    EXPECT_EQ(dm->HostIndex, 0);
    EXPECT_EQ(dm->cntCTime, 10);
    EXPECT_EQ(dm->StreamName, "DUNMEADE");
    EXPECT_TRUE(dm->OnlyOne);
    EXPECT_FALSE(dm->IgnorWorkWeek);
    EXPECT_EQ(Services().srNetClientDM.data(), dm);

    dm->NewsHist = 7;
    dm->cntDelta1 = 3;
    dm->ApplyPreset(" q1.example.net ", "2597");
    EXPECT_EQ(Ini().ReadInteger("Service_1", "NewsHist", 0), 5);
    EXPECT_EQ(Ini().ReadInteger("Service_1", "cntDelta1", 0), 10);
    EXPECT_EQ(dm->Host, "q1.example.net");
    EXPECT_EQ(dm->HostIndex, 0);

    Services().Delete(dm);
    EXPECT_EQ(Services().srNetClientDM.data(), nullptr);
    EXPECT_EQ(Ini().ReadInteger("Main", "NewsLive", -1), 3);
}

TEST_F(NetClientDM, HostIndexFollowsHost)
{
    Ini().WriteString("Service_1", "Host", MakerQuoteServer2());
    Services().NewServiceID = 1;
    auto* dm = new TsrNetClientDM();
    Services().Add(dm);
    EXPECT_EQ(dm->HostIndex, 0); // after the last entry: wraps to the first
    dm->ChangeHost();
    EXPECT_EQ(dm->Host, MakerQuoteServer1());
}

} // namespace

TEST_F(NetClient, SourceChoiceIsWrittenAndRestartsAWorkingClientOnlyWhenItMatters)
{
    StartSim(SimOptions());
    auto* client = MakeClient(1);
    // A stopped client only takes the keys.
    EXPECT_FALSE(client->ApplySourceChoice(3, "Reuters", true));
    EXPECT_EQ(Ini().ReadInteger("Service_1", "ServiceW", -1), 3);
    EXPECT_EQ(Ini().ReadString("Service_1", "ServiceWName", ""), "Reuters");
    EXPECT_EQ(Ini().ReadInteger("Service_1", "ClientCount", -1), 0);

    Connect(client);
    struct Case {
        int Source;
        bool ChoiceChanged;
        bool Restarts;
    };
    const Case cases[] = {
        {3, false, false}, // nothing changed
        {0, false, false}, // all sources again: no restart of its own
        {5, false, true}, // another single source
        {5, true, true}, // the symbol choice or the news changed
    };
    for (const auto& c : cases) {
        const int logins = sim->LoginsReceived();
        EXPECT_EQ(client->ApplySourceChoice(c.Source, "S", c.ChoiceChanged), c.Restarts) << c.Source;
        EXPECT_EQ(client->ServiceW, c.Source);
        if (c.Restarts)
            ASSERT_TRUE(WaitFor([&] { return sim->LoginsReceived() > logins; }));
        EXPECT_EQ(client->Status, 1);
    }
}

namespace {

// A news item later than the stored NewsDT moves it (local time); an older one does not; an
// empty group is taken as "Forex".
TEST_F(NetClient, NewsItemsMoveNewsDTForwardOnly)
{
    auto o = SimOptions();
    o.NewsCount = 0;
    StartSim(o);
    auto* client = MakeClient(1);
    Connect(client);
    const TDateTime later = EncodeDateTime(2026, 12, 9, 11, 30, 0);
    TNetNews n;
    n.Flag = 1;
    n.DT = later;
    n.Headline = QStringLiteral("Rates");
    n.LineCount = 1;
    n.Lines = {QStringLiteral("line")};
    sim->SendNews(n);
    ASSERT_TRUE(WaitFor([&] { return client->inNewsRecived == 1; }));
    const QString sec = client->Sini;
    EXPECT_EQ(DateTimeToMs(Ini().ReadFloat(sec, QStringLiteral("NewsDT"), 0)), DateTimeToMs(later));
    EXPECT_EQ(client->LastNewsGroup, QStringLiteral("Forex"));
    n.DT = EncodeDateTime(2026, 12, 9, 9, 0, 0);
    n.Group = QStringLiteral("Stocks");
    sim->SendNews(n);
    ASSERT_TRUE(WaitFor([&] { return client->inNewsRecived == 2; }));
    EXPECT_EQ(DateTimeToMs(Ini().ReadFloat(sec, QStringLiteral("NewsDT"), 0)), DateTimeToMs(later));
    EXPECT_EQ(client->LastNewsGroup, QStringLiteral("Stocks"));
}

// A server time more than three minutes away from the local clock gives the warning once, in the
// error log and in a dialog that does not wait.
TEST_F(NetClient, LocalClockFarFromTheServerIsWarnedOnce)
{
    auto o = SimOptions();
    o.SendTime = false;
    StartSim(o);
    auto* client = MakeClient(1);
    Connect(client);
    const int before = prompt.Requests.size();
    sim->SendServerTime(work.Clock().NowUtc() + 10 * OneMinute);
    ASSERT_TRUE(WaitFor([&] { return prompt.Requests.size() > before; }));
    const QString text = prompt.Requests.back().Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Возможно, локальное время неверно"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(": 0 час. 10 мин."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Локальное время: 12:00:20  (09.12.2026)"))) << text.toStdString();
    // The next time message does not ask again.
    sim->SendServerTime(work.Clock().NowUtc() + 11 * OneMinute);
    sim->SendText(QStringLiteral("marker"));
    ASSERT_TRUE(WaitFor([&] { return prompt.Requests.back().Text == QStringLiteral("marker"); }));
    int warnings = 0;
    for (const auto& r : prompt.Requests)
        warnings += r.Text.startsWith(QStringLiteral("Возможно, локальное время неверно")) ? 1 : 0;
    EXPECT_EQ(warnings, 1);
}

} // namespace

namespace {

TEST_F(NetClient, LocalClockWarningIsComposedInTheInterfaceLanguage)
{
    // The English interface with the shipped dictionary: the warning's fixed words are English
    // before the hours, minutes and times go in.
    QFile::remove(work.File("Marrowind.mld"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"), work.File("Marrowind.mld")));
    LoadDictionary();
    SetDictionaryLang(1);
    auto o = SimOptions();
    o.SendTime = false;
    StartSim(o);
    auto* client = MakeClient(1);
    Connect(client);
    const int before = prompt.Requests.size();
    sim->SendServerTime(work.Clock().NowUtc() + 10 * OneMinute);
    ASSERT_TRUE(WaitFor([&] { return prompt.Requests.size() > before; }));
    const QString text = prompt.Requests.back().Text;
    SetDictionaryLang(0);
    EXPECT_TRUE(text.startsWith(QStringLiteral("The local time may be wrong."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(": 0 h 10 min."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Local time: 12:00:20  (09.12.2026)"))) << text.toStdString();
    for (const QChar c : text)
        EXPECT_FALSE(c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) << text.toStdString();
}

} // namespace
