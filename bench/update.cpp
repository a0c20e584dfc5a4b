// The update reply: parsing a typical reply (three values and 20 description lines in two
// languages), checking it, reading the description and the automatic check's gates. Baseline
// side by side: splitting the same bytes into lines only.
#include "model/mn_AppContext.h"
#include "shell/mn_UpdateCheck.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
QByteArray Reply()
{
    QByteArray r = "Version=2.10.300.4000\r\nFileName=MarrowindSetup.exe\r\nFileSize=25000000\r\n";
    for (int i = 0; i < 10; ++i) {
        r += "LineEN" + QByteArray::number(i) + "=Improvement number " + QByteArray::number(i) + " of this release\r\n";
        r += "LineRU" + QByteArray::number(i) + "=Улучшение номер " + QByteArray::number(i) + "\r\n";
    }
    return r;
}

TAppContext& Context()
{
    static QTemporaryDir dir;
    static TAppContext ctx(dir.path());
    return ctx;
}
} // namespace

static void BM_UpdateReplyParseAndGates(benchmark::State& state)
{
    Context();
    const QByteArray bytes = Reply();
    TDateTime now = 46000.5;
    for (auto _ : state) {
        const TUpdateReply reply = TUpdateReply::Parse(bytes);
        const TUpdateVerdict v = CheckUpdateReply(reply);
        const QStringList d = UpdateDescription(reply, true);
        const bool due = AutoCheckDue(true, now, now - 0.1, now - 2);
        benchmark::DoNotOptimize(v.Usable);
        benchmark::DoNotOptimize(d.size());
        benchmark::DoNotOptimize(due);
    }
}
BENCHMARK(BM_UpdateReplyParseAndGates)->Unit(benchmark::kMicrosecond);

static void BM_Baseline_SplitLines(benchmark::State& state)
{
    const QByteArray bytes = Reply();
    for (auto _ : state) {
        const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
        benchmark::DoNotOptimize(lines.size());
    }
}
BENCHMARK(BM_Baseline_SplitLines)->Unit(benchmark::kMicrosecond);
