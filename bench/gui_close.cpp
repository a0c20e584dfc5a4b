// The close of the main window's services: the whole close sequence (settings written, 20
// working services stopped, each in a few stop calls, unlinked and freed) on the real event
// loop, with the pauses between stop calls that a real close uses. The figure is the time of
// one close from the request to its end.
#include "model/mn_AppContext.h"
#include "model/mn_Clock.h"
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"
#include "shell/mn_CloseSequence.h"
#include "shell/mn_MainControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_gui_close";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// A service that stops on its stopCalls-th stop call.
class StoppingService : public TService {
public:
    int StopCallsNeeded = 1;
    int Calls = 0;
    void Start() override { Status = 1; }
    void Stop() override
    {
        if (++Calls >= StopCallsNeeded)
            TService::Stop();
    }
};

void closeServices(benchmark::State& state, int stopCalls, int retryMs)
{
    app();
    const int count = 20;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        TAppContext ctx(dir.path());
        ctx.LogMode = 0;
        TMVIniFile ini(dir.path() + QStringLiteral("/Marrowind.ini"));
        ini.WriteBool(QStringLiteral("Main"), QStringLiteral("ConfClose"), false);
        ctx.Services().SetIni(&ini);
        for (int i = 0; i < count; ++i) {
            ctx.Services().NewServiceID = 10 + i;
            auto* s = new StoppingService;
            s->StopCallsNeeded = stopCalls;
            ctx.Services().Add(s);
            s->Start();
        }
        TMainControl main(ini);
        main.StartingUp = false;
        TCloseSequence close(ini, main);
        close.StopRetryMs = retryMs;
        QEventLoop loop;
        close.Hooks.Finished = [&loop] { QTimer::singleShot(0, &loop, &QEventLoop::quit); };
        state.ResumeTiming();
        close.Request();
        loop.exec();
        state.PauseTiming();
        if (!ctx.Services().ServiceList.empty())
            state.SkipWithError("services left after the close");
        state.ResumeTiming();
    }
    state.counters["services"] = count;
}

// Every service stops at its first call: no pauses at all.
void BM_Close20ServicesAtOnce(benchmark::State& state)
{
    closeServices(state, 1, 50);
}
BENCHMARK(BM_Close20ServicesAtOnce)->Unit(benchmark::kMillisecond);

// Every service needs three stop calls, with the program's 50 ms pause between two calls.
void BM_Close20ServicesThreeCalls(benchmark::State& state)
{
    closeServices(state, 3, 50);
}
BENCHMARK(BM_Close20ServicesThreeCalls)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
