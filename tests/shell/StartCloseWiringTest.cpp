// What the program's own wiring functions set: the time-zone failure told in the error dialog
// at start (PrepareMainStart), and the TradeStation warning's two questions of the close
// (SetCoreCloseHooks).
#include "feeds/sr_TS.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Time.h"
#include "model/mn_TimeZone.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_CloseSequence.h"
#include "shell/mn_MainStart.h"
#include "shell/sr_ServiceClasses.h"
#include "support/FakePrompt.h"
#include "support/FakeServices.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

TEST(StartCloseWiring, UnknownTimeZoneIsToldInTheErrorDialogAtStart)
{
    TestWorkDir w;
    TMVIniFile ini(w.File("Marrowind.ini"));
    FakePrompt& prompt = FakePrompt::Install(w.Context());
    // The computer's zone cannot be read.
    TimeState().SetZones(std::make_unique<TFixedTimeZone>(180, false), std::make_unique<TFixedTimeZone>(60));
    PrepareMainStart(ini);
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_TRUE(prompt.Requests[0].Text.startsWith("Не удается определить часовой пояс"));
    EXPECT_EQ(prompt.Requests[0].Type, mtError);
    EXPECT_EQ(prompt.Requests[0].Buttons, mbOKOnly);
    // Shown without waiting: the start goes on.
    EXPECT_EQ(prompt.OpenShown(), 1);
    EXPECT_EQ(prompt.Unanswered, 0);

    // A readable zone shows nothing.
    prompt.Requests.clear();
    TimeState().SetZones(std::make_unique<TFixedTimeZone>(180), std::make_unique<TFixedTimeZone>(60));
    PrepareMainStart(ini);
    EXPECT_TRUE(prompt.Requests.isEmpty());
}

TEST(StartCloseWiring, TradeStationWarningAsksAboutTheFeedAndItsPlatform)
{
    TestWorkDir w;
    TCloseHooks hooks;
    SetCoreCloseHooks(hooks);
    ASSERT_TRUE(hooks.TradeStationWorking);
    ASSERT_TRUE(hooks.ProcessRunning);

    // The running processes are asked by their upper-cased program name: this test runs.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUpper();
    EXPECT_TRUE(hooks.ProcessRunning(self));
    EXPECT_FALSE(hooks.ProcessRunning(QStringLiteral("ORPLAT-NOT-RUNNING.EXE")));

    // Only a working TradeStation feed counts.
    EXPECT_FALSE(hooks.TradeStationWorking());
    AddFakeService(3, "Feed");
    EXPECT_FALSE(hooks.TradeStationWorking());
    Services().NewServiceID = 4;
    auto* ts = new TsrTS;
    Services().Add(ts);
    EXPECT_FALSE(hooks.TradeStationWorking());
    ts->Status = 1;
    EXPECT_TRUE(hooks.TradeStationWorking());
    ts->Status = 0;
}
