// History download: building the queue from 2001 to today (index against a linear scan), the
// MetaStock line parser (against a split-and-convert parser), the MetaStock import into the store
// with and without clearing, a back-fill of 30 days of 20 symbols from the simulator on
// 127.0.0.1 with the time spent in HTTP, unzip, parse and store, and the same back-fill run by the
// download service with the longest single step of the main thread.
#include "HistoryServerSim.h"
#include "history/mn_HistoryQueue.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_AppContext.h"
#include "model/mn_HistoryFiles.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "qbase/sr_QBase.h"
#include "qbase/sr_QBaseImport.h"
#include "qbase/sr_QBaseLinks.h"
#include "qbase/sr_SSMCFile.h"
#include "services/sr_RND.h"
#include "services/sr_ServerTime.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const TDateTime Today = EncodeDateTime(2026, 12, 9, 10, 0, 0);

TMakeListRequest fullRange()
{
    TMakeListRequest req;
    req.GetType = 3;
    req.From = EncodeDate(2001, 1, 3);
    req.To = Today;
    req.Now = Today;
    return req;
}

void BM_MakeListIndexed(benchmark::State& state)
{
    size_t n = 0;
    for (auto _ : state) {
        THistoryQueue q;
        MakeListItems(fullRange(), [&](std::unique_ptr<TFileGet> f) { q.Add(std::move(f), 46000); });
        // asking again adds nothing
        MakeListItems(fullRange(), [&](std::unique_ptr<TFileGet> f) { q.Add(std::move(f), 46000); });
        n = size_t(q.Count());
    }
    state.counters["items"] = double(n);
}
BENCHMARK(BM_MakeListIndexed)->Unit(benchmark::kMillisecond);

void BM_MakeListLinearScanBaseline(benchmark::State& state)
{
    size_t n = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<TFileGet>> q;
        auto add = [&](std::unique_ptr<TFileGet> f) {
            for (const auto& e : q)
                if (e->FileType == f->FileType && e->FileName == f->FileName)
                    return;
            q.push_back(std::move(f));
        };
        MakeListItems(fullRange(), add);
        MakeListItems(fullRange(), add);
        n = q.size();
    }
    state.counters["items"] = double(n);
}
BENCHMARK(BM_MakeListLinearScanBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

struct TApp {
    TApp()
    {
        static int argc = 1;
        static char name[] = "bench_history_download";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
    }
    std::unique_ptr<QCoreApplication> app;
};
TApp& App()
{
    static TApp a;
    return a;
}

/// A work folder with a History Database and count symbols SYM1.. (or the simulator's names).
struct TStore {
    explicit TStore(const QStringList& names)
    {
        App();
        auto c = std::make_unique<TManualClock>();
        c->SetLocal(Today, 0);
        ctx = std::make_unique<TAppContext>(tmp.path(), std::move(c));
        ctx->LogSave = false;
        Services().SetTime(std::make_unique<TFixedServerTime>(0, 60));
        TSymbolModel& m = ctx->Symbols();
        for (int i = 0; i < names.size(); ++i)
            m.SetSymbolName(*m.AddSymbol(std::make_unique<TSymbol>(i + 1)), names[i]);
        Services().NewServiceID = 1;
        service = new TSrQBase;
        Services().Add(service);
        service->SetStartCheck([](const QString&, std::function<void(int)> done) { done(0); });
        service->Start();
        service->QBase()->SetSyncWrites(false);
    }
    ~TStore()
    {
        Services().Clear();
        ctx.reset();
    }
    QTemporaryDir tmp;
    std::unique_ptr<TAppContext> ctx;
    TSrQBase* service = nullptr;
};

QStringList symNames(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("SYM%1").arg(i + 1);
    return out;
}

/// A daily MetaStock file of 70 symbols (100,800 lines) of 2026-12-07.
const QByteArray& dailyText()
{
    static QByteArray text = [] {
        THistoryServerSim sim(7);
        sim.Symbols = symNames(70);
        const TDateTime day = EncodeDate(2026, 12, 7);
        return sim.MetaStockText(day, day + 1);
    }();
    return text;
}

void BM_ParseMetaStockLines(benchmark::State& state)
{
    const QByteArray& text = dailyText();
    int64_t lines = 0;
    for (auto _ : state) {
        qsizetype off = 0;
        QByteArray line;
        TImportBar bar;
        QString err;
        while (NextImportLine(text, off, line)) {
            ParseMetaStockLine(line, false, bar, err);
            ++lines;
        }
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseMetaStockLines)->Unit(benchmark::kMillisecond);

void BM_ParseSplitBaseline(benchmark::State& state)
{
    const QByteArray& text = dailyText();
    int64_t lines = 0;
    for (auto _ : state) {
        for (const QByteArray& line : text.split('\n')) {
            const QList<QByteArray> f = line.trimmed().split(',');
            if (f.size() >= 7) {
                benchmark::DoNotOptimize(QString::fromLatin1(f[0]));
                for (int i = 3; i < 7; ++i)
                    benchmark::DoNotOptimize(f[i].toDouble());
            }
            ++lines;
        }
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseSplitBaseline)->Unit(benchmark::kMillisecond);

void BM_ImportMetaStock(benchmark::State& state)
{
    const bool clear = state.range(0) != 0;
    TStore store(symNames(70));
    const QString file = store.tmp.filePath(QStringLiteral("071226.txt"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(dailyText());
    }
    int64_t lines = 0;
    for (auto _ : state) {
        TMetaStockImport job(*store.service->QBase(), ImportFindSymbol, file, clear);
        job.Open();
        job.Run();
        lines += job.LinesRead();
        state.PauseTiming();
        job.Finish();
        state.ResumeTiming();
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportMetaStock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The day of dailyText() in another import format: 1 TradeStation (the bars of all symbols as
/// 70 days of one symbol), 2 HyperTools, 3 the own format.
QByteArray otherFormatText(int format)
{
    QByteArray out = format == 3 ? QByteArray("L") : QByteArray("header\r\n");
    if (format == 3) {
        for (const QString& n : symNames(70))
            out += ',' + n.toLatin1();
        out += "\r\n";
    }
    const QByteArray& text = dailyText();
    qsizetype off = 0;
    QByteArray line;
    TImportBar bar;
    QString err;
    int n = 0;
    QString lastSym;
    while (NextImportLine(text, off, line)) {
        if (ParseMetaStockLine(line, false, bar, err) != TImportLine::Bar)
            continue;
        const QByteArray prices = QStringLiteral("%1,%2,%3,%4").arg(bar.O).arg(bar.H).arg(bar.L).arg(bar.C).toLatin1();
        if (format == 1) {
            const TDateTime dt = EncodeDate(2026, 9, 1) + n / 1440 + (n % 1440) / 1440.0;
            const TDecodedDateTime d = DecodeDateTime(dt + 1.0 / 86400);
            out += QStringLiteral("%1/%2/%3,%4%5,")
                       .arg(d.month, 2, 10, QLatin1Char('0'))
                       .arg(d.day, 2, 10, QLatin1Char('0'))
                       .arg(d.year)
                       .arg(d.hour, 2, 10, QLatin1Char('0'))
                       .arg(d.minute, 2, 10, QLatin1Char('0'))
                       .toLatin1()
                + prices + ",0\r\n";
        } else if (format == 2) {
            const TDecodedDateTime d = DecodeDateTime(bar.DT - 1.0 / 24 + 1.0 / 86400);
            out += bar.Ticker.toLatin1()
                + QStringLiteral(" A0-FX,%1.%2.%3,%4:%5,")
                      .arg(d.day, 2, 10, QLatin1Char('0'))
                      .arg(d.month, 2, 10, QLatin1Char('0'))
                      .arg(d.year)
                      .arg(d.hour, 2, 10, QLatin1Char('0'))
                      .arg(d.minute, 2, 10, QLatin1Char('0'))
                      .toLatin1()
                + prices + "\r\n";
        } else {
            if (bar.Ticker != lastSym) {
                lastSym = bar.Ticker;
                out += "S," + bar.Ticker.toLatin1() + "\r\nD," + QByteArray::number(int(EncodeDate(2026, 12, 7)))
                    + "\r\n";
            }
            const int minute = int(std::lround((bar.DT - EncodeDate(2026, 12, 7)) * 1440));
            if (minute > 1440)
                continue;
            out += QByteArray::number(minute) + ',' + prices + "\r\n";
        }
        ++n;
    }
    return out;
}

/// The other formats' import jobs on a day of 70 symbols (about 100,000 lines), beside the
/// MetaStock job above on the same bars.
void BM_ImportOtherFormat(benchmark::State& state)
{
    const int format = int(state.range(0));
    TStore store(symNames(70));
    const QString file = store.tmp.filePath(QStringLiteral("other%1.txt").arg(format));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(otherFormatText(format));
    }
    int64_t lines = 0, bars = 0;
    for (auto _ : state) {
        std::unique_ptr<TImportJob> job;
        if (format == 1) {
            job = std::make_unique<TTradeStationImport>(*store.service->QBase(), 1, file);
        } else if (format == 2) {
            job = std::make_unique<THTImport>(*store.service->QBase(), ImportFindSymbol, file);
        } else {
            auto own = std::make_unique<TMVZImport>(
                *store.service->QBase(), [](const QString& n) { return ImportFindSymbol(n.toUpper()); }, file);
            own->Open();
            own->Choose(own->Names());
            job = std::move(own);
        }
        if (!job->IsOpen())
            job->Open();
        job->Run();
        lines += job->LinesRead();
        bars += job->BarsStored();
        state.PauseTiming();
        job->Finish();
        state.ResumeTiming();
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.counters["bars"] = benchmark::Counter(double(bars) / double(state.iterations()));
}
BENCHMARK(BM_ImportOtherFormat)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The simulator makes its daily files of the last days days once, before the clock runs.
void premakeDays(THistoryServerSim& sim, int days)
{
    for (int d = days; d >= 1; --d) {
        const TDateTime day = DateOf(Today) - d;
        const TDecodedDateTime dd = DecodeDateTime(day);
        QByteArray body;
        QString type;
        sim.Body(QStringLiteral("%1/%2/%3.zip").arg(dd.year).arg(dd.month, 2, 10, QLatin1Char('0')).arg(DDMMYY(day)),
            body, type);
    }
}

/// 30 closed days of 20 symbols: fetch each daily zip over HTTP from the simulator, unzip,
/// parse and store, as the download service does, timing each stage.
void BM_BackFill30Days20Symbols(benchmark::State& state)
{
    TStore store(symNames(20));
    THistoryServerSim sim(3);
    sim.Symbols = symNames(20);
    sim.ServerNow = [] { return Today; };
    sim.Listen();
    QNetworkAccessManager http;
    double tHttp = 0, tUnzip = 0, tParse = 0, tStore = 0;
    int64_t bars = 0;
    premakeDays(sim, 30);
    for (auto _ : state) {
        for (int d = 30; d >= 1; --d) {
            const TDateTime day = DateOf(Today) - d;
            const TDecodedDateTime dd = DecodeDateTime(day);
            const QString name = DDMMYY(day);
            const QString url = QStringLiteral("http://%1/free_forex_quotes/%2/%3/%4.zip")
                                    .arg(sim.HostPort())
                                    .arg(dd.year)
                                    .arg(dd.month, 2, 10, QLatin1Char('0'))
                                    .arg(name);
            QElapsedTimer t;
            t.start();
            QNetworkReply* r = http.get(QNetworkRequest(QUrl(url)));
            while (!r->isFinished())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            const QByteArray zip = r->readAll();
            r->deleteLater();
            tHttp += double(t.nsecsElapsed());
            t.restart();
            QByteArray text;
            QString err;
            if (!ExtractZipMember(zip, name + QStringLiteral(".txt"), MaxHistoryTextBytes, text, err))
                state.SkipWithError("unzip failed");
            tUnzip += double(t.nsecsElapsed());
            t.restart();
            std::vector<TImportBar> parsed;
            parsed.reserve(30000);
            qsizetype off = 0;
            QByteArray line;
            TImportBar bar;
            while (NextImportLine(text, off, line))
                if (ParseMetaStockLine(line, false, bar, err) == TImportLine::Bar)
                    parsed.push_back(bar);
            tParse += double(t.nsecsElapsed());
            t.restart();
            TQBase& q = *store.service->QBase();
            QString last;
            int id = 0;
            for (const TImportBar& b : parsed) {
                if (b.Ticker != last) {
                    last = b.Ticker;
                    id = ImportFindSymbol(last.toUpper());
                }
                if (id > 0)
                    q.Put(id, b.DT, b.O, b.H, b.L, b.C);
            }
            bars += qint64(parsed.size());
            tStore += double(t.nsecsElapsed());
        }
        QElapsedTimer t;
        t.start();
        store.service->QBase()->SaveData(false);
        tStore += double(t.nsecsElapsed());
    }
    const double total = tHttp + tUnzip + tParse + tStore;
    state.counters["bars"] = double(bars) / double(state.iterations());
    state.counters["http%"] = 100 * tHttp / total;
    state.counters["unzip%"] = 100 * tUnzip / total;
    state.counters["parse%"] = 100 * tParse / total;
    state.counters["store%"] = 100 * tStore / total;
}
BENCHMARK(BM_BackFill30Days20Symbols)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The longest stretch the main thread spends on one event: each event delivered to any object
/// of the thread starts a step, which ends when the next one starts or the thread goes idle.
class TStepWatch : public QObject {
public:
    /// Events of outside (the simulator and its sockets) are not the program's steps.
    explicit TStepWatch(QObject* outside)
        : outside_(outside)
    {
        clock_.start();
        QCoreApplication::instance()->installEventFilter(this);
        connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] { close(); });
    }
    ~TStepWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    /// A step that does not come through the event loop (a call made here).
    template <class F> void Run(F&& f)
    {
        close();
        open_ = clock_.nsecsElapsed();
        f();
        close();
    }
    double LongestMs() const { return double(longest_) / 1e6; }
    /// The receiver of the longest event step (its class name), empty for a call made here.
    QByteArray LongestWhat() const { return what_; }
    void close()
    {
        if (open_ >= 0 && clock_.nsecsElapsed() - open_ > longest_) {
            longest_ = clock_.nsecsElapsed() - open_;
            what_ = current_;
        }
        open_ = -1;
        current_.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        close();
        for (QObject* o = watched; o; o = o->parent())
            if (o == outside_)
                return false;
        current_ = QByteArray(watched->metaObject()->className()) + '/' + QByteArray::number(int(e->type()));
        open_ = clock_.nsecsElapsed();
        return false;
    }

private:
    QObject* outside_;
    QByteArray what_, current_;
    QElapsedTimer clock_;
    qint64 open_ = -1;
    qint64 longest_ = 0;
};

/// 30 closed days of 20 symbols back-filled by the download service itself from the simulator on
/// 127.0.0.1: requests, checks, unzip and the stepped import into the History Database. Reports
/// the longest single step of the main thread (goal: under 50 ms) beside the total time, and, as
/// the baseline, one day's import run in one call as the service did it before it stepped.
void BM_BackFillServiceLongestStep(benchmark::State& state)
{
    App(); // the simulator's sockets need the application's event dispatcher
    THistoryServerSim sim(3);
    sim.Symbols = symNames(20);
    sim.ServerNow = [] { return HasAppContext() ? TsrHistoryServer::NowServer() : Today + 1.0 / 24; };
    sim.Listen();
    premakeDays(sim, 31);
    double longest = 0, oneCall = 0;
    int files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TStore store(symNames(20));
        InstallQBaseHistoryLinks();
        Services().NewServiceID = 2;
        auto* rnd = new TSrRND;
        Services().Add(rnd);
        Services().srNetClientDM = rnd;
        TIniFile& ini = Services().Ini();
        ini.WriteBool(QStringLiteral("Service_3"), QStringLiteral("HistText"), true);
        ini.WriteString(QStringLiteral("Service_3"), QStringLiteral("HistHost"), sim.HostPort());
        ini.WriteDateTime(QStringLiteral("Service_3"), QStringLiteral("HistTextDT"), DateOf(Today) - 30);
        Services().NewServiceID = 3;
        auto* h = new TsrHistoryServer;
        Services().Add(h);
        auto* clock = static_cast<TManualClock*>(&AppContext().Clock());
        state.ResumeTiming();
        QString failed;
        {
            TStepWatch watch(&sim);
            // the driver's own loop: a transfer or an import that does not end within 30 s of
            // real time fails the run instead of hanging it
            const auto waitTransfer = [&] {
                QElapsedTimer limit;
                limit.start();
                while (h->Downloading && limit.elapsed() < 30000)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                if (h->Downloading)
                    failed = QStringLiteral("no end of %1 within 30 s (requests sent: %2, simulator asked: %3)")
                                 .arg(h->WorkFile)
                                 .arg(h->RequestsSent)
                                 .arg(sim.Requests.size());
                return failed.isEmpty();
            };
            watch.Run([&] { h->Start(); });
            for (int pass = 0; pass < 400 && h->List.Count() > 0 && waitTransfer(); ++pass) {
                clock->SetLocal(clock->NowLocal() + 61.0 / 86400.0, 0);
                watch.Run([&] { h->Timer(); });
            }
            if (failed.isEmpty())
                waitTransfer();
            watch.close();
            longest = std::max(longest, watch.LongestMs());
            state.SetLabel(watch.LongestWhat().toStdString());
        }
        if (!failed.isEmpty()) {
            h->Stop();
            state.SkipWithError(failed.toStdString().c_str());
            break;
        }
        if (h->List.Count() > 0) {
            h->Stop();
            state.SkipWithError("files still queued after 400 passes of the service's timer");
            break;
        }
        files = h->FilesImported;
        state.counters["requests"] = h->RequestsSent;
        state.counters["left"] = h->List.Count();
        state.PauseTiming();
        h->Stop();
        // the baseline: one day of the 20 symbols imported in one call
        {
            const TDateTime day = DateOf(Today) - 2;
            const QString file = store.tmp.filePath(DDMMYY(day) + QStringLiteral(".txt"));
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(sim.MetaStockText(day, day + 1));
            f.close();
            QElapsedTimer t;
            t.start();
            TMetaStockImport job(*store.service->QBase(), ImportFindSymbol, file, true);
            job.Open();
            job.Run();
            job.Finish();
            oneCall = std::max(oneCall, double(t.nsecsElapsed()) / 1e6);
        }
        state.ResumeTiming();
    }
    state.counters["files"] = files;
    state.counters["longest_step_ms"] = longest;
    state.counters["one_call_import_ms"] = oneCall;
}
BENCHMARK(BM_BackFillServiceLongestStep)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

/// Valid block records, four a weekday from 2001 on.
TBlockList manyBlocks(size_t n)
{
    TBlockList out;
    for (int day = 36894; out.size() < n; ++day) {
        if (DayOfTheWeek(TDateTime(day)) >= 6)
            continue;
        const double at[4] = {0.1, 0.5, 0.9, 0.95};
        const uint8_t kinds[4] = {1, 2, 4, 8};
        for (int k = 0; k < 4 && out.size() < n; ++k)
            out.push_back({uint16_t(day - 36894), kinds[k], double(day) + at[k]});
    }
    return out;
}

/// A control file of the largest size accepted: 512 symbols to 2104-11-10, 103,920 blocks.
const QByteArray& maxControlFile()
{
    static QByteArray bytes = [] {
        const TBlockList blocks = manyBlocks(103920);
        const int64_t rest = SSMCMaxSize - SSMCHeaderSize - int64_t(512) * (74825 - 36894 + 1) * 2 - 11 * 103920;
        return MakeSSMC(
            512, 74825, [](int s, int d) { return (s + d) % 1441; }, blocks, int(rest));
    }();
    return bytes;
}

void BM_ReadControlFileMax(benchmark::State& state)
{
    const QByteArray& bytes = maxControlFile();
    bool ok = false;
    for (auto _ : state)
        ok = ReadSSMC(bytes).Accepted;
    if (!ok)
        state.SkipWithError("refused");
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_ReadControlFileMax)->Unit(benchmark::kMillisecond);

void BM_ReadControlFileDataStreamBaseline(benchmark::State& state)
{
    const QByteArray& bytes = maxControlFile();
    for (auto _ : state) {
        QDataStream in(bytes);
        in.setByteOrder(QDataStream::LittleEndian);
        in.skipRawData(SSMCHeaderSize);
        int64_t sum = 0;
        const int64_t words = int64_t(512) * (74825 - 36894 + 1);
        for (int64_t i = 0; i < words; ++i) {
            quint16 w = 0;
            in >> w;
            sum += w;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadControlFileDataStreamBaseline)->Unit(benchmark::kMillisecond);

void BM_PlanSpikes100k(benchmark::State& state)
{
    const TBlockList spikes = manyBlocks(100000);
    TBlockList corrected(spikes.begin(), spikes.begin() + 50000);
    const bool linear = state.range(0) != 0;
    size_t planned = 0;
    for (auto _ : state) {
        if (!linear) {
            TSSMCPlanInput in;
            in.Spikes = &spikes;
            in.MaxDate = SSMCLastClosedDay(Today);
            in.ServerTime = Today;
            in.Corrected = &corrected;
            in.LocalDay = [](int day) { return day % 3 != 0; };
            planned = PlanSpikeDownload(in).size();
        } else {
            // baseline: the corrected list searched from the start for every block (first 2,000)
            planned = 0;
            for (size_t i = 0; i < 2000; ++i)
                for (const TBlockData& c : corrected)
                    if (c.Day == spikes[i].Day && c.Kind == spikes[i].Kind) {
                        ++planned;
                        break;
                    }
        }
    }
    state.counters["planned"] = double(planned);
}
BENCHMARK(BM_PlanSpikes100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
