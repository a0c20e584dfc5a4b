// ASCII export: the nine default tasks over four symbols on a store of two years of one-minute
// bars (a first run that writes every file, and a run with no new data); appending one day to a
// 50 MB TradeStation file (with the bytes read from it); and a year of one-minute bars written
// by the export's writer beside a plain GetHistory + QTextStream loop.
#include "model/mn_AppContext.h"
#include "model/mn_Symbols.h"
#include "qbase/sr_QBase.h"
#include "qbase/sr_QBaseAscii.h"
#include "qbase/sr_QBaseAsciiWriter.h"
#include "services/sr_Object.h"
#include "services/sr_ServerTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <benchmark/benchmark.h>

namespace {

const TDateTime Start = EncodeDate(2023, 1, 2);
// This is the first instant of 31 December, so the last full day in the store is Monday the 30th.
const TDateTime End = EncodeDate(2024, 12, 31);

// The data the benchmarks here share. It is set up in order of dependence: context, server time
// and symbols, then the store service with its bars, then the export service with its tasks.
struct TTwoYears {
    TTwoYears()
    {
        // QCoreApplication keeps using argc and argv for its whole life, so they must be static.
        static int argc = 1;
        static char name[] = "bench_export";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        auto c = std::make_unique<TManualClock>();
        // The context takes over the clock; this pointer remains so that a benchmark can move the
        // time. It starts at 23:30 on 30 December.
        clock = c.get();
        clock->SetLocal(MsToDateTime(DateTimeToMs(End) - 30 * MSecsPerMinute), 0);
        ctx = std::make_unique<TAppContext>(tmp.path(), std::move(c));
        ctx->LogSave = false;
        ctx->LogMode = 0;
        Services().SetTime(std::make_unique<TFixedServerTime>(0, 60));
        TSymbolModel& m = ctx->Symbols();
        const char* names[4] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD"};
        for (int id = 1; id <= 4; ++id) {
            TSymbolBasic* s = m.AddSymbol(std::make_unique<TSymbol>(id));
            m.SetSymbolName(*s, QLatin1String(names[id - 1]));
            s->SetRound(4);
            s->DMName = s->UpperName();
        }
        Services().NewServiceID = 1;
        hd = new TSrQBase;
        Services().Add(hd);
        hd->SetStartCheck([](const QString&, std::function<void(int)> done) { done(0); });
        hd->Start();
        TQBase& q = *hd->QBase();
        q.SetSyncWrites(false);
        for (int id = 1; id <= 4; ++id) {
            float price = 1.1f;
            // Seeding with the ID gives each symbol its own series and the same bars on each run.
            uint32_t seed = uint32_t(id);
            // A bar is stamped with the end of its minute: a day runs from 00:01 to the next
            // midnight, which is why the weekday is taken one minute back. 521 weekdays of 1,440
            // minutes make 750,240 bars per symbol.
            for (int64_t t = DateTimeToMs(Start) + MSecsPerMinute; t <= DateTimeToMs(End); t += MSecsPerMinute) {
                const int dow = DayOfTheWeek(MsToDateTime(t - MSecsPerMinute));
                if (dow > 5) {
                    // With the loop's own step this moves on one whole day: from Saturday 00:01 to
                    // Sunday 00:01, then to Monday 00:01.
                    t += MSecsPerDay - MSecsPerMinute;
                    continue;
                }
                seed = seed * 1103515245u + 12345u;
                // Takes the upper bits, as the low bits of such a generator repeat quickly. The
                // remainder 0 to 20, less 10, moves the price by at most 0.0001.
                const float next = price + float(int((seed >> 16) % 21) - 10) / 100000.0f;
                // Each bar opens at the previous close, and the margin of 0.00005 keeps open and
                // close inside the high and low.
                q.Put(id, MsToDateTime(t), price, std::max(price, next) + 0.00005f, std::min(price, next) - 0.00005f,
                    next);
                price = next;
            }
            q.SaveData(false);
            q.Unload();
        }
        Services().NewServiceID = 2;
        ex = new TSrQBaseAscii;
        Services().Add(ex);
        out = ctx->WorkDir + QStringLiteral("History/Ascii/");
        for (auto& t : ex->HTaskList) {
            t->Enable = true;
            t->SymbolList = QStringLiteral(",1,2,3,4,");
            t->TextPath = out;
        }
    }
    ~TTwoYears()
    {
        // The services are cleared while the context still exists; hd and ex are not deleted here.
        Services().Clear();
        ctx.reset();
    }

    std::unique_ptr<QCoreApplication> app;
    // Declared before ctx, so the folder is removed only after the context is gone.
    QTemporaryDir tmp;
    TManualClock* clock = nullptr;
    std::unique_ptr<TAppContext> ctx;
    TSrQBase* hd = nullptr;
    TSrQBaseAscii* ex = nullptr;
    QString out;
};

// Built on the first call, which the benchmarks make before their timed loop. What one of them
// changes, such as the clock or the files, is what the next one finds.
TTwoYears& Data()
{
    static TTwoYears d;
    return d;
}

void BM_NineDefaultTasksFirstRun(benchmark::State& state)
{
    TTwoYears& d = Data();
    for (auto _ : state) {
        state.PauseTiming();
        // Removing the folder, untimed, makes each pass a first run.
        QDir(d.out).removeRecursively();
        state.ResumeTiming();
        d.ex->Export2text(true, 0, 0);
    }
}
BENCHMARK(BM_NineDefaultTasksFirstRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NineDefaultTasksNoNewData(benchmark::State& state)
{
    TTwoYears& d = Data();
    // An untimed run brings the files up to date, so the result does not depend on which
    // benchmarks ran before.
    d.ex->Export2text(true, 0, 0);
    for (auto _ : state)
        d.ex->Export2text(true, 0, 0);
}
BENCHMARK(BM_NineDefaultTasksNoNewData)->Unit(benchmark::kMillisecond)->Iterations(5);

// A TradeStation one-minute file of about 50 MB: a long synthetic past, then the stored bars up
// to the day before the last; each pass appends the last day.
void BM_AppendOneDayTo50MB(benchmark::State& state)
{
    TTwoYears& d = Data();
    const QString dir = d.ctx->WorkDir + QStringLiteral("Big/");
    QDir().mkpath(dir);
    THTask task;
    task.HistoryType = 1;
    task.Interval = 1;
    task.TimeType = 1;
    task.IntervalType = 1;
    task.StartDate = EncodeDate(2019, 1, 1);
    task.TextPath = dir;
    const QString file = dir + QStringLiteral("EURUSD-1.txt");
    QByteArray past = TsHeader(true);
    // Writes a bar for each minute, weekends included, until the size is reached. The stored bars
    // added by the exports below supply the rest of the 50 MB.
    for (int64_t t = DateTimeToMs(task.StartDate) + MSecsPerMinute; past.size() < 17 * 1024 * 1024; t += MSecsPerMinute)
        AppendTsLine(past, MsToDateTime(t), true, 4, 1.1f, 1.2f, 1.0f, 1.1f);
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(past);
    }
    const TSymbolBasic& sym = *SymbolByID(1);
    TExportEnv env;
    env.hd = d.hd;
    env.tz = &Services().Time();
    const TDateTime lastDay = EncodeDate(2024, 12, 30);
    d.clock->SetLocal(MsToDateTime(DateTimeToMs(lastDay) - 60 * MSecsPerMinute), 0);
    // Bring the file up to the day before, in steps (the way a running export grows it).
    for (int64_t day = DayNumber(Start) + 30; day <= DayNumber(lastDay); day += 30) {
        // Sets the clock to 23:00 on the evening before the step's day.
        d.clock->SetLocal(MsToDateTime(day * MSecsPerDay - 60 * MSecsPerMinute), 0);
        ExportTradeStationFile(task, sym, task.StartDate, 0, env);
    }
    // The steps of 30 days end at day 720 of 728, so one more export closes the gap before the
    // base size is taken.
    d.clock->SetLocal(MsToDateTime(DateTimeToMs(lastDay) - 60 * MSecsPerMinute), 0);
    ExportTradeStationFile(task, sym, task.StartDate, 0, env);
    const qint64 base = QFileInfo(file).size();
    // Moves the clock on by exactly one day, to 23:00 on 30 December. It stays there for the
    // benchmarks that run later.
    d.clock->SetLocal(MsToDateTime(DateTimeToMs(lastDay) + MSecsPerDay - 60 * MSecsPerMinute), 0);
    qint64 readPerPass = 0;
    qint64 grown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Cuts the file back to its base size so that each pass appends the same day. The
            // inner block closes the file before the export opens it.
            QFile f(file);
            f.open(QIODevice::ReadWrite);
            f.resize(base);
        }
        env.bytesRead = 0;
        state.ResumeTiming();
        ExportTradeStationFile(task, sym, task.StartDate, 0, env);
        state.PauseTiming();
        // Overwritten on each pass, so the counters show the last pass, not a sum.
        readPerPass = env.bytesRead;
        grown = QFileInfo(file).size() - base;
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(base) / (1024.0 * 1024.0);
    state.counters["bytes_read"] = double(readPerPass);
    state.counters["bytes_appended"] = double(grown);
}
BENCHMARK(BM_AppendOneDayTo50MB)->Unit(benchmark::kMillisecond)->Iterations(20);

const TDateTime YearFrom = EncodeDate(2023, 12, 29);

void BM_YearOfMinutesExportWriter(benchmark::State& state)
{
    TTwoYears& d = Data();
    const QString dir = d.ctx->WorkDir + QStringLiteral("Year/");
    THTask task;
    task.HistoryType = 1;
    task.Interval = 1;
    task.TimeType = 1;
    task.IntervalType = 1;
    task.StartDate = YearFrom;
    task.TextPath = dir;
    TExportEnv env;
    env.hd = d.hd;
    env.tz = &Services().Time();
    {
        // The same warm store as the two benchmarks beside it: the days are read once first.
        THistoryList warm;
        TDateTime last = 0;
        d.hd->GetHistory(warm, 1, 1, last, YearFrom, 0, false);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // An empty folder makes the writer produce the whole year each time instead of appending
        // to the last pass's file.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        state.ResumeTiming();
        ExportTradeStationFile(task, *SymbolByID(1), YearFrom, 0, env);
    }
    state.counters["file_MB"] = double(QFileInfo(dir + QStringLiteral("EURUSD-1.txt")).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_YearOfMinutesExportWriter)->Unit(benchmark::kMillisecond)->Iterations(3);

// Times just the fetching and freeing of the bars, the share of the work that the two file-writing
// benchmarks have in common with it.
void BM_YearOfMinutesGetHistoryOnly(benchmark::State& state)
{
    TTwoYears& d = Data();
    for (auto _ : state) {
        THistoryList bars;
        TDateTime last = 0;
        d.hd->GetHistory(bars, 1, 1, last, YearFrom, 0, false);
        benchmark::DoNotOptimize(bars.data());
        TSrQBase::FreeHistory(bars);
    }
}
BENCHMARK(BM_YearOfMinutesGetHistoryOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// The simple way to do the same job: fetch the year, then format each bar through QString and
// QTextStream. Closing the file falls within the timed pass, as f is destroyed at its end.
void BM_YearOfMinutesQTextStreamBaseline(benchmark::State& state)
{
    TTwoYears& d = Data();
    const QString file = d.ctx->WorkDir + QStringLiteral("baseline.txt");
    for (auto _ : state) {
        THistoryList bars;
        TDateTime last = 0;
        d.hd->GetHistory(bars, 1, 1, last, YearFrom, 0, false);
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream ts(&f);
        ts << "\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\"\r\n";
        for (const THistoryBar& b : bars) {
            ts << DateTimeToQDateTime(b.DT).toString(QStringLiteral("MM/dd/yyyy,HHmm")) << ','
               << QString::number(b.O, 'f', 4) << ',' << QString::number(b.H, 'f', 4) << ','
               << QString::number(b.L, 'f', 4) << ',' << QString::number(b.C, 'f', 4) << "\r\n";
        }
        ts.flush();
        TSrQBase::FreeHistory(bars);
    }
    state.counters["file_MB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_YearOfMinutesQTextStreamBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
