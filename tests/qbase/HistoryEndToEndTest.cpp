// From the quote server to the history: the simulator on 127.0.0.1 feeds the preset quote-server
// client over TCP, the History Database stores the minutes, and after the services are gone and
// made again on the same files the history requests give the same bars, which are the quotes'
// own minutes; and those live minutes lie within the history-server simulator's bars of the same
// minutes, so back-filled history and live quotes meet.
#include "HistoryServerSim.h"
#include "QuoteServerSim.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "netclient/sr_NetClientDM.h"
#include "qbase/sr_QBase.h"
#include "services/sr_ServerTime.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <QTest>
#include <gtest/gtest.h>
#include <map>

namespace {

/// Builds the expected minute bars from the copies of the quotes it is handed, in their order.
class TBarRecorder : public TService {
public:
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override
    {
        ++count;
        const TQuote& q = *PQuote;
        const int64_t end = DateTimeToMs(Services().Time().GmtToGmt1(RoundUpMinute(q.DT)));
        auto [it, fresh] = bars[q.SymbolID].try_emplace(end, RdbBar{q.Value1, q.Value1, q.Value1, q.Value1});
        RdbBar& b = it->second;
        if (!fresh) {
            b.H = std::max(b.H, q.Value1);
            b.L = std::min(b.L, q.Value1);
            b.C = q.Value1;
        }
    }
    /// symbol ID -> bar end (server time, ms) -> bar
    std::map<int, std::map<int64_t, RdbBar>> bars;
    int count = 0;
};

class HistoryEndToEnd : public testing::Test {
protected:
    HistoryEndToEnd()
    {
        wd.Clock().SetLocal(Base, 0);
        Services().SetTime(std::make_unique<TFixedServerTime>(0, 60));
        TMVIniFile symIni(wd.File("Marrowind.sym"));
        TMVIniFile mainIni(wd.File("Marrowind.ini"));
        AppContext().Symbols().InitSynonym(symIni, mainIni);
        AppContext().Symbols().InitSymbol(symIni);
        Services().Ini().WriteBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), false);
    }
    ~HistoryEndToEnd() override
    {
        Services().Clear();
        sim.reset();
    }

    TSrQBase* makeHistoryDatabase()
    {
        Services().NewServiceID = 2;
        auto* s = new TSrQBase;
        Services().Add(s);
        s->SetStartCheck([](const QString&, std::function<void(int)> done) { done(0); });
        s->Start();
        return s;
    }

    /// Every symbol's bars from the history requests, as the recorder keeps them.
    std::map<int, std::map<int64_t, RdbBar>> history(TSrQBase& s, const std::vector<int>& symbols)
    {
        std::map<int, std::map<int64_t, RdbBar>> out;
        const TDateTime dt1 = Services().Time().GmtToGmt1(Base - OneHour);
        const TDateTime dt2 = Services().Time().GmtToGmt1(Base + OneHour);
        for (int id : symbols) {
            TDateTime last = 0;
            THistoryList list;
            if (!s.GetHistory(list, 1, id, last, dt1, dt2, false))
                continue;
            for (const THistoryBar& b : list)
                out[id][DateTimeToMs(b.DT)] = RdbBar{b.O, b.H, b.L, b.C};
        }
        return out;
    }

    static void expectSame(
        const std::map<int, std::map<int64_t, RdbBar>>& got, const std::map<int, std::map<int64_t, RdbBar>>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [id, bars] : want) {
            ASSERT_TRUE(got.count(id)) << id;
            const auto& g = got.at(id);
            ASSERT_EQ(g.size(), bars.size()) << id;
            for (const auto& [end, b] : bars) {
                ASSERT_TRUE(g.count(end)) << id << " " << end;
                const RdbBar& x = g.at(end);
                EXPECT_FLOAT_EQ(x.O, b.O) << id << " " << end;
                EXPECT_FLOAT_EQ(x.H, b.H) << id << " " << end;
                EXPECT_FLOAT_EQ(x.L, b.L) << id << " " << end;
                EXPECT_FLOAT_EQ(x.C, b.C) << id << " " << end;
            }
        }
    }

    /// The simulator (seed) on 127.0.0.1, the preset client pointed at it, a History Database
    /// (which subscribes to the client by itself) and a recorder; the client streaming.
    void startRoad(quint32 seed)
    {
        TQuoteServerSimOptions o;
        o.Rate = 0;
        o.Seed = seed;
        o.NowUtc = [this] { return wd.Clock().NowUtc(); };
        sim = std::make_unique<TQuoteServerSim>(o);
        ASSERT_TRUE(sim->Listen()) << sim->ErrorString().toStdString();

        Services().Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        Services().Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("Port"), QString::number(sim->Port()));
        Services().NewServiceID = 1;
        client = new TsrNetClientDM();
        Services().Add(client);
        // A new History Database subscribes to the preset client by itself.
        hist = makeHistoryDatabase();
        ASSERT_EQ(hist->Status, 1);
        ASSERT_TRUE(client->HasClient(hist));
        Services().NewServiceID = 3;
        recorder = new TBarRecorder;
        Services().Add(recorder);
        recorder->Start();
        client->AddClient(recorder);

        client->Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim->StreamingCount() == 1; }, 20000))
            << client->FComment.toStdString();
    }

    /// Batches of quotes some seconds apart from Base; within a batch the quotes share their time
    /// of arrival. The last minute is stored by the timer once it has ended.
    void streamQuotes(int batches, int seconds, int perBatch)
    {
        int sent = 0;
        for (int step = 0; step < batches; ++step) {
            wd.Clock().SetLocal(Base + step * seconds * OneSecond, 0);
            // Short quotes carry no time: the client stamps them from the server's last time.
            sim->SendServerTime(wd.Clock().NowUtc());
            sim->StreamBatch(perBatch);
            sent += perBatch;
            ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->count == sent && hist->QuoteList.empty(); }, 20000))
                << recorder->count << " of " << sent;
        }
        wd.Clock().SetLocal(Base + ((batches * seconds + 59) / 60 + 1) * OneMinute, 0);
        hist->Timer();
    }

    /// Wednesday 9 December 2026 12:00:20 GMT (= local).
    const TDateTime Base = EncodeDateTime(2026, 12, 9, 12, 0, 20);
    TestWorkDir wd;
    FakePrompt& prompt = FakePrompt::Install(wd.Context());
    std::unique_ptr<TQuoteServerSim> sim;
    TsrNetClientDM* client = nullptr;
    TSrQBase* hist = nullptr;
    TBarRecorder* recorder = nullptr;
};

TEST_F(HistoryEndToEnd, QuotesFromTheServerComeBackAsTheSameBarsAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(startRoad(1));
    // Five minutes of quotes in batches 15 seconds apart.
    ASSERT_NO_FATAL_FAILURE(streamQuotes(20, 15, 25));

    std::vector<int> ids;
    for (const auto& [id, bars] : recorder->bars)
        ids.push_back(id);
    ASSERT_GE(ids.size(), 2u);
    const auto want = recorder->bars;
    expectSame(history(*hist, ids), want);

    // The program ends (services stopped and freed) and starts again on the same files.
    client->Stop();
    hist->Stop();
    Services().Delete(hist);
    EXPECT_EQ(SrQBase(), nullptr);
    hist = makeHistoryDatabase();
    ASSERT_EQ(hist->Status, 1);
    expectSame(history(*hist, ids), want);
}

TEST_F(HistoryEndToEnd, StoredLiveMinutesLieInTheHistorySimulatorsBarsOfTheSameMinutes)
{
    ASSERT_NO_FATAL_FAILURE(startRoad(9));
    // four minutes of quotes, batches 10 seconds apart
    ASSERT_NO_FATAL_FAILURE(streamQuotes(24, 10, 60));

    // the history simulator of the same seed, its files naming the symbols by their standard names
    THistoryServerSim historySim(9);
    const TFixedServerTime zone(0, 60);
    historySim.Zone = &zone;
    historySim.Symbols.clear();
    std::vector<int> ids;
    for (const auto& [id, name] : sim->LastRequest().Symbols) {
        const int row = BuiltinRowOf(name.toUpper());
        if (row < 0)
            continue;
        ids.push_back(id);
        historySim.Symbols << QString::fromUtf8(BuiltinSymbols[row].StdName);
    }
    ASSERT_GE(ids.size(), 3u);
    const auto live = history(*hist, ids);
    const TDateTime from = zone.GmtToGmt1(Base - OneHour), to = zone.GmtToGmt1(Base + OneHour);
    const std::vector<TSimBar> bars = historySim.Bars(from, to);
    int compared = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!live.count(ids[i]))
            continue;
        for (const auto& [end, b] : live.at(ids[i])) {
            const auto endMs = end; // a lambda cannot capture a structured binding in every compiler
            auto h = std::find_if(bars.begin(), bars.end(),
                [&](const TSimBar& x) { return x.Symbol == int(i) && DateTimeToMs(x.End) == endMs; });
            ASSERT_NE(h, bars.end()) << end;
            const std::string what = (historySim.Symbols[int(i)] + FormatDateTime(" hh:nn", h->End)).toStdString();
            for (float v : {b.O, b.H, b.L, b.C}) {
                EXPECT_GE(v, h->L) << what;
                EXPECT_LE(v, h->H) << what;
            }
            ++compared;
        }
    }
    EXPECT_GE(compared, 10);
}

} // namespace
