// The quote-server client: message-7 frames decoded and posted as quotes to a subscriber, and
// quotes from the simulator through TCP on 127.0.0.1 to a counting subscriber, with the CPU time
// the whole process spends on them.
#include "QuoteServerSim.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "netclient/sr_NetClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <ctime>

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_netclient";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

class CountingService : public TService {
public:
    void QuoteProcess(std::unique_ptr<TQuote>&) override { ++count; }
    int64_t count = 0;
};

/// The client with its frames coming from memory instead of a socket.
class MemoryClient : public TSrNetClient {
public:
    TMemoryChannel* Attach()
    {
        auto ch = std::make_unique<TMemoryChannel>();
        TMemoryChannel* raw = ch.get();
        Tul->Net = std::move(ch);
        Status = 1;
        return raw;
    }
    int64_t Drain()
    {
        int64_t frames = 0;
        while (Tul->LoadData()) {
            HandleMessage(Tul->GetWord());
            ++frames;
        }
        return frames;
    }
};

struct World {
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    World()
    {
        App();
        TMVIniFile sym(ctx.WorkDir + "Marrowind.sym");
        TMVIniFile main(ctx.WorkDir + "Marrowind.ini");
        ctx.Symbols().InitSynonym(sym, main);
        ctx.Symbols().InitSymbol(sym);
    }
    ~World() { Services().Clear(); }
    template <class T> T* Add(int id)
    {
        Services().NewServiceID = id;
        auto* s = new T();
        Services().Add(s);
        return s;
    }
};

/// Decodes message-7 frames of 10 quotes each and posts the quotes to one subscriber.
void BM_DecodeQuoteFrames(benchmark::State& state)
{
    World w;
    auto* client = w.Add<MemoryClient>(1);
    auto* counter = w.Add<CountingService>(2);
    counter->Start();
    client->AddClient(counter);
    TMemoryChannel* in = client->Attach();

    // 1000 frames built by the simulator's frame builder
    Zoriza out(nullptr, nullptr);
    auto outChannel = std::make_unique<TMemoryChannel>();
    TMemoryChannel* written = outChannel.get();
    out.Net = std::move(outChannel);
    constexpr int Frames = 1000;
    constexpr int PerFrame = 10;
    for (int f = 0; f < Frames; ++f) {
        std::vector<TNetQuote> quotes;
        for (int i = 0; i < PerFrame; ++i) {
            TNetQuote q;
            q.Number = 1 + (f * PerFrame + i) % 75;
            q.Type = 1;
            q.DT = 46000.5 + f * OneSecond;
            q.Bid = 1.1f + float(i) * 0.0001f;
            q.Ask = q.Bid + 0.0002f;
            quotes.push_back(q);
        }
        TQuoteServerSim::PutQuotes(out, quotes);
        out.SendData();
    }
    const QByteArray bytes = written->Written;
    int64_t frames = 0;
    for (auto _ : state) {
        in->Feed(bytes);
        frames += client->Drain();
        counter->QuoteList.clear(); // the subscriber's inbox, emptied without the queue timer
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["quotes/s"] = benchmark::Counter(double(frames * PerFrame), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeQuoteFrames)->Unit(benchmark::kMillisecond);

/// Quotes from the simulator at the given rate through TCP on 127.0.0.1 to a counting subscriber
/// for one second; the process CPU time is reported against the wall time.
void BM_SimulatorThroughTcp(benchmark::State& state)
{
    World w;
    TQuoteServerSimOptions o;
    o.Rate = double(state.range(0));
    o.ShortQuotes = true;
    TQuoteServerSim sim(o);
    if (!sim.Listen()) {
        state.SkipWithError("cannot listen");
        return;
    }
    TIniFile& ini = Services().Ini();
    ini.WriteString("Service_1", "Host", "127.0.0.1");
    ini.WriteString("Service_1", "Port", QString::number(sim.Port()));
    auto* client = w.Add<TSrNetClient>(1);
    auto* counter = w.Add<CountingService>(2);
    counter->Start();
    client->AddClient(counter);
    client->Start();
    QEventLoop loop;
    QElapsedTimer wait;
    wait.start();
    while (sim.StreamingCount() == 0 && wait.elapsed() < 10000) {
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    int64_t quotes = 0;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const int64_t before = counter->count;
        const std::clock_t c0 = std::clock();
        QElapsedTimer t;
        t.start();
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        wall += double(t.nsecsElapsed()) / 1e9;
        cpu += double(std::clock() - c0) / CLOCKS_PER_SEC;
        quotes += counter->count - before;
    }
    state.counters["quotes/s"] = quotes / std::max(wall, 1e-9);
    state.counters["cpu%"] = 100.0 * cpu / std::max(wall, 1e-9);
    state.counters["cpu_us/quote"] = quotes > 0 ? 1e6 * cpu / double(quotes) : 0;
    client->Stop();
}
BENCHMARK(BM_SimulatorThroughTcp)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(200000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
