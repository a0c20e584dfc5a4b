// The main window's start-up steps without the window.
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_CloseSequence.h"
#include "shell/mn_MainControl.h"
#include "shell/mn_MainStart.h"
#include "shell/sr_ServiceClasses.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

TEST(MainStart, SettingsFilesAreOpenedOnceOnFirstUse)
{
    TestWorkDir w;
    EXPECT_FALSE(w.Context().MainIni);
    TIniFile& ini = MainIniFile();
    EXPECT_EQ(&ini, w.Context().MainIni.get());
    EXPECT_EQ(&MainIniFile(), &ini);
    EXPECT_EQ(QFileInfo(ini.FileName()).fileName(), "Marrowind.ini");
    TIniFile& sym = SymIniFile();
    EXPECT_EQ(&sym, w.Context().SymIni.get());
    EXPECT_EQ(QFileInfo(sym.FileName()).fileName(), "Marrowind.sym");
}

TEST(MainStart, FoldersAndFirstRunErasure)
{
    struct Case {
        const char* FirstRun;
        bool DayDataKept;
    };
    const Case cases[] = {{"1", false}, {"0", true}};
    for (const auto& c : cases) {
        TestWorkDir w;
        TIniFile& ini = MainIniFile();
        ini.WriteString("Main", "FirstRun", c.FirstRun);
        ini.WriteString("DayData", "EURUSD", "1.1");
        PrepareMainStart(ini);
        EXPECT_TRUE(QDir(w.File("Log")).exists());
        EXPECT_TRUE(QDir(w.File("Database")).exists());
        EXPECT_EQ(ini.SectionExists("DayData"), c.DayDataKept) << c.FirstRun;
    }
}

TEST(MainStart, OlderLayoutsLoseTheOldGridsOnce)
{
    struct Case {
        int Stored; // [Main] frm, 0 for none
        bool GridsKept;
    };
    const Case cases[] = {{0, false}, {10, false}, {MainLayoutVersion, true}};
    for (const auto& c : cases) {
        TestWorkDir w;
        TIniFile& ini = MainIniFile();
        if (c.Stored)
            ini.WriteInteger("Main", "frm", c.Stored);
        ini.WriteString("QServCalc-grid", "w", "1");
        ini.WriteString("QServSGrid-grid", "w", "1");
        ini.WriteString("QGrid", "Show", "1");
        LoadMainModel(ini, SymIniFile());
        EXPECT_EQ(ini.ReadInteger("Main", "frm", 0), MainLayoutVersion);
        EXPECT_EQ(ini.SectionExists("QServCalc-grid"), c.GridsKept) << c.Stored;
        EXPECT_EQ(ini.SectionExists("QServSGrid-grid"), c.GridsKept) << c.Stored;
        EXPECT_TRUE(ini.SectionExists("QGrid")) << "other sections stay";
    }
}

TEST(MainStart, CoreHooksCreateAndFindServicesWithoutAWindow)
{
    TestWorkDir w;
    RegisterServiceClasses();
    MakeServiceListCorp();
    TMainHooks h;
    SetCoreMainHooks(h);
    ASSERT_TRUE(h.CreateService && h.ServiceOfClassExists && h.LoadServices && h.WorkWeekCheck && h.ReloadSettings);
    EXPECT_FALSE(h.ServiceOfClassExists("TSrRND"));
    TService* s = h.CreateService("TSrRND", 42);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ID, 42);
    EXPECT_EQ(Services().ServiceList.size(), 1u);
    EXPECT_TRUE(h.ServiceOfClassExists("tsrrnd"));
    EXPECT_EQ(h.CreateService("TsrNoSuchClass", 43), nullptr);
    EXPECT_EQ(Services().ServiceList.size(), 1u);

    TCloseHooks c;
    SetCoreCloseHooks(c);
    ASSERT_TRUE(c.RestartRequested && c.SaveDayData);
    EXPECT_FALSE(c.RestartRequested());
    w.Context().RestartRequested = true;
    EXPECT_TRUE(c.RestartRequested());
    Services().Clear();
}
