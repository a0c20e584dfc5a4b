// Quote database store: opening a large index, storing bars, saving changed days, reading a
// year of one-minute bars through the cursor.
#include "../tests/qbase/QBaseFakes.h"
#include "model/mn_AppContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int FirstDay = int(EncodeDate(2020, 1, 1));

/// Many symbols for the large database.
class TManySymbols : public TFakeQBaseSymbols {
public:
    explicit TManySymbols(int n)
    {
        // Numbers start at 1 and give the same names that writeNames puts into the .s1 file, so
        // the two must be changed together.
        for (int i = 1; i <= n; ++i)
            Names[i] = QStringLiteral("SYM%1").arg(i);
    }
};

void writeNames(const QString& dir, int symbols)
{
    QFile f(dir + "Database.s1");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray text = "[Start]\r\nCheck=1\r\n[Main]\r\n";
    for (int i = 1; i <= symbols; ++i)
        text += QByteArray::number(i) + "=SYM" + QByteArray::number(i) + "\r\n";
    f.write(text);
}

/// A database of `entries` days spread over `symbols` symbols: a real index and a sparse data
/// file of the matching size (opening reads only the index).
void buildLargeDatabase(const QString& dir, int64_t entries, int symbols)
{
    QDir().mkpath(dir);
    writeNames(dir, symbols);
    // Rounded up, so that the symbol numbers never pass `symbols`: 10 entries over 3 symbols give
    // 4 days each, and the last symbol gets the 2 left over.
    const int daysPerSymbol = int((entries + symbols - 1) / symbols);
    std::vector<uint8_t> index(size_t(entries * QBaseIndexEntrySize));
    for (int64_t k = 0; k < entries; ++k) {
        // Entries run symbol by symbol. With 1,000,000 entries and 500 symbols there are 2,000
        // days each: k = 1999 is the last day of symbol 1, k = 2000 the first day of symbol 2, and
        // k = 999999 falls to symbol 500.
        const RdbDay day{FirstDay + int(k % daysPerSymbol), int(k / daysPerSymbol) + 1, 1, 2, 0.5f, 1.5f};
        EncodeIndexEntry({k * QBaseRecordSize, day}, index.data() + k * QBaseIndexEntrySize);
    }
    QFile i1(dir + "Database.i1");
    i1.open(QIODevice::WriteOnly | QIODevice::Truncate);
    i1.write(reinterpret_cast<const char*>(index.data()), qint64(index.size()));
    QFile q1(dir + "Database.q1");
    q1.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The entries point at k * QBaseRecordSize without gaps, so this size ends exactly where the
    // last record does.
    q1.resize(entries * QBaseRecordSize);
}

struct TBenchWorkDir {
    QTemporaryDir tmp;
    std::unique_ptr<TAppContext> ctx = std::make_unique<TAppContext>(tmp.path());
    QString Database() const { return ctx->WorkDir + "Database/"; }
};

/// A store opened on an empty database in a temporary work folder.
struct TBenchStore {
    explicit TBenchStore(int symbols)
        : syms(symbols)
        , q(host, syms)
    {
        q.Create(DefaultBaseFile);
    }
    // The work folder and its context come first, and q last, since q is constructed from host and
    // syms and must be destroyed before them.
    TBenchWorkDir wd;
    TFakeQBaseHost host;
    TManySymbols syms;
    TQBase q;
};

} // namespace

static void BM_OpenMillionEntries(benchmark::State& state)
{
    TBenchWorkDir wd;
    buildLargeDatabase(wd.Database(), 1000000, 500);
    TFakeQBaseHost host;
    TManySymbols syms(500);
    for (auto _ : state) {
        TQBase q(host, syms);
        // Symbol 500 owns the last entries of the index, so a day other than 0 for it shows that
        // the load reached the end.
        if (!q.Create(DefaultBaseFile) || q.QBaseMax(500) == 0)
            state.SkipWithError("open failed");
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_OpenMillionEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Put(benchmark::State& state)
{
    TBenchStore b(20);
    TQBase& q = b.q;
    int64_t n = 0;
    for (auto _ : state) {
        // The minute moves on after all 20 symbols have had a bar: n = 45 gives symbol 6, minute 2
        // and a stamp 3 minutes after midnight. After 20 * 1440 = 28,800 puts the same stamps come
        // round again, so a long run keeps to one day per symbol.
        const int sym = int(n % 20) + 1;
        const int minute = int((n / 20) % 1440);
        const float v = 1.0f + float(n % 100) * 0.01f;
        q.Put(sym, double(FirstDay) + (minute + 1) * OneMinute, v, v + 0.5f, v - 0.5f, v);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Put);

static void BM_SaveData1000ChangedDays(benchmark::State& state)
{
    TBenchStore b(10);
    TQBase& q = b.q;
    float v = 1.0f;
    for (auto _ : state) {
        state.PauseTiming();
        // A new price in each pass makes the bars differ from those just saved; otherwise the puts
        // would repeat stored values. The puts, 10 symbols by 100 days, stay outside the timing.
        v = v > 100 ? 1.0f : v + 0.01f;
        for (int sym = 1; sym <= 10; ++sym)
            for (int d = 0; d < 100; ++d)
                q.Put(sym, double(FirstDay + d) + 600 * OneMinute, v, v, v, v);
        state.ResumeTiming();
        q.SaveData(false);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SaveData1000ChangedDays)->Unit(benchmark::kMillisecond);

static void BM_CursorYearOfMinutes(benchmark::State& state)
{
    TBenchWorkDir wd;
    TFakeQBaseHost host;
    host.Now = FirstDay + 800;
    TFakeQBaseSymbols syms;
    {
        // This store lives only in the inner block, so it is destroyed before the one that is
        // measured opens the same files.
        TQBase q(host, syms);
        q.Create(DefaultBaseFile);
        for (int d = 0; d < 365; ++d) {
            for (int m = 1; m <= 1440; ++m)
                q.Put(1, double(FirstDay + d) + m * OneMinute, 1.0f, 1.5f, 0.5f, 1.25f);
            // True at d = 29, 59 and so on up to 359, which saves and unloads the filled days in
            // portions of 30. The tick of the fake host is moved on by hand between the two calls.
            if (d % 30 == 29) {
                q.SaveData(false);
                ++host.Tick;
                host.Tick += 10;
                q.Unload();
            }
        }
    }
    TQBase q(host, syms);
    q.Create(DefaultBaseFile);
    int64_t bars = 0;
    for (auto _ : state) {
        // A new cursor in each pass starts again at the first day. The fill put 365 * 1440 =
        // 525,600 bars, the figure to compare the "bars" counter with, as that is the average per
        // pass.
        QGet g;
        q.GetRequest(1, FirstDay, FirstDay + 365, 1, g);
        while (q.Get(g, true))
            ++bars;
    }
    state.counters["bars"] = benchmark::Counter(double(bars) / double(state.iterations()));
    state.SetItemsProcessed(bars);
}
BENCHMARK(BM_CursorYearOfMinutes)->Unit(benchmark::kMillisecond);
