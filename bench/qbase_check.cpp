// Database check and repair: the full rebuild of a database of 100,000 records (data file
// and index), the new index of method 3 over the same records, and the rebuild plan alone.
#include "model/mn_AppContext.h"
#include "platform/mn_FreeSpace.h"
#include "qbase/sr_QBaseObject.h"
#include "qbase/sr_QBaseRecoverer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Records = 100000;

/// A data file of `records` records (headers written, bars left as holes, which read as empty
/// bars), an index whose first 561 entries have invalid headers (so the check rebuilds
/// everything) and the .s1 and .c1 files.
void buildDatabase(const QString& dir, int records, bool damagedHeaders, int symbols = 2)
{
    QDir().mkpath(dir);
    QFile s1(dir + "Database.s1");
    s1.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (symbols == 2) {
        s1.write("[Main]\r\n1=EURUSD\r\n2=GBPUSD\r\n[Start]\r\nCheck=1\r\n");
    } else {
        QByteArray names = "[Main]\r\n";
        for (int id = 1; id <= symbols; ++id)
            names += QByteArray::number(id) + "=SYM" + QByteArray::number(id) + "\r\n";
        s1.write(names + "[Start]\r\nCheck=1\r\n");
    }
    const int fd = ::open(QFile::encodeName(dir + "Database.q1").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<uint8_t> index(size_t(records) * QBaseIndexEntrySize);
    uint8_t head[QBaseHeaderSize];
    for (int k = 0; k < records; ++k) {
        const RdbDay day{40000 + k / symbols, 1 + k % symbols, 1, 2, 0.5f, 1.5f};
        EncodeDayHeader(day, head);
        if (::pwrite(fd, head, sizeof head, off_t(int64_t(k) * QBaseRecordSize)) != sizeof head)
            std::abort();
        RdbDay copy = day;
        if (damagedHeaders && k < 561)
            copy.BaseID = 9999;
        EncodeIndexEntry({int64_t(k) * QBaseRecordSize, copy}, index.data() + size_t(k) * QBaseIndexEntrySize);
    }
    if (::ftruncate(fd, off_t(int64_t(records) * QBaseRecordSize)) != 0)
        std::abort();
    ::close(fd);
    QFile i1(dir + "Database.i1");
    i1.open(QIODevice::WriteOnly | QIODevice::Truncate);
    i1.write(reinterpret_cast<const char*>(index.data()), qint64(index.size()));
    TCorrectedHeader h;
    h.BaseFileSize = int64_t(records) * QBaseRecordSize;
    h.IndexFileSize = qint64(index.size());
    const std::vector<uint8_t> c = EncodeCorrectedFile(h, TBlockList());
    QFile c1(dir + "Database.c1");
    c1.open(QIODevice::WriteOnly | QIODevice::Truncate);
    c1.write(reinterpret_cast<const char*>(c.data()), qint64(c.size()));
}

int runCheck(const QString& base)
{
    TLinuxFreeSpace fs;
    TDirectRecovererHost host(fs);
    return QBaseCheckRecoverWith(base, host, 0, [](const TPromptRequest&) { return int(mrYes); });
}

void BM_FullRebuild100k(benchmark::State& state)
{
    QTemporaryDir tmp(QDir::currentPath() + "/bench-qcheck-XXXXXX");
    TAppContext ctx(tmp.path());
    const QString dir = ctx.WorkDir + "Database/";
    for (auto _ : state) {
        state.PauseTiming();
        QDir(dir).removeRecursively();
        buildDatabase(dir, Records, true);
        state.ResumeTiming();
        if (runCheck(dir + "Database.q1") != QBaseCheckOk)
            state.SkipWithError("the check did not end with 300");
    }
    state.counters["records"] = Records;
}
BENCHMARK(BM_FullRebuild100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NewIndex100k(benchmark::State& state)
{
    QTemporaryDir tmp(QDir::currentPath() + "/bench-qcheck-XXXXXX");
    TAppContext ctx(tmp.path());
    const QString dir = ctx.WorkDir + "Database/";
    for (auto _ : state) {
        state.PauseTiming();
        QDir(dir).removeRecursively();
        buildDatabase(dir, Records, false);
        QFile::resize(dir + "Database.i1", 32 * 100); // a short index: cut and new index
        state.ResumeTiming();
        if (runCheck(dir + "Database.q1") != QBaseCheckOk)
            state.SkipWithError("the check did not end with 300");
    }
}
BENCHMARK(BM_NewIndex100k)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int MillionSymbols = 40; // 25,000 days each

/// The program's symbols SYM1.. as the store sees them.
class TBenchSymbols : public IQBaseSymbols {
public:
    bool SymbolExists(int id) const override { return id >= 1 && id <= MillionSymbols; }
    QString UpperName(int id) const override { return QStringLiteral("SYM%1").arg(id); }
    QString Name(int id) const override { return UpperName(id); }
    QString DMName(int id) const override { return UpperName(id); }
    int FRound(int) const override { return 4; }
    int FindSymbol(const QString& n) const override
    {
        const int id = n.startsWith("SYM") ? n.mid(3).toInt() : 0;
        return SymbolExists(id) ? id : 0;
    }
};

class TQuietHost : public IQBaseHost {
public:
    void lg(const QString&) override { }
    void lgd(const QString&) override { }
    void lgcd(const QString&) override { }
    void Eo(const QString& text) override { errors << text; }
    int TickCounter() const override { return 0; }
    TDateTime NowLocal() const override { return 45000; }
    QStringList errors;
};

/// The database of 1,000,000 records of 40 symbols (a sparse data file of 28 GB: headers
/// written, bars left as holes), built once. Writing a million scattered headers takes a while:
/// the files are kept for the next run in the folder MARROWIND_BENCH_MILLION_DIR names (a
/// temporary folder without it).
constexpr int Million = 1000000;

/// Time is the wall time the user waits; CPU is that of the whole process (the check's header
/// reads run in several lanes side by side).
///
/// Opens the million database with the complete check of every index entry, then the store's
/// load of the index; everySymbol also asks each symbol for its first and last day, which puts
/// every symbol's days in order (the store does that on a symbol's first use).
void openMillion(benchmark::State& state, bool everySymbol)
{
    const QByteArray keep = qgetenv("MARROWIND_BENCH_MILLION_DIR");
    QTemporaryDir tmp(QDir::currentPath() + "/bench-qcheck-XXXXXX");
    const QString work = keep.isEmpty() ? tmp.path() : QString::fromLocal8Bit(keep);
    TAppContext ctx(work);
    const QString dir = ctx.WorkDir + "Database/";
    if (!QFileInfo::exists(dir + "built"))
        buildDatabase(dir, Million, false, MillionSymbols);
    QFile(dir + "built").open(QIODevice::WriteOnly);
    TBenchSymbols symbols;
    for (auto _ : state) {
        TQuietHost host;
        TQBase q(host, symbols);
        if (!q.Create(dir + "Database.q1", [](const QString& base) { return runCheck(base); }))
            state.SkipWithError("the database did not open");
        if (q.QBaseMax(1) != 40000 + Million / MillionSymbols - 1 || !host.errors.isEmpty())
            state.SkipWithError("the database opened without its days");
        if (everySymbol) {
            for (int id = 1; id <= MillionSymbols; ++id) {
                if (q.QBaseMax(id) - q.QBaseMin(id) + 1 != Million / MillionSymbols)
                    state.SkipWithError("a symbol lost days");
            }
        }
    }
    state.counters["entries"] = Million;
}

void BM_OpenMillion(benchmark::State& state)
{
    openMillion(state, false);
}
BENCHMARK(BM_OpenMillion)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

void BM_OpenMillionEverySymbol(benchmark::State& state)
{
    openMillion(state, true);
}
BENCHMARK(BM_OpenMillionEverySymbol)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_RebuildPlan100k(benchmark::State& state)
{
    std::vector<int64_t> entry(Records);
    for (int k = 0; k < Records; ++k)
        entry[size_t(k)]
            = int64_t(k) * QBaseRecordSize + (k % 97 == 0 ? 100 : 0) - (k % 101 == 0 ? QBaseRecordSize : 0);
    for (auto _ : state) {
        const auto plan
            = QBaseRebuildPlan(entry, int64_t(Records) * QBaseRecordSize, [](int64_t a) { return a % 7 != 3; });
        benchmark::DoNotOptimize(plan.data());
    }
}
BENCHMARK(BM_RebuildPlan100k)->Unit(benchmark::kMillisecond);

} // namespace
