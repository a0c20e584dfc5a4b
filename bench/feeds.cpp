// The feeds to charting programs on 127.0.0.1.
// - BM_QuoteBlocksTo10Clients: quotes posted on the quote road reach 10 logged-on clients of
//   the data server as bid blocks (items = blocks received). The clients read and decode in a
//   thread of their own, so the counter server_cpu_per_200k is the processor time the program's
//   thread spends per 200,000 blocks: the share of one core that 200,000 blocks/s would take.
// - BM_RelayThroughput / BM_DirectThroughput: the same bytes from the same writer to the same
//   reader through the relay, and directly (bytes per second side by side), writer and reader
//   sharing one thread (the direct bytes never leave one core's cache); the ...OwnThreads pair
//   runs them in threads of their own, as the two programs on either side of a relay are.
//   BM_RelayShareOfDirect alternates direct and relayed transfers in one benchmark and reports
//   the relay's share of the direct throughput (first argument 1: own threads, 0: one thread;
//   second 0: the relay's kernel pipes, 1: its bytes through Qt's sockets, the baseline).
// - BM_RtdQuotes: 10,000 quotes a second for 50 symbols through the Excel RTD service, its
//   values kept in memory and written together every 250 ms (argument 0), beside the baseline
//   of one registry write per quote (argument 1, as the service once did). Counters:
//   core_share_at_10k (processor time of one simulated second: the share of one core),
//   busy_share_at_10k (the thread's wall time of that second, waits for the disk included) and
//   max_step_ms (the longest single quote or write step on the program's thread).
// - BM_StalledReaderMemory: a client that stops reading: the bytes held for it when it is
//   dropped (counter peak_held_bytes, bounded by the send-queue cap) and the resident memory
//   that it cost (rss_growth_bytes).
#include "PortalTestClient.h"
#include "feeds/sr_PortalClient.h"
#include "feeds/sr_PortalServer.h"
#include "feeds/sr_RTDServer.h"
#include "feeds/sr_Redirector.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "platform/pl_Registry.h"
#include "services/sr_ObjectTools.h"
#include "services/sr_ServerTime.h"
#include "shell/sr_ServiceClasses.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_feeds";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

double threadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rssBytes()
{
    std::ifstream f("/proc/self/statm");
    long pages = 0, rss = 0;
    f >> pages >> rss;
    return rss * 4096;
}

/// Runs the event loop until done() (checked every millisecond) or the limit.
void runUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
}

/// Charting programs in a thread of their own: each connects, logs on and counts blocks.
class TClientThread : public QThread {
public:
    TClientThread(int n, quint16 port)
        : n_(n)
        , port_(port)
    {
    }
    std::atomic<int64_t> Blocks{0};
    std::atomic<int> LoggedOn{0};
    void Finish()
    {
        QMetaObject::invokeMethod(quitter_, [] { QThread::currentThread()->quit(); });
    }

protected:
    void run() override
    {
        QObject q;
        quitter_ = &q;
        std::vector<std::unique_ptr<TPortalTestClient>> clients;
        for (int i = 0; i < n_; ++i) {
            auto c = std::make_unique<TPortalTestClient>();
            c->CountOnly = true;
            TPortalTestClient* raw = c.get();
            QObject::connect(&c->Socket(), &QTcpSocket::connected,
                [raw, i] { raw->LogOn(QStringLiteral("Bench Chart %1").arg(i), 2); });
            QObject::connect(raw, &TPortalTestClient::StatusReceived, [this, raw] {
                if (raw->StatusNumbers.size() == 2)
                    ++LoggedOn;
            });
            c->Counter = &Blocks;
            c->ConnectTo(QStringLiteral("127.0.0.1"), port_);
            clients.push_back(std::move(c));
        }
        exec();
    }

private:
    int n_;
    quint16 port_;
    QObject* quitter_ = nullptr;
};

struct Feed {
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    TService* source = nullptr;
    TsrPortalServer* server = nullptr;
    std::vector<QString> names;

    Feed()
    {
        app();
        ctx.LogSave = false;
        ctx.LogMode = 0;
        Services().SetTime(std::make_unique<TFixedServerTime>(180, 60));
        RegisterServiceClasses();
        MakeServiceListCorp();
        TSymbolModel& m = ctx.Symbols();
        TSynonym* dm = m.AddSynonym(std::make_unique<TSynonym>(1, "DUNMEADE", 0));
        TSynonym* sig = m.AddSynonym(std::make_unique<TSynonym>(2, "SIGNAL", 0));
        for (int id = 1; id <= 50; ++id) {
            TSymbol* s = m.AddSymbol(std::make_unique<TSymbol>(id));
            m.SetSymbolName(*s, QStringLiteral("SYM%1").arg(id, 3, 10, QChar(u'0')));
            s->SetRound(4);
            m.AddLink(*dm, *s, s->Name() + "X");
            m.AddLink(*sig, *s, s->Name() + " A0-FX");
            names.push_back(NameUpperCase(s->Name() + "X"));
        }
        Services().Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 10);
        Services().NewServiceID = 1;
        source = new TService();
        source->qServer = true;
        source->NeedSyn = dm;
        Services().Add(source);
        Services().srNetClientDM = source;
        source->Start();
        Services().NewServiceID = 2;
        server = new TsrPortalServer();
        server->ListenPort = 0;
        Services().Add(server);
        server->Start();
    }
    ~Feed() { Services().Clear(); }
    void Post(int count, int64_t& posted)
    {
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<TQuote> q;
            source->QuoteCreate(q);
            q->SymbolName = names[size_t(posted % int64_t(names.size()))];
            q->Value1 = 1.1f + float(posted % 50) / 10000.0f;
            q->Value2 = q->Value1 + 0.0002f;
            source->QuotePost(q);
            ++posted;
        }
    }
};

} // namespace

static void BM_QuoteBlocksTo10Clients(benchmark::State& state)
{
    Feed f;
    constexpr int Clients = 10;
    TClientThread t(Clients, f.server->ServingPort());
    t.start();
    runUntil([&] { return t.LoggedOn == Clients; });
    if (t.LoggedOn != Clients) {
        state.SkipWithError("clients did not log on");
        t.Finish();
        t.wait();
        return;
    }
    int64_t posted = 0;
    const int perRound = int(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const int64_t want = t.Blocks + int64_t(perRound) * Clients;
        const double c0 = threadCpuSeconds();
        // Quotes come in bursts of 100 between passes of the event loop, as a busy source sends.
        for (int sent = 0; sent < perRound; sent += 100) {
            f.Post(std::min(100, perRound - sent), posted);
            QCoreApplication::processEvents();
        }
        runUntil([&] { return t.Blocks >= want; });
        cpu += threadCpuSeconds() - c0;
    }
    const double blocks = double(t.Blocks);
    state.SetItemsProcessed(int64_t(blocks));
    state.counters["blocks"] = blocks;
    state.counters["server_cpu_per_200k"] = blocks > 0 ? cpu / blocks * 200000.0 : 0;
    t.Finish();
    t.wait();
}
BENCHMARK(BM_QuoteBlocksTo10Clients)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

/// A writer and a reader in a thread of their own: the writer sends `total` bytes to `port`;
/// the reader accepts on its own port and counts.
class TPipeThread : public QThread {
public:
    quint16 ReaderPort = 0;
    std::atomic<bool> Ready{false};
    std::atomic<int64_t> Received{0};
    void Send(quint16 port, int64_t total)
    {
        QMetaObject::invokeMethod(ctl_, [this, port, total] {
            writer_ = new QTcpSocket(ctl_);
            auto left = std::make_shared<int64_t>(total);
            const QByteArray chunk(64 * 1024, 'q');
            auto feed = [this, left, chunk] {
                while (*left > 0 && writer_->bytesToWrite() < 4 * 1024 * 1024) {
                    const qint64 n = std::min<int64_t>(*left, chunk.size());
                    writer_->write(chunk.constData(), n);
                    *left -= n;
                }
            };
            QObject::connect(writer_, &QTcpSocket::connected, feed);
            QObject::connect(writer_, &QTcpSocket::bytesWritten, feed);
            writer_->connectToHost(QHostAddress::LocalHost, port);
        });
    }
    void Finish()
    {
        QMetaObject::invokeMethod(ctl_, [] { QThread::currentThread()->quit(); });
    }

protected:
    void run() override
    {
        QObject ctl;
        ctl_ = &ctl;
        QTcpServer reader;
        reader.listen(QHostAddress::LocalHost, 0);
        ReaderPort = reader.serverPort();
        QObject::connect(&reader, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = reader.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { Received += s->readAll().size(); });
        });
        Ready = true;
        exec();
        ctl_ = nullptr;
    }

private:
    QObject* ctl_ = nullptr;
    QTcpSocket* writer_ = nullptr;
};

/// The writer and the reader: in one thread (the writer's bytes are still in that core's cache
/// when the reader copies them) or in two threads of their own, as the two programs on either
/// side of a relay are.
struct TPipeEnds {
    explicit TPipeEnds(bool separate)
    {
        threads_.push_back(std::make_unique<TPipeThread>());
        if (separate)
            threads_.push_back(std::make_unique<TPipeThread>());
        for (auto& t : threads_) {
            t->start();
            while (!t->Ready)
                QThread::yieldCurrentThread();
        }
    }
    ~TPipeEnds()
    {
        for (auto& t : threads_) {
            t->Finish();
            t->wait();
        }
    }
    TPipeThread& Writer() { return *threads_.front(); }
    TPipeThread& Reader() { return *threads_.back(); }

private:
    std::vector<std::unique_ptr<TPipeThread>> threads_;
};

/// A relay on 127.0.0.1 to the reader's port; qtSockets keeps its bytes in Qt's sockets (debug
/// mode) instead of kernel pipes.
TsrRedirector* startRelay(quint16 readerPort, bool qtSockets = false)
{
    Services().NewServiceID = 1;
    auto* relay = new TsrRedirector();
    relay->Host = QStringLiteral("127.0.0.1");
    relay->Port = QStringLiteral("0");
    relay->HostS = QStringLiteral("127.0.0.1");
    relay->PortS = QString::number(readerPort);
    relay->RDebug = qtSockets;
    Services().Add(relay);
    relay->Start();
    return relay;
}

void pipeBench(benchmark::State& state, bool relayed, bool separateThreads)
{
    app();
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    ctx.LogSave = false;
    ctx.LogMode = 0;
    Services().SetTime(std::make_unique<TFixedServerTime>(180, 60));
    {
        TPipeEnds ends(separateThreads);
        const quint16 target
            = relayed ? startRelay(ends.Reader().ReaderPort)->ListeningPort() : ends.Reader().ReaderPort;
        const int64_t total = 256LL * 1024 * 1024;
        int64_t bytes = 0;
        for (auto _ : state) {
            const int64_t want = ends.Reader().Received + total;
            ends.Writer().Send(target, total);
            runUntil([&] { return ends.Reader().Received >= want; }, 120000);
            bytes += total;
        }
        state.SetBytesProcessed(bytes);
    }
    Services().Clear();
}

} // namespace

// Writer and reader sharing one thread: the direct bytes never leave that core's cache.
static void BM_DirectThroughput(benchmark::State& state)
{
    pipeBench(state, false, false);
}
BENCHMARK(BM_DirectThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_RelayThroughput(benchmark::State& state)
{
    pipeBench(state, true, false);
}
BENCHMARK(BM_RelayThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Writer and reader in threads of their own, as the programs on either side of a relay are.
static void BM_DirectThroughputOwnThreads(benchmark::State& state)
{
    pipeBench(state, false, true);
}
BENCHMARK(BM_DirectThroughputOwnThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_RelayThroughputOwnThreads(benchmark::State& state)
{
    pipeBench(state, true, true);
}
BENCHMARK(BM_RelayThroughputOwnThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// The same transfers alternating in one run, direct then relayed, so that both meet the same
/// load of the machine: relay_share is the relay's throughput as a share of the direct one.
static void BM_RelayShareOfDirect(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    ctx.LogSave = false;
    ctx.LogMode = 0;
    Services().SetTime(std::make_unique<TFixedServerTime>(180, 60));
    double directSeconds = 0, relaySeconds = 0;
    int64_t bytes = 0;
    {
        TPipeEnds ends(state.range(0) != 0);
        TsrRedirector* relay = startRelay(ends.Reader().ReaderPort, state.range(1) != 0);
        const int64_t total = 128LL * 1024 * 1024;
        for (auto _ : state) {
            for (const bool relayed : {false, true}) {
                const auto t0 = std::chrono::steady_clock::now();
                const int64_t want = ends.Reader().Received + total;
                ends.Writer().Send(relayed ? relay->ListeningPort() : ends.Reader().ReaderPort, total);
                runUntil([&] { return ends.Reader().Received >= want; }, 120000);
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                (relayed ? relaySeconds : directSeconds) += s;
            }
            bytes += total;
        }
    }
    state.counters["direct_MBps"] = directSeconds > 0 ? double(bytes) / directSeconds / 1e6 : 0;
    state.counters["relay_MBps"] = relaySeconds > 0 ? double(bytes) / relaySeconds / 1e6 : 0;
    state.counters["relay_share"] = relaySeconds > 0 ? directSeconds / relaySeconds : 0;
    Services().Clear();
}
// Arguments: 1 writer and reader in threads of their own, 0 in one thread; then 0 the relay's
// usual path (kernel pipes), 1 its bytes in Qt's sockets (debug mode) as the baseline.
BENCHMARK(BM_RelayShareOfDirect)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

static void BM_StalledReaderMemory(benchmark::State& state)
{
    Feed f;
    double peak = 0, rssGrowth = 0;
    for (auto _ : state) {
        QTcpSocket stalled;
        stalled.setReadBufferSize(1); // reads (almost) nothing: the kernel buffers fill, then ours
        stalled.connectToHost(QHostAddress::LocalHost, f.server->ServingPort());
        runUntil([&] { return stalled.state() == QAbstractSocket::ConnectedState; });
        // The logon is the server's first read: the requests follow once it is handled.
        stalled.write(TPortalTestClient::LogonBlock(QStringLiteral("Stalled Chart")));
        runUntil([&] {
            return !f.server->ClientBox.empty() && f.server->ClientBox[0].Woker && f.server->ClientBox[0].Woker->Logon;
        });
        stalled.write(TPortalTestClient::CommandBlock(QStringLiteral("MESSAGE_STATUS"))
            + TPortalTestClient::CommandBlock(QStringLiteral("MESSAGE_STATUS")));
        runUntil([&] {
            return !f.server->ClientBox.empty() && f.server->ClientBox[0].Woker
                && f.server->ClientBox[0].Woker->flQuote;
        });
        QPointer<TfrmPortalWoker> w = f.server->ClientBox.empty() ? nullptr : f.server->ClientBox[0].Woker.data();
        const long rss0 = rssBytes();
        long rssMax = rss0;
        int64_t posted = 0;
        while (w && !w->Dropping() && posted < 2000000) {
            f.Post(1000, posted);
            if (w)
                peak = std::max(peak, double(w->QueuedBytes() + w->Cli->bytesToWrite()));
            QCoreApplication::processEvents();
            if (w)
                peak = std::max(peak, double(w->QueuedBytes() + w->Cli->bytesToWrite()));
            rssMax = std::max(rssMax, rssBytes());
        }
        runUntil([&] { return w.isNull(); });
        rssGrowth = double(rssMax - rss0);
        state.counters["dropped"] = w.isNull() ? 1 : 0;
    }
    state.counters["peak_held_bytes"] = peak;
    state.counters["cap_bytes"] = double(TfrmPortalWoker::MaxSendQueue);
    state.counters["rss_growth_bytes"] = rssGrowth;
}
BENCHMARK(BM_StalledReaderMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

static void BM_RtdQuotes(benchmark::State& state)
{
    app();
    const bool perQuote = state.range(0) == 1;
    QTemporaryDir dir;
    TAppContext ctx{dir.path()};
    ctx.LogSave = false;
    ctx.LogMode = 0;
    RegisterServiceClasses();
    MakeServiceListCorp();
    TSymbolModel& m = ctx.Symbols();
    TSynonym* dm = m.AddSynonym(std::make_unique<TSynonym>(1, "DUNMEADE", 0));
    std::vector<TSymbol*> symbols;
    for (int id = 1; id <= 50; ++id) {
        TSymbol* s = m.AddSymbol(std::make_unique<TSymbol>(id));
        m.SetSymbolName(*s, QStringLiteral("SYM%1").arg(id, 3, 10, QChar(u'0')));
        s->SetRound(4);
        m.AddLink(*dm, *s, s->Name() + "X");
        s->DayO = 1.1f;
        s->DayH = 1.2f;
        s->DayL = 1.0f;
        s->DayDT = EncodeDateTime(2024, 3, 13, 12, 5, 7);
        symbols.push_back(s);
    }
    Services().NewServiceID = 1;
    auto* rtd = new TSrRTDServer();
    Services().Add(rtd);
    rtd->Start();
    // One simulated second: 10,000 quotes, a write every 250 ms (2,500 quotes). The baseline
    // writes every quote and does a tenth of the quotes (it would take too long), scaled up.
    const int quotes = perQuote ? 1000 : 10000;
    const double scale = 10000.0 / quotes;
    int64_t n = 0;
    double maxQuote = 0, maxWrite = 0, cpu = 0, wall = 0;
    auto step = [&](double& maxStep, auto&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        maxStep = std::max(
            maxStep, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    };
    for (auto _ : state) {
        const double c0 = threadCpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        for (int i = 0; i < quotes; ++i, ++n) {
            auto q = std::make_unique<TQuote>();
            TSymbol* s = symbols[size_t(n % 50)];
            q->Symbol = s;
            q->SymbolName = s->DMName;
            q->Value1 = 1.1f + float(n % 97) / 10000.0f;
            q->Value2 = q->Value1 + 0.0002f;
            if (perQuote) {
                step(maxWrite, [&] {
                    rtd->Reg->WriteValue(TRegRoot::CurrentUser, TSrRTDServer::KeyName(), s->DMName,
                        TRegValue::String(TSrRTDServer::ValueText(*q, *s)));
                });
            } else {
                step(maxQuote, [&] { rtd->QuoteProcess(q); });
                if ((i + 1) % 2500 == 0)
                    step(maxWrite, [&] { rtd->Flush(); });
            }
        }
        cpu += threadCpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    const double iterations = double(state.iterations());
    state.counters["core_share_at_10k"] = cpu / iterations * scale;
    state.counters["busy_share_at_10k"] = wall / iterations * scale;
    state.counters["max_step_ms"] = std::max(maxQuote, maxWrite);
    state.counters["max_quote_step_ms"] = maxQuote;
    state.counters["max_write_step_ms"] = maxWrite;
    rtd->Stop();
    Services().Clear();
}
BENCHMARK(BM_RtdQuotes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
