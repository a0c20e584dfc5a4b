// The close: refused during the start-up, the question and its skips, the keys saved, the stop
// calls per service and their bounds, and services freed while a question is open.
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "shell/mn_CloseSequence.h"
#include "shell/mn_MainControl.h"
#include "support/FakePlatform.h"
#include "support/FakeProgress.h"
#include "support/FakePrompt.h"
#include "support/FakeServices.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

namespace {
struct CloseFixture : ::testing::Test {
    TestWorkDir dir;
    TMVIniFile ini{dir.File("Marrowind.ini")};
    FakePrompt& prompt = FakePrompt::Install(dir.Context());
    FakeProgressWindows& progress = FakeProgressWindows::Install(dir.Context());
    TMemoryLogSink sink;
    ManualScheduler scheduler;
    TMainControl main{ini};
    TCloseSequence close{ini, main};
    int dayDataSaves = 0;
    int finished = 0;
    QStringList unlinked;

    CloseFixture()
    {
        dir.Context().MainLogSink = &sink;
        close.Hooks.Defer = scheduler.Defer();
        close.Hooks.SaveDayData = [this] { ++dayDataSaves; };
        close.Hooks.WriteWindowKeys = [](TIniFile& i) { i.WriteBool("frmMain", "LogSound", true); };
        close.Hooks.Unlink = [this](TService* s) { unlinked << s->Caption; };
        close.Hooks.Finished = [this] { ++finished; };
        close.Hooks.LogPanelGone = [this] { dir.Context().MainLogSink = nullptr; };
    }
    ~CloseFixture() override { dir.Context().MainLogSink = nullptr; }
    void startUp() { main.TimerPass(); }
    bool logged(const QString& text) const
    {
        for (const QString& l : sink.Lines)
            if (l.contains(text))
                return true;
        return false;
    }
};
} // namespace

TEST_F(CloseFixture, RefusedWhileStartingUp)
{
    EXPECT_FALSE(close.Request());
    EXPECT_FALSE(dir.Context().AppClosing);
    EXPECT_TRUE(prompt.Requests.isEmpty());
    EXPECT_EQ(scheduler.Pending(), 0u);
}

TEST_F(CloseFixture, LogoffDuringStartUpClosesWhenStartUpEnds)
{
    close.SessionEnd();
    EXPECT_FALSE(dir.Context().AppClosing);
    startUp();
    EXPECT_TRUE(dir.Context().AppClosing);
    scheduler.RunAll();
    EXPECT_EQ(finished, 1);
    // The symbol-set question of the first pass is the only one: the log-off asked nothing.
    EXPECT_EQ(prompt.Requests.size(), 1);
}

TEST_F(CloseFixture, QuestionNoKeepsRunningYesCloses)
{
    startUp();
    prompt.AnswerShown(mrNo); // the symbol-set question
    EXPECT_FALSE(close.Request());
    ASSERT_EQ(prompt.OpenShown(), 1);
    EXPECT_EQ(prompt.Requests.last().Text, "Вы действительно хотите закрыть программу?");
    EXPECT_FALSE(close.Request()); // a second request while asking adds nothing
    EXPECT_EQ(prompt.OpenShown(), 1);
    prompt.AnswerShown(mrNo);
    EXPECT_FALSE(dir.Context().AppClosing);
    close.Request();
    prompt.AnswerShown(mrYes);
    EXPECT_TRUE(dir.Context().AppClosing);
    scheduler.RunAll();
    EXPECT_EQ(finished, 1);
}

TEST_F(CloseFixture, ConfCloseOffClosesWithoutAskingAndSaves)
{
    dir.Context().Config().ConfClose = false;
    startUp();
    AddFakeService(3, "A");
    AddFakeService(7, "B", false);
    const int asked = prompt.Requests.size();
    EXPECT_TRUE(close.Request());
    EXPECT_EQ(prompt.Requests.size(), asked);
    scheduler.RunAll();
    EXPECT_EQ(dayDataSaves, 1);
    EXPECT_TRUE(ini.ReadBool("frmMain", "LogSound", false));
    EXPECT_EQ(ini.ReadInteger("SlSort", "Count", 0), 2);
    EXPECT_EQ(ini.ReadInteger("SlSort", "0", 0), 3);
    EXPECT_EQ(ini.ReadInteger("SlSort", "1", 0), 7);
    EXPECT_TRUE(ini.ValueExists("MainForm", "WindowState"));
    EXPECT_TRUE(Services().ServiceList.empty());
    EXPECT_EQ(unlinked, QStringList({"A", "B"}));
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(progress.Made.size(), 1u);
    EXPECT_TRUE(progress.Made[0]->Texts.contains("Остановка сервисов"));
    EXPECT_TRUE(progress.Made[0]->Freed);
}

TEST_F(CloseFixture, ServiceThatNeverStopsGetsHundredCallsAndTheCloseEnds)
{
    dir.Context().Config().ConfClose = false;
    startUp();
    FakeService* stuck = AddFakeService(3, "Stuck");
    stuck->NeverStops = true;
    FakeService* slow = AddFakeService(4, "Slow");
    slow->StopsAfter = 2;
    close.Request();
    // The pauses between stop calls are asked of the scheduler; the manual clock stands still.
    scheduler.RunAll();
    ASSERT_EQ(close.StopReports().size(), 2u);
    EXPECT_EQ(close.StopReports()[0].Calls, TCloseSequence::MaxStopCalls);
    EXPECT_FALSE(close.StopReports()[0].Stopped);
    EXPECT_EQ(close.StopReports()[1].Calls, 3);
    EXPECT_TRUE(close.StopReports()[1].Stopped);
    EXPECT_TRUE(logged("Сервис Stuck не остановлен!"));
    EXPECT_FALSE(logged("Сервис Slow не остановлен!"));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(Services().ServiceList.empty());
}

TEST_F(CloseFixture, StopWaitBoundedByTime)
{
    dir.Context().Config().ConfClose = false;
    startUp();
    AddFakeService(3, "Stuck")->NeverStops = true;
    close.Request();
    // Each pause takes a second on the clock: the 5 s bound ends the wait before 100 calls.
    while (scheduler.Pending() > 0) {
        dir.Clock().Advance(1000);
        scheduler.RunOne();
    }
    ASSERT_EQ(close.StopReports().size(), 1u);
    EXPECT_LT(close.StopReports()[0].Calls, 10);
    EXPECT_EQ(finished, 1);
}

TEST_F(CloseFixture, ServiceFreedByOthersDuringStopIsPassedOver)
{
    dir.Context().Config().ConfClose = false;
    startUp();
    FakeService* a = AddFakeService(3, "A");
    a->StopsAfter = 5;
    AddFakeService(4, "B");
    close.Request();
    scheduler.RunOne(); // the save step
    scheduler.RunOne(); // the first stop call of A
    Services().Delete(a);
    scheduler.RunAll();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(unlinked, QStringList({"B"}));
}

TEST_F(CloseFixture, TradeStationWarningWhenItsPlatformRuns)
{
    close.Hooks.TradeStationWorking = [] { return true; };
    QString asked;
    close.Hooks.ProcessRunning = [&asked](const QString& exe) {
        asked = exe;
        return true;
    };
    dir.Context().Config().ConfClose = false;
    startUp();
    close.Request();
    EXPECT_EQ(asked, "ORPLAT.EXE");
    ASSERT_TRUE(prompt.Requests.last().Text.startsWith("Перед закрытие Marrowind"));
    EXPECT_EQ(prompt.Requests.last().Type, mtWarning);
    prompt.AnswerShown(mrNo); // the symbol-set question, still open
    prompt.AnswerShown(mrNo);
    EXPECT_FALSE(dir.Context().AppClosing);
    close.Request();
    prompt.AnswerShown(mrYes);
    EXPECT_TRUE(dir.Context().AppClosing);
}

// A question left open while the close runs to its end: the answer that comes afterwards
// touches nothing that was freed (AddressSanitizer watches this run).
TEST_F(CloseFixture, AnswerAfterCloseTouchesNoFreedService)
{
    dir.Context().Config().ConfClose = false;
    int opened = 0;
    main.Hooks.OpenPortfolio = [&opened] {
        ++opened;
        for (TService* s : Services().ServiceList)
            s->Caption += "!";
    };
    AddFakeService(3, "A");
    startUp(); // the symbol-set question stays open
    ASSERT_EQ(prompt.OpenShown(), 1);
    close.Request();
    scheduler.RunAll();
    main.TimerPass(); // a pass while the question is open and the services are gone
    EXPECT_FALSE(main.Timer.isActive());
    EXPECT_TRUE(prompt.AnswerShown(mrYes));
    EXPECT_EQ(opened, 0);
}

TEST(FormDestroy, RemovesRestartFlag)
{
    TestWorkDir dir;
    dir.Write("Restart.flag", "1");
    FormDestroyActions();
    EXPECT_FALSE(dir.Exists("Restart.flag"));
    EXPECT_TRUE(dir.Read("Log/Marrowind.log").contains("FormDestroy KILL"));
}

TEST_F(CloseFixture, EndFromOutsideWhileTheCloseQuestionIsOpenRunsTheWholeClose)
{
    // Another copy (or the session) ends this one while the user has the close question open:
    // the close is not held by the question, and the answer that comes later changes nothing.
    startUp();
    prompt.AnswerShown(mrNo); // the symbol-set question
    AddFakeService(3, "A");
    EXPECT_FALSE(close.Request());
    ASSERT_EQ(prompt.OpenShown(), 1);
    close.SessionEnd();
    EXPECT_TRUE(dir.Context().AppClosing);
    scheduler.RunAll();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(dayDataSaves, 1);
    EXPECT_TRUE(ini.ReadBool("frmMain", "LogSound", false));
    EXPECT_TRUE(Services().ServiceList.empty());
    prompt.AnswerShown(mrYes);
    scheduler.RunAll();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(dayDataSaves, 1);
}
