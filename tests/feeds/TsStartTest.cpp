// Starting TradeStation: the running-process test, the question first, the portable batch
// file, the program with its work area under TradeStation's root, and the dialog's countdown
// and placement.
#include "TsTestSupport.h"

#include "services/sr_FeedHooks.h"

#include <QPoint>
#include <QSize>

namespace {

TEST(TsProcessList, MatchesTheFileNameOrTheWholePath)
{
    TFakeProcessList list;
    list.List
        = {QStringLiteral("/usr/bin/bash"), QStringLiteral("C:\\Program Files\\TradeStation 9.1\\Program\\ORPlat.exe")};
    EXPECT_TRUE(IsProcessRunning(list, QStringLiteral("ORPLAT.EXE")));
    EXPECT_TRUE(IsProcessRunning(list, QStringLiteral("BASH")));
    EXPECT_TRUE(IsProcessRunning(list, QStringLiteral("/USR/BIN/BASH")));
    EXPECT_FALSE(IsProcessRunning(list, QStringLiteral("PLAT.EXE")));
    EXPECT_FALSE(IsProcessRunning(TFakeProcessList(), QStringLiteral("ORPLAT.EXE")));
    // The system's own list holds at least this test program.
    EXPECT_FALSE(TLinuxProcessList().Executables().isEmpty());
}

TEST(TsStartDialog, CountsDownFromFiveAndAnswersYesAtZero)
{
    TTsStartCountdown c;
    QStringList texts;
    // Holds the index of the first step that answers yes. It stays -1 if none does, so a countdown
    // that never fires fails the check against 5.
    int yesAt = -1;
    for (int i = 0; i < 7; ++i) {
        QString text;
        if (c.Step(text) && yesAt < 0)
            yesAt = i;
        texts << text;
    }
    EXPECT_EQ(texts.mid(0, 6),
        (QStringList{QStringLiteral("Да (5)"), QStringLiteral("Да (4)"), QStringLiteral("Да (3)"),
            QStringLiteral("Да (2)"), QStringLiteral("Да (1)"), QStringLiteral("Да")}));
    // The step shown at once, then five more a second apart: yes after 5 seconds, once.
    EXPECT_EQ(yesAt, 5);
}

TEST(TsStartDialog, PlacementFallsBackWhenOffTheScreen)
{
    // The default x is centred, (1024 - 200) / 2 = 412, while the default y of 234 lies 100 above
    // the centred 334.
    const QSize screen(1024, 768), window(200, 100);
    const QPoint def(412, 234);
    EXPECT_EQ(TsStartPlacement(screen, window, -1, -1), def);
    EXPECT_EQ(TsStartPlacement(screen, window, 10, 20), QPoint(10, 20));
    // Each axis falls back on its own. Here 900 + 200 = 1100 passes the width of 1024, so x takes
    // the default and y keeps 20; below, 700 + 100 = 800 passes the height of 768 and only y
    // changes.
    EXPECT_EQ(TsStartPlacement(screen, window, 900, 20), QPoint(def.x(), 20));
    EXPECT_EQ(TsStartPlacement(screen, window, 10, 700), QPoint(10, def.y()));
}

class TsStart : public TsFixture {
protected:
    TsrTS* ts = nullptr;
    // Borrowed pointer: the service owns the list after SetUp, and tests use this to change what
    // appears to be running. It is taken before the move, which empties the unique_ptr.
    TFakeProcessList* running = nullptr;
    void SetUp() override
    {
        ts = makeTs(false);
        auto list = std::make_unique<TFakeProcessList>();
        running = list.get();
        ts->ProcessList = std::move(list);
        ts->TSParam = QStringLiteral("my desk.tsw");
    }
    int prompts = 0;
    /// Counts the start questions in place of the window part's dialog.
    void watchPrompts()
    {
        // The handler is shared by the whole class and captures this fixture, so TearDown has to
        // clear it; otherwise a later test could call into a destroyed object.
        TsrTS::PromptHandler() = [this](TsrTS& asked) {
            EXPECT_EQ(&asked, ts);
            ++prompts;
        };
    }
    void TearDown() override { TsrTS::PromptHandler() = nullptr; }
};

TEST_F(TsStart, AfterAHistoryDownloadOnlyAWorkingServiceWithRunTSStarts)
{
    // Portable mode, a batch file and no question make a launch possible, leaving Status and RunTS
    // to decide the outcome.
    ts->Port = true;
    ts->RunTSReq = false;
    Dir().Write(QStringLiteral("Start_TS.bat"), "x");
    StartTradeStationAfterHistory(); // stopped
    EXPECT_TRUE(Procs->Calls.empty());
    ts->Status = 1;
    ts->RunTS = false;
    StartTradeStationAfterHistory();
    EXPECT_TRUE(Procs->Calls.empty());
    ts->RunTS = true;
    StartTradeStationAfterHistory();
    EXPECT_EQ(Procs->Calls.size(), 1u);
    ts->Status = 0;
}

TEST_F(TsStart, NothingHappensWhileTradeStationRuns)
{
    installTradeStation(MakeFileVersion(9, 33, 0, 11680));
    // The folder differs from the installed one, so the program is recognised by file name alone.
    running->List = {QStringLiteral("/opt/ts/OrPlat.exe")};
    watchPrompts();
    ts->StartTS();
    ts->StartTS1();
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(Procs->Calls.empty());
}

TEST_F(TsStart, AsksFirstUnlessTheUserSaidNotTo)
{
    installTradeStation(MakeFileVersion(9, 33, 0, 11680));
    Dir().Write(QStringLiteral("TradeStation/MyWork/CWRKArea.wrk"), "w");
    watchPrompts();
    ts->StartTS();
    EXPECT_EQ(prompts, 1);
    // With the question on, StartTS only calls the handler; launching is left to whoever answers.
    EXPECT_TRUE(Procs->Calls.empty());
    // "Больше не запрашивать разрешение" then "Нет": stored at once, the next start does not ask.
    ts->SetRunTSReq(false);
    // The fallback is true, so false can only come from a stored value.
    EXPECT_FALSE(Services().Ini().ReadBool(ts->Sini, QStringLiteral("RunTSReq"), true));
    ts->StartTS();
    EXPECT_EQ(prompts, 1);
    ASSERT_EQ(Procs->Calls.size(), 1u);
    EXPECT_EQ(Procs->Calls[0].Program, Dir().File(QStringLiteral("TradeStation/Program/OrPlat.exe")));
    // The name contains a space and must still arrive as a single argument.
    EXPECT_EQ(Procs->Calls[0].Args, QStringList{QStringLiteral("my desk.tsw")});
    EXPECT_EQ(Procs->Calls[0].WorkDir, Dir().File(QStringLiteral("TradeStation/Program")));
}

TEST_F(TsStart, AMissingWorkAreaOrProgramStartsNothing)
{
    // The installation comes without the work area file, so the program alone does not suffice.
    installTradeStation(MakeFileVersion(9, 33, 0, 11680));
    ts->StartTS1();
    EXPECT_TRUE(Procs->Calls.empty());
    EXPECT_TRUE(MainLog.Lines.join('\n').contains(QStringLiteral("MyWork/CWRKArea.wrk")));
    QFile::remove(Dir().File(QStringLiteral("TradeStation/Program/OrPlat.exe")));
    ts->StartTS1();
    EXPECT_TRUE(Procs->Calls.empty());
    EXPECT_TRUE(MainLog.Lines.join('\n').contains(QStringLiteral("Отсутствует файл: ")));
}

TEST_F(TsStart, PortableRunsTheBatchFileOfTheWorkFolder)
{
    // No installation is set up here: a portable start depends on the batch file alone, and
    // without it launches nothing.
    ts->Port = true;
    ts->StartTS1();
    EXPECT_TRUE(Procs->Calls.empty());
    Dir().Write(QStringLiteral("Start_TS.bat"), "@echo off");
    ts->StartTS1();
    ASSERT_EQ(Procs->Calls.size(), 1u);
    EXPECT_EQ(Procs->Calls[0].Program, Dir().File(QStringLiteral("Start_TS.bat")));
    EXPECT_EQ(Procs->Calls[0].WorkDir, Dir().Path());
}

TEST_F(TsStart, StopAndApplyNeverRunTheRuntimeInstaller)
{
    Dir().Write(QStringLiteral("vcredist_x86.exe"), "x");
    Dir().Write(QStringLiteral("RTSoft.TSx.Activator.exe"), "x");
    const QString sys = Dir().File(QStringLiteral("Windows/System32"));
    QDir().mkpath(sys);
    ts->RuntimeNeeded = true;
    // Pointing the service at a folder inside the test directory lets the test decide whether
    // mfc100.dll exists, whatever the machine has installed.
    ts->SystemFolder = sys;
    ts->DataSrc = false;
    ts->Stop();
    ts->ApplyActivation();
    EXPECT_TRUE(Procs->Calls.empty());
    // With the runtime present, Stop ends the activation and Apply (stopped) too.
    Dir().Write(QStringLiteral("Windows/System32/mfc100.dll"), "x");
    ts->SDK_Activator = QStringLiteral("RTSoft.TSx.Activator.exe");
    ts->Stop();
    ts->ApplyActivation();
    // Calls accumulate: index 0 is from Stop, index 1 from Apply with DataSrc off. Turning DataSrc
    // on makes the next Apply activate instead, at index 2, passing the work folder as well.
    ASSERT_EQ(Procs->Calls.size(), 2u);
    EXPECT_EQ(Procs->Calls[0].Args, QStringList{QStringLiteral("/DEACTSILENT")});
    ts->DataSrc = true;
    ts->ApplyActivation();
    ASSERT_EQ(Procs->Calls.size(), 3u);
    EXPECT_EQ(Procs->Calls[2].Args, (QStringList{QStringLiteral("/ACTSILENT"), Dir().Path()}));
    // Start may install it when the runtime is missing.
    QFile::remove(Dir().File(QStringLiteral("Windows/System32/mfc100.dll")));
    QString text;
    // The second argument permits the installation, and the result is true although the library
    // was missing when the call began.
    EXPECT_TRUE(ts->CheckVC(text, true));
    EXPECT_EQ(Procs->Calls.back().Program, Dir().File(QStringLiteral("vcredist_x86.exe")));
}

TEST_F(TsStart, TheCommandLineSwitchMakesTheServicePortable)
{
    // The switch has to be in place before the service is made, since Port is checked straight
    // after creation with no call in between.
    Dir().Context().Arguments = {QStringLiteral("/tsport")};
    TsrTS* other = Make<TsrTS>(8);
    EXPECT_TRUE(other->Port);
    EXPECT_TRUE(other->PortForced);
}

} // namespace
