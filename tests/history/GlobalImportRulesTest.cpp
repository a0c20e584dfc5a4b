// The GlobalServer import's batches: how many passes a number of waiting files needs, the passes
// run, the return to step 2 while files are left, and the forced end when files keep arriving
// after the planned passes; a Tmp folder over 100 files gives files back.
#include "GlobalImportRun.h"
#include "history/mn_GlobalImport.h"
#include "platform/pl_DesktopAutomation.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

/// GlobalServer that always answers: its main window is there; counted from each F10, the third
/// Enter shows "Reading available symbols" for one check, the sixth shows the closing
/// "GlobalServer" message and the seventh confirms it (then Confirmed runs).
struct TCooperativeGlobalServer : IDesktopAutomation {
    int enters = 0;
    int reading = 0;
    bool message = false;
    std::function<void()> Confirmed;
    bool Shell(const QString&) override { return true; }
    bool AppActivate(const QString& t) override { return t == QLatin1String("Import Data") || WindowExists(t); }
    void SendKeys(const QString& k) override
    {
        if (k == QLatin1String("{F10}"))
            enters = 0;
        if (k != QLatin1String("{ENTER}"))
            return;
        ++enters;
        if (enters == 3)
            reading = 1;
        else if (enters == 6)
            message = true;
        else if (enters == 7) {
            message = false;
            if (Confirmed)
                Confirmed();
        }
    }
    bool Minimize(const QString&) override { return true; }
    bool WindowExists(const QString& t) override
    {
        if (t == QLatin1String("Reading available symbols"))
            return reading-- > 0;
        if (t == QLatin1String("GlobalServer"))
            return message;
        return t == QLatin1String(TGlobalImport::MainTitle);
    }
    bool Running(const QString&) override { return true; }
};

} // namespace

TEST(GlobalImportRules, PassCountsAndTheForcedEndTable)
{
    struct Case {
        int files;
        bool arrivingEachPass; // a new file lands in History/Import/ during every pass
        int passCount, passesRun;
        bool forcedEnd;
    };
    const Case cases[] = {
        {1, false, 1, 1, false},
        {11, false, 1, 1, false},
        {12, false, 2, 1, false}, // twelve fit one batch
        {250, false, 4, 3, false},
        {3, true, 1, 1, true},
        {12, true, 2, 2, true},
        {250, true, 4, 4, true},
    };
    for (const Case& c : cases) {
        TImportRun run;
        run.files("Import/", c.files);
        TCooperativeGlobalServer gs;
        int arrived = 0;
        if (c.arrivingEachPass)
            gs.Confirmed = [&] { run.files("Import/", 1, 5000 + arrived++); };
        TGlobalImport imp(run.host(), gs);
        ASSERT_TRUE(imp.Start());
        int passCount = 0;
        for (int pass = 0; pass < 400 && imp.com != 0; ++pass) {
            run.now += 6.0 / 86400;
            imp.Step();
            passCount = std::max(passCount, imp.GSImportPassCount);
        }
        const std::string what = std::to_string(c.files) + (c.arrivingEachPass ? " arriving" : "");
        ASSERT_EQ(imp.com, 0) << what << "\n" << run.lines.join('\n').toStdString();
        EXPECT_EQ(passCount, c.passCount) << what;
        EXPECT_EQ(run.linesWith(QStringLiteral("шаг 2 - перемещение файлов для импорта")), c.passesRun) << what;
        EXPECT_EQ(run.linesWith(QStringLiteral("шаг 6 - возврат к шагу 2")), c.passesRun - 1) << what;
        EXPECT_EQ(run.linesWith(QStringLiteral("зацикливание, принудительное завершение импорта")), c.forcedEnd ? 1 : 0)
            << what;
        EXPECT_EQ(run.linesWith(QStringLiteral("шаг 6 - импорт завершен.")), c.forcedEnd ? 0 : 1) << what;
        // the counters are cleared at the end; every imported file is in the cache
        EXPECT_EQ(imp.GSImportPassCount, 0) << what;
        EXPECT_EQ(imp.GSImportPass, 0) << what;
        EXPECT_EQ(run.count("Download/"), c.files + arrived - (c.forcedEnd ? 1 : 0)) << what;
        EXPECT_EQ(run.count("Import/"), c.forcedEnd ? 1 : 0) << what;
        // more than one pass planned: the passes are shown in the status text
        if (c.passCount > 1)
            EXPECT_EQ(run.linesWith(QStringLiteral("Импорт в GlobalServer: проход 1 из %1...").arg(c.passCount)), 1)
                << what;
        else
            EXPECT_EQ(run.linesWith(QStringLiteral("Импорт в GlobalServer: проход")), 0) << what;
    }
}

TEST(GlobalImportRules, ABatchOverAHundredGivesFilesBack)
{
    TImportRun run;
    run.files("Import/Tmp/", 105);
    TCooperativeGlobalServer gs;
    TGlobalImport imp(run.host(), gs);
    ASSERT_TRUE(imp.Start());
    imp.Step(); // finds GlobalServer
    imp.Step(); // moves the batch
    EXPECT_EQ(imp.com, 3);
    EXPECT_EQ(run.count("Import/Tmp/"), 100);
    EXPECT_EQ(run.count("Import/"), 5);
    EXPECT_EQ(run.linesWith(QStringLiteral("Перемещено обратно в History\\Import\\: 5")), 1);
}
