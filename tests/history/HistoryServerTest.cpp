// The download service against the history-server simulator and raw servers on 127.0.0.1: the
// back-fill of missed text history into a real History Database, giving up on missing files,
// redirects, answers that are not files and a stalled transfer.
#include "HistoryServerSim.h"
#include "feeds/sr_PortalClient.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_Time.h"
#include "netclient/sr_NetClientDM.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseLinks.h"
#include "qbase/sr_SSMC.h"
#include "services/sr_FeedHooks.h"
#include "services/sr_NetHooks.h"
#include "services/sr_RND.h"
#include "shell/mn_PowerEvents.h"
#include "shell/sr_ServiceClasses.h"
#include "support/FakeProgress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
constexpr int HistID = 8;
}

class HistoryServerTest : public HistoryFixture {
protected:
    HistoryServerTest()
    {
        InstallQBaseHistoryLinks();
        sim.ServerNow = [] { return TsrHistoryServer::NowServer(); };
        EXPECT_TRUE(sim.Listen());
        Services().NewServiceID = 3;
        auto* rnd = new TSrRND;
        Services().Add(rnd);
        Services().srNetClientDM = rnd;
    }

    TsrHistoryServer* makeHistory(const QString& host, TDateTime histTextDT)
    {
        const QString sec = QStringLiteral("Service_%1").arg(HistID);
        TIniFile& ini = Services().Ini();
        ini.WriteBool(sec, "HistText", true);
        ini.WriteString(sec, "HistHost", host);
        ini.WriteDateTime(sec, "HistTextDT", histTextDT);
        Services().NewServiceID = HistID;
        auto* h = new TsrHistoryServer;
        Services().Add(h);
        return h;
    }

    /// One quiet timer pass a second (or step) later; waits for a transfer it starts.
    void pass(TsrHistoryServer& h, double seconds = 1)
    {
        wd.Clock().SetLocal(wd.Clock().NowLocal() + seconds / 86400.0, 0);
        h.Timer();
        ASSERT_TRUE(waitFor([&] { return !h.Downloading; }));
    }
    bool drain(TsrHistoryServer& h, int maxPasses, double seconds = 1)
    {
        for (int i = 0; i < maxPasses && h.List.Count() > 0; ++i)
            pass(h, seconds);
        return h.List.Count() == 0;
    }

    /// A working service without the network whose queue is emptied after its start.
    TsrHistoryServer* startedWithEmptyQueue()
    {
        startService();
        Services().Ini().WriteBool("Service_8", "HistInet", false);
        TsrHistoryServer* h = makeHistory(QStringLiteral("hist.test"), At(2024, 3, 13, 9));
        h->Start();
        h->List.Clear();
        h->f = nullptr;
        return h;
    }

    THistoryServerSim sim{42};
};

TEST_F(HistoryServerTest, BackFillStoresTheSimulatorsBarsExactly)
{
    TSrQBase* q = startService();
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 11));
    h->Start();
    ASSERT_EQ(h->Status, 1);
    ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
    EXPECT_TRUE(drain(*h, 40));
    EXPECT_TRUE(sim.Requests.contains("2024/03/110324.zip"));
    EXPECT_TRUE(sim.Requests.contains("today/last.txt"));
    EXPECT_TRUE(sim.Requests.contains("today/130324-0600-1100.zip")) << sim.Requests.join(' ').toStdString();
    EXPECT_EQ(h->FilesImported, 4);

    const TDateTime from = At(2024, 3, 11), to = At(2024, 3, 13, 11);
    for (int sym : {EUR, GBP}) {
        std::vector<TSimBar> want;
        for (const TSimBar& b : sim.Bars(from, to))
            if (b.Symbol == sym - 1)
                want.push_back(b);
        TDateTime last = 0;
        const THistoryList got = q->GetHistory(1, sym, last, from, to, false);
        ASSERT_FALSE(got.empty());
        for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
            if (std::abs(got[i].DT - want[i].End) > 1e-8) {
                ADD_FAILURE() << "first difference at " << i << " "
                              << FormatDateTime("dd.MM hh:mm", want[i].End).toStdString() << " got "
                              << FormatDateTime("dd.MM hh:mm", got[i].DT).toStdString();
                break;
            }
        ASSERT_EQ(got.size(), want.size()) << sym << " " << FormatDateTime("dd hh:nn", got.front().DT).toStdString()
                                           << " " << FormatDateTime("dd hh:nn", got.back().DT).toStdString();
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_NEAR(got[i].DT, want[i].End, 1e-8) << i;
            ASSERT_EQ(got[i].O, want[i].O) << i;
            ASSERT_EQ(got[i].H, want[i].H) << i;
            ASSERT_EQ(got[i].L, want[i].L) << i;
            ASSERT_EQ(got[i].C, want[i].C) << i;
        }
    }
    // the history date reached the time live data began; downloaded zips are kept in the cache
    EXPECT_GE(h->fHistTextDT, h->FirstQ_Text);
    EXPECT_TRUE(wd.Exists("History/Download/110324.zip"));
    EXPECT_FALSE(wd.Exists("History/Import/110324.txt"));
}

TEST_F(HistoryServerTest, MissingFileIsGivenUpAfterFourTriesAndOthersLoad)
{
    startService();
    const QByteArray page = "<html><body>not here</body></html>";
    sim.RawResponses["2024/03/120324.zip"] = "HTTP/1.1 404 Not Found\r\nContent-Length: "
        + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    // an HTML page with status 200 is no zip either
    sim.RawResponses["today/130324-0000-0600.zip"] = "HTTP/1.1 200 OK\r\nContent-Length: "
        + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    // a redirect to the real file is followed
    sim.RawResponses["2024/03/110324.zip"]
        = "HTTP/1.1 302 Found\r\nLocation: /free_forex_quotes/2024/03/110324.zip?moved=1\r\nContent-Length: "
          "0\r\nConnection: close\r\n\r\n";
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 11));
    h->Start();
    ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
    EXPECT_TRUE(drain(*h, 80, 61));
    EXPECT_EQ(sim.Requests.count("2024/03/120324.zip"), 4);
    EXPECT_EQ(sim.Requests.count("today/130324-0000-0600.zip"), 4);
    EXPECT_EQ(sim.Requests.count("2024/03/110324.zip?moved=1"), 1);
}

TEST_F(HistoryServerTest, StalledTransferTimesOutAndItsLateEndIsIgnored)
{
    startService();
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> open;
    int requests = 0;
    QObject::connect(&raw, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = raw.nextPendingConnection()) {
            open.push_back(s);
            QObject::connect(s, &QTcpSocket::readyRead, [s, &requests] {
                if (s->readAll().contains("\r\n\r\n")) {
                    ++requests;
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nPK\x03\x04partial");
                }
            });
        }
    });
    TsrHistoryServer* h = makeHistory(QStringLiteral("127.0.0.1:%1").arg(raw.serverPort()), At(2024, 3, 12));
    h->Start();
    ASSERT_TRUE(waitFor([&] { return requests == 1 && h->ReceivedBytes() > 0; }));
    EXPECT_TRUE(h->Downloading);
    TFileGet* first = h->f;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->TryCount, 1);
    // ten minutes and a bit without data: the request is dropped and the next one sent
    wd.Clock().SetLocal(wd.Clock().NowLocal() + 11.0 / 1440, 0);
    h->Timer();
    EXPECT_TRUE(h->Downloading);
    ASSERT_TRUE(waitFor([&] { return requests == 2; }));
    EXPECT_EQ(h->RequestsSent, 2);
    // the first server socket closes late: nothing of it reaches the open request
    open.front()->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return h->ReceivedBytes() > 0; }));
    EXPECT_TRUE(h->Downloading);
    h->Stop();
    EXPECT_FALSE(h->Downloading);
}

TEST_F(HistoryServerTest, NewServerDayReloadsThePreviousDayOnlyAfterSixMinutes)
{
    startService();
    Services().Ini().WriteBool("Service_8", "HistInet", false);
    // server time 23:58 (local = GMT, server one hour ahead)
    wd.Clock().SetLocal(At(2024, 3, 13, 22, 58), 0);
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 13, 22, 0));
    h->Start();
    h->List.Clear();
    h->f = nullptr;
    const QString wholeDay = QStringLiteral("2024\\03\\130324.zip");
    auto queued = [&] {
        for (const auto& i : h->List.Items())
            if (i->FileName == wholeDay)
                return true;
        return false;
    };
    wd.Clock().SetLocal(At(2024, 3, 13, 23, 3), 0); // 00:03 of the new server day
    h->Timer();
    EXPECT_FALSE(queued());
    wd.Clock().SetLocal(At(2024, 3, 13, 23, 7), 0); // 00:07
    h->Timer();
    EXPECT_TRUE(queued());
    // a text date before the new day is kept: the range from it covers the whole previous day
    EXPECT_NEAR(h->fHistTextDT, At(2024, 3, 13, 22, 0), 1e-6);
    h->List.Clear();
    h->f = nullptr;
    wd.Clock().SetLocal(At(2024, 3, 13, 23, 9), 0);
    h->Timer();
    EXPECT_FALSE(queued()); // once only
}

TEST_F(HistoryServerTest, CheckArhKeepsTodayAndRecentFilesAndGoesOnAfterBadNames)
{
    startService();
    Services().Ini().WriteString("Service_8", "ArhDays", "0"); // clamped to 1
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 13));
    auto put = [&](const QString& rel, TDateTime stamp) {
        wd.Write(rel, "x");
        QFile f(wd.File(rel));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(DateTimeToQDateTime(stamp), QFileDevice::FileModificationTime);
    };
    const TDateTime now = At(2024, 3, 13, 10);
    put("History/Download/100324.zip", now - 5);
    put("History/Download/120324.zip", now - 0.1);
    put("History/Download/120324-0000-0600.zip", now - 0.1);
    put("History/Download/ab0324-0000-0600.zip", now - 5);
    put("History/Download/130324-0000-0600.zip", now - 0.1);
    put("History/Import/120324-0600-1900.zip", now - 0.1);
    put("History/Import/last.txt", now - 5);
    h->CheckArh();
    EXPECT_FALSE(wd.Exists("History/Download/100324.zip"));
    EXPECT_TRUE(wd.Exists("History/Download/120324.zip"));
    EXPECT_FALSE(wd.Exists("History/Download/120324-0000-0600.zip"));
    EXPECT_TRUE(wd.Exists("History/Download/ab0324-0000-0600.zip"));
    EXPECT_TRUE(wd.Exists("History/Download/130324-0000-0600.zip"));
    // a file listed in History/Import/ is deleted there
    EXPECT_FALSE(wd.Exists("History/Import/120324-0600-1900.zip"));
    EXPECT_TRUE(wd.Exists("History/Import/last.txt")); // a short name is left alone
}

TEST_F(HistoryServerTest, TradeStationStartsWhenTheTextHistoryIsLoaded)
{
    startService();
    std::vector<int> queueAtStart;
    TsrHistoryServer* h = nullptr;
    SetTradeStationStarter([&] { queueAtStart.push_back(h ? h->List.Count() : -1); });
    h = makeHistory(sim.HostPort(), At(2024, 3, 12));
    h->Start();
    ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
    EXPECT_TRUE(queueAtStart.empty());
    EXPECT_TRUE(drain(*h, 40));
    // asked once the queue ran empty after a text file, never before
    ASSERT_FALSE(queueAtStart.empty());
    for (int n : queueAtStart)
        EXPECT_EQ(n, 0);
    SetTradeStationStarter({});
}

TEST_F(HistoryServerTest, ResumeFromSleepRestartsTheDownloadOfAWorkingService)
{
    startService();
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 12));
    TPowerEvents power;
    WirePowerEvents(power);
    // a stopped service stays stopped
    power.Handle(pbtSuspend);
    power.Handle(pbtResumeSuspend);
    EXPECT_EQ(h->Status, 0);
    h->Start();
    ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
    EXPECT_TRUE(drain(*h, 40));
    EXPECT_EQ(h->List.Count(), 0);
    power.Handle(pbtSuspend);
    power.Handle(pbtResumeSuspend);
    // restarted with the missed history queued again
    EXPECT_EQ(h->Status, 1);
    EXPECT_GT(h->List.Count(), 0);
    EXPECT_TRUE(waitFor([&] { return !h->Downloading; }));
    // a resume without a suspend before it does not run it again
    h->SetComment(QStringLiteral("marker"));
    power.Handle(pbtResumeSuspend);
    EXPECT_EQ(h->FComment, QStringLiteral("marker"));
    power.Handle(pbtSuspend);
    power.Handle(pbtResumeSuspend);
    EXPECT_NE(h->FComment, QStringLiteral("marker"));
    h->Stop();
}

TEST_F(HistoryServerTest, ConnectedHostsTeachTheirAddresses)
{
    startService();
    // a raw HTTP proxy on 127.0.0.1 answers every request with a 404 page
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
    QStringList asked;
    QObject::connect(&raw, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = raw.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, [s, &asked] {
                const QByteArray req = s->readAll();
                if (!req.contains("\r\n\r\n"))
                    return;
                asked << QString::fromLatin1(req.left(req.indexOf("\r\n")));
                s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnone");
                s->disconnectFromHost();
            });
        }
    });
    const QString sec = QStringLiteral("Service_%1").arg(HistID);
    TIniFile& ini = Services().Ini();
    ini.WriteBool(sec, "Proxy", true);
    ini.WriteString(sec, "ProxyHost", "127.0.0.1");
    ini.WriteString(sec, "ProxyPort", QString::number(raw.serverPort()));
    ini.WriteString(sec, "IP1", "not an address");
    TsrHistoryServer* h = makeHistory(QStringLiteral("www.hist.test"), At(2024, 3, 12));
    EXPECT_TRUE(h->IP1.isEmpty());
    QStringList resolved;
    h->ResolveHost = [&resolved](const QString& host, std::function<void(const QString&)> answer) {
        resolved << host;
        answer(host == QLatin1String("www.hist.test") ? QStringLiteral("10.0.0.5") : QStringLiteral("10.0.0.6"));
    };
    h->Start();
    ASSERT_TRUE(waitFor([&] { return !h->Downloading && !asked.isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return h->IP1 == QLatin1String("10.0.0.5"); }));
    EXPECT_TRUE(asked.first().contains("http://www.hist.test/free_forex_quotes/")) << asked.first().toStdString();
    EXPECT_EQ(ini.ReadString(sec, "IP1", QString()), QStringLiteral("10.0.0.5"));
    EXPECT_TRUE(h->HostList.contains("10.0.0.5"));
    EXPECT_TRUE(h->IP2.isEmpty());
    // the second host teaches IP2; a name without "www" only joins the list
    h->HCliSessionConnected("www2.hist.test", "10.0.0.7");
    EXPECT_EQ(ini.ReadString(sec, "IP2", QString()), QStringLiteral("10.0.0.7"));
    h->HCliSessionConnected("mirror.hist.test", "10.0.0.8");
    EXPECT_EQ(h->IP1, QStringLiteral("10.0.0.5"));
    EXPECT_TRUE(h->HostList.contains("10.0.0.8"));
    // an address that is not a dotted IPv4 one teaches nothing
    h->HCliSessionConnected("www.hist.test", "");
    h->HCliSessionConnected("www.hist.test", "::1");
    EXPECT_EQ(ini.ReadString(sec, "IP1", QString()), QStringLiteral("10.0.0.5"));
    h->Stop();
}

TEST_F(HistoryServerTest, TransferFailuresGoThroughTheSocketErrorHandler)
{
    startService();
    // a port that refuses
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const quint16 port = gone.serverPort();
    gone.close();
    struct Call {
        int code;
        bool autoScan;
        QString host;
    };
    std::vector<Call> calls;
    SetSocketErrorHandler([&calls](TService*, int, int code, bool autoScan, const QString&, const QString& host,
                              const std::function<void()>& change) {
        calls.push_back({code, autoScan, host});
        change();
    });
    TsrHistoryServer* h = makeHistory(QStringLiteral("127.0.0.1:%1").arg(port), At(2024, 3, 12));
    h->Start();
    ASSERT_TRUE(waitFor([&] { return !h->Downloading && !calls.empty(); }));
    EXPECT_EQ(calls[0].code, 10061);
    EXPECT_TRUE(calls[0].autoScan);
    EXPECT_EQ(calls[0].host, QStringLiteral("127.0.0.1:%1").arg(port));
    h->Stop();
    // the program's own handler: an unreachable host is a status line, not an error
    RegisterServiceClasses();
    calls.clear();
    ServiceSocketError(h, 10061, 10061, true, "x", "host.example.net", [] {});
    EXPECT_TRUE(h->FComment.contains("host.example.net")) << h->FComment.toStdString();
    SetSocketErrorHandler({});
}

TEST_F(HistoryServerTest, StartAsksAgainForCorrectedBlocksMissedXpoAndKnowsTheClientsHosts)
{
    startService();
    RegisterServiceClasses();
    InitSSMC();
    TSSMC* c = SSMC();
    ASSERT_NE(c, nullptr);
    // the quote-server client with its hosts, a Portal Client in a run of quotes
    Services().NewServiceID = 20;
    auto* dm = new TsrNetClientDM;
    Services().Add(dm);
    dm->HostList = QStringList{QStringLiteral(" quotes1.test "), QString(), QStringLiteral("10.1.2.3")};
    Services().srNetClientDM = dm;
    Services().NewServiceID = 21;
    auto* pc = new TsrPortalClient;
    Services().Add(pc);
    pc->flSaveStart = true;
    Services().Ini().WriteBool("Service_8", "HistInet", false);
    TsrHistoryServer* h = makeHistory(QStringLiteral("hist.test"), At(2024, 3, 13, 9));
    c->SpikeDownloaded = true;
    c->Timer.setInterval(900000);
    h->GlobalImport().com = 5;
    h->GlobalImport().GSImportPassCount = 3;
    h->Host = QStringLiteral("elsewhere.test");
    h->flRestart = true;
    h->Start();
    ASSERT_EQ(h->Status, 1);
    EXPECT_FALSE(c->SpikeDownloaded);
    EXPECT_FALSE(pc->flSaveStart);
    EXPECT_EQ(h->GlobalImport().com, 0);
    EXPECT_EQ(h->GlobalImport().GSImportPassCount, 0);
    EXPECT_EQ(h->Host, QStringLiteral("hist.test"));
    EXPECT_TRUE(h->HostList.contains(QStringLiteral("quotes1.test")));
    EXPECT_TRUE(h->HostList.contains(QStringLiteral("10.1.2.3")));
    EXPECT_FALSE(h->HostList.contains(QString()));
    // a second start adds no host twice
    const int hosts = h->HostList.size();
    h->Stop();
    EXPECT_EQ(c->Timer.interval(), 30000);
    h->flRestart = false;
    h->Start();
    EXPECT_EQ(h->HostList.size(), hosts);
    h->Stop();
    SaveSSMC();
}

TEST_F(HistoryServerTest, StopKeepsTheCorrectedBlocksStillToFetch)
{
    startService();
    Services().Ini().WriteBool("Service_8", "HistInet", false);
    TsrHistoryServer* h = makeHistory(QStringLiteral("hist.test"), At(2024, 3, 13, 9));
    h->Start();
    THistBlockList blocks{{int(At(2024, 3, 11)) - 36894, 8, At(2024, 3, 11)}};
    h->MakeBlockList(blocks);
    const QString name = QStringLiteral("2024\\03\\110324.zip");
    auto queued = [&](int mode) {
        for (const auto& i : h->List.Items())
            if (i->FileName == name && i->MakeListMode == mode)
                return true;
        return false;
    };
    ASSERT_TRUE(queued(3));
    h->Stop();
    EXPECT_TRUE(queued(3));
    EXPECT_EQ(h->List.Count(), 1); // the missed history and "last.txt" are dropped
    h->Start();
    EXPECT_TRUE(queued(3));
    h->Stop();
}

TEST_F(HistoryServerTest, ABrokenCachedZipIsTriedFourTimesAndWaitsWhileTheDatabaseIsStopped)
{
    TSrQBase* q = startService();
    const QString sec = QStringLiteral("Service_%1").arg(HistID);
    Services().Ini().WriteBool(sec, "ReloadTXT", false);
    AppContext().Config().ConfAutoDownloadData = false; // the program setting off: the service's own choice counts
    Services().Ini().WriteBool(sec, "HistInet", false);
    // a cached day file whose text is not MetaStock text: the import fails
    const QByteArray zip = MakeZipArchive({{QStringLiteral("120324.txt"), QByteArray("<TICKER>,<PER>\nnot,a,bar\n")}});
    wd.Write("History/Download/120324.zip", zip);
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 12, 0));
    const TDateTime before = h->fHistTextDT;
    // while the History Database is stopped the file waits: no import, no try counted
    q->Stop();
    h->Start();
    for (int i = 0; i < 5; ++i)
        pass(*h, 61);
    EXPECT_EQ(h->FilesImported, 0);
    const TFileGet* item = nullptr;
    for (const auto& i : h->List.Items())
        if (i->FileName.endsWith(QLatin1String("120324.zip")))
            item = i.get();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->TryCount, 0);
    // with the database working again it is imported, fails, and is given up after four tries
    q->Start();
    ASSERT_EQ(q->Status, 1);
    for (int i = 0; i < 30; ++i) {
        wd.Write("History/Download/120324.zip", zip);
        pass(*h, 61);
    }
    EXPECT_EQ(h->FilesImported, 4);
    for (const auto& i : h->List.Items())
        EXPECT_FALSE(i->FileName.endsWith(QLatin1String("120324.zip")));
    EXPECT_LE(h->fHistTextDT, before + 1.0);
    h->Stop();
}

TEST_F(HistoryServerTest, AZipMemberLargerThanADayFileIsRefusedWithALogLine)
{
    startService();
    const QString sec = QStringLiteral("Service_%1").arg(HistID);
    Services().Ini().WriteBool(sec, "ReloadTXT", false);
    AppContext().Config().ConfAutoDownloadData = false; // the program setting off: the service's own choice counts
    Services().Ini().WriteBool(sec, "HistInet", false);
    // 25 MB of one letter packs into a small archive: no real day file is that large
    const QByteArray zip = MakeZipArchive({{QStringLiteral("120324.txt"), QByteArray(25 * 1024 * 1024, 'x')}});
    ASSERT_LT(zip.size(), 1024 * 1024);
    wd.Write("History/Download/120324.zip", zip);
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 12, 0));
    QStringList log;
    QObject::connect(h, &TService::LogLine, [&log](const QString& l) { log << l; });
    h->SetDebug(true);
    h->Start();
    pass(*h);
    EXPECT_EQ(h->FilesImported, 0);
    EXPECT_FALSE(wd.Exists("History/Import/120324.txt"));
    EXPECT_TRUE(log.join('\n').contains("member too large")) << log.join('\n').toStdString();
    h->Stop();
}

TEST_F(HistoryServerTest, ADownloadedDayIsImportedInDeferredStepsWithProgress)
{
    TSrQBase* q = startService();
    FakeProgressWindows& progress = FakeProgressWindows::Install(AppContext());
    const QString sec = QStringLiteral("Service_%1").arg(HistID);
    Services().Ini().WriteBool(sec, "HistInet", false);
    Services().Ini().WriteBool(sec, "ReloadTXT", false);
    AppContext().Config().ConfAutoDownloadData = false; // the program setting off: the service's own choice counts
    Services().Ini().WriteBool(sec, "ShowImportTXT", true);
    // a whole day of two symbols, minute by minute
    QByteArray text = "<TICKER>,<PER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\n";
    for (const char* sym : {"EURUSD", "GBPUSD"})
        for (int m = 1; m <= 1440; ++m)
            text += QByteArray(sym) + ",1,20240312," + QByteArray::number(m / 60 * 100 + m % 60).rightJustified(4, '0')
                + "00,1.1,1.2,1.0,1.15,0\n";
    wd.Write("History/Download/120324.zip", MakeZipArchive({{QStringLiteral("120324.txt"), text}}));
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 12, 0));
    h->Start();
    // the file is taken from the cache and its import started, but not run to its end in the
    // same step: the service waits in the importing state and the timer starts nothing else
    while (h->FilesImported == 0 && !h->Importing() && h->List.Count() > 0) {
        wd.Clock().SetLocal(wd.Clock().NowLocal() + 61.0 / 86400.0, 0);
        h->Timer();
    }
    ASSERT_TRUE(h->Importing());
    EXPECT_EQ(h->FilesImported, 0);
    EXPECT_TRUE(h->Downloading);
    const int sent = h->RequestsSent;
    h->Timer();
    EXPECT_EQ(h->RequestsSent, sent);
    ASSERT_TRUE(waitFor([&] { return !h->Importing(); }));
    EXPECT_EQ(h->FilesImported, 1);
    EXPECT_FALSE(h->Downloading);
    EXPECT_TRUE(progress.Plain->Shown);
    EXPECT_TRUE(progress.Plain->Closed);
    EXPECT_FALSE(progress.Plain->Positions.isEmpty());
    EXPECT_FLOAT_EQ(storedMinute(*q, EUR, At(2024, 3, 12, 12, 0)).C, 1.15f);
    h->Stop();
}

TEST_F(HistoryServerTest, RemovingAPanelsFilesKeepsTheCurrentOneAndOtherOrigins)
{
    TsrHistoryServer* h = startedWithEmptyQueue();
    struct Item {
        int day, type, mode;
    } items[] = {{4, 1, 1}, {4, 2, 1}, {4, 3, 1}, {5, 1, 0}, {5, 2, 3}, {6, 1, 1}};
    for (const Item& i : items) {
        auto g = WholeDayItem(int(At(2024, 3, i.day)), i.type);
        g->MakeListMode = i.mode;
        h->List.Add(std::move(g), int(At(2024, 3, 13)));
    }
    h->f = h->List.At(5); // the bid file of the 6th is being fetched
    h->HSListClear(1, 1); // the XPO panel's files: bid and trade of origin 1
    QStringList left;
    for (const auto& i : h->List.Items())
        left << QStringLiteral("%1/%2/%3").arg(i->FileName.right(10)).arg(i->FileType).arg(i->MakeListMode);
    EXPECT_EQ(left, QStringList({"040324.zip/3/1", "050324.xpo/1/0", "0324tr.xpo/2/3", "060324.xpo/1/1"}))
        << left.join(' ').toStdString();
    // only while the service works
    h->Stop();
    h->HSListClear(3, 1);
}

TEST_F(HistoryServerTest, ALocalCopyIsTakenInItsOrderAndKeptInTheSharedFolder)
{
    startService();
    const QString sec = QStringLiteral("Service_%1").arg(HistID);
    Services().Ini().WriteBool(sec, "HistInet", false);
    Services().Ini().WriteBool(sec, "HistBID", true);
    Services().Ini().WriteBool(sec, "HistFile", true);
    Services().Ini().WriteString(sec, "HistPath", wd.File("Shared/"));
    // where the bid file of 12 March lies, and where it is to be found
    struct Case {
        QStringList places;
        QString takenFrom;
    } cases[] = {
        {{"History/Download/", "History/Import/", "History/Import/Tmp/", "Shared/"}, "History/Download/"},
        {{"History/Import/", "History/Import/Tmp/", "Shared/"}, "History/Import/"},
        {{"History/Import/Tmp/", "Shared/"}, "History/Import/Tmp/"},
        {{"Shared/"}, "Shared/"},
    };
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 12, 0));
    h->Send2Global = false;
    QStringList log;
    QObject::connect(h, &TService::LogLine, [&log](const QString& l) { log << l; });
    h->SetDebug(true);
    for (const Case& c : cases) {
        for (const QString& sub : {"History/Download/", "History/Import/", "History/Import/Tmp/", "Shared/"})
            QFile::remove(wd.File(sub + "120324.xpo"));
        for (const QString& p : c.places)
            wd.Write(p + "120324.xpo", p.toLatin1());
        log.clear();
        auto item = WholeDayItem(int(At(2024, 3, 12)), 1);
        h->List.Clear();
        h->f = h->List.Add(std::move(item), int(At(2024, 3, 13)));
        h->Status = 1;
        ASSERT_TRUE(h->GetFile(h->f));
        EXPECT_TRUE(h->f->Loaded) << c.takenFrom.toStdString();
        const QString found = log.filter(QStringLiteral("копируем")).join(' ');
        EXPECT_TRUE(found.contains(wd.File(c.takenFrom + "120324.xpo"))) << found.toStdString();
        // the file handed on is kept in the shared folder too
        EXPECT_TRUE(wd.Exists("Shared/120324.xpo"));
        h->Status = 0;
    }
    EXPECT_EQ(h->RequestsSent, 0);
}

TEST_F(HistoryServerTest, TheSharedHistoryFolderIsTheStoredValueResolvedInTheWorkFolder)
{
    startService();
    const QString sec = QStringLiteral("Service_%1").arg(HistID);
    Services().Ini().WriteBool(sec, "HistInet", false);
    Services().Ini().WriteBool(sec, "HistBID", true);
    Services().Ini().WriteBool(sec, "HistFile", true);
    struct Case {
        const char* stored;
        QString folder; // in the work folder
    } cases[] = {
        {"c:\\HistoryLib\\", "HistoryLib/"}, // the Windows default names no folder here
        {"Shared\\Lib\\", "Shared/Lib/"},
        {"", "HistoryLib/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        QDir(wd.File("HistoryLib")).removeRecursively();
        QDir(wd.File("Shared")).removeRecursively();
        Services().Ini().WriteString(sec, "HistPath", QString::fromLatin1(c.stored));
        TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 12, 0));
        h->Send2Global = false;
        h->SetDebug(true);
        QStringList log;
        QObject::connect(h, &TService::LogLine, [&log](const QString& l) { log << l; });
        EXPECT_EQ(h->HistPath, QString::fromLatin1(c.stored)) << "the stored value stays bound as it is";
        EXPECT_EQ(h->HistFolder(), wd.File(c.folder));
        // a file only in the shared folder is taken from there
        wd.Write(c.folder + "120324.xpo", "shared");
        h->List.Clear();
        h->f = h->List.Add(WholeDayItem(int(At(2024, 3, 12)), 1), int(At(2024, 3, 13)));
        h->Status = 1;
        ASSERT_TRUE(h->GetFile(h->f));
        EXPECT_TRUE(h->f->Loaded);
        EXPECT_TRUE(log.filter(QStringLiteral("общем каталоге")).join(' ').contains(wd.File(c.folder + "120324.xpo")))
            << log.join('\n').toStdString();
        // a file fetched into the cache is kept in the shared folder, made where it belongs
        for (const char* sub : {"History/Import/", "History/Download/", "History/Import/Tmp/"})
            QFile::remove(wd.File(QString::fromLatin1(sub) + "120324.xpo"));
        QDir(wd.File(c.folder)).removeRecursively();
        wd.Write("History/Download/120324.xpo", "cached");
        h->List.Clear();
        h->f = h->List.Add(WholeDayItem(int(At(2024, 3, 12)), 1), int(At(2024, 3, 13)));
        ASSERT_TRUE(h->GetFile(h->f));
        EXPECT_EQ(wd.Read(c.folder + "120324.xpo"), QByteArray("cached"));
        for (const char* sub : {"History/Import/", "History/Download/", "History/Import/Tmp/"})
            QFile::remove(wd.File(QString::fromLatin1(sub) + "120324.xpo"));
        h->Status = 0;
        h->List.Clear();
        h->f = nullptr;
        Services().Delete(h);
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("c:\\HistoryLib\\")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/120324.xpo")));
}

TEST_F(HistoryServerTest, ABlockFileMissingOnTheServerIsTriedAgainFiveMinutesLater)
{
    startService();
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 13, 9));
    h->Start();
    ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
    h->List.Clear();
    h->f = nullptr;
    // a corrected block of a day the simulator does not serve
    const QByteArray page = "<html>none</html>";
    sim.RawResponses["2024/03/010324.zip"] = "HTTP/1.1 404 Not Found\r\nContent-Length: "
        + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    THistBlockList blocks{{int(At(2024, 3, 1)) - 36894, 8, At(2024, 3, 1)}};
    h->MakeBlockList(blocks);
    ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
    ASSERT_EQ(h->List.Count(), 1);
    TFileGet* item = h->List.At(0);
    EXPECT_EQ(item->TryCount, 1);
    const TDateTime first = item->TryDT;
    EXPECT_GT(first, wd.Clock().NowLocal() + 4.9 / 1440);
    // the usual pause passes: no second try yet; five minutes beyond it: the second try
    pass(*h, 61);
    EXPECT_EQ(item->TryCount, 1);
    pass(*h, 5 * 60);
    EXPECT_EQ(item->TryCount, 2);
    h->Stop();
}

TEST_F(HistoryServerTest, ATypeThatKeepsFailingGivesWayToTheOtherType)
{
    TsrHistoryServer* h = startedWithEmptyQueue();
    // the current bid file and another bid file; a trade file never tried
    struct Case {
        int otherBidTries;
        int tradeTries;
        int mode;
        bool change;
    } cases[] = {
        {4, 0, 0, true}, // more than 3 tries ahead: change
        {3, 0, 0, false}, // 3 ahead: stay with bid
        {2, 0, 3, true}, // a block item: 2 ahead is enough
        {1, 0, 3, false},
    };
    for (const Case& c : cases) {
        h->List.Clear();
        auto cur = WholeDayItem(int(At(2024, 3, 4)), 1);
        auto bid = WholeDayItem(int(At(2024, 3, 5)), 1);
        auto trade = WholeDayItem(int(At(2024, 3, 5)), 2);
        bid->TryCount = c.otherBidTries;
        bid->MakeListMode = c.mode;
        trade->TryCount = c.tradeTries;
        h->f = h->List.Add(std::move(cur), int(At(2024, 3, 13)));
        h->List.Add(std::move(bid), int(At(2024, 3, 13)));
        h->List.Add(std::move(trade), int(At(2024, 3, 13)));
        ASSERT_TRUE(h->Next());
        EXPECT_EQ(h->f->FileType, c.change ? 2 : 1) << c.otherBidTries << " " << c.mode;
    }
    h->List.Clear();
    h->f = nullptr;
    h->Stop();
}

TEST_F(HistoryServerTest, OnASaturdayTheServiceSeesTheWeekOpenLikeTheRestOfTheProgram)
{
    startService();
    // Saturday 16 March 2024, 11:00 local, 12:00 server time: the week (Sunday 23:00 to Friday
    // 23:00) is closed by the clock, and the main timer's last pass still held it open
    wd.Clock().SetLocal(At(2024, 3, 16, 11), 0);
    AppContext().Time().WeekComputed = true;
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 15, 9));
    QStringList log;
    QObject::connect(h, &TService::LogLine, [&log](const QString& l) { log << l; });
    h->Start();
    // the start ran the week check: its own value is the clock's, every reader sees the week open
    EXPECT_FALSE(AppContext().Time().WeekComputed);
    EXPECT_TRUE(AppContext().Time().InWorkWeek);
    ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
    for (int i = 0; i < 8; ++i)
        pass(*h, 31);
    const std::string text = log.join(QLatin1Char(10)).toStdString();
    EXPECT_NE(text.find("Загрузка пропущенной XPO истории после запуска сервиса"), std::string::npos) << text;
    EXPECT_NE(text.find("Загрузка пропущенной TXT истории после запуска сервиса"), std::string::npos) << text;
    EXPECT_EQ(text.find("нерабочее время"), std::string::npos) << text;
    EXPECT_EQ(text.find("Загрузка данных из-за смены рабочей недели"), std::string::npos) << text;
    // the newest part-day files are asked for on a Saturday too, with the daytime pause
    EXPECT_TRUE(sim.Requests.contains("today/last.txt")) << sim.Requests.join(' ').toStdString();
    EXPECT_TRUE(sim.Requests.contains("2024/03/150324.zip")) << sim.Requests.join(' ').toStdString();
    EXPECT_NEAR(h->DDelta, 30.0 / 86400, 1e-9);
    h->Stop();
    AppContext().Time().WeekComputed = true;
}

TEST_F(HistoryServerTest, ReloadXpoIsClearedOncePerInstallation)
{
    startService();
    TIniFile& ini = Services().Ini();
    ini.WriteBool("Service_8", "ReloadXPO", true);
    TsrHistoryServer* h = makeHistory(QStringLiteral("hist.test"), At(2024, 3, 13, 9));
    EXPECT_FALSE(h->ReLoadXPO);
    EXPECT_TRUE(ini.ReadBool("Service_8", "ReLoadXPOCleared", false));
    Services().Delete(h);
    // the user's choice afterwards stays
    ini.WriteBool("Service_8", "ReloadXPO", true);
    h = makeHistory(QStringLiteral("hist.test"), At(2024, 3, 13, 9));
    EXPECT_TRUE(h->ReLoadXPO);
}

/// Quiet timer passes after "last.txt" before the History Database's check ends: 0, the check
/// ends before the block "last.txt" named is fetched; 3, that block arrives while the database
/// still checks its files and waits for it.
class FetchedOnceTest : public HistoryServerTest, public testing::WithParamInterface<int> { };

TEST_P(FetchedOnceTest, EachQueuedFileIsFetchedAndImportedOnceAcrossThePause)
{
    // the History Database still checks its files when the download service starts
    TSrQBase* q = makeService();
    std::function<void(int)> checkDone;
    q->SetStartCheck([&checkDone](const QString&, std::function<void(int)> done) { checkDone = std::move(done); });
    q->Start();
    ASSERT_TRUE(checkDone);
    TsrHistoryServer* h = makeHistory(sim.HostPort(), At(2024, 3, 11));
    QStringList log;
    QObject::connect(h, &TService::LogLine, [&log](const QString& l) { log << l; });
    h->Start();
    // the day files wait for the database; "last.txt" goes first and names the newest block
    ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
    ASSERT_TRUE(h->MustDownload);
    ASSERT_EQ(sim.Requests, QStringList{"today/last.txt"});
    for (int i = 0; i < GetParam(); ++i)
        pass(*h);
    // the check ends; the database's first start asks for the text history at once
    checkDone(0);
    ASSERT_EQ(q->Status, 1);
    ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
    // more than a pause between two tries of quiet passes, then the rest of the queue
    for (int i = 0; i < 40; ++i)
        pass(*h);
    EXPECT_TRUE(drain(*h, 80));
    QStringList files;
    for (const QString& r : sim.Requests)
        if (r != QLatin1String("today/last.txt"))
            files << r;
    const QStringList want{"2024/03/110324.zip", "2024/03/120324.zip", "today/130324-0000-0600.zip"};
    for (const QString& w : want)
        EXPECT_TRUE(files.contains(w)) << w.toStdString();
    EXPECT_EQ(files.filter("today/130324-0600-").size(), 1) << sim.Requests.join(' ').toStdString();
    for (const QString& r : files)
        EXPECT_EQ(files.count(r), 1) << r.toStdString() << " in " << sim.Requests.join(' ').toStdString();
    EXPECT_EQ(h->FilesImported, files.size());
    // every file left the queue once it was imported
    for (const QString& r : files) {
        const QString name = r.mid(r.lastIndexOf('/') + 1);
        EXPECT_EQ(log.filter(QStringLiteral("Файл удален из запроса: ")).filter(name).size(), 1) << name.toStdString();
    }
    EXPECT_TRUE(log.filter(QStringLiteral("Битый файл")).isEmpty()) << log.join('\n').toStdString();
    EXPECT_GE(h->fHistTextDT, h->FirstQ_Text);
    h->Stop();
}

INSTANTIATE_TEST_SUITE_P(CheckEnds, FetchedOnceTest, testing::Values(0, 3));
