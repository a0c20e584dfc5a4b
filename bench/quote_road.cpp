// The quote road over 2,000 symbols: quotes posted by a source with a naming scheme and fanned
// out to 3 receivers, whose queues are drained every 1,000 quotes (items = quotes posted); the
// same resolution done by a walk of the symbol list, for comparison; and the processor time
// that 200 idle working services take from the event loop.
#include "model/mn_AppContext.h"
#include "model/mn_Const.h"
#include "model/mn_Symbols.h"
#include "services/sr_Object.h"
#include "services/sr_ServerTime.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <vector>

namespace {
constexpr int SymbolCount = 2000;
constexpr int Batch = 1000;

// The statics are built on the first call and shared by every benchmark, because Qt allows only
// one application object per process. QCoreApplication keeps references to argc and argv, so both
// must live as long as it does, hence static rather than local.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_quote_road";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// Receiver that counts quotes and leaves the pointer untouched, so the quote stays with the caller
// after QuoteProcess returns.
class TCountingSink : public TService {
public:
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override
    {
        ++Count;
        benchmark::DoNotOptimize(PQuote->SymbolName.size());
    }
    int64_t Count = 0;
};

// One source wired to three counting receivers. The order of dir and ctx matters: the directory
// must exist before the context is built on it, and is removed only after the context is
// destroyed.
struct Road {
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    TService* source = nullptr;
    std::vector<TCountingSink*> sinks;
    std::vector<QString> names;

    explicit Road(bool systemZones = false)
    {
        app();
        ctx.LogSave = false;
        if (systemZones)
            Services().SetTime(std::make_unique<TSystemServerTime>());
        else
            Services().SetTime(std::make_unique<TFixedServerTime>(180, 60));
        TSymbolModel& m = ctx.Symbols();
        TSynonym* dm = m.AddSynonym(std::make_unique<TSynonym>(1, "DUNMEADE", 0));
        TSynonym* sig = m.AddSynonym(std::make_unique<TSynonym>(2, "SIGNAL", 0));
        for (int id = 1; id <= SymbolCount; ++id) {
            TSymbol* s = m.AddSymbol(std::make_unique<TSymbol>(id));
            // Id 7 becomes SYM0007, linked as SYM0007X in the first scheme and as "SYM0007 A0-FX"
            // in the second. names[6] then holds the first scheme's form, so the quotes carry the
            // source's names and not the symbols' own.
            m.SetSymbolName(*s, QStringLiteral("SYM%1").arg(id, 4, 10, QChar(u'0')));
            s->SetRound(4);
            m.AddLink(*dm, *s, s->Name() + "X");
            m.AddLink(*sig, *s, s->Name() + " A0-FX");
            names.push_back(NameUpperCase(s->Name() + "X"));
        }
        // The id is set before each construction, since a service is built from the settings
        // stored under it: 1 for the source, 2 to 4 for the receivers.
        Services().NewServiceID = 1;
        source = new TService();
        source->qServer = true;
        source->NeedSyn = dm;
        Services().Add(source);
        for (int i = 0; i < 3; ++i) {
            Services().NewServiceID = 2 + i;
            auto* sink = new TCountingSink();
            sink->NeedData = 1;
            // The three receivers differ on purpose: the first has no scheme, the second a scheme
            // other than the source's, the third the same one.
            sink->NeedSyn = i == 1 ? sig : (i == 2 ? dm : nullptr);
            Services().Add(sink);
            source->AddClient(sink);
            sink->Start();
            sinks.push_back(sink);
        }
        source->Start();
    }
};
} // namespace

/// Argument 1: the system's zone data instead of fixed offsets.
static void BM_QuotePostAndDrain(benchmark::State& state)
{
    Road r(state.range(0) != 0);
    const TDateTime dt = EncodeDateTime(2024, 3, 13, 10, 0, 0);
    int64_t posted = 0;
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i) {
            std::unique_ptr<TQuote> q;
            r.source->QuoteCreate(q);
            // posted runs on across batches, so one batch covers half of the 2,000 names and two
            // batches cover them all.
            q->SymbolName = r.names[size_t(posted % SymbolCount)];
            q->DT = dt;
            // The price depends only on i, and batches are half a name cycle long, so a symbol
            // gets the same price on each visit: index 1037 has i = 37 and gets about 1.1037.
            q->Value1 = 1.1f + float(i % 50) / 10000.0f;
            q->Value2 = q->Value1 + 0.0002f;
            r.source->QuotePost(q);
            ++posted;
        }
        // No event loop runs here, so the queues are drained by calling the timer handler
        // directly. This is inside the timed loop, so the result covers both posting and delivery.
        for (TCountingSink* s : r.sinks)
            s->QTimerEvent();
    }
    state.SetItemsProcessed(posted);
    // Sum over the three receivers; it equals three times the posted quotes when each one reaches
    // every receiver.
    state.counters["delivered"] = double(r.sinks[0]->Count + r.sinks[1]->Count + r.sinks[2]->Count);
}
BENCHMARK(BM_QuotePostAndDrain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

static void BM_LinearScanResolution(benchmark::State& state)
{
    Road r;
    const auto& list = r.ctx.Symbols().SymbolList();
    int64_t done = 0;
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i) {
            const QString& wanted = r.names[size_t(done % SymbolCount)];
            // Drops the scheme's trailing X, so SYM0007X is compared as SYM0007. This stands in
            // for the scheme look-up and works only because Road builds its names that way.
            const QString plain = wanted.left(wanted.size() - 1);
            TSymbolBasic* found = nullptr;
            for (const auto& s : list)
                if (!s->Deleted() && s->UpperName() == plain) {
                    found = s.get();
                    break;
                }
            benchmark::DoNotOptimize(found);
            ++done;
        }
    }
    state.SetItemsProcessed(done);
}
BENCHMARK(BM_LinearScanResolution)->Unit(benchmark::kMicrosecond);

/// 200 working services with their 1000 ms service timers, for two seconds of event loop;
/// counter cpu_percent is the process time used over that wall time.
static void BM_IdleServices200(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    ctx.LogSave = false;
    Services().SetTime(std::make_unique<TFixedServerTime>(180, 60));
    for (int i = 1; i <= 200; ++i) {
        Services().NewServiceID = i;
        auto* s = new TService();
        s->qServer = true;
        Services().Add(s);
        s->Start();
    }
    double cpuPercent = 0;
    for (auto _ : state) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        QEventLoop loop;
        // Must be armed before exec, which would otherwise not return.
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // User plus system time in microseconds, so work done in the kernel for timers is counted
        // too.
        auto us = [](const rusage& u) {
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6
                + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
        };
        // Divides by the nominal two seconds, not a measured time: 40,000 us of processor time
        // gives 2 percent, where 100 is one full core.
        cpuPercent = (us(after) - us(before)) / 2e6 * 100.0;
    }
    state.counters["cpu_percent"] = cpuPercent;
    Services().Clear();
}
// One iteration is enough because it already waits two seconds. Real time is reported since the
// processor time of a waiting loop says little about its length.
BENCHMARK(BM_IdleServices200)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

/// Construction of one service from its stored settings section (the start-up cost per
/// service; the sections were written by a first construction before the timing).
static void BM_ConstructService(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    ctx.LogSave = false;
    Services().SetTime(std::make_unique<TFixedServerTime>(180, 60));
    for (int id = 1; id <= 200; ++id) {
        Services().NewServiceID = id;
        Services().Add(new TService());
    }
    Services().Clear();
    int id = 0;
    for (auto _ : state) {
        // Cycles through 1 to 200, the ids constructed above, so each service finds a section
        // already stored: id 199 gives 200 and id 200 gives 1 again.
        Services().NewServiceID = id % 200 + 1;
        ++id;
        auto* s = new TService();
        Services().Add(s);
        // Deleting at once keeps the list from growing between iterations; the measured time
        // therefore includes Add and Delete as well as the constructor.
        Services().Delete(s);
    }
}
BENCHMARK(BM_ConstructService)->Unit(benchmark::kMicrosecond);
