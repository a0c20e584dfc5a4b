// The TradeStation feed: real-time updates of 1,000 subscribed symbols through the store's
// index by name (items = quotes), against the same updates found by a walk of every
// subscription; one history answer of 1,000,000 bars packed into the SDK's 48-byte records,
// with the memory it holds at its peak beside the records' own size; and a five-year request of
// one-minute bars through the History Database's source for the feeds, with the answer's memory
// given back for the next request beside the same request in fresh memory each time, alone and
// with its records packed as the feed answers it.
#include "feeds/sr_TS.h"
#include "model/mn_AppContext.h"
#include "model/mn_Symbols.h"
#include "platform/pl_LargeBuffer.h"
#include "platform/pl_TsSdk.h"
#include "qbase/sr_QBase.h"
#include "services/sr_ServerTime.h"
#include "shell/sr_QBaseHistorySource.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
constexpr int Subscriptions = 1000;
constexpr int Batch = 1000;

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_tsfeed";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

/// An SDK that only counts the answers.
class TCountingSdk : public ITsSdk {
public:
    int64_t RealTime = 0;
    bool Load(const QString&, QString&, bool) override { return true; }
    void Unload() override { }
    bool Loaded() const override { return true; }
    int32_t SdkInitialize() override { return 1; }
    int32_t SetOption(int32_t, void*) override { return 1; }
    int32_t OnHistoryData(int32_t, const char*, const void*, const void*, int32_t, int32_t, int32_t) override
    {
        return 1;
    }
    int32_t OnRealTimeData(int32_t, const char* symbol, const void* fields, int32_t) override
    {
        benchmark::DoNotOptimize(symbol);
        benchmark::DoNotOptimize(fields);
        ++RealTime;
        return 1;
    }
    int32_t OnSnapShotData(int32_t, const char*, const void*, int32_t) override { return 1; }
    int32_t OnSymbolListData(int32_t, const void*, int32_t) override { return 1; }
    int32_t OnExchangeListData(int32_t, const void*, int32_t) override { return 1; }
};

struct Feed {
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    TsrTS* ts = nullptr;
    TCountingSdk* sdk = nullptr;
    std::vector<std::unique_ptr<TQuote>> quotes;

    Feed()
    {
        app();
        ctx.LogSave = false;
        Services().SetTime(std::make_unique<TFixedServerTime>(180, 60));
        TSymbolModel& m = ctx.Symbols();
        TSynonym* dm = m.AddSynonym(std::make_unique<TSynonym>(1, "DUNMEADE", 0));
        Services().NewServiceID = 3;
        ts = new TsrTS();
        Services().Add(ts);
        ts->NeedSyn = dm;
        auto s = std::make_unique<TCountingSdk>();
        sdk = s.get();
        ts->Sdk = std::move(s);
        for (int id = 1; id <= Subscriptions; ++id) {
            TSymbol* sym = m.AddSymbol(std::make_unique<TSymbol>(id));
            m.SetSymbolName(*sym, QStringLiteral("SYM%1").arg(id, 4, 10, QChar(u'0')));
            sym->SetRound(4);
            m.AddLink(*dm, *sym, sym->Name());
            ts->Requests.R_REALTIME(id, sym->Name());
            auto q = std::make_unique<TQuote>();
            q->Symbol = sym;
            q->SymbolName = sym->Name();
            q->DT = EncodeDateTime(2024, 3, 13, 10, 0, 0);
            q->Value1 = 1.1f;
            q->Value2 = 1.1002f;
            quotes.push_back(std::move(q));
        }
        ts->Requests.TakeLogLines();
    }
};

/// What QuoteProcess does, with the subscriptions found by a walk of every one.
void quoteProcessByScan(TsrTS& ts, const TQuote& q, std::vector<uint32_t>& ids, QByteArray& fields)
{
    ts.Requests.SubscriptionsOfScan(q.SymbolName.toUpper(), ids);
    if (ids.empty())
        return;
    fields.clear();
    TsrTS::PackRealTime(fields, q, *q.Symbol, 0);
    const QByteArray buf = TsSymbolBuffer(q.SymbolName);
    for (uint32_t id : ids)
        ts.Sdk->OnRealTimeData(int32_t(id), buf.constData(), fields.constData(), 9);
}
} // namespace

static void BM_QuoteProcessIndex(benchmark::State& state)
{
    Feed f;
    int64_t done = 0;
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i) {
            f.ts->QuoteProcess(f.quotes[size_t(done % Subscriptions)]);
            ++done;
        }
    }
    state.SetItemsProcessed(done);
    state.counters["answers"] = double(f.sdk->RealTime);
}
BENCHMARK(BM_QuoteProcessIndex)->Unit(benchmark::kMicrosecond);

static void BM_QuoteProcessScan(benchmark::State& state)
{
    Feed f;
    std::vector<uint32_t> ids;
    QByteArray fields;
    int64_t done = 0;
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i) {
            quoteProcessByScan(*f.ts, *f.quotes[size_t(done % Subscriptions)], ids, fields);
            ++done;
        }
    }
    state.SetItemsProcessed(done);
    state.counters["answers"] = double(f.sdk->RealTime);
}
BENCHMARK(BM_QuoteProcessScan)->Unit(benchmark::kMicrosecond);

/// Argument 1: the records' buffer is kept from the answer before, as the service does; 0: a
/// fresh buffer each time, as it did before.
static void BM_HistoryAnswer1M(benchmark::State& state)
{
    app();
    const bool reuse = state.range(0) != 0;
    const TFixedServerTime time(180, 60);
    constexpr int Bars = 1000000;
    const TDateTime t0 = EncodeDateTime(2022, 1, 3, 0, 0, 0);
    std::vector<TSourceBar> source;
    source.reserve(Bars);
    for (int i = 0; i < Bars; ++i)
        source.push_back({t0 + i * OneMinute, 1.1f, 1.2f, 1.0f, 1.15f});
    double peakRatio = 0;
    TLargeBuffer kept;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TSourceBar> bars = source;
        TLargeBuffer fresh;
        TLargeBuffer& records = reuse ? kept : fresh;
        state.ResumeTiming();
        TsrTS::PackHistoryBars(records, bars, time, 0);
        benchmark::DoNotOptimize(records.Data());
        state.PauseTiming();
        // At the peak the answer holds the bars handed over and their records.
        const double held = double(bars.capacity() * sizeof(TSourceBar)) + double(records.Capacity());
        peakRatio = held / double(qsizetype(Bars) * TsBarSize);
        bars = {};
        fresh.Release();
        state.ResumeTiming();
    }
    state.counters["records_MB"] = double(Bars) * TsBarSize / 1e6;
    state.counters["peak_over_records"] = peakRatio;
}
BENCHMARK(BM_HistoryAnswer1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

namespace {
/// A History Database holding five years (2019-2023) of one-minute bars of symbol 1, Monday to
/// Friday, made once for the requests below.
struct TFiveYearStore {
    static constexpr int Symbol = 1;
    const TDateTime From = EncodeDate(2019, 1, 1);
    const TDateTime To = EncodeDate(2024, 1, 1);
    QTemporaryDir dir;
    std::unique_ptr<TAppContext> ctx;

    TFiveYearStore()
    {
        app();
        // A clock that stands still after the last bar: every request is the same.
        auto clock = std::make_unique<TManualClock>();
        clock->SetLocal(To + 1, 0);
        ctx = std::make_unique<TAppContext>(dir.path(), std::move(clock));
        ctx->LogSave = false;
        ctx->UnloadIdleLimit = 0;
        Services().SetTime(std::make_unique<TFixedServerTime>(0, 60));
        TSymbolModel& m = ctx->Symbols();
        m.SetSymbolName(*m.AddSymbol(std::make_unique<TSymbol>(Symbol)), QStringLiteral("EURUSD"));
        Services().NewServiceID = 1;
        auto* service = new TSrQBase;
        Services().Add(service);
        service->SetStartCheck([](const QString&, std::function<void(int)> done) { done(0); });
        service->Start();
        TQBase& q = *service->QBase();
        q.SetSyncWrites(false);
        float price = 1.1f;
        for (int64_t day = DateTimeToMs(From) / MSecsPerDay; day < DateTimeToMs(To) / MSecsPerDay; ++day) {
            if (DayOfWeek(double(day)) == 1 || DayOfWeek(double(day)) == 7)
                continue; // Sunday, Saturday
            for (int minute = 1; minute <= 1440; ++minute) {
                price += float((day + minute) % 7 - 3) / 100000.0f;
                q.Put(Symbol, MsToDateTime(day * MSecsPerDay + minute * MSecsPerMinute), price, price + 0.0001f,
                    price - 0.0001f, price);
            }
        }
        q.SaveData(false);
        q.Unload();
    }
    ~TFiveYearStore() { Services().Clear(); }
};

TFiveYearStore& FiveYears()
{
    static TFiveYearStore store;
    return store;
}
} // namespace

/// Argument 1: each answer is given back with FreeHistory, so the next one is copied into the
/// memory kept from it; 0: the answer is dropped, so every request copies into fresh memory (what
/// the feeds' path did before the memory was kept).
static void BM_SourceFiveYearRequest(benchmark::State& state)
{
    TFiveYearStore& store = FiveYears();
    const bool giveBack = state.range(0) != 0;
    TQBaseHistorySource source;
    size_t bars = 0;
    for (auto _ : state) {
        std::vector<TSourceBar> answer;
        source.GetHistory(answer, 1, TFiveYearStore::Symbol, store.From, store.To, false);
        bars = answer.size();
        benchmark::DoNotOptimize(answer.data());
        if (giveBack)
            source.FreeHistory(answer);
    }
    state.counters["bars"] = double(bars);
    state.counters["answer_MB"] = double(bars * sizeof(TSourceBar)) / 1e6;
}
BENCHMARK(BM_SourceFiveYearRequest)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// The feed's whole answer of five years: the source's bars packed into the records. Argument 1:
/// the bars go back to the source and the records' buffer is kept, as the service does now; 0:
/// fresh memory for both each time, as it did before.
static void BM_FeedFiveYearAnswer(benchmark::State& state)
{
    TFiveYearStore& store = FiveYears();
    const bool keep = state.range(0) != 0;
    const TFixedServerTime time(0, 60);
    TQBaseHistorySource source;
    TLargeBuffer kept;
    size_t bars = 0;
    for (auto _ : state) {
        std::vector<TSourceBar> answer;
        TLargeBuffer fresh;
        TLargeBuffer& records = keep ? kept : fresh;
        source.GetHistory(answer, 1, TFiveYearStore::Symbol, store.From, store.To, false);
        TsrTS::PackHistoryBars(records, answer, time, 0);
        bars = answer.size();
        benchmark::DoNotOptimize(records.Data());
        if (keep)
            source.FreeHistory(answer);
    }
    state.counters["bars"] = double(bars);
    state.counters["records_MB"] = double(bars) * TsBarSize / 1e6;
}
BENCHMARK(BM_FeedFiveYearAnswer)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
