// A writer process is killed (SIGKILL) at random moments while it stores bars and saves; after
// every kill the database check runs (it passes or repairs), the database is opened again and
// every bar of every save the writer finished must be there. The writer is this test program run again with
// QBaseCrash.Writer selected.
#include "QBaseFakes.h"
#include "platform/mn_FreeSpace.h"
#include "qbase/sr_QBaseRecoverer.h"
#include "support/TestWorkDir.h"

#include <QCoreApplication>
#include <QFile>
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

const char* const NewDayVar = "MARROWIND_QBASE_CRASH_NEWDAY";

/// Makes one new day of each symbol (a bar each, not saved), says so and waits on its input
/// until it is killed.
TEST(QBaseCrash, NewDayWriter)
{
    const QByteArray dir = qgetenv(DirVar);
    if (dir.isEmpty() || qgetenv(NewDayVar).isEmpty())
        GTEST_SKIP() << "run by QBaseCrash.KillAfterNewDayNeedsNoRepair";
    TAppContext ctx(QString::fromLocal8Bit(dir));
    TFakeQBaseHost host;
    TFakeQBaseSymbols syms;
    TQBase q(host, syms);
    ASSERT_TRUE(q.Create(DefaultBaseFile));
    const int day = qEnvironmentVariableIntValue(NewDayVar);
    for (int sym = 1; sym <= 3; ++sym)
        q.Put(sym, QBaseSlotEnd(day, 600, 1), 1.5f, 1.5f, 1.5f, 1.5f);
    std::printf("created %d\n", day);
    std::fflush(stdout);
    std::fgetc(stdin); // killed while it waits here
}

TEST(QBaseCrash, KillAfterNewDayNeedsNoRepair)
{
    TestWorkDir wd;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const int day = FirstDay + round;
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(DirVar, wd.Path());
        env.insert(NewDayVar, QString::number(day));
        writer.setProcessEnvironment(env);
        writer.setProgram(QCoreApplication::applicationFilePath());
        writer.setArguments({"--gtest_filter=QBaseCrash.NewDayWriter"});
        writer.start();
        ASSERT_TRUE(writer.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("created") && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(10000);
            out += writer.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("created")) << writer.readAllStandardError().toStdString();
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));

        // The check finds nothing to repair: no index rebuild, no new .c1 file.
        QFile::remove(wd.File("Log/DatabaseCheck.log"));
        TLinuxFreeSpace freeSpace;
        TDirectRecovererHost checkHost(freeSpace);
        const int code = QBaseCheckRecoverWith(
            QBaseResolveFileName(DefaultBaseFile), checkHost, 0, [](const TPromptRequest&) { return int(mrYes); });
        const QByteArray log = wd.Read("Log/DatabaseCheck.log");
        ASSERT_EQ(code, QBaseCheckOk) << log.toStdString();
        EXPECT_FALSE(log.contains("Восстановление базы данных по методу")) << log.toStdString();

        // Every day made so far is there, in the order it was made.
        TFakeQBaseHost host;
        TFakeQBaseSymbols syms;
        TQBase q(host, syms);
        ASSERT_TRUE(q.Create(DefaultBaseFile, [code](const QString&) { return code; }));
        for (int sym = 1; sym <= 3; ++sym) {
            EXPECT_EQ(q.QBaseMin(sym), FirstDay);
            EXPECT_EQ(q.QBaseMax(sym), day);
        }
        EXPECT_TRUE(host.Errors.isEmpty()) << host.Errors.join('\n').toStdString();
    }
}

TEST(QBaseCrash, KilledWriterLosesNoSavedBar)
{
    TestWorkDir wd;
    std::mt19937 rng(20261212);
    int completed = -1;
    int repaired = 0, repairLines = 0; // kills after which the check repaired something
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

        // The check accepts what the kill left or repairs it; either way it ends with 300.
        TLinuxFreeSpace freeSpace;
        TDirectRecovererHost checkHost(freeSpace);
        const int code = QBaseCheckRecoverWith(
            QBaseResolveFileName(DefaultBaseFile), checkHost, 0, [](const TPromptRequest&) { return int(mrYes); });
        ASSERT_EQ(code, QBaseCheckOk) << wd.Read("Log/DatabaseCheck.log").toStdString();
        const int methods = int(wd.Read("Log/DatabaseCheck.log").count("Восстановление базы данных по методу"));
        repaired += methods > repairLines ? 1 : 0;
        repairLines = methods;

        TFakeQBaseHost host;
        TFakeQBaseSymbols syms;
        TQBase q(host, syms);
        ASSERT_TRUE(q.Create(DefaultBaseFile, [code](const QString&) { return code; }));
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
    std::printf("kills after which the check repaired: %d of 20\n", repaired);
}
