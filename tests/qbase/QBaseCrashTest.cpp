// A writer process is killed (SIGKILL) at random moments while it stores bars and saves; after
// every kill the database is opened again and every bar of every save the writer finished
// must be there. The writer is this test program run again with QBaseCrash.Writer selected.
#include "QBaseFakes.h"
#include "support/TestWorkDir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <tuple>

namespace {

const char* const DirVar = "MARROWIND_QBASE_CRASH_DIR";
const char* const StartVar = "MARROWIND_QBASE_CRASH_START";
const int FirstDay = int(EncodeDate(2024, 1, 8));

using TKey = std::tuple<int, int, int>; // symbol, day, one-minute slot

/// The bars of one writer round: one symbol, one day, 40 minutes spread over the day, with
/// values that differ from round to round (later rounds overwrite earlier bars).
std::map<TKey, RdbBar> roundBars(int r)
{
    std::map<TKey, RdbBar> bars;
    const int sym = r % 3 + 1;
    const int day = FirstDay + (r / 6) % 40;
    for (int i = 0; i < 40; ++i) {
        const int slot = (r * 37 + i * 13) % 1440;
        const float v = 1.0f + float((r * 41 + i) % 900) * 0.01f;
        bars[{sym, day, slot}] = RdbBar{v, v + 0.5f, v - 0.5f, v + 0.25f};
    }
    return bars;
}

bool sameBar(const RdbBar& a, const RdbBar& b)
{
    return a.O == b.O && a.H == b.H && a.L == b.L && a.C == b.C;
}

} // namespace

TEST(QBaseCrash, Writer)
{
    const QByteArray dir = qgetenv(DirVar);
    if (dir.isEmpty())
        GTEST_SKIP() << "run by QBaseCrash.KilledWriterLosesNoSavedBar";
    TAppContext ctx(QString::fromLocal8Bit(dir));
    TFakeQBaseHost host;
    TFakeQBaseSymbols syms;
    TQBase q(host, syms);
    ASSERT_TRUE(q.Create(DefaultBaseFile));
    const int start = qEnvironmentVariableIntValue(StartVar);
    for (int r = start; r < start + 100000; ++r) {
        for (const auto& [key, bar] : roundBars(r)) {
            const auto [sym, day, slot] = key;
            q.Put(sym, QBaseSlotEnd(day, slot, 1), bar.O, bar.H, bar.L, bar.C);
        }
        q.SaveData(r % 5 == 0);
        std::printf("saved %d\n", r);
        std::fflush(stdout);
        ++host.Tick;
        q.Unload();
    }
}

TEST(QBaseCrash, KilledWriterLosesNoSavedBar)
{
    TestWorkDir wd;
    std::mt19937 rng(20261212);
    int completed = -1;
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE(kill);
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(DirVar, wd.Path());
        env.insert(StartVar, QString::number(completed + 1));
        writer.setProcessEnvironment(env);
        writer.setProgram(QCoreApplication::applicationFilePath());
        writer.setArguments({"--gtest_filter=QBaseCrash.Writer"});
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start();
        ASSERT_TRUE(writer.waitForStarted(10000));
        // Let it finish a few saves, then kill it somewhere inside the next ones.
        const int savesBefore = std::uniform_int_distribution<int>(1, 4)(rng);
        QByteArray out;
        while (out.count("saved ") < savesBefore && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(10000);
            out += writer.readAllStandardOutput();
        }
        QThread::usleep(std::uniform_int_distribution<unsigned>(0, 20000)(rng));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));
        out += writer.readAllStandardOutput();
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("saved "))
                completed = std::max(completed, line.mid(6).toInt());
        ASSERT_GE(completed, 0);

        std::map<TKey, RdbBar> expected;
        for (int r = 0; r <= completed; ++r)
            for (const auto& [key, bar] : roundBars(r))
                expected[key] = bar;
        // The interrupted round may have reached the files in part.
        const std::map<TKey, RdbBar> interrupted = roundBars(completed + 1);

        TFakeQBaseHost host;
        TFakeQBaseSymbols syms;
        TQBase q(host, syms);
        ASSERT_TRUE(q.Create(DefaultBaseFile));
        int wrong = 0;
        for (const auto& [key, bar] : expected) {
            const auto [sym, day, slot] = key;
            PldDay p = nullptr;
            ASSERT_TRUE(q.FindDay(sym, double(day), false, p, true, true)) << sym << " " << day;
            const RdbBar& got = p->Data->m1[slot];
            const auto alt = interrupted.find(key);
            if (!sameBar(got, bar) && !(alt != interrupted.end() && sameBar(got, alt->second)))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "after save " << completed;
        EXPECT_TRUE(host.Errors.isEmpty()) << host.Errors.join('\n').toStdString();
        q.Unload();
    }
}
