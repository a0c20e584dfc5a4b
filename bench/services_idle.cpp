// 200 working services that receive nothing: the cost of their service-timer passes (the
// watchdog of a connected source whose data is fresh). One iteration of PassRound is one pass
// of every service, i.e. one second of the program's idle work; IdleLoop runs the real 1000 ms
// timers in the event loop for three seconds and reports the process CPU share.
#include "model/mn_AppContext.h"
#include "services/sr_Object.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <vector>

namespace {
constexpr int ServiceCount = 200;

class TIdleSource : public TService {
public:
    TIdleSource()
    {
        qServer = true;
        MustConnect = true;
        MustData = true;
    }
};

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_services_idle";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

struct Fixture {
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    std::vector<TService*> services;

    Fixture()
    {
        ctx.LogMode = 0;
        for (int id = 1; id <= ServiceCount; ++id) {
            Services().NewServiceID = id;
            auto* s = new TIdleSource;
            Services().Add(s);
            s->Start();
            s->SetConnected(true);
            services.push_back(s);
        }
    }
};

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void PassRound(benchmark::State& state)
{
    app();
    Fixture f;
    for (auto _ : state) {
        for (TService* s : f.services)
            s->TimerEvent();
        // The idle passes ask for nothing.
        benchmark::DoNotOptimize(f.services.front()->Status);
    }
    // Share of one core taken by the passes of one second: 100 * seconds per round.
    state.counters["idle_cpu_percent"] = benchmark::Counter(
        double(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["services"] = ServiceCount;
}
BENCHMARK(PassRound)->Unit(benchmark::kMicrosecond);

void IdleLoop(benchmark::State& state)
{
    app();
    Fixture f;
    for (auto _ : state) {
        const double cpu0 = cpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = cpuSeconds() - cpu0;
        state.counters["cpu_percent_of_wall"] = cpu / 3.0 * 100.0;
        state.SetIterationTime(3.0);
    }
}
BENCHMARK(IdleLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
