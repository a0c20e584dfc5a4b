// The data server on 127.0.0.1 with the test client: logon replies, status and keep-alive
// blocks, the delayed start of MetaStock's data server, Portal Clients created once and reused,
// quotes from the quote road as blocks, and the bounds (bad sizes, client count, send queue).
#include "PortalTestClient.h"
#include "feeds/sr_GlobalServer.h"
#include "feeds/sr_PortalClient.h"
#include "feeds/sr_PortalServer.h"
#include "model/mn_IniFiles.h"
#include "services/sr_ObjectTools.h"
#include "shell/sr_ServiceClasses.h"
#include "support/FakeDesktop.h"
#include "support/FakePrompt.h"
#include "support/PortalServerSetup.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTest>

namespace {

// Runs the data server against real sockets on this computer, with both ends served by the test's
// own event loop. The fixture starts the server; a test connects a client, sends a logon, waits
// for the reply and then looks at the connection's worker and the Portal Client made for the
// program. Quotes go from the source service through the Portal Client to its worker and come back
// parsed in the test client. Whatever crosses a socket has to be waited for before it is checked,
// and tests that count ticks stop the timer and call its handler themselves.
constexpr int WaitMs = 20000;

// Keeps the event loop running while it waits, which is what lets the server and the clients work
// at all; a plain sleep would stall both. It returns as soon as the condition holds, so the long
// limit costs time only when a test fails.
bool WaitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, WaitMs);
}

class PortalServer : public ::testing::Test {
protected:
    ServiceFixture fx;
    TsrPortalServer* server = nullptr;
    TRecordingService* source = nullptr;
    std::vector<std::unique_ptr<TPortalTestClient>> clients;
    QStringList serverLog;

    PortalServer()
    {
        // Services 1 and 2 are made here; new ones take the IDs after 10.
        const TPortalServerSetup s = MakePortalServerOnQuotes(fx);
        source = s.source;
        server = s.server;
        // Connected before the start, so that lines written during the start are caught as well.
        connect();
        server->Start();
    }
    ~PortalServer() override
    {
        // Both are cleared in the body, while serverLog still exists, so a line the server writes
        // while closing has somewhere to go.
        clients.clear();
        Services().Clear();
    }
    void connect()
    {
        QObject::connect(server, &TService::LogLine, [this](const QString& l) { serverLog << l; });
    }

    TPortalTestClient& Connect()
    {
        // Each client is held by its own pointer, so the reference returned stays good when later
        // calls make the vector grow. Tests rely on this when they hold a first and a second
        // client.
        clients.push_back(std::make_unique<TPortalTestClient>());
        TPortalTestClient& c = *clients.back();
        c.ConnectTo(QStringLiteral("127.0.0.1"), server->ServingPort());
        // The function returns a value, so the fatal ASSERT form cannot be used here. No logon is
        // sent: the caller chooses the first read.
        EXPECT_TRUE(WaitFor([&] { return c.Socket().state() == QAbstractSocket::ConnectedState; }));
        return c;
    }
    /// The worker of the n-th live connection.
    TfrmPortalWoker* Worker(size_t n = 0)
    {
        // A client's socket can be connected before the server has taken the connection, and the
        // entry and its worker are both needed, so both are waited for. Indexes shift when an
        // earlier connection closes. The result is null after a timeout, so callers that go on
        // with it should assert it first.
        EXPECT_TRUE(WaitFor([&] { return server->ClientBox.size() > n && server->ClientBox[n].Woker; }));
        return server->ClientBox.size() > n ? server->ClientBox[n].Woker.data() : nullptr;
    }
    std::vector<TsrPortalClient*> PortalClients()
    {
        // Built anew at each call from the shared list of services, so it also shows clients that
        // logons have made since the last call.
        std::vector<TsrPortalClient*> v;
        for (TService* s : Services().ServiceList)
            if (auto* c = qobject_cast<TsrPortalClient*>(s))
                v.push_back(c);
        return v;
    }
    /// A quote of EURUSD from the source, through the road to every subscriber.
    void PostEurUsd(float bid)
    {
        auto q = ServiceFixture::Quote(QStringLiteral("EURUSD"), bid, 46000.5, 1);
        source->QuotePost(q);
    }
};

} // namespace

// The reply depends on how many bytes were read, not on what the length field announces: exactly
// 172 bytes get the reply of 172, any other length gets 468. So 172 bytes announcing 40 still get
// 172, while 172 followed by a request of the same write get 468.
TEST_F(PortalServer, TheFirstReadIsTheLogonAndItsLengthChoosesTheReply)
{
    const QByteArray status = TPortalTestClient::CommandBlock(QStringLiteral("MESSAGE_STATUS"));
    // A logon block whose own length field says something else than what was sent.
    auto announcing = [](const char* name, int sent, quint16 announced) {
        QByteArray b = TPortalTestClient::LogonBlock(QLatin1String(name), sent);
        // The length field is little-endian: 1000 is 0x03E8 and is stored as E8 03.
        b[8] = char(announced & 0xFF);
        b[9] = char(announced >> 8);
        return b;
    };
    struct Case {
        const char* what;
        QByteArray read;
        const char* app;
        int reply;
    } cases[] = {
        {"exactly 172 bytes", TPortalTestClient::LogonBlock(QStringLiteral("Chart A"), 172), "Chart A", 172},
        {"a longer logon", TPortalTestClient::LogonBlock(QStringLiteral("Chart B"), 200), "Chart B", 468},
        {"the logon followed by a request", TPortalTestClient::LogonBlock(QStringLiteral("Chart C"), 172) + status,
            "Chart C", 468},
        {"172 bytes announcing 40", announcing("Chart D", 172, 40), "Chart D", 172},
        {"172 bytes announcing 1000", announcing("Chart E", 172, 1000), "Chart E", 172},
        {"52 bytes announcing 0", announcing("Chart F", 52, 0), "Chart F", 468},
        // Shorter than the name field: the name is what the read holds of it.
        {"a logon read of 30 bytes", TPortalTestClient::ShortLogon(QStringLiteral("Short Name"), 30), "Short Name",
            468},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPortalTestClient& client = Connect();
        client.SendRaw(c.read);
        ASSERT_TRUE(WaitFor([&] { return client.LogonReplySize != 0; }));
        EXPECT_EQ(client.LogonReplySize, c.reply);
        EXPECT_EQ(client.LogonReplyNumber, 0u);
        // Clients of earlier cases stay connected, so the worker of this one is the last in the
        // box.
        TfrmPortalWoker* w = Worker(server->ClientBox.size() - 1);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Caption, QLatin1String(c.app));
        // The whole read is counted, including a request that came with the logon and was not
        // answered.
        EXPECT_EQ(w->BytesRead, c.read.size());
        // Nothing of the logon's read was taken as a request.
        EXPECT_EQ(w->SentCount("SS") + w->SentCount("SSF"), 0);
        // The next read is walked as blocks; its first reply carries block number 0.
        client.SendRaw(status);
        ASSERT_TRUE(WaitFor([&] { return client.StatusNumbers.size() == 1; }));
        EXPECT_EQ(client.StatusNumbers[0], 0u);
        EXPECT_EQ(w->SentCount("SS"), 1);
        EXPECT_TRUE(client.Errors.isEmpty()) << client.Errors.join('\n').toStdString();
    }
}

TEST_F(PortalServer, StatusRepliesAndKeepAlive)
{
    TPortalTestClient& client = Connect();
    // The 0 asks for no status requests after the logon, so the counts below start from nothing.
    client.LogOn(QStringLiteral("Test Chart"), 0);
    ASSERT_TRUE(WaitFor([&] { return client.LogonReplySize == 172; }));
    TfrmPortalWoker* w = Worker();

    // Two status requests in one write: two "SS", no "SSF"; the first carries block number 0.
    client.SendRaw(TPortalTestClient::CommandBlock(QStringLiteral("MESSAGE_STATUS"))
        + TPortalTestClient::CommandBlock(QStringLiteral("MESSAGE_STATUS")));
    ASSERT_TRUE(WaitFor([&] { return client.StatusNumbers.size() == 2; }));
    EXPECT_EQ(client.StatusNumbers[0], 0u);
    EXPECT_EQ(client.StatusNumbers[1], 1u);
    // A status request gets its own "SS". An "SSF" is sent once for a read that ends in an unknown
    // block, so the next read, a status request and an unknown block, adds one of each and brings
    // the replies to 4.
    EXPECT_EQ(w->SentCount("SS"), 2);
    EXPECT_EQ(w->SentCount("SSF"), 0);
    EXPECT_TRUE(w->flQuote);

    // A read whose last block is unknown gets one "SSF".
    client.SendRaw(TPortalTestClient::CommandBlock(QStringLiteral("MESSAGE_STATUS"))
        + TPortalTestClient::CommandBlock(QStringLiteral("WHATEVER")));
    ASSERT_TRUE(WaitFor([&] { return client.StatusNumbers.size() == 4; }));
    EXPECT_EQ(w->SentCount("SSF"), 1);

    // Keep-alive 57 ticks after the last reply (the ticks are driven here).
    w->Timer.stop();
    // Sets the count of ticks since the last reply back to zero: 56 ticks must send nothing and
    // the next one sends the keep-alive, which the client sees as a fifth status block.
    w->SendTime = 0;
    for (int i = 0; i < 56; ++i)
        w->TimerTimer();
    EXPECT_EQ(w->SentCount("STM"), 0);
    w->TimerTimer();
    EXPECT_EQ(w->SentCount("STM"), 1);
    ASSERT_TRUE(WaitFor([&] { return client.StatusNumbers.size() == 5; }));
}

TEST_F(PortalServer, MetaStockStartsNineTicksAfterTheEntitlementRequest)
{
    TPortalTestClient& client = Connect();
    client.LogOn(QStringLiteral("EQDBCVND"), 1, true);
    ASSERT_TRUE(WaitFor([&] { return client.Entitlements == 1; }));
    TfrmPortalWoker* w = Worker();
    auto pcs = PortalClients();
    // The logon makes the Portal Client but leaves it stopped; the countdown has to run out before
    // it starts.
    ASSERT_EQ(pcs.size(), 1u);
    TsrPortalClient* pc = pcs[0];
    EXPECT_EQ(pc->Caption, QStringLiteral("Portal Client [Equis Data Server]"));
    EXPECT_EQ(pc->NeedSyn, fx.Dunmeade);
    EXPECT_TRUE(pc->MetaStockKey());
    EXPECT_EQ(pc->Status, 0);
    // The ticks are driven here; the countdown fires on the tick that finds it at 9.
    w->Timer.stop();
    // Real ticks may have passed while the test waited, so the countdown can stand anywhere from 1
    // to 9 here. From 1 it takes eight ticks to reach 9 and a ninth to start the client.
    ASSERT_GE(w->TimerTag, 1);
    ASSERT_LE(w->TimerTag, 9);
    while (w->TimerTag < 9)
        w->TimerTimer();
    EXPECT_EQ(pc->Status, 0);
    // The worker takes no quotes before the start, so one posted now would not reach the program.
    EXPECT_FALSE(w->flQuote);
    w->TimerTimer();
    EXPECT_EQ(pc->Status, 1);
    EXPECT_TRUE(w->flQuote);

    // MetaStock takes trade blocks, named in the maker's scheme.
    PostEurUsd(1.2345f);
    ASSERT_TRUE(WaitFor([&] { return !client.Quotes.empty(); }));
    EXPECT_EQ(client.Quotes[0].BType, 1);
    EXPECT_EQ(client.Quotes[0].Name, QStringLiteral("EURUSD"));
    EXPECT_EQ(client.Quotes[0].Bid, 12345);
}

TEST_F(PortalServer, QuotesReachTheProgramAsBidAndTradeBlocks)
{
    TPortalTestClient& client = Connect();
    client.LogOn(QStringLiteral("Test Chart"), 2);
    ASSERT_TRUE(WaitFor([&] { return client.StatusNumbers.size() == 2; }));
    auto pcs = PortalClients();
    ASSERT_EQ(pcs.size(), 1u);
    TsrPortalClient* pc = pcs[0];
    EXPECT_EQ(pc->Status, 1);
    EXPECT_EQ(pc->App, QStringLiteral("Test Chart"));
    TIniFile& ini = Services().Ini();
    EXPECT_EQ(ini.ReadString(pc->Sini, QStringLiteral("Class"), QString()), QStringLiteral("FRMPORTALCLIENT"));
    EXPECT_EQ(ini.ReadString(pc->Sini, QStringLiteral("ServiceType"), QString()), QStringLiteral("Portal Client"));
    {
        // The stored class loads the client again at the next start.
        Services().NewServiceID = 50;
        std::unique_ptr<TService> again(CreateService(ini.ReadString(pc->Sini, QStringLiteral("Class"), QString())));
        EXPECT_TRUE(qobject_cast<TsrPortalClient*>(again.get()));
    }
    // With this set a quote gives two blocks, the bid block and then the trade block with the next
    // block number. The two EURUSD quotes therefore make the 4 blocks waited for below, and the
    // GBPUSD quotes add none.
    pc->TradeRecord = true;

    PostEurUsd(1.2345f);
    // A symbol without a name in the client's scheme is skipped with one line.
    auto q = ServiceFixture::Quote(QStringLiteral("GBPUSD"), 1.5f, 46000.5, 1);
    source->QuotePost(q);
    q = ServiceFixture::Quote(QStringLiteral("GBPUSD"), 1.6f, 46000.5, 1);
    source->QuotePost(q);
    PostEurUsd(1.2346f);
    ASSERT_TRUE(WaitFor([&] { return client.Quotes.size() == 4; }));
    EXPECT_EQ(client.Quotes[0].BType, 10);
    EXPECT_EQ(client.Quotes[0].Name, QStringLiteral("EUR/USD"));
    EXPECT_EQ(client.Quotes[0].Size, 7 + 243);
    EXPECT_EQ(client.Quotes[0].Bid, 12345);
    EXPECT_EQ(client.Quotes[0].Decimals, 4);
    EXPECT_EQ(client.Quotes[1].BType, 1);
    EXPECT_EQ(client.Quotes[1].Size, 7 + 169);
    EXPECT_EQ(client.Quotes[1].Number, client.Quotes[0].Number + 1);
    EXPECT_EQ(client.Quotes[2].Bid, 12346);
    // Two quotes of the unnamed symbol were posted, but the missing name is reported once, so a
    // busy symbol cannot fill the log.
    EXPECT_EQ(serverLog.filter(QStringLiteral("символа 2")).size(), 1) << serverLog.join('\n').toStdString();
}

TEST_F(PortalServer, OneClientPerProgramAndAnOlderConnectionNeverStopsIt)
{
    TPortalTestClient& first = Connect();
    first.LogOn(QStringLiteral("Test Chart"), 2);
    ASSERT_TRUE(WaitFor([&] { return first.StatusNumbers.size() == 2; }));
    TPortalTestClient& second = Connect();
    second.LogOn(QStringLiteral("Test Chart"), 2);
    ASSERT_TRUE(WaitFor([&] { return second.StatusNumbers.size() == 2; }));
    auto pcs = PortalClients();
    ASSERT_EQ(pcs.size(), 1u);
    TsrPortalClient* pc = pcs[0];
    ASSERT_TRUE(pc->Woker);
    // The newer connection takes the Portal Client over. This link decides who may stop it: the
    // older connection closes next, and the client must stay at Status 1 and serve the second one.
    EXPECT_EQ(pc->Woker.data(), Worker(1));

    first.Socket().disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return server->ClientBox.size() == 1; }));
    EXPECT_EQ(pc->Status, 1);
    PostEurUsd(1.2345f);
    ASSERT_TRUE(WaitFor([&] { return !second.Quotes.empty(); }));

    // The connection the client serves stops it when it closes; the next logon reuses it.
    second.Socket().disconnectFromHost();
    // The checks that follow need the close to have been handled by the server, not just asked for
    // by the program, so the test waits for the server's own list to empty.
    ASSERT_TRUE(WaitFor([&] { return server->ClientBox.empty(); }));
    EXPECT_EQ(pc->Status, 0);
    EXPECT_FALSE(pc->Woker);
    TPortalTestClient& third = Connect();
    third.LogOn(QStringLiteral("Test Chart"), 2);
    ASSERT_TRUE(WaitFor([&] { return third.StatusNumbers.size() == 2; }));
    EXPECT_EQ(PortalClients().size(), 1u);
    EXPECT_EQ(pc->Status, 1);
    // The day records of the closed connection were kept in the client's section.
    EXPECT_TRUE(Services().Ini().ValueExists(pc->Sini, QStringLiteral("DayBarO_1")));
}

TEST_F(PortalServer, TheUserCannotStartAPortalClient)
{
    // Made directly and not through a logon, so it has no connection to serve. Its start must
    // leave it stopped and give the reason as the comment.
    auto* pc = fx.Make<TsrPortalClient>(9);
    pc->Start();
    EXPECT_EQ(pc->Status, 0);
    EXPECT_EQ(pc->FComment, QStringLiteral("Сервис автоматически запускает Portal Server"));
}

TEST_F(PortalServer, BadBlockSizesWarnOnceAndKeepTheConnection)
{
    TPortalTestClient& client = Connect();
    client.LogOn(QStringLiteral("Test Chart"), 0);
    ASSERT_TRUE(WaitFor([&] { return client.LogonReplySize != 0; }));
    TfrmPortalWoker* w = Worker();
    // Each bad block drops what was read with it; the connection stays.
    const qint64 before = w->BytesRead;
    for (int i = 0; i < 3; ++i)
        client.SendRaw(QByteArray(30, '\0'));
    // The test waits for all 90 bytes before it sends the request. A request that came in the same
    // read as a bad block would be dropped with it and never answered. The sum holds however the
    // network joins or splits the three writes.
    ASSERT_TRUE(WaitFor([&] { return w->BytesRead == before + 90; }));
    client.SendRaw(TPortalTestClient::CommandBlock(QStringLiteral("MESSAGE_STATUS")));
    ASSERT_TRUE(WaitFor([&] { return client.StatusNumbers.size() == 1; }));
    // Three bad blocks, one warning: the later ones are dropped in silence, while the request sent
    // after them is still answered.
    EXPECT_EQ(serverLog.filter(QStringLiteral("Ошибка обработки полученного блока")).size(), 1);
    EXPECT_EQ(client.Socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(PortalServer, LogonsCreateAtMost32Clients)
{
    // Fills the limit with clients that carry other program names, so the logon cannot reuse one
    // and would have to make a new one. The program is then disconnected, and the log line names
    // both it and its address.
    for (int i = 0; i < TsrPortalServer::MaxAutoClients; ++i)
        fx.Make<TsrPortalClient>(100 + i)->App = QStringLiteral("Program %1").arg(i);
    TPortalTestClient& client = Connect();
    client.LogOn(QStringLiteral("One More"), 2);
    ASSERT_TRUE(WaitFor([&] { return client.Socket().state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(PortalClients().size(), size_t(TsrPortalServer::MaxAutoClients));
    EXPECT_EQ(serverLog.filter(QStringLiteral("One More")).filter(QStringLiteral("127.0.0.1")).size(), 1);
}

TEST_F(PortalServer, APeerThatStopsReadingIsDroppedAtTheQueueCap)
{
    TPortalTestClient& client = Connect();
    client.LogOn(QStringLiteral("Slow Chart"), 2);
    ASSERT_TRUE(WaitFor([&] { return client.StatusNumbers.size() == 2; }));
    TfrmPortalWoker* w = Worker();
    // The worker is destroyed once the drop is carried out. The guard turns null by itself at that
    // moment, which is how the test learns of it.
    QPointer<TfrmPortalWoker> guard(w);
    TQuote q;
    q.Symbol = fx.Symbol(1);
    q.SymbolID = 1;
    q.SymbolName = QStringLiteral("EUR/USD");
    q.Value1 = 1.2f;
    q.Value2 = 1.2002f;
    // Without returning to the event loop nothing leaves: the queue grows to the cap.
    int sent = 0;
    // The count of 100000 only keeps a broken cap from looping forever. The quotes go straight to
    // the worker, past the Portal Client, so the queue is the one thing that can hold them back.
    while (guard && !w->Dropping() && sent < 100000) {
        w->Quote(q);
        ++sent;
    }
    // The cap is an upper bound that is held even at the moment of the drop. The count below it
    // shows that the loop ended because of the drop and not because the limit of the loop was
    // reached.
    EXPECT_LE(w->QueuedBytes(), TfrmPortalWoker::MaxSendQueue);
    EXPECT_LT(sent, 100000);
    ASSERT_TRUE(WaitFor([&] { return guard.isNull(); }));
    EXPECT_EQ(serverLog.filter(QStringLiteral("не читает данные")).size(), 1);
    EXPECT_EQ(PortalClients()[0]->Status, 0);
}

TEST_F(PortalServer, StopClosesEveryConnectionAndItsClient)
{
    for (const char* name : {"A", "B", "C"}) {
        TPortalTestClient& c = Connect();
        c.LogOn(QLatin1String(name), 2);
        // Waiting for each program in turn fixes the order of the logons, and with it the order of
        // the labels checked below.
        ASSERT_TRUE(WaitFor([&] { return c.StatusNumbers.size() == 2; }));
    }
    EXPECT_EQ(server->ClientLabels(), (QStringList{"A", "B", "C"}));
    server->Stop();
    // Checked without a wait: the stop itself empties the box and stops the Portal Clients, before
    // the event loop runs again. The programs learn of it through their sockets, so their side
    // does have to be waited for. The Portal Clients stay in the list of services.
    EXPECT_TRUE(server->ClientBox.empty());
    for (TsrPortalClient* pc : PortalClients())
        EXPECT_EQ(pc->Status, 0);
    for (auto& c : clients)
        ASSERT_TRUE(WaitFor([&] { return c->Socket().state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(PortalServer, GlobalServerLogonMarksItConnectedAndMinimizesIt)
{
    auto desktop = std::make_unique<TFakeDesktop>();
    // The reference is taken before the pointer is moved. The move hands over ownership but leaves
    // the object where it is, so it can still be read after Feeds holds it.
    TFakeDesktop& d = *desktop;
    d.Windows.insert(QStringLiteral("GlobalServer - Desktop Edition by Omega Research"));
    // Set before the logon, because the window is looked for and minimized while the logon is
    // handled.
    Feeds().SetDesktop(std::move(desktop));
    TPortalTestClient& client = Connect();
    client.LogOn(QStringLiteral("Omega Server"), 2);
    ASSERT_TRUE(WaitFor([&] { return client.StatusNumbers.size() == 2; }));
    EXPECT_TRUE(Feeds().Global.GlobalServerConnected);
    EXPECT_EQ(d.Minimized.size(), 1);
    client.Socket().disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return !Feeds().Global.GlobalServerConnected; }));
}

TEST_F(PortalServer, ALogonWithoutAProgramNameIsRefusedAndCreatesNothing)
{
    const int servicesBefore = int(Services().ServiceList.size());
    // Blanks, control bytes and bytes above 127 leave no name.
    const QByteArray names[]
        = {QByteArray(32, ' '), QByteArray(32, '\0'), QByteArray("\x01Chart"), QByteArray(32, char(0xC8))};
    std::vector<QByteArray> reads;
    for (const QByteArray& name : names) {
        QByteArray logon = TPortalTestClient::LogonBlock(QString(), 172);
        logon.replace(20, name.size(), name);
        reads.push_back(logon + TPortalTestClient::CommandBlock(QStringLiteral("MESSAGE_STATUS")));
    }
    // A first read that ends before the name field.
    reads.push_back(TPortalTestClient::ShortLogon(QStringLiteral("Chart"), 20));
    int n = 0;
    for (const QByteArray& read : reads) {
        TPortalTestClient& client = Connect();
        client.SendRaw(read);
        ASSERT_TRUE(WaitFor([&] { return client.Socket().state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(client.LogonReplySize, 0);
        ++n;
        // Refused logons are logged one by one, unlike bad block sizes, which are reported once
        // for a connection.
        EXPECT_EQ(serverLog.filter(QStringLiteral("без имени программы")).size(), n);
    }
    EXPECT_TRUE(PortalClients().empty());
    // A refusal must leave nothing behind, neither a service in the list nor a section in the
    // settings file, or repeated bad logons would fill both.
    EXPECT_EQ(int(Services().ServiceList.size()), servicesBefore);
    const QString ini = QString::fromUtf8(fx.Dir().Read(QStringLiteral("Marrowind.ini")));
    EXPECT_FALSE(ini.contains(QStringLiteral("Portal Client"))) << ini.toStdString();
    ASSERT_TRUE(WaitFor([&] { return server->ClientBox.empty(); }));
}

TEST_F(PortalServer, LogonNamesAreMappedAndDecideHowTheClientStarts)
{
    // A client of MetaStock 7 that is marked as 7.x starts at once too.
    auto* ms7x = fx.Make<TsrPortalClient>(50);
    ms7x->App = QStringLiteral("Equis Data Server 7");
    ms7x->Ms7x = true;
    // Some names are matched whole and some by a part. "4.1" is mapped but "4.10" is kept, and
    // "EQDBCVND" is mapped but its small letters are not. "Equis 72" is found anywhere in the
    // text, and "Equis" without it gives the version 7 name.
    struct Case {
        const char* sent;
        const char* app;
        bool startsNow;
        bool metaStock;
        bool quotesAtLogon;
    } cases[] = {
        {"4.1", "Signal 4.1", true, false, false},
        {"MS Equis 72 feed", "Equis Data Server 7.2", true, true, true},
        {"Equis 72", "Equis Data Server 7.2", true, true, true},
        {"Equis Reader", "Equis Data Server 7", true, true, true}, // the Ms7x client above
        {"EQDBCVND", "Equis Data Server", false, true, false},
        {"4.10", "4.10", true, false, false},
        {"eqdbcvnd", "eqdbcvnd", true, false, false},
        {"Omega Server", "Omega Server", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        TPortalTestClient& client = Connect();
        // The logon is sent alone, without status requests, because a status request would itself
        // turn the quotes on and hide what the logon did to flQuote.
        client.SendRaw(TPortalTestClient::LogonBlock(QLatin1String(c.sent), 172));
        ASSERT_TRUE(WaitFor([&] { return client.LogonReplySize != 0; }));
        TfrmPortalWoker* w = Worker(server->ClientBox.size() - 1);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Caption, QLatin1String(c.app));
        EXPECT_TRUE(w->NameAdd.isEmpty());
        TsrPortalClient* pc = nullptr;
        // Looked up by program name, since several clients exist by now. Two of the cases map to
        // the same name and so share one client.
        for (TsrPortalClient* x : PortalClients())
            if (x->App == QLatin1String(c.app))
                pc = x;
        ASSERT_TRUE(pc);
        EXPECT_EQ(pc->Status == 1, c.startsNow);
        // A client that waits has its countdown at 1 right after the logon; one that starts at
        // once has none.
        EXPECT_EQ(w->TimerTag, c.startsNow ? 0 : 1);
        EXPECT_EQ(w->MetaStock, c.metaStock);
        EXPECT_EQ(w->flQuote, c.quotesAtLogon);
        // The default is the opposite of what is expected, so a value missing from the settings
        // fails the check instead of passing by chance.
        EXPECT_EQ(pc->Ini().ReadBool(pc->Sini, QStringLiteral("MetaStock"), !c.metaStock), c.metaStock);
        EXPECT_EQ(w->GlobalServer, QLatin1String(c.sent) == QLatin1String("Omega Server"));
    }
}

TEST_F(PortalServer, APeerFromAnotherComputerIsNamedWithItsAddress)
{
    const QString host = TsrPortalServer::DefaultHost();
    if (host == QLatin1String("127.0.0.1"))
        GTEST_SKIP() << "this computer has no address but the loopback";
    // Host and the listener switches are changed while the server is stopped; the listeners are
    // opened with them at the next start.
    server->Stop();
    server->NetServer = true;
    server->Host = host;
    struct Case {
        bool local;
        const char* sent;
        QString app;
        bool globalServer;
    } cases[] = {
        // With the loopback listener on, GlobalServer is only the one on this computer.
        {true, "Omega Server", QStringLiteral("Omega Server/") + host, false},
        {true, "4.1", QStringLiteral("Signal 4.1/") + host, false},
        // Without it, GlobalServer elsewhere is served as GlobalServer.
        {false, "Omega Server", QStringLiteral("Omega Server/") + host, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        server->Stop();
        server->Local = c.local;
        server->Start();
        ASSERT_EQ(server->Status, 1);
        ASSERT_TRUE(server->SrvNet->isListening());
        clients.push_back(std::make_unique<TPortalTestClient>());
        TPortalTestClient& client = *clients.back();
        client.ConnectTo(host, server->SrvNet->serverPort());
        ASSERT_TRUE(WaitFor([&] { return client.Socket().state() == QAbstractSocket::ConnectedState; }));
        client.SendRaw(TPortalTestClient::LogonBlock(QLatin1String(c.sent), 172));
        ASSERT_TRUE(WaitFor([&] { return client.LogonReplySize != 0; }));
        TfrmPortalWoker* w = Worker(server->ClientBox.size() - 1);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Caption, c.app);
        EXPECT_EQ(w->NameAdd, QStringLiteral("/") + host);
        // The name with the address is the same in the first and third case; whether the loopback
        // listener is on decides if the peer counts as GlobalServer.
        EXPECT_EQ(w->GlobalServer, c.globalServer);
        EXPECT_EQ(Feeds().Global.GlobalServerConnected, c.globalServer);
        // The Portal Client carries the address in its name too, so the same program on two
        // computers gets two clients.
        bool found = false;
        for (TsrPortalClient* x : PortalClients())
            found = found || x->App == c.app;
        EXPECT_TRUE(found);
    }
}

TEST_F(PortalServer, ListenersThatCannotOpenAreReported)
{
    FakePrompt& prompt = FakePrompt::Install(fx.Dir().Context());
    QTcpServer taken;
    // Port 0 lets the system pick a free port, and the socket keeps it until the test ends. A
    // listener of the server on the same address and port is then bound to fail.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const QString inUse127
        = QStringLiteral("Адрес 127.0.0.1, необходимый для работы сервиса, уже используется другой программой");
    struct Case {
        bool network;
        QString host;
        bool takenPort;
        int status;
        QString comment;
    } cases[] = {
        // The network listener: the service stops, with the address in the text.
        {true, QStringLiteral("127.0.0.1"), true, 0, inUse127},
        // An address this computer does not have (a documentation address).
        {true, QStringLiteral("192.0.2.7"), false, 0,
            QStringLiteral("Адрес 192.0.2.7, необходимый для работы сервиса, уже используется другой программой")},
        // The loopback listener: the service goes on.
        {false, QString(), true, 1, inUse127},
    };
    int shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        server->Stop();
        server->NetServer = c.network;
        // One listener at a time is switched on, so a failure can be put down to that one.
        server->Local = !c.network;
        server->Host = c.host;
        // The address that is not on this computer gets port 0, so that its failure comes from the
        // address and not from a port in use.
        server->ListenPort = c.takenPort ? taken.serverPort() : 0;
        // The main log runs on through all cases, so the reports are counted before and after.
        const int errorsBefore = int(fx.MainLog.Lines.filter(QStringLiteral(".Start: ")).size());
        server->Start();
        EXPECT_EQ(server->Status, c.status);
        EXPECT_EQ(server->FComment, c.comment);
        // Zero in the last case as well: the service is at Status 1 there, but it has no open
        // listener.
        EXPECT_EQ(server->ServingPort(), 0);
        // A warning that does not wait, titled with the service's caption.
        ASSERT_EQ(prompt.Requests.size(), ++shown);
        EXPECT_EQ(prompt.Requests.back().Text, c.comment);
        EXPECT_EQ(prompt.Requests.back().Type, mtWarning);
        EXPECT_EQ(prompt.Requests.back().Caption, server->Caption);
        // And a report naming the service.
        const QStringList errors = fx.MainLog.Lines.filter(QStringLiteral(".Start: "));
        ASSERT_EQ(int(errors.size()), errorsBefore + 1);
        EXPECT_TRUE(errors.back().contains(server->Caption + QStringLiteral(".Start: ") + c.comment))
            << errors.back().toStdString();
    }
}

TEST_F(PortalServer, AComputerNameInHostIsLookedUpWhileTheLoopbackListenerServes)
{
    FakePrompt& prompt = FakePrompt::Install(fx.Dir().Context());
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const QString localhost = QStringLiteral("localhost");
    const QString listened = QStringLiteral("SrvNet.Listen localhost");
    // A client logs on at the port and gets its status replies.
    auto serves = [&](quint16 port) {
        clients.push_back(std::make_unique<TPortalTestClient>());
        TPortalTestClient& c = *clients.back();
        c.ConnectTo(QStringLiteral("127.0.0.1"), port);
        c.LogOn(QStringLiteral("Named Host Chart"), 2);
        return WaitFor([&] { return c.StatusNumbers.size() == 2; });
    };

    // With the loopback listener on, it listens at once; the name (this computer's loopback)
    // is then served by it.
    server->Stop();
    server->NetServer = true;
    server->Local = true;
    server->Host = localhost;
    server->Start();
    EXPECT_EQ(server->Status, 1);
    // Checked before the event loop has run, so the loopback listener does not wait for the
    // look-up of the name. The log line waited for below shows when the answer has come.
    ASSERT_TRUE(server->Srv->isListening());
    EXPECT_TRUE(server->FComment.isEmpty()) << server->FComment.toStdString();
    ASSERT_TRUE(WaitFor([&] { return serverLog.contains(listened); }));
    EXPECT_EQ(server->Status, 1);
    EXPECT_TRUE(serves(server->Srv->serverPort()));

    // The network listener alone: it opens on the address the name resolves to.
    server->Stop();
    server->Local = false;
    // The line is in the log from the first part already; without clearing it the check below
    // would pass whatever happened.
    serverLog.clear();
    server->Start();
    // The service counts as started while the name is still being looked up, and the listener
    // opens later, when the answer arrives.
    EXPECT_EQ(server->Status, 1);
    ASSERT_TRUE(WaitFor([&] { return server->SrvNet->isListening(); }));
    EXPECT_EQ(server->SrvNet->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_TRUE(serverLog.contains(listened));
    EXPECT_FALSE(server->Srv->isListening());
    EXPECT_TRUE(serves(server->SrvNet->serverPort()));
    EXPECT_TRUE(prompt.Requests.empty());

    // A name whose address is taken: the service stops first, then says why, as for an address.
    server->Stop();
    server->ListenPort = taken.serverPort();
    const int errorsBefore = int(fx.MainLog.Lines.filter(QStringLiteral(".Start: ")).size());
    server->Start();
    ASSERT_TRUE(WaitFor([&] { return server->Status == 0; }));
    const QString inUse
        = QStringLiteral("Адрес localhost, необходимый для работы сервиса, уже используется другой программой");
    EXPECT_EQ(server->FComment, inUse);
    EXPECT_EQ(server->ServingPort(), 0);
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests.back().Text, inUse);
    EXPECT_EQ(int(fx.MainLog.Lines.filter(QStringLiteral(".Start: ")).size()), errorsBefore + 1);

    // A text that names no computer stops the service at once; nothing listens.
    server->ListenPort = 0;
    // The loopback listener is switched on here too, and still ServingPort must be 0: a Host that
    // cannot be used stops the whole service, not just its network side.
    server->Local = true;
    server->Host = QStringLiteral("two words");
    server->Start();
    EXPECT_EQ(server->Status, 0);
    EXPECT_EQ(server->FComment, QStringLiteral("\"two words\" не является адресом или именем компьютера"));
    EXPECT_EQ(server->ServingPort(), 0);

    // A stop before the answer: the answer opens nothing.
    server->Host = localhost;
    server->Local = false;
    server->Start();
    // Start and stop follow each other without the event loop running in between, so the answer to
    // the look-up is still to come when the server is started again.
    server->Stop();
    // With the network listener off for the new start, nothing but the old answer could open it.
    server->NetServer = false;
    server->Local = true;
    server->Start();
    ASSERT_TRUE(server->Srv->isListening());
    serverLog.clear();
    // The loopback listener's own start is answered after the stale look-up: wait for a logon.
    EXPECT_TRUE(serves(server->Srv->serverPort()));
    // The logon above has kept the event loop running, so the old answer has had its turn by now.
    // Checked any earlier, a closed listener would prove nothing.
    EXPECT_FALSE(server->SrvNet->isListening());
    EXPECT_FALSE(serverLog.contains(listened));
}

TEST_F(PortalServer, TheWatchdogIsArmedAgainWhenGlobalServerDisconnects)
{
    TPortalTestClient& client = Connect();
    client.LogOn(QStringLiteral("Omega Server"), 2);
    ASSERT_TRUE(WaitFor([&] { return client.StatusNumbers.size() == 2; }));
    TGlobalWatch& g = Feeds().Global;
    ASSERT_TRUE(g.GlobalServerConnected);
    g.GlobalClientExists = true;
    g.GlobalOnLine = false; // re-armed whatever this says
    server->gTimer.stop();
    // A value the tick counter would not give, so any change shows. The timer is stopped for the
    // same reason: if it runs afterwards, the disconnect started it.
    g.GlobalActionTick = -1000;
    // Taken before the disconnect, so that the new tick can be held between this moment and the
    // present one; its exact value depends on how long the close takes.
    const int64_t before = AppContext().TickCounter();
    client.Socket().disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return !g.GlobalServerConnected; }));
    EXPECT_GE(g.GlobalActionTick, before);
    EXPECT_LE(g.GlobalActionTick, AppContext().TickCounter());
    EXPECT_TRUE(server->gTimer.isActive());
}

TEST_F(PortalServer, TheWatchdogStaysOffWhenNoGlobalServerClientExists)
{
    TPortalTestClient& client = Connect();
    client.LogOn(QStringLiteral("Omega Server"), 2);
    ASSERT_TRUE(WaitFor([&] { return client.StatusNumbers.size() == 2; }));
    TGlobalWatch& g = Feeds().Global;
    // The one condition that differs from the test above. With no such client there is nothing to
    // watch, so the disconnect may clear the connected flag but must leave the tick and the timer
    // alone.
    g.GlobalClientExists = false;
    server->gTimer.stop();
    g.GlobalActionTick = -1000;
    client.Socket().disconnectFromHost();
    // The flag falls when the server handles the close. Only after that does an untouched -1000
    // mean that the watchdog was left alone, and not merely that nothing had happened yet.
    ASSERT_TRUE(WaitFor([&] { return !g.GlobalServerConnected; }));
    EXPECT_EQ(g.GlobalActionTick, -1000);
    EXPECT_FALSE(server->gTimer.isActive());
}

TEST(PortalServerHost, DefaultHostIsNotLoopbackWhenTheComputerHasAnAddress)
{
    const QString h = TsrPortalServer::DefaultHost();
    QHostAddress a;
    // setAddress accepts a numeric address and no computer name, so this also proves that the
    // default can be listened on without a look-up.
    ASSERT_TRUE(a.setAddress(h));
    EXPECT_EQ(a.protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_TRUE(TsrPortalServer::IsWildcardHost(QStringLiteral("0.0.0.0")));
    EXPECT_FALSE(TsrPortalServer::IsWildcardHost(QStringLiteral("127.0.0.1")));
}
