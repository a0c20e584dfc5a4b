// History Database: history requests over a year of one-minute bars of one symbol (one-minute,
// 60-minute and daily bars, with the days' bars in memory and after they were unloaded), long
// requests (one and five years, warm and first in a process), and
// quotes through the service's queue handler into the open-bar cache and, a minute at a time,
// into the store; and the cache alone, with a sink that keeps nothing.
#include "model/mn_AppContext.h"
#include "model/mn_Symbols.h"
#include "platform/pl_LargeBuffer.h"
#include "qbase/sr_OpenBarCache.h"
#include "qbase/sr_QBase.h"
#include "services/sr_ServerTime.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const TDateTime YearStart = EncodeDate(2023, 1, 1);
const TDateTime YearEnd = EncodeDate(2024, 1, 1);
/// Symbol 2 holds five years of one-minute bars, 2019 to 2023.
const int FiveYearSymbol = 2;
const TDateTime FiveYearStart = EncodeDate(2019, 1, 1);

/// A History Database service started on a work folder (symbols SYM1..SYM8; no start check).
struct TOpenStore {
    explicit TOpenStore(const QString& workDir)
    {
        static int argc = 1;
        static char name[] = "bench_history";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        auto c = std::make_unique<TManualClock>();
        clock = c.get();
        clock->SetLocal(EncodeDate(2024, 1, 2), 0);
        ctx = std::make_unique<TAppContext>(workDir, std::move(c));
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
    }
    ~TOpenStore()
    {
        Services().Clear();
        ctx.reset();
    }

    std::unique_ptr<QCoreApplication> app;
    TManualClock* clock = nullptr;
    std::unique_ptr<TAppContext> ctx;
    TSrQBase* service = nullptr;
};

/// A work folder with a History Database holding a year of one-minute bars of symbol 1 and five
/// years of symbol FiveYearSymbol.
struct TYearOfBars {
    TYearOfBars()
        : open(std::make_unique<TOpenStore>(tmp.path()))
        , service(open->service)
    {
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

    QTemporaryDir tmp;
    std::unique_ptr<TOpenStore> open;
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

/// What one step in a new process made: its time and the bars it made.
struct TStepResult {
    double Seconds = 0;
    size_t Bars = 0;
};

/// The steps a new process of this program runs (see main): "request" opens the work folder's
/// History Database and times the first five-year request; "memory" times making a list of the
/// answer's size in fresh memory, the way the request makes it.
TStepResult runStep(const QString& step, const QString& workDir)
{
    if (step == QLatin1String("request")) {
        TOpenStore store(workDir);
        const auto t0 = std::chrono::steady_clock::now();
        TDateTime last = 0;
        const THistoryList list = store.service->GetHistory(1, FiveYearSymbol, last, FiveYearStart, YearEnd, false);
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), list.size()};
    }
    const auto t0 = std::chrono::steady_clock::now();
    const size_t n = 2629440;
    THistoryList list;
    list.reserve(n);
    PrefaultLargeRange(list.data(), n * sizeof(THistoryBar));
    list.resize(n, THistoryBar{nullptr, 45000.0, 1.1f, 1.2f, 1.0f, 1.15f});
    benchmark::DoNotOptimize(list.data());
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), list.size()};
}

/// Runs a step in a new process of this program per iteration (a fresh address space: nothing
/// it touches has been touched in it before) and reports the process's own time of the step.
void timeInNewProcess(benchmark::State& state, const char* step, const QString& workDir)
{
    const QByteArray dir = workDir.toLocal8Bit();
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
            dup2(fds[1], STDOUT_FILENO);
            close(fds[1]);
            char flag[] = "--step-in-new-process";
            char* args[] = {const_cast<char*>("bench_history"), flag, const_cast<char*>(step),
                const_cast<char*>(dir.constData()), nullptr};
            execv("/proc/self/exe", args);
            _exit(127);
        }
        close(fds[1]);
        char text[128] = {};
        size_t got = 0;
        for (ssize_t n; got + 1 < sizeof(text) && (n = read(fds[0], text + got, sizeof(text) - 1 - got)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            got += size_t(n);
        }
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        double seconds = 0;
        unsigned long long made = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text, "%lf %llu", &seconds, &made) != 2) {
            state.SkipWithError("the new process failed");
            break;
        }
        state.SetIterationTime(seconds);
        bars = size_t(made);
    }
    state.counters["bars"] = double(bars);
}

/// The first five-year request of a new process, on the work folder the warm requests above
/// use (goal: within 5 x the warm five-year request). The service here lets go of the folder
/// while the new process has it.
void BM_LongRequestFirstInProcess(benchmark::State& state)
{
    TYearOfBars& y = Year();
    y.service->Stop();
    timeInNewProcess(state, "request", y.tmp.path());
    y.service->Start();
}
BENCHMARK(BM_LongRequestFirstInProcess)->UseManualTime()->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);

/// The floor of the first request: a new process only makes a list of five years of result bars
/// (2,629,440 bars, the answer's size) in fresh memory, faulted in the way the request does it,
/// and fills it. Nothing the request does can cost less than this.
void BM_FreshAnswerMemoryFirstInProcess(benchmark::State& state)
{
    timeInNewProcess(state, "memory", QString());
}
BENCHMARK(BM_FreshAnswerMemoryFirstInProcess)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond);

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

/// A new process of this program runs one step and prints its time and bars (see
/// timeInNewProcess); otherwise the benchmarks run.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--step-in-new-process") == 0) {
        const TStepResult r = runStep(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        std::printf("%.9f %zu\n", r.Seconds, r.Bars);
        return r.Bars > 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
