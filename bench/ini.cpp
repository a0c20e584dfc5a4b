// INI file costs: one key read from a 200 KB file (cached, and parsed afresh), and 500 key
// writes in one batch against 500 single writes (each an atomic file replace).
#include "model/mn_IniFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// About 200 KB: 20 sections of 250 keys.
QByteArray MakeIni()
{
    QByteArray out;
    for (int s = 0; s < 20; ++s) {
        out += "[Section" + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < 250; ++k)
            out += "Key" + QByteArray::number(k) + "=some value text of a setting " + QByteArray::number(s * k)
                + "\r\n";
        out += "\r\n";
    }
    return out;
}

struct TBenchFile {
    QTemporaryDir dir;
    QString name;
    TBenchFile()
    {
        name = dir.filePath("bench.ini");
        QFile f(name);
        if (f.open(QIODevice::WriteOnly))
            f.write(MakeIni());
    }
};
} // namespace

static void BM_ReadKeyCached(benchmark::State& state)
{
    TBenchFile file;
    TIniFile ini(file.name);
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.ReadString("Section19", "Key249", ""));
    state.SetLabel(std::to_string(QFile(file.name).size()) + " bytes");
}
BENCHMARK(BM_ReadKeyCached);

static void BM_ReadKeyFreshObject(benchmark::State& state)
{
    TBenchFile file;
    for (auto _ : state) {
        TIniFile ini(file.name);
        benchmark::DoNotOptimize(ini.ReadString("Section19", "Key249", ""));
    }
}
BENCHMARK(BM_ReadKeyFreshObject)->Unit(benchmark::kMicrosecond);

// 500 keys spread over the file's sections, each given a new value.
static void Write500(TIniFile& ini, int& n)
{
    for (int i = 0; i < 500; ++i)
        ini.WriteInteger(QStringLiteral("Section%1").arg(i % 20), QStringLiteral("Key%1").arg(i), ++n);
}

static void BM_500WritesOneBatch(benchmark::State& state)
{
    TBenchFile file;
    TIniFile ini(file.name);
    int n = 0;
    for (auto _ : state) {
        TIniBatch batch(ini);
        Write500(ini, n);
        batch.Commit();
    }
}
BENCHMARK(BM_500WritesOneBatch)->Unit(benchmark::kMillisecond);

static void BM_500SingleWrites(benchmark::State& state)
{
    TBenchFile file;
    TIniFile ini(file.name);
    int n = 0;
    for (auto _ : state)
        Write500(ini, n);
}
BENCHMARK(BM_500SingleWrites)->Unit(benchmark::kMillisecond);
