// The GlobalServer import's step machine against a scripted automation layer, and on a system
// without one.
#include "history/GlobalImportRun.h"
#include "history/mn_GlobalImport.h"
#include "platform/pl_DesktopAutomation.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

namespace {

/// GlobalServer as a script: the main window is there; F10..Enter opens "Import Data"; Enter in
/// it shows "Reading available symbols" for two checks; the three Enters start the import, whose
/// "GlobalServer" message goes away with the next Enter.
struct TScriptedGlobalServer : IDesktopAutomation {
    bool available = true;
    bool mainThere = true;
    bool importData = false;
    int reading = 0;
    int enters = 0;
    bool message = false;
    QStringList keys;
    bool Available() const override { return available; }
    bool WindowExists(const QString& t) override
    {
        if (t == QLatin1String("Reading available symbols"))
            return reading-- > 0;
        if (t == QLatin1String("GlobalServer"))
            return message;
        if (t == QLatin1String("Import Data"))
            return importData;
        return mainThere && t == QLatin1String(TGlobalImport::MainTitle);
    }
    bool AppActivate(const QString& t) override
    {
        return WindowExists(t) || (t == QLatin1String("Import Data") && importData);
    }
    void SendKeys(const QString& k) override
    {
        keys << k;
        if (k == QLatin1String("{ENTER}")) {
            ++enters;
            if (enters == 2)
                importData = true;
            else if (enters == 3) {
                importData = false;
                reading = 2;
            } else if (enters == 6)
                message = true;
            else if (enters == 7)
                message = false;
        }
    }
    QStringList started;
    bool Shell(const QString& program) override
    {
        started << program;
        mainThere = true; // GlobalServer comes up
        return true;
    }
    bool Minimize(const QString&) override { return false; }
    bool Running(const QString&) override { return false; }
    QString Unavailable() const override { return available ? QString() : QStringLiteral("none"); }
};

using TRun = TImportRun;

} // namespace

TEST(GlobalImport, ScriptedImportMovesTheBatchToTheCache)
{
    TRun run;
    for (const char* name : {"010324.xpo", "020324.xpo", "030324.xpo"})
        run.wd.Write(QStringLiteral("History/Import/") + QLatin1String(name), "x");
    TScriptedGlobalServer gs;
    TGlobalImport imp(run.host(), gs);
    ASSERT_TRUE(imp.Start());
    // a second import does not start while one runs
    TGlobalImport other(run.host(), gs);
    EXPECT_FALSE(other.Start());
    for (int pass = 0; pass < 40 && imp.com != 0; ++pass) {
        run.now += 6.0 / 86400;
        imp.Step();
    }
    EXPECT_EQ(imp.com, 0) << run.lines.join('\n').toStdString();
    EXPECT_EQ(imp.WaitingFiles(), 0);
    EXPECT_TRUE(run.wd.Exists("History/Download/010324.xpo")) << run.lines.join(QLatin1Char(10)).toStdString();
    EXPECT_TRUE(run.wd.Exists("History/Download/030324.xpo"));
    EXPECT_TRUE(run.lines.contains("GlobalServer: шаг 6 - импорт завершен."));
    EXPECT_TRUE(gs.keys.contains("{TAB}")); // more than one file: all selected
    // the lock is free again
    EXPECT_FALSE(other.Start()); // nothing left to import
}

TEST(GlobalImport, WithoutAutomationTheFilesStay)
{
    TRun run;
    run.wd.Write("History/Import/010324.xpo", "x");
    run.wd.Write("History/Import/Tmp/020324.xpo", "x");
    TScriptedGlobalServer gs;
    gs.available = false;
    TGlobalImport imp(run.host(), gs);
    ASSERT_TRUE(imp.Start());
    imp.Step();
    EXPECT_EQ(imp.com, 0);
    EXPECT_TRUE(run.lines.last().startsWith(QStringLiteral("GlobalServer не запущен: ")))
        << run.lines.last().toStdString();
    EXPECT_EQ(imp.WaitingFiles(), 2);
    EXPECT_TRUE(run.wd.Exists("History/Import/010324.xpo"));
}

TEST(GlobalImport, StartsGlobalServerWhenAllowedTellsTheWatchdogAndSetsTheImportFolder)
{
    TRun run;
    run.wd.Write("History/Import/010324.xpo", "x");
    for (const bool allowed : {false, true}) {
        TScriptedGlobalServer gs;
        gs.mainThere = false;
        int told = 0;
        QString folder;
        TGlobalImport::THost h = run.host();
        h.GlobalStart = [allowed] { return allowed; };
        h.GlobalServerExe = [] { return QStringLiteral("/opt/gs/Server.exe"); };
        h.StartedByImport = [&told] { ++told; };
        h.SetImportFolder = [&folder](const QString& f) { folder = f; };
        TGlobalImport imp(h, gs);
        ASSERT_TRUE(imp.Start());
        imp.Step();
        if (!allowed) {
            // not allowed to start it: the import ends and the files stay
            EXPECT_EQ(imp.com, 0);
            EXPECT_TRUE(gs.started.isEmpty());
            EXPECT_EQ(told, 0);
            EXPECT_TRUE(run.wd.Exists("History/Import/010324.xpo"));
            continue;
        }
        EXPECT_EQ(gs.started, QStringList{QStringLiteral("/opt/gs/Server.exe")});
        EXPECT_EQ(told, 1);
        EXPECT_EQ(imp.com, 1); // the next pass finds the main window
        imp.Step();
        EXPECT_EQ(imp.com, 2);
        imp.Step();
        EXPECT_EQ(imp.com, 3);
        EXPECT_EQ(folder, run.wd.File("History/Import/Tmp/"));
    }
}

TEST(GlobalImport, PassCountsFollowTheFilesWaiting)
{
    struct Case {
        int files;
        int passes;
    } cases[] = {{1, 1}, {11, 1}, {12, 2}, {99, 2}, {100, 3}, {250, 4}};
    for (const Case& c : cases) {
        TRun run;
        for (int i = 0; i < c.files; ++i)
            run.wd.Write(QStringLiteral("History/Import/%1.xpo").arg(100000 + i), "x");
        TScriptedGlobalServer gs;
        TGlobalImport imp(run.host(), gs);
        ASSERT_TRUE(imp.Start());
        imp.Step(); // step 1: GlobalServer found
        ASSERT_EQ(imp.com, 2);
        imp.Step(); // step 2: the count is taken on the first pass
        EXPECT_EQ(imp.GSImportPassCount, c.passes) << c.files;
        EXPECT_EQ(imp.GSImportPass, 1) << c.files;
        imp.Reset();
        EXPECT_EQ(imp.com, 0);
        EXPECT_EQ(imp.GSImportPassCount, 0);
    }
}

TEST(GlobalImport, FilesThatKeepComingEndTheImportWhenItsPassesAreUsedUp)
{
    TRun run;
    run.wd.Write(QStringLiteral("History/Import/010324.xpo"), "x");
    TScriptedGlobalServer gs;
    TGlobalImport imp(run.host(), gs);
    ASSERT_TRUE(imp.Start());
    int added = 0;
    for (int pass = 0; pass < 60 && imp.com != 0; ++pass) {
        run.now += 6.0 / 86400;
        // a new file arrives while GlobalServer imports the batch
        if (imp.com == 6 && added == 0) {
            run.wd.Write(QStringLiteral("History/Import/020324.xpo"), "x");
            ++added;
        }
        imp.Step();
    }
    EXPECT_EQ(imp.com, 0);
    EXPECT_TRUE(run.lines.contains("GlobalServer: шаг 6 - зацикливание, принудительное завершение импорта"))
        << run.lines.join('\n').toStdString();
    EXPECT_EQ(imp.GSImportPassCount, 0);
    EXPECT_TRUE(run.wd.Exists("History/Import/020324.xpo")); // it waits for the next import
}
