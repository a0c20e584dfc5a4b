// Cost of the main log: 100,000 stamped lines to Log/Marrowind.log (each line opens, appends to
// and closes the file, as the writer does), with and without rollover at the smallest limit.
#include "model/mn_AppContext.h"
#include "model/mn_Clock.h"
#include "model/mn_FileOperations.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
void writeLines(benchmark::State& state, int logSize)
{
    QTemporaryDir dir;
    auto clock = std::make_unique<TManualClock>();
    TManualClock& c = *clock;
    c.SetLocal(EncodeDateTime(2024, 3, 13, 12, 0, 0));
    TAppContext ctx(dir.path(), std::move(clock));
    ctx.LogSize = logSize;
    const QString text = QStringLiteral("srNetClient.QuotePost: EURUSD 1.08512/1.08514 queue 3");
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            AddMainLog(text, true, false);
            c.Advance(1);
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
} // namespace

static void BM_MainLog100k(benchmark::State& state)
{
    writeLines(state, 52428800);
}
BENCHMARK(BM_MainLog100k)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_MainLog100kRollover(benchmark::State& state)
{
    writeLines(state, 51200);
}
BENCHMARK(BM_MainLog100kRollover)->Unit(benchmark::kMillisecond)->Iterations(3);
