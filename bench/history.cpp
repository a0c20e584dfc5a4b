// History Database: history requests over a year of one-minute bars of one symbol (one-minute,
// 60-minute and daily bars, with the days' bars in memory and after they were unloaded).
// Quotes through the open-bar cache are measured in open_bars.cpp.
#include "model/mn_AppContext.h"
#include "model/mn_Symbols.h"
#include "qbase/sr_QBase.h"
#include "services/sr_ServerTime.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

const TDateTime YearStart = EncodeDate(2023, 1, 1);
const TDateTime YearEnd = EncodeDate(2024, 1, 1);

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
        float price = 1.1f;
        uint32_t seed = 1;
        for (int64_t t = DateTimeToMs(YearStart) + MSecsPerMinute; t <= DateTimeToMs(YearEnd); t += MSecsPerMinute) {
            seed = seed * 1103515245u + 12345u;
            const float next = price + float(int((seed >> 16) % 21) - 10) / 100000.0f;
            q.Put(1, MsToDateTime(t), price, std::max(price, next) + 0.00005f, std::min(price, next) - 0.00005f, next);
            price = next;
        }
        q.SaveData(false);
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

} // namespace
