// Cost of the millisecond-rounded decode that every bar and log line goes through.
#include "model/mn_DateTime.h"

#include <benchmark/benchmark.h>

static void BM_DecodeDateTime(benchmark::State& state)
{
    TDateTime t = EncodeDateTime(2024, 3, 13, 10, 30, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeDateTime(t));
        t += 1.0 / 1440.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeDateTime);
