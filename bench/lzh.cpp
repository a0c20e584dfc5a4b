// LZH pack and unpack throughput on frame-sized buffers (4 KB) and on one 5 MB buffer, and side
// by side with the classic 1988 LZHUF (LzhufClassic.h) on a 3.8 MB feed-like buffer and on 70 KB
// of random bytes. The feed-like input looks like quote traffic: symbol numbers, times and prices
// with small steps, mixed with text, so that matches and literals both occur.
//
// Before any timing the program checks that both coders write the same bytes for both inputs and
// that each unpacks the other's stream; a difference stops it with a message.
#include "netclient/lzh.h"
#include "LzhufClassic.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// ---- Side by side with the classic coder ----

constexpr size_t FeedSize = 3800 * 1000;
constexpr size_t RandomSize = 70 * 1000;

std::vector<uint8_t> RandomData(size_t size)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> out(size);
    for (auto& b : out)
        b = uint8_t(rng() >> 24);
    return out;
}

const std::vector<uint8_t>& Input(int which)
{
    static const std::vector<uint8_t> feed = QuoteLikeData(FeedSize);
    static const std::vector<uint8_t> random = RandomData(RandomSize);
    return which == 0 ? feed : random;
}

// Both coders must agree on the stream, byte for byte, before their speed means anything.
void CheckSameFormat()
{
    for (int which = 0; which < 2; ++which) {
        const auto& input = Input(which);
        lzhuf_classic::Coder classic;
        const auto theirs = classic.Encode(input);
        std::vector<uint8_t> ours;
        TLZH().LZHPackStream(input, ours);
        std::vector<uint8_t> back;
        TLZH().LZHUnpackStream(theirs, back, int(input.size()));
        if (ours != theirs || back != input || classic.Decode(ours) != input) {
            std::fprintf(stderr, "LZH: our stream differs from the classic coder's (input %d)\n", which);
            std::exit(1);
        }
    }
}

[[maybe_unused]] const bool formatChecked = (CheckSameFormat(), true);

void OursPack(benchmark::State& state)
{
    const auto& input = Input(int(state.range(0)));
    TLZH lzh;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        lzh.LZHPackStream(input, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void ClassicPack(benchmark::State& state)
{
    const auto& input = Input(int(state.range(0)));
    auto classic = std::make_unique<lzhuf_classic::Coder>();
    for (auto _ : state) {
        auto out = classic->Encode(input);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void OursUnpack(benchmark::State& state)
{
    const auto& input = Input(int(state.range(0)));
    TLZH lzh;
    std::vector<uint8_t> packed;
    lzh.LZHPackStream(input, packed);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        lzh.LZHUnpackStream(packed, out, int(input.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void ClassicUnpack(benchmark::State& state)
{
    const auto& input = Input(int(state.range(0)));
    auto classic = std::make_unique<lzhuf_classic::Coder>();
    const auto packed = classic->Encode(input);
    for (auto _ : state) {
        auto out = classic->Decode(packed);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

// A frame that announces 5 MB but carries 12 bytes of bit stream: refused as soon as the bits
// run out, without decoding to the announced size.
void TruncatedFrame(benchmark::State& state)
{
    std::vector<uint8_t> frame = {0x00, 0x00, 0x50, 0x00}; // 5,242,880
    frame.resize(frame.size() + 12, 0x5a);
    TLZH lzh;
    std::vector<uint8_t> out;
    int refused = 0;
    for (auto _ : state) {
        out.clear();
        try {
            lzh.LZHUnpackStream(frame, out, 5000000 + (1 << 20));
        } catch (const ElzhException&) {
            ++refused;
        }
    }
    state.counters["refused"] = double(refused) / double(state.iterations());
}

} // namespace

// Argument 0: 3.8 MB feed-like; 1: 70 KB random.
BENCHMARK(OursPack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClassicPack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursUnpack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClassicUnpack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(TruncatedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(Pack)->Arg(4096)->Arg(5 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(Unpack)->Arg(4096)->Arg(5 << 20)->Unit(benchmark::kMicrosecond);
