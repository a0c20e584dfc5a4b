// The control file's chain end to end on 127.0.0.1: the program back-fills history from the
// history-server simulator; the simulator then corrects blocks of that history and lists them in
// its control file; the control object fetches and reads the file (dated by the server's Date
// header) and asks the download service for the corrected blocks it holds; the service fetches
// them, and the History Database's bars of those blocks become the corrected ones, bar by bar.
#include "HistoryServerSim.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_IniFiles.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseLinks.h"
#include "qbase/sr_SSMC.h"
#include "services/sr_RND.h"

namespace {

constexpr int HistID = 8;

uint16_t dayIndex(TDateTime day)
{
    return uint16_t(DayNumber(day) - 36894);
}

} // namespace

class ControlFileChainTest : public HistoryFixture {
protected:
    ControlFileChainTest()
    {
        InstallQBaseHistoryLinks();
        // built-in symbols: the control file's blocks are asked for only on days one of them holds
        TSymbolModel& m = AppContext().Symbols();
        m.SetSymbolName(*m.SymbolByID(EUR), QStringLiteral("EUR"));
        m.SetSymbolName(*m.SymbolByID(GBP), QStringLiteral("GBP"));
        sim.Symbols = {QStringLiteral("EUR"), QStringLiteral("GBP")};
        sim.ServerNow = [] { return TsrHistoryServer::NowServer(); };
        sim.Zone = &Services().Time();
        EXPECT_TRUE(sim.Listen());
        Services().NewServiceID = 3;
        auto* rnd = new TSrRND;
        Services().Add(rnd);
        Services().srNetClientDM = rnd;
    }

    TsrHistoryServer* makeHistory(TDateTime histTextDT)
    {
        const QString sec = QStringLiteral("Service_%1").arg(HistID);
        TIniFile& ini = Services().Ini();
        ini.WriteBool(sec, "HistText", true);
        ini.WriteString(sec, "HistHost", sim.HostPort());
        ini.WriteDateTime(sec, "HistTextDT", histTextDT);
        Services().NewServiceID = HistID;
        auto* h = new TsrHistoryServer;
        Services().Add(h);
        return h;
    }

    void setLocal(TDateTime t) { wd.Clock().SetLocal(t, 0); }

    /// Quiet timer passes a second apart until the queue is empty.
    bool drain(TsrHistoryServer& h, int maxPasses = 60)
    {
        for (int i = 0; i < maxPasses && h.List.Count() > 0; ++i) {
            setLocal(wd.Clock().NowLocal() + 1.0 / 86400);
            h.Timer();
            if (!waitFor([&] { return !h.Downloading; }))
                return false;
        }
        return h.List.Count() == 0;
    }

    /// One control-file timer tick; waits for the request it sends.
    bool tick(TSSMC& c)
    {
        const int before = c.RequestsSent;
        c.TimerEvent();
        return c.RequestsSent == before || waitFor([&] { return !c.Downloading; });
    }

    /// The stored minute bars of a symbol in (from, to] against the simulator's clean bars.
    void expectCleanBars(TSrQBase& q, int symbol, TDateTime from, TDateTime to)
    {
        std::vector<TSimBar> want;
        for (const TSimBar& b : sim.Bars(from, to))
            if (b.Symbol == symbol - 1)
                want.push_back(b);
        TDateTime last = 0;
        const THistoryList got = q.GetHistory(1, symbol, last, from, to, false);
        ASSERT_EQ(got.size(), want.size()) << symbol;
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_NEAR(got[i].DT, want[i].End, 1e-8) << i;
            ASSERT_EQ(got[i].O, want[i].O) << symbol << " " << FormatDateTime("dd.MM hh:nn", want[i].End).toStdString();
            ASSERT_EQ(got[i].H, want[i].H) << symbol << " " << FormatDateTime("dd.MM hh:nn", want[i].End).toStdString();
            ASSERT_EQ(got[i].L, want[i].L) << symbol << " " << FormatDateTime("dd.MM hh:nn", want[i].End).toStdString();
            ASSERT_EQ(got[i].C, want[i].C) << symbol << " " << FormatDateTime("dd.MM hh:nn", want[i].End).toStdString();
        }
    }

    THistoryServerSim sim{11};
};

TEST_F(ControlFileChainTest, CorrectedBlocksReplaceTheStoredBarsBarByBar)
{
    // local time = GMT; server time one hour ahead. Now: Wednesday 2024-03-13 11:00 server time.
    const TDateTime madeAt = At(2024, 3, 13, 11, 20); // server time the corrections are made
    const TSimCorrection closedDay{{dayIndex(At(2024, 3, 12)), 2, At(2024, 3, 12, 14, 30, 20)}, madeAt};
    const TSimCorrection today{{dayIndex(At(2024, 3, 13)), 2, At(2024, 3, 13, 10, 40, 30)}, madeAt};
    // a day the local database does not hold: not asked for
    const TSimCorrection notHeld{{dayIndex(At(2024, 3, 5)), 2, At(2024, 3, 5, 9)}, madeAt};
    sim.Corrections = {closedDay, today, notHeld};

    TSrQBase* q = startService();
    TsrHistoryServer* h = makeHistory(At(2024, 3, 12));
    h->Start();
    ASSERT_EQ(h->Status, 1);
    ASSERT_TRUE(waitFor([&] { return !h->Downloading; }));
    ASSERT_TRUE(drain(*h));
    ASSERT_TRUE(sim.Requests.contains("2024/03/120324.zip"));
    ASSERT_TRUE(sim.Requests.contains("today/130324-0600-1100.zip")) << sim.Requests.join(' ').toStdString();

    // before the corrections the store holds the spiked bars the server first gave
    const TDateTime spikeEnd = At(2024, 3, 12, 14, 31), todaySpikeEnd = At(2024, 3, 13, 10, 41);
    auto cleanH = [&](int symbol, TDateTime end) { return sim.Bars(end - OneMinute, end)[size_t(symbol - 1)].H; };
    EXPECT_NE(storedMinute(*q, EUR, spikeEnd).H, cleanH(EUR, spikeEnd));
    EXPECT_NE(storedMinute(*q, GBP, todaySpikeEnd).H, cleanH(GBP, todaySpikeEnd));

    // 11:21 server time: the control file lists the three corrected blocks
    setLocal(At(2024, 3, 13, 10, 21));
    InitSSMC();
    struct Ended {
        ~Ended() { SaveSSMC(); }
    } ended;
    ASSERT_TRUE(SSMC());
    TSSMC& c = *SSMC();
    ASSERT_TRUE(tick(c));
    ASSERT_TRUE(c.fContainData) << wd.Read("Log/SSMC.log").toStdString();
    EXPECT_EQ(c.SpikeList.size(), 3u);
    EXPECT_EQ(c.SSMCHeader.MaxDate, int(DayNumber(At(2024, 3, 12))));
    EXPECT_NEAR(c.ServerDT, At(2024, 3, 13, 10, 21), 1.0 / 86400); // the Date header, GMT
    const QString log = QString::fromUtf8(wd.Read("Log/SSMC.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("Чтение контрольного файла завершено."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Дата контрольного файла: 12.03.2024"))) << log.toStdString();

    // the next tick asks for the blocks the store holds: the closed day whole, today's part to 10:42
    setLocal(At(2024, 3, 13, 10, 21, 30));
    ASSERT_TRUE(tick(c));
    EXPECT_TRUE(c.SpikeDownloaded);
    ASSERT_EQ(h->List.Count(), 2);
    ASSERT_TRUE(drain(*h));
    EXPECT_EQ(sim.Requests.count("2024/03/120324.zip"), 2);
    EXPECT_TRUE(sim.Requests.contains("today/130324-0600-1042.zip")) << sim.Requests.join(' ').toStdString();
    EXPECT_FALSE(sim.Requests.contains("2024/03/050324.zip"));

    // every bar of the corrected blocks is the corrected one, the spikes among them
    for (int sym : {EUR, GBP}) {
        expectCleanBars(*q, sym, At(2024, 3, 12), At(2024, 3, 13));
        expectCleanBars(*q, sym, At(2024, 3, 13, 6), At(2024, 3, 13, 10, 42));
    }
    EXPECT_EQ(storedMinute(*q, EUR, spikeEnd).H, cleanH(EUR, spikeEnd));
    EXPECT_EQ(storedMinute(*q, GBP, todaySpikeEnd).H, cleanH(GBP, todaySpikeEnd));
    // the store records the control file's blocks that the downloaded files covered, so that the
    // next plan asks for nothing more
    const TBlockList& corrected = q->QBase()->CorrectedList();
    auto recorded = [&](const TSimCorrection& s) {
        return std::any_of(corrected.begin(), corrected.end(), [&](const TBlockData& b) {
            return b.Day == s.Block.Day && b.Kind == s.Block.Kind && std::abs(b.DT - s.Block.DT) < 1e-6;
        });
    };
    EXPECT_TRUE(recorded(closedDay));
    EXPECT_TRUE(recorded(today));
    EXPECT_FALSE(recorded(notHeld));
    c.SpikeDownloaded = false;
    setLocal(At(2024, 3, 13, 10, 23));
    ASSERT_TRUE(tick(c));
    EXPECT_TRUE(c.SpikeDownloaded);
    EXPECT_EQ(h->List.Count(), 0);
}
