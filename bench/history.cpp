// History Database: history requests over a year of one-minute bars of one symbol (one-minute,
// 60-minute and daily bars, with the days' bars in memory and after they were unloaded), long
// requests (one and five years, warm and first in a process), and
// quotes through the service's queue handler into the open-bar cache and, a minute at a time,
// into the store; and the cache alone, with a sink that keeps nothing.
#include "model/mn_AppContext.h"
#include "model/mn_Symbols.h"
#include "qbase/sr_OpenBarCache.h"
#include "qbase/sr_QBase.h"
#include "services/sr_ServerTime.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const TDateTime YearStart = EncodeDate(2023, 1, 1);
const TDateTime YearEnd = EncodeDate(2024, 1, 1);
/// Symbol 2 holds five years of one-minute bars, 2019 to 2023.
const int FiveYearSymbol = 2;
const TDateTime FiveYearStart = EncodeDate(2019, 1, 1);

/// A work folder with a History Database holding a year of one-minute bars of symbol 1.
struct TYearOfBars {
    TYearOfBars()
    {
        static int argc = 1;
        static char name[] = "bench_history";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        auto c = std::make_unique<TManualClock>();
        clock = c.get();
        clock->SetLocal(EncodeDate(2024, 1, 2), 0);
        ctx = std::make_unique<TAppContext>(tmp.path(), std::move(c));
        ctx->LogSave = false;
        ctx->UnloadIdleLimit = 0;
        Services().SetTime(std::make_unique<TFixedServerTime>(0, 60));
        TSymbolModel& m = ctx->Symbols();
        for (int id = 1; id <= 8; ++id)
            m.SetSymbolName(*m.AddSymbol(std::make_unique<TSymbol>(id)), QStringLiteral("SYM%1").arg(id));
        Services().NewServiceID = 1;
        service = new TSrQBase;
        Services().Add(service);
        service->SetStartCheck([](const QString&, std::function<void(int)> done) { done(0); });
        service->Start();
        TQBase& q = *service->QBase();
        q.SetSyncWrites(false);
        fill(q, 1, YearStart);
        fill(q, FiveYearSymbol, FiveYearStart);
        q.SaveData(false);
        q.Unload();
    }
    /// One-minute bars of a random walk from the start to the end of 2023.
    static void fill(TQBase& q, int symbolID, TDateTime from)
    {
        float price = 1.1f;
        uint32_t seed = 1;
        for (int64_t t = DateTimeToMs(from) + MSecsPerMinute; t <= DateTimeToMs(YearEnd); t += MSecsPerMinute) {
            seed = seed * 1103515245u + 12345u;
            const float next = price + float(int((seed >> 16) % 21) - 10) / 100000.0f;
            q.Put(symbolID, MsToDateTime(t), price, std::max(price, next) + 0.00005f, std::min(price, next) - 0.00005f,
                next);
            price = next;
        }
    }
    ~TYearOfBars()
    {
        Services().Clear();
        ctx.reset();
    }

    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir tmp;
    TManualClock* clock = nullptr;
    std::unique_ptr<TAppContext> ctx;
    TSrQBase* service = nullptr;
};

TYearOfBars& Year()
{
    static TYearOfBars year;
    return year;
}

void BM_GetHistoryYear(benchmark::State& state)
{
    TYearOfBars& y = Year();
    const int interval = int(state.range(0));
    const bool unload = state.range(1) != 0;
    size_t bars = 0;
    for (auto _ : state) {
        if (unload) {
            state.PauseTiming();
            y.service->QBase()->Unload();
            state.ResumeTiming();
        }
        TDateTime last = 0;
        THistoryList list = y.service->GetHistory(interval, 1, last, YearStart, YearEnd, false);
        bars = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["bars"] = double(bars);
    state.counters["loaded_days"] = double(y.service->QBase()->LoadedCount());
}
BENCHMARK(BM_GetHistoryYear)
    ->ArgNames({"interval", "unloaded"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Args({-1, 0})
    ->Args({-1, 1})
    ->Unit(benchmark::kMillisecond);

/// The same requests built into one list the caller keeps (its memory reused from call to call).
void BM_GetHistoryYearInto(benchmark::State& state)
{
    TYearOfBars& y = Year();
    const int interval = int(state.range(0));
    const bool unload = state.range(1) != 0;
    THistoryList list;
    for (auto _ : state) {
        if (unload) {
            state.PauseTiming();
            y.service->QBase()->Unload();
            state.ResumeTiming();
        }
        TDateTime last = 0;
        y.service->GetHistoryInto(list, interval, 1, last, YearStart, YearEnd, false);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["bars"] = double(list.size());
}
BENCHMARK(BM_GetHistoryYearInto)
    ->ArgNames({"interval", "unloaded"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Args({-1, 0})
    ->Args({-1, 1})
    ->Unit(benchmark::kMillisecond);

/// Long requests as the feeds make them: a list by value, given back with FreeHistory. One year
/// and five years of one-minute bars of the same symbol, side by side (goal: five years within
/// 6 x one year).
void BM_LongRequest(benchmark::State& state)
{
    TYearOfBars& y = Year();
    const TDateTime from = state.range(0) == 5 ? FiveYearStart : YearStart;
    size_t bars = 0;
    for (auto _ : state) {
        TDateTime last = 0;
        THistoryList list = y.service->GetHistory(1, FiveYearSymbol, last, from, YearEnd, false);
        bars = list.size();
        benchmark::DoNotOptimize(list.data());
        TSrQBase::FreeHistory(list);
    }
    state.counters["bars"] = double(bars);
}
BENCHMARK(BM_LongRequest)->ArgName("years")->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

/// The baseline: the same five-year request whose list is dropped without FreeHistory, so every
/// call takes fresh memory (what every long request cost before the memory was kept).
void BM_LongRequestFreshMemory(benchmark::State& state)
{
    TYearOfBars& y = Year();
    y.service->ReleaseHistorySpare();
    size_t bars = 0;
    for (auto _ : state) {
        TDateTime last = 0;
        THistoryList list = y.service->GetHistory(1, FiveYearSymbol, last, FiveYearStart, YearEnd, false);
        bars = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["bars"] = double(bars);
}
BENCHMARK(BM_LongRequestFreshMemory)->Unit(benchmark::kMillisecond);

/// The first five-year request of a process: each iteration forks, and the child, which has no
/// memory kept from earlier requests and no day loaded, times one request (goal: within 5 x the
/// warm request above).
void BM_LongRequestFirstInProcess(benchmark::State& state)
{
    TYearOfBars& y = Year();
    {
        TDateTime last = 0;
        THistoryList list = y.service->GetHistory(1, FiveYearSymbol, last, FiveYearStart, YearEnd, false);
        TSrQBase::FreeHistory(list);
    }
    size_t bars = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            // A new process: no spare memory, no day loaded.
            y.service->QBase()->Unload();
            y.service->ReleaseHistorySpare();
            const auto t0 = std::chrono::steady_clock::now();
            TDateTime last = 0;
            THistoryList list = y.service->GetHistory(1, FiveYearSymbol, last, FiveYearStart, YearEnd, false);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double out[2] = {seconds, double(list.size())};
            [[maybe_unused]] const ssize_t n = write(fds[1], out, sizeof(out));
            _exit(0);
        }
        close(fds[1]);
        double in[2] = {0, 0};
        const ssize_t n = read(fds[0], in, sizeof(in));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (n != ssize_t(sizeof(in))) {
            state.SkipWithError("child");
            break;
        }
        state.SetIterationTime(in[0]);
        bars = size_t(in[1]);
    }
    state.counters["bars"] = double(bars);
}
BENCHMARK(BM_LongRequestFirstInProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

/// The floor: a memcpy of the bytes of a year of one-minute result bars (525,600 bars).
void BM_MemcpyYearOfBars(benchmark::State& state)
{
    const size_t n = 525600;
    const THistoryList from(n, THistoryBar{nullptr, 45000.0, 1.1f, 1.2f, 1.0f, 1.15f});
    THistoryList to(n);
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(to.data()), from.data(), n * sizeof(THistoryBar));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = double(n * sizeof(THistoryBar));
}
BENCHMARK(BM_MemcpyYearOfBars)->Unit(benchmark::kMillisecond);

/// Quotes of 8 symbols, one every 50 ms of quote time: each symbol's minute ends every 150
/// quotes and its bar is written when the next minute's first quote arrives.
void BM_QuotesThroughMakeBar(benchmark::State& state)
{
    TYearOfBars& y = Year();
    TSrQBase& s = *y.service;
    int64_t t = DateTimeToMs(EncodeDate(2024, 2, 1));
    float price = 1.2f;
    int64_t quotes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            auto q = std::make_unique<TQuote>();
            q->SymbolID = 1 + int(quotes % 8);
            q->DT = MsToDateTime(t);
            price += (quotes % 7 < 3) ? 0.00001f : -0.00001f;
            q->Value1 = price;
            q->Value2 = price + 0.0002f;
            s.QuoteProcess(q);
            t += 50;
            ++quotes;
        }
    }
    state.SetItemsProcessed(quotes);
}
BENCHMARK(BM_QuotesThroughMakeBar);

/// A sink that only counts.
class TCountingSink : public IBarSink {
public:
    bool BarSinkReady() const override { return true; }
    void PutBar(int, TDateTime, float, float, float, float) override { ++Bars; }
    int64_t Bars = 0;
};

/// The same quotes through a cache of its own, whose finished bars go to a counting sink: the
/// cache's share of the figure above.
void BM_QuotesThroughOpenBarCache(benchmark::State& state)
{
    TYearOfBars& y = Year();
    TCountingSink sink;
    IBarSink* before = Services().BarSink;
    Services().BarSink = &sink;
    TOpenBarCache cache(*y.service);
    int64_t t = DateTimeToMs(EncodeDate(2024, 2, 1));
    float price = 1.2f;
    int64_t quotes = 0;
    TQuote q;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            q.SymbolID = 1 + int(quotes % 8);
            q.DT = MsToDateTime(t);
            price += (quotes % 7 < 3) ? 0.00001f : -0.00001f;
            q.Value1 = price;
            q.Value2 = price + 0.0002f;
            cache.MakeBar(q);
            t += 50;
            ++quotes;
        }
    }
    Services().BarSink = before;
    state.SetItemsProcessed(quotes);
    state.counters["bars"] = double(sink.Bars);
}
BENCHMARK(BM_QuotesThroughOpenBarCache);

} // namespace
