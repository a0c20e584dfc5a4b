// The GlobalServer import's step 3 when "Import Data" takes a while to open: it is tried on
// every pass up to the tenth, and a reading window that never shows starts the import over.
#include "history/GlobalImportRun.h"
#include "history/mn_GlobalImport.h"
#include "platform/pl_DesktopAutomation.h"

#include <gtest/gtest.h>

namespace {

/// GlobalServer whose "Import Data" window opens only after a number of looks at it, and whose
/// reading window shows after Enter in it (or never).
struct TSlowImportData : IDesktopAutomation {
    int looksBeforeOpen = 1000; // closed until the test opens it
    bool readingShows = true;
    bool opened = false;
    bool entered = false;
    QStringList keys;
    bool Available() const override { return true; }
    bool WindowExists(const QString& t) override
    {
        if (t == QLatin1String("Reading available symbols"))
            return entered && readingShows;
        return t == QLatin1String(TGlobalImport::MainTitle);
    }
    bool AppActivate(const QString& t) override
    {
        if (t == QLatin1String("Import Data")) {
            if (!opened && looksBeforeOpen-- <= 0)
                opened = true;
            return opened;
        }
        return WindowExists(t);
    }
    void SendKeys(const QString& k) override
    {
        keys << k;
        if (k == QLatin1String("{ENTER}") && opened)
            entered = true;
    }
    bool Shell(const QString&) override { return true; }
    bool Minimize(const QString&) override { return false; }
    bool Running(const QString&) override { return false; }
    QString Unavailable() const override { return QString(); }
};

} // namespace

TEST(GlobalImportStep3, ImportDataIsTriedFromTheSecondToTheTenthPass)
{
    struct Case {
        int looks; // looks at "Import Data" in step 3 before it opens
        bool readingShows;
        int expectedCom; // after the tenth pass of step 3 at the latest
    };
    const Case cases[] = {
        {0, true, 40}, // at once
        {4, true, 40}, // late, but within the passes
        {8, true, 40}, // at the tenth pass
        {9, true, 1}, // too late: start over
        {2, false, 1}, // opened, but the folder is never read: start over
    };
    for (const Case& c : cases) {
        TImportRun run;
        run.wd.Write("History/Import/010324.xpo", "x");
        TSlowImportData gs;
        TGlobalImport imp(run.host(), gs);
        ASSERT_TRUE(imp.Start());
        // Steps 1 and 2 (the main window is there; step 2 sends the keys that open the dialog).
        for (int pass = 0; pass < 5 && imp.com != 3; ++pass)
            imp.Step();
        ASSERT_EQ(imp.com, 3) << run.lines.join('\n').toStdString();
        gs.looksBeforeOpen = c.looks;
        gs.readingShows = c.readingShows;
        for (int pass = 0; pass < 11 && imp.com == 3; ++pass)
            imp.Step();
        EXPECT_EQ(imp.com, c.expectedCom) << "looks " << c.looks << "\n" << run.lines.join('\n').toStdString();
        if (!c.readingShows)
            EXPECT_EQ(run.linesWith(QStringLiteral("шаг 3 - данные не найдены")), 1);
    }
}
