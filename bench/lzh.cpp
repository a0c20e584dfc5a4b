// LZH pack and unpack throughput on frame-sized buffers (4 KB) and on one 5 MB buffer.
// The input looks like quote traffic: symbol numbers, times and prices with small steps, mixed
// with text, so that matches and literals both occur.
#include "netclient/lzh.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> QuoteLikeData(size_t size)
{
    std::mt19937 rng(42);
    std::vector<uint8_t> out;
    out.reserve(size + 64);
    double price = 1.0842;
    double time = 45000.0;
    static const char* const news[] = {"EURUSD ", "GBPUSD ", "the market ", "rates ", "news\r\n"};
    while (out.size() < size) {
        if (rng() % 16 == 0) {
            const std::string s = news[rng() % 5];
            out.insert(out.end(), s.begin(), s.end());
            continue;
        }
        const int32_t symbol = int32_t(1 + rng() % 40);
        price += (int(rng() % 7) - 3) * 0.0001;
        time += (rng() % 300) / 86400000.0;
        const float bid = float(price), ask = float(price + 0.0002);
        uint8_t rec[4 + 1 + 8 + 4 + 4];
        std::memcpy(rec, &symbol, 4);
        rec[4] = 1;
        std::memcpy(rec + 5, &time, 8);
        std::memcpy(rec + 13, &bid, 4);
        std::memcpy(rec + 17, &ask, 4);
        out.insert(out.end(), rec, rec + sizeof rec);
    }
    out.resize(size);
    return out;
}

void Pack(benchmark::State& state)
{
    const auto input = QuoteLikeData(size_t(state.range(0)));
    TLZH lzh;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        lzh.LZHPackStream(input, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["ratio"] = double(out.size()) / double(input.size());
}

void Unpack(benchmark::State& state)
{
    const auto input = QuoteLikeData(size_t(state.range(0)));
    TLZH lzh;
    std::vector<uint8_t> packed;
    lzh.LZHPackStream(input, packed);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        lzh.LZHUnpackStream(packed, out, int(input.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(Pack)->Arg(4096)->Arg(5 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(Unpack)->Arg(4096)->Arg(5 << 20)->Unit(benchmark::kMicrosecond);
