// Which copies end the user's other copies at exit: the start's questions decide KillOnExit, and
// the exit plan ends the others for /EXT and for KillOnExit, also when no window was opened.
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "platform/mn_SingleInstance.h"
#include "shell/mn_Startup.h"
#include "support/FakePlatform.h"
#include "support/FakePrompt.h"
#include "support/FakeShell.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

namespace {
QStringList argList(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* a : list)
        out << QString::fromUtf8(a);
    return out;
}

/// Runs the exit plan's end of the other copies against the fake process list, as the program
/// does after its loop: the copies signalled.
QList<qint64> endedBy(const TExitPlan& plan)
{
    // The list includes pid 100, which is passed below as this copy's own; the expected result
    // {200, 300} shows that a copy does not signal itself.
    FakeOwnCopies processes;
    processes.Running = {100, 200, 300};
    // Without the plan's flag no ender is created, so nothing is signalled and the list is empty.
    if (!plan.EndOtherCopies)
        return {};
    TOtherCopiesEnder ender(processes, QStringLiteral("/opt/mw/marrowind"), 100, 3000);
    ender.Start();
    return processes.Terminated;
}
} // namespace

TEST(ExitCopies, StartQuestionsDecideWhetherTheOtherCopiesEnd)
{
    struct Case {
        const char* Name;
        // Passed to the fake language choice; a closed question means the program does not run.
        int Language; // the language answer: 0/1, -1 closed
        bool OtherCopy; // another copy holds the instance lock
        // 0 means that no answer is queued, as mrYes and mrNo are the values used for a question
        // that is asked.
        int SecondAnswer; // the second-copy question's answer
        QStringList Args;
        bool WantRuns;
        bool WantEnd;
    };
    // Running and ending the others are separate results. A No to the second copy gives neither,
    // but /EXT still ends the others. A closed language question runs nothing, yet the others end
    // even without /EXT, because KillOnExit keeps its starting value.
    const Case cases[] = {
        {"first copy", 0, false, 0, {}, true, true},
        {"second copy, Yes", 0, true, mrYes, {}, true, true},
        {"second copy, No", 0, true, mrNo, {}, false, false},
        {"second copy, No, /EXT", 0, true, mrNo, argList({"/EXT"}), false, true},
        {"language closed", -1, false, 0, {}, false, true},
        {"language closed, /EXT", -1, true, 0, argList({"/ext"}), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestWorkDir w;
        w.Context().MainIni = std::make_unique<TMVIniFile>(w.File("Marrowind.ini"));
        FakePrompt& prompt = FakePrompt::Install(w.Context());
        QTemporaryDir runtime;
        const QString lockPath = runtime.filePath("Marrowind.lock");
        QLockFile other(lockPath);
        // Zero turns off the age limit, so this lock is not taken for a stale one however long the
        // case runs.
        other.setStaleLockTime(0);
        // The lock is taken before DecideStart, so that the instance finds it held and the
        // second-copy question comes up.
        if (c.OtherCopy)
            ASSERT_TRUE(other.tryLock(0));
        TSingleInstance instance(lockPath);
        if (c.SecondAnswer)
            prompt.Answer(c.SecondAnswer);
        FakeLanguageChoice language;
        language.Answer = c.Language;
        // The callback tells whether an end was asked for meanwhile; here it says no, so the
        // answers alone decide.
        const bool runs = DecideStart(language, instance, [] { return false; });
        EXPECT_EQ(runs, c.WantRuns);
        // KillOnExit is read after DecideStart because the answers may have changed it. The last
        // argument says that the end did not come from outside.
        const TExitPlan plan
            = PlanExit(w.Context().RestartRequested, w.Context().KillOnExit, TStartSwitches::Parse(c.Args), false);
        EXPECT_EQ(plan.EndOtherCopies, c.WantEnd);
        EXPECT_EQ(endedBy(plan), c.WantEnd ? (QList<qint64>{200, 300}) : QList<qint64>());
    }
}

TEST(ExitCopies, WhoRunEndsTheOtherCopies)
{
    // A /WHO run asks nothing and keeps KillOnExit as the start set it.
    TestWorkDir w;
    // The starting value is on, so /WHO ends the others through KillOnExit, with no /EXT among its
    // switches.
    EXPECT_TRUE(w.Context().KillOnExit);
    const TExitPlan plan = PlanExit(
        w.Context().RestartRequested, w.Context().KillOnExit, TStartSwitches::Parse(argList({"/WHO"})), false);
    EXPECT_TRUE(plan.EndOtherCopies);
    EXPECT_FALSE(plan.Restart);
    EXPECT_EQ(endedBy(plan), (QList<qint64>{200, 300}));
}

TEST(ExitCopies, AnEndAskedDuringTheLanguageQuestionRunsNoWindow)
{
    TestWorkDir w;
    w.Context().MainIni = std::make_unique<TMVIniFile>(w.File("Marrowind.ini"));
    FakePrompt::Install(w.Context());
    QTemporaryDir runtime;
    TSingleInstance instance(runtime.filePath("Marrowind.lock"));
    FakeLanguageChoice language;
    language.Answer = 1;
    // The language was answered, but the callback reports an end request, and that wins over the
    // answer.
    EXPECT_FALSE(DecideStart(language, instance, [] { return true; }));
    // The instance lock must be free too, or a copy that is about to end would look like a running
    // one to the next start.
    EXPECT_FALSE(instance.Held());
}

TEST(ExitCopies, ACopyEndedFromOutsideEndsNobodyAndDoesNotRestart)
{
    struct Case {
        const char* Name;
        bool KillOnExit;
        QStringList Args;
        bool Restart;
    };
    const Case cases[] = {
        {"ran its window", true, {}, false},
        {"started with /EXT", false, argList({"/EXT"}), false},
        {"restart asked", true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The same inputs are planned twice with only the last argument changed, so the difference
        // in the results comes from the origin of the end alone.
        const TExitPlan byUser = PlanExit(c.Restart, c.KillOnExit, TStartSwitches::Parse(c.Args), false);
        EXPECT_TRUE(byUser.EndOtherCopies);
        EXPECT_EQ(byUser.Restart, c.Restart);
        // An outside end overrides KillOnExit, /EXT and a requested restart alike. Otherwise two
        // copies ending each other, or a restart after the session's end, would be possible.
        const TExitPlan fromOutside = PlanExit(c.Restart, c.KillOnExit, TStartSwitches::Parse(c.Args), true);
        EXPECT_FALSE(fromOutside.EndOtherCopies);
        EXPECT_FALSE(fromOutside.Restart);
    }
}

TEST(ExitCopies, ACopyThatAnswersIsWaitedForOnlyASilentOneIsKilled)
{
    // 200 closes for 10 s and answers every second; 300 answers once and then hangs; 400 never
    // answers. The hang bound is 3 s.
    TestWorkDir w;
    TMemoryLogSink log;
    w.Context().MainLogSink = &log;
    FakeOwnCopies processes;
    processes.Running = {100, 200, 300, 400};
    // These copies stay in the running list after the end request, so the ender has to wait for
    // them or kill them.
    processes.Stubborn = {200, 300, 400};
    processes.Answers[300] = "5"; // a mark left from before the request is no answer
    TOtherCopiesEnder ender(processes, QStringLiteral("/opt/mw/marrowind"), 100, 3000);
    ender.Start();
    EXPECT_EQ(processes.Terminated, (QList<qint64>{200, 300, 400}));
    QMap<qint64, int> killedAt;
    // Simulated time moves in steps of 500 ms up to 12 s; the upper bound keeps the test from
    // looping forever if the ender is never done.
    for (int t = 500; t <= 12000 && !ender.Done(); t += 500) {
        w.Clock().Advance(500);
        // A new number each second is what counts as an answer. The last one comes at 10000, so
        // the 3 s bound would end at 13000, well after the copy has gone at 10500.
        if (t % 1000 == 0 && t <= 10000)
            processes.Answers[200] = QByteArray::number(t / 1000);
        // Its only real answer moves the deadline from 3000 to 1000 + 3000 = 4000.
        if (t == 1000)
            processes.Answers[300] = "1";
        if (t == 10500)
            processes.Running.removeAll(200); // its close has ended
        // The list is copied before the step so that the pids added by this step can be given the
        // current time.
        const QList<qint64> before = processes.Killed;
        ender.Step();
        for (const qint64 pid : processes.Killed)
            if (!before.contains(pid))
                killedAt[pid] = t;
    }
    EXPECT_TRUE(ender.Done());
    // The order is that of the kills, not of the pids: 400 runs out first, at 3000, and 300
    // follows at 4000.
    EXPECT_EQ(processes.Killed, (QList<qint64>{400, 300}));
    EXPECT_EQ(killedAt.value(400), 3000);
    EXPECT_EQ(killedAt.value(300), 4000) << "3 s after its last answer";
    EXPECT_FALSE(processes.Killed.contains(200));
    // The context holds a plain pointer to the local sink, which is destroyed before the work
    // folder, so it is detached first.
    w.Context().MainLogSink = nullptr;
    EXPECT_TRUE(log.Lines.join('\n').contains(QStringLiteral("/EXT: копии 200 послан запрос на завершение")));
    EXPECT_TRUE(log.Lines.join('\n').contains(QStringLiteral("/EXT: копия 400 не отвечала 3 с и была снята")));
}

TEST(ExitCopies, AWaitEndsWithoutKillingWhenThisCopyIsAskedToEndOrTheLimitPasses)
{
    for (const bool abandon : {true, false}) {
        SCOPED_TRACE(abandon ? "asked to end" : "wait limit");
        TestWorkDir w;
        FakeOwnCopies processes;
        processes.Running = {100, 200};
        processes.Stubborn = {200};
        TOtherCopiesEnder ender(processes, QStringLiteral("/opt/mw/marrowind"), 100, 3000);
        // The limit covers the whole wait and is separate from the 3000 ms hang bound, which
        // starts again at each answer.
        ender.WaitLimitMs = 20000;
        int finished = 0;
        QObject::connect(&ender, &TOtherCopiesEnder::Finished, [&finished] { ++finished; });
        ender.Start();
        // Ends at 19 * 1000 = 19000 ms, one step short of the limit, so the ender must still be
        // waiting for the slow copy.
        for (int t = 1; t <= 19 && !ender.Done(); ++t) {
            w.Clock().Advance(1000);
            processes.Answers[200] = QByteArray::number(t); // closing, slowly
            ender.Step();
        }
        EXPECT_FALSE(ender.Done());
        if (abandon) {
            ender.Abandon();
        } else {
            // The clock reaches 20000 and the wait ends, although the copy has just answered.
            w.Clock().Advance(1000);
            processes.Answers[200] = "20";
            ender.Step();
        }
        EXPECT_TRUE(ender.Done());
        // Finished must come exactly once for either way out, and a copy that still answers is
        // left alive.
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(processes.Killed.isEmpty());
    }
}

TEST(ExitCopies, WhoAndExtBesideACopyThatHoldsTheWorkFolder)
{
    using R = TWorkFolderLock::TResult;
    struct Case {
        QStringList Args;
        R Taken;
        bool Beside;
    };
    // /WHO runs beside whether or not the folder lock was obtained. /EXT does so only when the
    // folder is in use; with the lock taken or unsupported it does not.
    const Case cases[] = {
        {argList({"/WHO"}), R::Taken, true}, {argList({"/who"}), R::InUse, true}, {argList({"/EXT"}), R::InUse, true},
        {argList({"/EXT"}), R::Taken, false}, // runs the program, ends the others at its exit
        {argList({"/EXT"}), R::Unsupported, false}, {{}, R::InUse, false}, // told that the folder is in use
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString() + " " + std::to_string(int(c.Taken)));
        EXPECT_EQ(RunsBeside(TStartSwitches::Parse(c.Args), c.Taken), c.Beside);
    }

    // The /WHO run beside: ipub.txt, no settings file, the other copies asked to end.
    TestWorkDir w;
    // An icorp.txt from before the run, which the /WHO run has to remove.
    w.Write("icorp.txt", "old");
    FakeOwnCopies processes;
    processes.Running = {100, 200};
    TBesideRun run(TStartSwitches::Parse(argList({"/WHO"})), processes, QStringLiteral("/opt/mw/marrowind"), 100);
    run.Start();
    EXPECT_EQ(w.Read("ipub.txt"), QByteArray("1\r\n"));
    EXPECT_FALSE(w.Exists("icorp.txt"));
    // The work folder belongs to another copy here, so a run beside must leave no settings or
    // symbol file in it.
    EXPECT_FALSE(w.Exists("Marrowind.ini"));
    EXPECT_FALSE(w.Exists("Marrowind.sym"));
    EXPECT_EQ(processes.Terminated, QList<qint64>{200});

    TestWorkDir w2;
    FakeOwnCopies others;
    others.Running = {100, 300};
    TBesideRun ext(TStartSwitches::Parse(argList({"/EXT"})), others, QStringLiteral("/opt/mw/marrowind"), 100);
    ext.Start();
    // The /EXT run signals the others but writes no ipub.txt; that file goes with /WHO.
    EXPECT_FALSE(w2.Exists("ipub.txt"));
    EXPECT_EQ(others.Terminated, QList<qint64>{300});
}

TEST(ExitCopies, TheRunBesideLogsInTheInterfaceLanguageAndWritesNoSettings)
{
    // [Main] Lang of the work folder decides, /ENG and /RUS win as at a start; the file is only read.
    struct Case {
        const char* What;
        const char* Lang;
        QStringList Args;
        const char* Line;
    };
    // In the last row Lang=-1 means that no language has been chosen, and there /ENG has no
    // effect: the line comes in Russian. With a stored 0 or 1 the switch wins over the file.
    const Case cases[] = {
        {"English stored", "1", {}, "/EXT: asked copy 300 to end"},
        {"Russian stored", "0", {}, "/EXT: копии 300 послан запрос на завершение"},
        {"English stored, /RUS", "1", argList({"/EXT", "/RUS"}), "/EXT: копии 300 послан запрос на завершение"},
        {"Russian stored, /ENG", "0", argList({"/ENG", "/EXT"}), "/EXT: asked copy 300 to end"},
        {"not chosen yet", "-1", argList({"/ENG"}), "/EXT: копии 300 послан запрос на завершение"},
    };
    for (const Case& c : cases) {
        TestWorkDir w;
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"), w.File("Marrowind.mld")));
        const QByteArray ini = QByteArray("[Main]\r\nLang=") + c.Lang + "\r\n";
        w.Write("Marrowind.ini", ini);
        // The language switches are taken from the context's arguments, so these must be set
        // before BesideLanguage. The run below gets a plain /EXT in each case, and the cases
        // differ in language alone.
        w.Context().Arguments = c.Args;
        TMemoryLogSink log;
        w.Context().MainLogSink = &log;
        // Must come before the run starts, since Start already writes the log line that is
        // compared.
        BesideLanguage();
        FakeOwnCopies others;
        others.Running = {100, 300};
        TBesideRun ext(TStartSwitches::Parse(argList({"/EXT"})), others, QStringLiteral("/opt/mw/marrowind"), 100);
        ext.Start();
        EXPECT_TRUE(log.Lines.join('\n').contains(QString::fromUtf8(c.Line))) << c.What << "\n"
                                                                              << log.Lines.join('\n').toStdString();
        // Compared byte for byte, so even a rewrite with the same meaning or an added key would
        // fail.
        EXPECT_EQ(w.Read("Marrowind.ini"), ini) << c.What;
        w.Context().MainLogSink = nullptr;
    }
}
