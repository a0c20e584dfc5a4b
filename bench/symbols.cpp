// The look-ups every quote goes through, and saving the day values at close, over 2,000
// symbols: one iteration is 1,000,000 look-ups or one SaveDayData.
#include "model/mn_AppContext.h"
#include "model/mn_Const.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <vector>

namespace {
constexpr int SymbolCount = 2000;
constexpr int Lookups = 1000000;

// Symbols with ids 1 to 2000, each with one link and a full set of day values. Both name lists are
// upper-cased here, so the look-up loops time no string building.
struct Fixture {
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    TSynonym* synonym = nullptr;
    std::vector<QString> names;
    std::vector<QString> linkNames;

    Fixture()
    {
        TSymbolModel& m = ctx.Symbols();
        synonym = m.AddSynonym(std::make_unique<TSynonym>(2, "SIGNAL", 0));
        for (int id = 1; id <= SymbolCount; ++id) {
            TSymbol* s = m.AddSymbol(std::make_unique<TSymbol>(id));
            m.SetSymbolName(*s, QStringLiteral("SYM%1").arg(id, 4, 10, QChar(u'0')));
            m.AddLink(*synonym, *s, s->Name() + " A0-FX");
            // Each symbol gets its own values: id 1 has a bid of 1.0001 and id 2000 has 1.2.
            s->DayBid = 1.0f + float(id) / 10000.0f;
            s->DayAsk = s->DayBid + 0.0002f;
            s->DayO = s->DayH = s->DayL = s->DayBid;
            // Noon plus one second per id, as a fraction of a day; id 2000 falls at 12:33:20.
            s->DayDT = 45365.5 + id / 86400.0;
            names.push_back(s->UpperName());
            linkNames.push_back(NameUpperCase(s->Name() + " A0-FX"));
        }
    }
};

// Built on the first call and kept until the process ends, so the benchmarks that use it share one
// set of symbols and whichever runs first pays for it outside its timed loop.
Fixture& fixture()
{
    static Fixture f;
    return f;
}
} // namespace

static void BM_FindSymbol(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        TSymbolBasic* s = nullptr;
        for (int i = 0; i < Lookups; ++i) {
            // With no scheme given, the search uses the symbols' own names. A million look-ups
            // pass over the 2,000 names 500 times.
            FindSymbol(nullptr, s, f.names[size_t(i % SymbolCount)]);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * Lookups);
}
BENCHMARK(BM_FindSymbol)->Unit(benchmark::kMillisecond);

static void BM_FindSymbolInSynonym(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        TSymbolBasic* s = nullptr;
        for (int i = 0; i < Lookups; ++i) {
            FindSymbol(f.synonym, s, f.linkNames[size_t(i % SymbolCount)]);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * Lookups);
}
BENCHMARK(BM_FindSymbolInSynonym)->Unit(benchmark::kMillisecond);

static void BM_SymbolByID(benchmark::State& state)
{
    // The result is dropped, but the call is needed: SymbolByID takes no context and relies on the
    // symbols the fixture has added.
    fixture();
    for (auto _ : state) {
        for (int i = 0; i < Lookups; ++i)
            benchmark::DoNotOptimize(SymbolByID(1 + i % SymbolCount));
    }
    state.SetItemsProcessed(state.iterations() * Lookups);
}
BENCHMARK(BM_SymbolByID)->Unit(benchmark::kMillisecond);

static void BM_SaveDayData(benchmark::State& state)
{
    Fixture& f = fixture();
    // Opened once before the timing, so each iteration saves the same unchanged values through the
    // same object.
    TMVIniFile sym(f.ctx.WorkDir + "Marrowind.sym");
    for (auto _ : state)
        f.ctx.Symbols().SaveDayData(sym);
    state.SetItemsProcessed(state.iterations() * SymbolCount);
}
BENCHMARK(BM_SaveDayData)->Unit(benchmark::kMillisecond);

/// Start-up on an empty symbols file: both schemes and the 75 built-in symbols written.
static void BM_InitFromEmptyFile(benchmark::State& state)
{
    QTemporaryDir dir;
    TAppContext ctx(dir.path());
    for (auto _ : state) {
        // The file and the symbols in memory are both cleared in every iteration, otherwise only
        // the first would start empty. The removal must precede the opening of sym, and its cost
        // is part of the measured time.
        QFile::remove(ctx.WorkDir + "Marrowind.sym");
        ctx.Symbols().Clear();
        TMVIniFile sym(ctx.WorkDir + "Marrowind.sym");
        TMVIniFile main(ctx.WorkDir + "Marrowind.ini");
        ctx.Symbols().InitSynonym(sym, main);
        ctx.Symbols().InitSymbol(sym);
    }
}
BENCHMARK(BM_InitFromEmptyFile)->Unit(benchmark::kMillisecond);
