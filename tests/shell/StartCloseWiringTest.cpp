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

TEST(StartCloseWiring, ServerZoneGivenInTheWorkFolderRegistryTakesEffectAtStart)
{
    struct Case {
        const char* what;
        const char* tzi; // the hex bytes of the record, nullptr for no Registry.ini
        int64_t serverMinusGmtMs;
    };
    // UTC+5 without daylight time; a record of 43 bytes is damaged and refused.
    const char* plus5 = "d4,fe,ff,ff,00,00,00,00,c4,ff,ff,ff,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,"
                        "00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00";
    const char* damaged = "d4,fe,ff,ff,00,00,00,00,c4,ff,ff,ff,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,"
                          "00,00,00,00,00,00,00,00,00,00,00,00,00,00,00";
    const Case cases[] = {
        {"a sound record", plus5, 5 * MSecsPerHour},
        {"a damaged record", damaged, -1},
        {"no registry file", nullptr, -1},
    };
    for (const Case& c : cases) {
        TestWorkDir w;
        FakePrompt::Install(w.Context());
        if (c.tzi)
            w.Write("Registry.ini",
                QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones"
                           "\\W. Europe Standard Time]\nTZI=hex:")
                    + c.tzi + "\n");
        TMVIniFile ini(w.File("Marrowind.ini"));
        // The computer's clock is on GMT.
        TimeState().SetZones(std::make_unique<TFixedTimeZone>(0), nullptr);
        PrepareMainStart(ini);
        const int64_t nowUtc = DateTimeToMs(w.Clock().NowUtc());
        const int64_t expected
            = c.serverMinusGmtMs >= 0 ? c.serverMinusGmtMs : CreateServerZone(nullptr)->OffsetMsAtUtc(nowUtc);
        EXPECT_EQ(DateTimeToMs(TimeState().LocalToGmt1Offset), expected) << c.what;
        EXPECT_EQ(DateTimeToMs(TimeState().GmtToGmt1Offset), expected) << c.what;
        EXPECT_EQ(TimeState().ServerZone().OffsetMsAtUtc(nowUtc), expected) << c.what;
    }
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
