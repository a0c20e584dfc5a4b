// Which copies end the user's other copies at exit: the start's questions decide KillOnExit, and
// the exit plan ends the others for /EXT and for KillOnExit, also when no window was opened.
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "platform/mn_SingleInstance.h"
#include "shell/mn_Startup.h"
#include "support/FakePrompt.h"
#include "support/FakeShell.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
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
    FakeOwnCopies processes;
    processes.Running = {100, 200, 300};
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
        int Language; // the language answer: 0/1, -1 closed
        bool OtherCopy; // another copy holds the instance lock
        int SecondAnswer; // the second-copy question's answer
        QStringList Args;
        bool WantRuns;
        bool WantEnd;
    };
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
        other.setStaleLockTime(0);
        if (c.OtherCopy)
            ASSERT_TRUE(other.tryLock(0));
        TSingleInstance instance(lockPath);
        if (c.SecondAnswer)
            prompt.Answer(c.SecondAnswer);
        FakeLanguageChoice language;
        language.Answer = c.Language;
        const bool runs = DecideStart(language, instance, [] { return false; });
        EXPECT_EQ(runs, c.WantRuns);
        const TExitPlan plan
            = PlanExit(w.Context().RestartRequested, w.Context().KillOnExit, TStartSwitches::Parse(c.Args));
        EXPECT_EQ(plan.EndOtherCopies, c.WantEnd);
        EXPECT_EQ(endedBy(plan), c.WantEnd ? (QList<qint64>{200, 300}) : QList<qint64>());
    }
}

TEST(ExitCopies, WhoRunEndsTheOtherCopies)
{
    // A /WHO run asks nothing and keeps KillOnExit as the start set it.
    TestWorkDir w;
    EXPECT_TRUE(w.Context().KillOnExit);
    const TExitPlan plan
        = PlanExit(w.Context().RestartRequested, w.Context().KillOnExit, TStartSwitches::Parse(argList({"/WHO"})));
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
    EXPECT_FALSE(DecideStart(language, instance, [] { return true; }));
    EXPECT_FALSE(instance.Held());
}
