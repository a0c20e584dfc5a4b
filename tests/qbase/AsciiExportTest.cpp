// The ASCII export: MetaStock and TradeStation files written from a real store, the append point
// of an existing TradeStation file, the history window, the task settings and the schedule.
#include "HistoryFixture.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Time.h"
#include "model/mn_Tools.h"
#include "qbase/sr_QBaseAscii.h"
#include "qbase/sr_QBaseAsciiWriter.h"
#include "qbase/sr_QBaseEdit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

// Runs the export service against a real history store in a work folder and compares the files it
// writes byte for byte. The fixture starts the store, adds an export service without tasks, and
// gives helpers to add a task, store bars, set the clock and run. A typical test stores bars, sets
// the time, runs, and then often deletes the file and runs again, because a file grown by several
// runs must equal one written at once. Zones have to be set before the clock, since the clock uses
// their offset. Later tests call the rules, the settings reader and the dialog checks directly,
// without the store.
class AsciiExport : public HistoryFixture {
protected:
    static int64_t StartBackoffMs() { return int64_t(TSrQBaseAscii::StartBackoffSeconds) * MSecsPerSec; }
    AsciiExport()
    {
        for (int id : {EUR, GBP}) {
            TSymbolBasic* sym = AppContext().Symbols().SymbolByID(id);
            // Prices are written with four decimals, which the expected lines rely on. DMName is
            // the name that goes into the MetaStock files.
            sym->SetRound(4);
            sym->DMName = sym->UpperName();
        }
        hd = startService();
        Services().NewServiceID = 8;
        ex = new TSrQBaseAscii;
        Services().Add(ex);
        // A new service can bring default tasks of its own, so the list is emptied and a test runs
        // only the tasks it adds.
        ex->HTaskList.clear();
        out = wd.Path() + QStringLiteral("out/");
    }

    // Type 0 writes MetaStock and 1 TradeStation; time type 0 is local time and 1 server time.
    // IntervalType 1 makes the window begin at StartDate, so HistoryLen does not matter unless a
    // test changes that. The task is owned by HTaskList through a pointer: the reference stays
    // good when more tasks are added, but not after the list is cleared.
    THTask& addTask(int type, int interval, int timeType = 1)
    {
        auto t = std::make_unique<THTask>();
        t->Enable = true;
        t->HistoryType = type;
        t->Interval = interval;
        t->HistoryLen = 2;
        t->Refresh = 5;
        t->SymbolList = QStringLiteral(",1,");
        t->TextPath = out;
        t->TimeType = timeType;
        t->IntervalType = 1;
        t->StartDate = At(2024, 3, 4);
        ex->HTaskList.push_back(std::move(t));
        return *ex->HTaskList.back();
    }
    void put(TDateTime serverEnd, float o, float h, float l, float c) { hd->QBase()->Put(EUR, serverEnd, o, h, l, c); }
    /// One-minute bars every step minutes from first to last (server ends), a deterministic walk.
    void seed(TDateTime first, TDateTime last, int step)
    {
        for (int64_t t = DateTimeToMs(first); t <= DateTimeToMs(last); t += step * MSecsPerMinute) {
            // The price depends only on the minute, so storing the same minute again gives the
            // same bar. For k = 10 the open is 1.1010, the close is the same since 10 % 7 - 3 = 0,
            // the high is 1.1012 and the low 1.1009.
            const int k = int((t / MSecsPerMinute) % 997);
            const float o = 1.1000f + float(k % 50) / 10000.0f;
            const float c = o + float(k % 7 - 3) / 10000.0f;
            put(MsToDateTime(t), o, std::max(o, c) + 0.0002f, std::min(o, c) - 0.0001f, c);
        }
    }
    /// Sets local time (the clock's GMT follows the fixed zones of the fixture).
    void now(TDateTime local) { wd.Clock().SetLocal(local, localOffset); }
    // Call this before now(), which passes localOffset on to the clock. Server time stays 60
    // minutes ahead of GMT whatever the local zone.
    void setZones(int localMinutes)
    {
        localOffset = localMinutes;
        Services().SetTime(std::make_unique<TFixedServerTime>(localMinutes, 60));
    }
    // The true asks for the tasks whether or not they are due, so tests can run twice at the same
    // clock time. A dt1 other than zero is the server time from which existing lines are
    // rewritten.
    void run(TDateTime dt1 = 0) { ex->Export2text(true, dt1, 0); }
    QByteArray file(const QString& name) const
    {
        QFile f(out + name);
        // The marker tells a file that was never written from an empty one. Two missing files
        // still compare equal.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    /// Server time to the test's local time.
    TDateTime local(TDateTime server) const
    {
        // With local time at 180 minutes, server 17:00 becomes 19:00; at -300 it becomes 11:00.
        return MsToDateTime(DateTimeToMs(server) + (localOffset - 60) * MSecsPerMinute);
    }

    TSrQBase* hd = nullptr;
    TSrQBaseAscii* ex = nullptr;
    QString out;
    int localOffset = 0;
};

TEST_F(AsciiExport, MetaStockDailyBarCarriesItsOwnDate)
{
    put(At(2024, 3, 11, 10, 1), 1.1000f, 1.1010f, 1.0990f, 1.1005f);
    put(At(2024, 3, 11, 10, 2), 1.1005f, 1.1020f, 1.1000f, 1.1015f);
    put(At(2024, 3, 11, 10, 3), 1.1015f, 1.1016f, 1.1001f, 1.1002f);
    THTask& t = addTask(0, HistoryDay, 0);
    // Here the window is counted back in days by HistoryLen and not taken from StartDate.
    t.IntervalType = 0;
    now(At(2024, 3, 12, 9, 0));
    run();
    // Three minutes make one bar: the first open 1.1000, the highest high 1.1020, the lowest low
    // 1.0990 and the last close 1.1002. The day ends at midnight of the 12th, yet the line has to
    // carry the 11th.
    EXPECT_EQ(file(QStringLiteral("Daily.txt")),
        QByteArray("<TICKER>,<PER>,<DTYYYYMMDD>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n"
                   "EURUSD,D,20240311,1.1000,1.1020,1.0990,1.1002\r\n"));
}

TEST_F(AsciiExport, MetaStockIntradayInLocalTimeWithSymbolsInTaskOrder)
{
    setZones(180); // local time two hours ahead of server time
    put(At(2024, 3, 11, 10, 1), 1.1000f, 1.1010f, 1.0990f, 1.1005f);
    hd->QBase()->Put(GBP, At(2024, 3, 11, 10, 2), 1.3000f, 1.3010f, 1.2990f, 1.3005f);
    THTask& t = addTask(0, 5, 0);
    // GBP is 2 and EUR is 1, so the file must follow the task's order and not the order of the
    // IDs. No line is expected for 99, which must not stop the symbols after it.
    t.SymbolList = QStringLiteral(",2,99,1,");
    now(At(2024, 3, 11, 14, 0));
    run();
    // The minutes ending 10:01 and 10:02 server time both fall in the five-minute bar ending
    // 10:05, which is 12:05 in local time.
    EXPECT_EQ(file(QStringLiteral("5-min.txt")),
        QByteArray("<TICKER>,<PER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n"
                   "GBPUSD,5,20240311,120500,1.3000,1.3010,1.2990,1.3005\r\n"
                   "EURUSD,5,20240311,120500,1.1000,1.1010,1.0990,1.1005\r\n"));
}

TEST_F(AsciiExport, MetaStockRefusesNameWithCommaAndKeepsOthers)
{
    AppContext().Symbols().SymbolByID(GBP)->DMName = QStringLiteral("GBP,USD");
    put(At(2024, 3, 11, 10, 1), 1.1000f, 1.1010f, 1.0990f, 1.1005f);
    hd->QBase()->Put(GBP, At(2024, 3, 11, 10, 2), 1.3000f, 1.3010f, 1.2990f, 1.3005f);
    THTask& t = addTask(0, 60);
    t.SymbolList = QStringLiteral(",1,2,");
    now(At(2024, 3, 11, 14, 0));
    run();
    // A comma inside the name would move every later column, so that symbol is left out as a
    // whole. EUR, in the same task, is still written, its minute 10:01 falling in the hour ending
    // 11:00.
    EXPECT_EQ(file(QStringLiteral("60-min.txt")),
        QByteArray("<TICKER>,<PER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n"
                   "EURUSD,60,20240311,110000,1.1000,1.1010,1.0990,1.1005\r\n"));
}

TEST_F(AsciiExport, TradeStationHourlyContinuesAfterMidnightBarWithoutDuplicate)
{
    // Each bar ends at half past, so it belongs to the hour that ends 30 minutes later. The one at
    // 23:30 belongs to the hour ending at midnight, which the file shows as 2358 of the old day
    // and not as 0000 of the new one.
    for (int h = 10; h <= 23; ++h)
        put(At(2024, 3, 11, h, 30), 1.1000f, 1.1010f, 1.0990f, 1.1005f);
    addTask(1, 60);
    now(At(2024, 3, 11, 23, 10)); // server Tue 00:10
    run();
    const QByteArray first = file(QStringLiteral("EURUSD-60.txt"));
    EXPECT_TRUE(first.endsWith("03/11/2024,2300,1.1000,1.1010,1.0990,1.1005\r\n"
                               "03/11/2024,2358,1.1000,1.1010,1.0990,1.1005\r\n"))
        << first.toStdString();
    // Three more hours: the append point is the midnight bar's line itself.
    for (int h = 0; h <= 2; ++h)
        put(At(2024, 3, 12, h, 30), 1.2000f, 1.2010f, 1.1990f, 1.2005f);
    now(At(2024, 3, 12, 2, 50));
    run();
    put(At(2024, 3, 12, 3, 30), 1.2000f, 1.2010f, 1.1990f, 1.2005f);
    now(At(2024, 3, 12, 3, 50));
    run();
    const QByteArray inc = file(QStringLiteral("EURUSD-60.txt"));
    // Both later runs must read 2358 back as midnight. Taken literally, it would lie before the
    // hour's end and the midnight bar would be written a second time.
    EXPECT_EQ(inc.count("03/11/2024,2358"), 1);
    EXPECT_EQ(inc.count("03/12/2024,0000"), 0);
    EXPECT_TRUE(inc.endsWith("03/11/2024,2358,1.1000,1.1010,1.0990,1.1005\r\n"
                             "03/12/2024,0100,1.2000,1.2010,1.1990,1.2005\r\n"
                             "03/12/2024,0200,1.2000,1.2010,1.1990,1.2005\r\n"
                             "03/12/2024,0300,1.2000,1.2010,1.1990,1.2005\r\n"
                             "03/12/2024,0400,1.2000,1.2010,1.1990,1.2005\r\n"))
        << inc.toStdString();
    QFile::remove(out + QStringLiteral("EURUSD-60.txt"));
    run();
    EXPECT_EQ(file(QStringLiteral("EURUSD-60.txt")), inc);
}

TEST_F(AsciiExport, ImportedRangeIsRewrittenFromDt1)
{
    seed(At(2024, 3, 11, 8, 0), At(2024, 3, 11, 16, 0), 7);
    addTask(1, 5);
    now(At(2024, 3, 11, 16, 30));
    run();
    const QByteArray before = file(QStringLiteral("EURUSD-5.txt"));
    // An import changes the bars from Monday 10:00 on.
    for (int64_t t = DateTimeToMs(At(2024, 3, 11, 10, 1)); t <= DateTimeToMs(At(2024, 3, 11, 15, 0));
         t += 11 * MSecsPerMinute)
        put(MsToDateTime(t), 1.3000f, 1.3004f, 1.2999f, 1.3001f);
    // A plain run goes on from a point near the end of the file and would keep the old lines from
    // 10:00. Passing dt1 moves the rewriting back to the first changed bar.
    run(At(2024, 3, 11, 10, 0));
    const QByteArray inc = file(QStringLiteral("EURUSD-5.txt"));
    EXPECT_NE(inc, before);
    EXPECT_TRUE(inc.contains("1.3000,1.3004,1.2999,1.3001"));
    QFile::remove(out + QStringLiteral("EURUSD-5.txt"));
    run();
    EXPECT_EQ(file(QStringLiteral("EURUSD-5.txt")), inc);
}

TEST_F(AsciiExport, OldSettingAddsVolumeColumnOnlyWithZzInTheFolder)
{
    put(At(2024, 3, 11, 10, 30), 1.1000f, 1.1010f, 1.0990f, 1.1005f);
    put(At(2024, 3, 11, 11, 30), 1.1234f, 1.1240f, 1.1200f, 1.1220f);
    put(At(2024, 3, 11, 12, 30), 1.2500f, 1.2600f, 1.2400f, 1.2550f);
    addTask(1, 60);
    now(At(2024, 3, 11, 13, 10));
    ex->Old = true;
    run();
    const QByteArray plain = "\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\"\r\n"
                             "03/11/2024,1100,1.1000,1.1010,1.0990,1.1005\r\n"
                             "03/11/2024,1200,1.1234,1.1240,1.1200,1.1220\r\n"
                             "03/11/2024,1300,1.2500,1.2600,1.2400,1.2550\r\n";
    // Without "zz" the Old setting writes the same file.
    EXPECT_EQ(file(QStringLiteral("EURUSD-60.txt")), plain);
    QFile zz(out + QStringLiteral("zz"));
    ASSERT_TRUE(zz.open(QIODevice::WriteOnly));
    zz.close();
    run();
    // Each line's V is the next line's open without its point; the last line's its own close.
    const QByteArray withV = "\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\",\"V\"\r\n"
                             "03/11/2024,1100,1.1000,1.1010,1.0990,1.1005,11234\r\n"
                             "03/11/2024,1200,1.1234,1.1240,1.1200,1.1220,12500\r\n"
                             "03/11/2024,1300,1.2500,1.2600,1.2400,1.2550,12550\r\n";
    EXPECT_EQ(file(QStringLiteral("EURUSD-60.txt")), withV);
    // With no new bar the V column already stands in the file; this run must neither add a second
    // one nor alter a value.
    run();
    EXPECT_EQ(file(QStringLiteral("EURUSD-60.txt")), withV);
    // A new hour: the former last line takes the new open.
    put(At(2024, 3, 11, 13, 30), 1.3000f, 1.3100f, 1.2900f, 1.3050f);
    now(At(2024, 3, 11, 14, 10));
    run();
    const QByteArray grown = file(QStringLiteral("EURUSD-60.txt"));
    EXPECT_TRUE(grown.endsWith("03/11/2024,1300,1.2500,1.2600,1.2400,1.2550,13000\r\n"
                               "03/11/2024,1400,1.3000,1.3100,1.2900,1.3050,13050\r\n"))
        << grown.toStdString();
    // The same as a file written at once; without the Old setting the column is not kept up.
    QFile::remove(out + QStringLiteral("EURUSD-60.txt"));
    run();
    EXPECT_EQ(file(QStringLiteral("EURUSD-60.txt")), grown);
    ex->Old = false;
    QFile::remove(out + QStringLiteral("EURUSD-60.txt"));
    run();
    EXPECT_FALSE(file(QStringLiteral("EURUSD-60.txt")).contains("\"V\""));
}

TEST_F(AsciiExport, OldSettingVolumeColumnIdempotentOnEveryInterval)
{
    // A step of 29 minutes over two weeks crosses the end of February, so even the monthly file
    // gets more than one bar, which the V column needs.
    seed(At(2024, 2, 26, 8, 0), At(2024, 3, 12, 16, 0), 29);
    QFile zz(out + QStringLiteral("zz"));
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(zz.open(QIODevice::WriteOnly));
    zz.close();
    ex->Old = true;
    for (int interval : {1, 5, 60, 240, HistoryDay, HistoryWeek, HistoryMonth}) {
        ex->HTaskList.clear();
        THTask& t = addTask(1, interval);
        t.StartDate = At(2024, 2, 26);
        const QString name = TradeStationFileName(QStringLiteral("EURUSD"), interval);
        now(At(2024, 3, 12, 17, 0));
        run();
        const QByteArray once = file(name);
        // Day, week and month intervals are negative numbers, and their files have no Time column.
        EXPECT_TRUE(once.startsWith(interval > 0 ? "\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\",\"V\"\r\n"
                                                 : "\"Date\",\"O\",\"H\",\"L\",\"C\",\"V\"\r\n"))
            << interval;
        run();
        EXPECT_EQ(file(name), once) << interval;
    }
    // Local time east and west of server time.
    for (int zone : {180, -300}) {
        setZones(zone);
        for (int interval : {5, 60}) {
            ex->HTaskList.clear();
            THTask& t = addTask(1, interval, 0);
            t.StartDate = At(2024, 3, 4);
            const QString name = TradeStationFileName(QStringLiteral("EURUSD"), interval);
            // The loop above left a file of the same name in server time. It has to go, or the
            // local-time run would carry on from lines in another zone.
            QFile::remove(out + name);
            now(local(At(2024, 3, 12, 17, 0)));
            run();
            const QByteArray once = file(name);
            EXPECT_TRUE(once.contains(",\"V\"\r\n")) << zone << " " << interval;
            run();
            EXPECT_EQ(file(name), once) << zone << " " << interval;
        }
    }
}

// V is the third field of the next line without its point, and on the last line its own sixth
// field. With a Time column these are the open and the close: a next open of 1.3 gives 13, a last
// close of 1.35 gives 135. The positions stay the same without a Time column, so there a next line
// with 1.4 in third place gives 14. A next line too short to have a third field leaves V empty,
// and a header with one line is not touched.
TEST(AsciiVolumeColumn, LinesTable)
{
    struct Case {
        const char* name;
        QList<QByteArray> in;
        QList<QByteArray> want;
        bool changed;
    };
    const QByteArray h = "\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\"";
    const QByteArray hv = h + ",\"V\"";
    const QList<Case> cases = {
        {"two lines stay", {h, "03/11/2024,1100,1.1,1.2,1.0,1.15"}, {h, "03/11/2024,1100,1.1,1.2,1.0,1.15"}, false},
        {"a different V is replaced, an equal one kept",
            {hv, "03/11/2024,1100,1.1,1.2,1.0,1.15,999", "03/11/2024,1200,1.3,1.4,1.2,1.35,135"},
            {hv, "03/11/2024,1100,1.1,1.2,1.0,1.15,13", "03/11/2024,1200,1.3,1.4,1.2,1.35,135"}, true},
        {"a short line is passed over, its open still read",
            {h, "03/11/2024,1100,1.1,1.2,1.0,1.15", "junk", "03/11/2024,1200,1.3,1.4,1.2,1.35"},
            {hv, "03/11/2024,1100,1.1,1.2,1.0,1.15,", "junk", "03/11/2024,1200,1.3,1.4,1.2,1.35,135"}, true},
        {"without a time column the third and sixth fields",
            {"\"Date\",\"O\",\"H\",\"L\",\"C\"", "03/08/2024,1.1,1.2,1.0,1.15", "03/11/2024,1.3,1.4,1.2,1.35,7"},
            {"\"Date\",\"O\",\"H\",\"L\",\"C\",\"V\"", "03/08/2024,1.1,1.2,1.0,1.15,14",
                "03/11/2024,1.3,1.4,1.2,1.35,7"},
            true},
        {"fields after V are kept", {hv, "03/11/2024,1100,1.1,1.2,1.0,1.15,0,x", "03/11/2024,1200,1.3,1.4,1.2,1.35"},
            {hv, "03/11/2024,1100,1.1,1.2,1.0,1.15,13,x", "03/11/2024,1200,1.3,1.4,1.2,1.35,135"}, true},
    };
    for (const Case& c : cases) {
        QList<QByteArray> lines = c.in;
        // The return value must say whether any line differs from before, not whether a V column
        // exists.
        EXPECT_EQ(AddVolumeColumn(lines), c.changed) << c.name;
        EXPECT_EQ(lines, c.want) << c.name;
    }
}

TEST(AsciiVolumeColumn, WalkStopsAfterTwentyLinesAlreadyHoldingTheirValue)
{
    QList<QByteArray> lines = {"\"Date\",\"Time\",\"O\",\"H\",\"L\",\"C\",\"V\""};
    // Line i + 1 opens at 1.(1000 + i), so its right V is 11001 + i, the open of the line after it
    // without the point. For i = 0 the open is 1.1000 and V is 11001.
    for (int i = 0; i < 30; ++i)
        lines += QByteArray("03/11/2024,") + QByteArray::number(1000 + i) + ",1." + QByteArray::number(1000 + i)
            + ",2,1,1.5," + QByteArray::number(11001 + i);
    lines[1].replace(",11001", ",5"); // wrong, but 25 lines above the end: beyond the walk
    lines[29].replace(",11029", ",6"); // wrong and inside the walk
    lines[30].replace(",11030", ",7");
    QList<QByteArray> want = lines;
    want[29].replace(",6", ",11029");
    want[30].replace(",7", ",15"); // the last line: its own close
    EXPECT_TRUE(AddVolumeColumn(lines));
    EXPECT_EQ(lines, want);
}

TEST_F(AsciiExport, EditorChangeRewritesTheExportFromTheEditedMinute)
{
    seed(At(2024, 3, 11, 8, 0), At(2024, 3, 11, 16, 0), 7);
    addTask(1, 5);
    now(At(2024, 3, 11, 16, 30));
    run();
    const QByteArray before = file(QStringLiteral("EURUSD-5.txt"));
    ASSERT_TRUE(before.contains("03/11/2024,1010,"));
    TQBaseBarEditor editor;
    // While the export service is stopped the files stay as they are.
    ASSERT_TRUE(editor.ChangeBar(EUR, At(2024, 3, 11, 10, 7), {"", "1.3000", "1.3004", "1.2999", "1.3001"}).Ok());
    // The request made by the edit has to be used up before the service starts. Otherwise it could
    // still run afterwards and hide that a stopped service writes nothing.
    ASSERT_TRUE(waitFor([&] { return editor.PendingExportFrom() == 0; }));
    EXPECT_EQ(file(QStringLiteral("EURUSD-5.txt")), before);
    ex->Start();
    // Two edits made together: one run from the earlier minute.
    ASSERT_TRUE(editor.ChangeBar(EUR, At(2024, 3, 11, 12, 1), {"", "1.3000", "1.3004", "1.2999", "1.3001"}).Ok());
    ASSERT_TRUE(editor.ChangeBar(EUR, At(2024, 3, 11, 10, 7), {"", "1.3000", "1.3004", "1.2999", "1.3002"}).Ok());
    // The edit at 12:01 came first, but the request must go back to 10:07, or the earlier change
    // would not reach the file.
    EXPECT_EQ(DateTimeToMs(editor.PendingExportFrom()), DateTimeToMs(At(2024, 3, 11, 10, 7)));
    // The minute ending 10:07 closes the five-minute bar ending 10:10.
    ASSERT_TRUE(waitFor([&] { return file(QStringLiteral("EURUSD-5.txt")).contains(",1.3002\r\n"); }));
    const QByteArray after = file(QStringLiteral("EURUSD-5.txt"));
    EXPECT_TRUE(after.contains("03/11/2024,1010,"));
    QFile::remove(out + QStringLiteral("EURUSD-5.txt"));
    run();
    EXPECT_EQ(file(QStringLiteral("EURUSD-5.txt")), after);
}

TEST_F(AsciiExport, FileStartingLaterThanWindowIsWrittenAnew)
{
    seed(At(2024, 3, 4, 8, 0), At(2024, 3, 8, 16, 0), 31);
    addTask(1, 60);
    now(At(2024, 3, 8, 18, 0));
    run();
    const QByteArray fresh = file(QStringLiteral("EURUSD-60.txt"));
    // Keep only the header and Friday's lines: the file now starts later than the window.
    QList<QByteArray> lines = fresh.split('\n');
    // Splitting at the line feed leaves the carriage return on each piece, so adding the line feed
    // alone restores the full line end.
    QByteArray cut = lines[0] + "\n";
    for (const QByteArray& l : lines)
        if (l.startsWith("03/08/2024"))
            cut += l + "\n";
    QFile f(out + QStringLiteral("EURUSD-60.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(cut);
    f.close();
    // Appending at the end could never bring back Monday to Thursday. A file that begins after the
    // window's start therefore has to be written whole.
    run();
    EXPECT_EQ(file(QStringLiteral("EURUSD-60.txt")).toStdString(), fresh.toStdString());
}

TEST_F(AsciiExport, TrimEdgesCutsLinesBeforeTheWindow)
{
    seed(At(2024, 3, 4, 8, 0), At(2024, 3, 8, 16, 0), 31);
    THTask& t = addTask(1, 60);
    now(At(2024, 3, 8, 18, 0));
    run();
    // The window now starts two days later than the file does. The next run has to drop the lines
    // of the 4th and 5th and leave exactly what a new file would hold.
    t.StartDate = At(2024, 3, 6);
    run();
    const QByteArray trimmed = file(QStringLiteral("EURUSD-60.txt"));
    EXPECT_FALSE(trimmed.contains("03/05/2024"));
    QFile::remove(out + QStringLiteral("EURUSD-60.txt"));
    run();
    EXPECT_EQ(file(QStringLiteral("EURUSD-60.txt")), trimmed);
}

TEST_F(AsciiExport, NoHistoryDatabaseTouchesNoFile)
{
    addTask(1, 60);
    Services().Delete(hd);
    ASSERT_EQ(SrQBase(), nullptr);
    now(At(2024, 3, 8, 18, 0));
    // Without the store the run must end before it creates a file, even one with only a header,
    // and leave the reason in FComment.
    run();
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("EURUSD-60.txt")));
    EXPECT_TRUE(ex->FComment.contains(QStringLiteral("History Database")));
}

TEST_F(AsciiExport, NestedRunRequestsLeaveTheFilesOfOneRun)
{
    seed(At(2024, 3, 11, 8, 0), At(2024, 3, 11, 16, 0), 7);
    addTask(1, 5);
    addTask(0, 15);
    now(At(2024, 3, 11, 16, 30));
    run();
    const QByteArray ts = file(QStringLiteral("EURUSD-5.txt"));
    const QByteArray ms = file(QStringLiteral("15-min.txt"));
    int nested = 0;
    // The signal comes while a run is under way, so both calls ask for a run inside a run. Had
    // either started one, it would signal again and the count would pass 2.
    QObject::connect(ex, &TSrQBaseAscii::TasksChanged, ex, [&] {
        ++nested;
        ex->Export2text(true, 0, 0);
        ex->Export2text(false, At(2024, 3, 11, 9, 0), 0);
    });
    run();
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(file(QStringLiteral("EURUSD-5.txt")), ts);
    EXPECT_EQ(file(QStringLiteral("15-min.txt")), ms);
    EXPECT_FALSE(ex->ExportStarted);
}

TEST_F(AsciiExport, ScheduledRunsOnlyDueTasks)
{
    THTask& t = addTask(1, 60);
    t.Refresh = 15;
    ex->Start();
    now(At(2024, 3, 11, 10, 7));
    ex->Timer();
    // Starts lie on multiples of the refresh time counted from midnight, not from the last run. A
    // run at 10:07 is followed by 10:15, and the late one at 10:16 by 10:30, not 10:31.
    EXPECT_EQ(DateTimeToMs(t.NextStart), DateTimeToMs(At(2024, 3, 11, 10, 15)));
    EXPECT_EQ(DateTimeToMs(t.LastStart), DateTimeToMs(At(2024, 3, 11, 10, 7)));
    now(At(2024, 3, 11, 10, 7, 30));
    ex->Timer(); // not due yet
    now(At(2024, 3, 11, 10, 14));
    ex->Timer(); // not due yet
    EXPECT_EQ(DateTimeToMs(t.LastStart), DateTimeToMs(At(2024, 3, 11, 10, 7)));
    now(At(2024, 3, 11, 10, 16));
    ex->Timer();
    EXPECT_EQ(DateTimeToMs(t.LastStart), DateTimeToMs(At(2024, 3, 11, 10, 16)));
    EXPECT_EQ(DateTimeToMs(t.NextStart), DateTimeToMs(At(2024, 3, 11, 10, 30)));
}

TEST_F(AsciiExport, HistoryDatabaseIsStartedOnlyForDueTasksAndBacksOff)
{
    THTask& t = addTask(1, 60);
    t.Enable = false;
    hd->Stop();
    int starts = 0;
    // The check stands in for opening the store and gives its result through done: 0 lets the
    // service start, another number such as 305 refuses it. It is called once for each attempt, so
    // starts counts the attempts.
    hd->SetStartCheck([&](const QString&, std::function<void(int)> done) {
        ++starts;
        done(305); // the store does not open
    });
    now(At(2024, 3, 11, 10, 0));
    ex->Export2text(false, 0, 0);
    EXPECT_EQ(starts, 0); // nothing due
    t.Enable = true;
    ex->Export2text(false, 0, 0);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(ex->FComment.contains(QStringLiteral("History Database")));
    ex->Export2text(false, 0, 0); // within the back-off
    EXPECT_EQ(starts, 1);
    // The clock moves by exactly the back-off time, so a new attempt must be allowed at the limit
    // itself and not only after it.
    wd.Clock().Advance(StartBackoffMs());
    hd->SetStartCheck([&](const QString&, std::function<void(int)> done) {
        ++starts;
        done(0);
    });
    ex->Export2text(false, 0, 0);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(hd->Status, 1);
    // No bars were stored here, so only the existence of the file is checked.
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("EURUSD-60.txt")));
}

TEST_F(AsciiExport, AnExportAskedForWhileTheDatabaseIsStoppedRunsWhenItsStartEnds)
{
    put(At(2024, 3, 11, 10, 1), 1.1000f, 1.1010f, 1.0990f, 1.1005f);
    addTask(0, 60);
    hd->Stop(); // saves the bar
    // the real check, on its worker thread, of the database in the work folder
    hd->SetStartCheck(nullptr);
    now(At(2024, 3, 12, 9, 0));
    ex->ExportAsked();
    EXPECT_TRUE(hd->StartWait);
    EXPECT_TRUE(ex->WaitsForDatabase());
    EXPECT_FALSE(ex->FComment.contains(QStringLiteral("History Database"))) << ex->FComment.toStdString();
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("60-min.txt")));
    ex->ExportAsked(); // a second press while it waits is the same run
    // The file can already be there while the run is still going on. The wait therefore also asks
    // for the end of the database start and of the export before the content is read.
    ASSERT_TRUE(waitFor([&] {
        return !ex->WaitsForDatabase() && !hd->StartWait && !ex->ExportStarted
            && QFile::exists(out + QStringLiteral("60-min.txt"));
    }));
    EXPECT_EQ(hd->Status, 1);
    EXPECT_TRUE(file(QStringLiteral("60-min.txt")).contains("EURUSD,60,20240311,1100"))
        << file(QStringLiteral("60-min.txt")).toStdString();
    EXPECT_FALSE(ex->FComment.contains(QStringLiteral("History Database")));
}

TEST_F(AsciiExport, AnExportAskedForSaysWhenTheDatabaseCouldNotStart)
{
    addTask(0, 60);
    hd->Stop();
    int starts = 0;
    // the check reports later, as the worker does, that the store does not open
    hd->SetStartCheck([&](const QString&, std::function<void(int)> done) {
        ++starts;
        // The timer calls done only after ExportAsked has returned, which is why the request is
        // still waiting at the next check. The function is captured by value because the parameter
        // is gone by then.
        QTimer::singleShot(0, [done] { done(305); });
    });
    ex->ExportAsked();
    EXPECT_TRUE(ex->WaitsForDatabase());
    ASSERT_TRUE(waitFor([&] { return !ex->WaitsForDatabase() && !ex->FComment.isEmpty(); }));
    EXPECT_EQ(ex->FComment, QStringLiteral("Не удалось запустить сервис History Database."));
    EXPECT_EQ(hd->Status, 0);
    EXPECT_EQ(starts, 1); // not started a second time by the run
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("60-min.txt")));
    // with the database working the request runs at once
    hd->SetStartCheck([](const QString&, std::function<void(int)> done) { done(0); });
    // This check answers before it returns, so the service starts and the file is written within
    // the call, with nothing left waiting.
    ex->ExportAsked();
    EXPECT_FALSE(ex->WaitsForDatabase());
    EXPECT_EQ(hd->Status, 1);
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("60-min.txt")));
}

TEST_F(AsciiExport, WeekCloseRunsTheExport)
{
    addTask(0, 60);
    put(At(2024, 3, 8, 20, 1), 1.1000f, 1.1010f, 1.0990f, 1.1005f);
    now(At(2024, 3, 8, 22, 0));
    // The handler is checked first because calling an empty one would end the test badly instead
    // of failing it.
    ASSERT_TRUE(TimeState().OnWeekClose);
    TimeState().OnWeekClose(); // the service is stopped: nothing
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("60-min.txt")));
    ex->Start();
    TimeState().OnWeekClose();
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("60-min.txt")));
}

// ---- The idempotence property: for every interval kind, time type and zone, a second run with
// no new data leaves the file byte-identical, and a file brought up to date run by run equals
// the file written at once. ----

struct TIdemCase {
    // 0 writes a MetaStock file, 1 a TradeStation file.
    int type;
    int interval;
    // 0 stamps the lines with local time, 1 with server time.
    int timeType;
    // Minutes by which local time is ahead of GMT; server time is fixed at 60.
    int localMinutes;
};

class AsciiIdempotence : public AsciiExport, public testing::WithParamInterface<TIdemCase> { };

TEST_P(AsciiIdempotence, RunsAgainAndIncrementallyMatchFresh)
{
    const TIdemCase c = GetParam();
    setZones(c.localMinutes);
    addTask(c.type, c.interval, c.timeType);
    const bool monthly = c.interval == HistoryMonth || c.interval == HistoryWeek;
    const TDateTime start = At(2024, 3, 4);
    // The first stretch stops at 13:47, inside an hour, so the longer bars are still unfinished in
    // the first file. The run after more data must replace such a last line and not add another
    // one. For months, March, April and May with the header give the four line ends that the check
    // below needs.
    const TDateTime mid = monthly ? At(2024, 5, 29, 13, 47) : At(2024, 3, 13, 13, 47);
    const TDateTime end = monthly ? At(2024, 7, 3, 9, 12) : At(2024, 3, 18, 9, 12);
    // The step is small where bars are short and wide where the stretch is months long, which
    // keeps the number of stored bars down.
    const int step = monthly ? 173 : (c.interval > 0 && c.interval < 60 ? 3 : 23);
    seed(start + 0.3, mid, step);
    now(local(mid));
    run();
    const QString name = c.type == 0 ? MetaStockFileBase(c.interval) + QStringLiteral(".txt")
                                     : TradeStationFileName(QStringLiteral("EURUSD"), c.interval);
    const QByteArray a = file(name);
    ASSERT_GT(a.count('\n'), 3) << a.toStdString();
    run();
    EXPECT_EQ(file(name).toStdString(), a.toStdString());
    // One day is 1.0, so 1.0 / 1440 is one minute. Beginning just after mid leaves the bars stored
    // before unchanged, and the new run differs only by new data.
    seed(mid + 1.0 / 1440, end, step);
    now(local(end));
    run();
    const QByteArray inc = file(name);
    run();
    EXPECT_EQ(file(name).toStdString(), inc.toStdString());
    // The file grown in two stages is compared with one written from nothing at the same clock
    // time and from the same bars.
    QFile::remove(out + name);
    run();
    EXPECT_EQ(file(name).toStdString(), inc.toStdString());
}

std::vector<TIdemCase> idemCases()
{
    std::vector<TIdemCase> v;
    // Eight intervals, two time types and two zones give 32 TradeStation cases. Two MetaStock
    // cases follow, one in local time and one in server time.
    for (int interval : {1, 3, 5, 60, 240, HistoryDay, HistoryWeek, HistoryMonth})
        for (int timeType : {0, 1})
            for (int zone : {180, -300})
                v.push_back({1, interval, timeType, zone});
    v.push_back({0, 60, 0, 180});
    v.push_back({0, HistoryWeek, 1, -300});
    return v;
}

INSTANTIATE_TEST_SUITE_P(All, AsciiIdempotence, testing::ValuesIn(idemCases()));

// ---- Pieces ----

TEST(AsciiExportRules, HistoryWindowStart)
{
    TestWorkDir wd;
    struct Row {
        int type, interval, len, intervalType;
        TDateTime serverNow, todayStart, want;
    } rows[] = {
        {1, 60, 2, 0, At(2024, 3, 11, 10, 0), At(2024, 3, 11, 1, 0), At(2024, 3, 8)}, // Monday: Friday
        {1, 60, 1, 0, At(2024, 3, 11, 10, 0), At(2024, 3, 11, 1, 0), At(2024, 3, 11)},
        {0, 5, 2, 0, At(2024, 3, 10, 10, 0), At(2024, 3, 10, 1, 0), At(2024, 3, 7)}, // Sunday
        {1, -1, 2, 0, At(2024, 3, 12, 0, 30), At(2024, 3, 11, 23, 0), At(2024, 3, 8)},
        {1, 60, 2, 1, At(2024, 3, 11, 10, 0), 0, At(2024, 2, 1)},
    };
    // The window counts working days, today included. On Monday the 11th two days reach back to
    // Friday the 8th; on Sunday the 10th the count begins at Friday and gives Thursday the 7th. In
    // the fourth row the server is already at Tuesday 00:30 while todayStart is still on Monday,
    // and the count follows todayStart: from Tuesday it would give Monday.
    for (const Row& r : rows) {
        THTask t;
        t.HistoryType = r.type;
        t.Interval = r.interval;
        t.HistoryLen = r.len;
        t.IntervalType = r.intervalType;
        // Only the row with intervalType 1 uses this date. Its 15:00 is cut off, and the window
        // opens at the start of the day.
        t.StartDate = At(2024, 2, 1, 15, 0);
        EXPECT_EQ(DateTimeToMs(HistoryWindowStart(t, r.serverNow, r.todayStart)), DateTimeToMs(r.want));
    }
}

// The result is always later than now, so 10:10 with five minutes gives 10:15 and a task cannot be
// due again at once. Ten past seven minutes do not divide the hour evenly: 10:07 is minute 607 of
// the day and the next multiple of seven is 609, which is 10:09.
TEST(AsciiExportRules, NextStartIsNextMultipleFromMidnight)
{
    struct Row {
        TDateTime now;
        int refresh;
        TDateTime want;
    } rows[] = {
        {At(2024, 3, 11, 10, 7), 5, At(2024, 3, 11, 10, 10)},
        {At(2024, 3, 11, 10, 10), 5, At(2024, 3, 11, 10, 15)},
        {At(2024, 3, 11, 23, 59), 60, At(2024, 3, 12, 0, 0)},
        {At(2024, 3, 11, 10, 7, 30), 0, At(2024, 3, 11, 10, 8)}, // clamped to one minute
        {At(2024, 3, 11, 10, 7), -20, At(2024, 3, 11, 10, 8)},
        {At(2024, 3, 11, 10, 7), 7, At(2024, 3, 11, 10, 9)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DateTimeToMs(NextStartAfter(r.now, r.refresh)), DateTimeToMs(r.want));
}

TEST(AsciiExportRules, LineTimesReadBack)
{
    TFixedServerTime tz(180, 60);
    struct Row {
        const char* line;
        bool hasTime;
        int interval;
        bool local;
        bool ok;
        TDateTime want;
    } rows[] = {
        {"03/11/2024,2358,1.1,1.2,1.0,1.1", true, 60, false, true, At(2024, 3, 12)},
        {"03/11/2024,2358,1.1,1.2,1.0,1.1", true, 3, false, true, At(2024, 3, 11, 23, 58)},
        {"03/11/2024,1.1,1.2,1.0,1.1", false, HistoryDay, false, true, At(2024, 3, 12)},
        {"03/12/2024,0158,1.1,1.2,1.0,1.1", true, 60, true, true, At(2024, 3, 12)}, // local 2 h ahead
        {"03/11/2024,2460,1.1,1.2,1.0,1.1", true, 60, false, false, 0},
        {"13/11/2024,2300,1.1,1.2,1.0,1.1", true, 60, false, false, 0},
        {"3/11/2024,2300,1.1,1.2,1.0,1.1", true, 60, false, false, 0},
        {"03/11/2024,23", true, 60, false, false, 0},
        {"ab/cd/efgh,2300,1,1,1,1", true, 60, false, false, 0},
        {"02/30/2024,2300,1.1,1.2,1.0,1.1", true, 60, false, false, 0},
    };
    for (const Row& r : rows) {
        TDateTime t = 0;
        EXPECT_EQ(TsLineTime(QByteArray(r.line), r.hasTime, r.interval, r.local, &tz, true, t), r.ok) << r.line;
        if (r.ok)
            EXPECT_EQ(DateTimeToMs(t), DateTimeToMs(r.want)) << r.line;
    }
}

TEST(AsciiExportRules, AppendPointReadsOnlyTheTail)
{
    QByteArray big = TsHeader(true);
    TDateTime t = At(2020, 1, 1);
    for (int i = 0; i < 120000; ++i) {
        t = MsToDateTime(DateTimeToMs(t) + 5 * MSecsPerMinute);
        // Each line takes 45 bytes, so the buffer grows to more than five million bytes, far above
        // the limit set for reading below.
        AppendTsLine(big, t, true, 4, 1.1f, 1.2f, 1.0f, 1.1f);
    }
    QBuffer buf(&big);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    qint64 read = 0;
    const TTsAppendPoint ap = FindTsAppendPoint(buf, 5, 0, true, false, nullptr, &read);
    ASSERT_TRUE(ap.found);
    EXPECT_TRUE(ap.hasTime);
    // The append point lies three bars before the last line, so the last three are written again
    // and a bar that was unfinished is replaced.
    EXPECT_EQ(DateTimeToMs(ap.L), DateTimeToMs(t) - 3 * 5 * MSecsPerMinute);
    EXPECT_LT(read, 3 * MaxTsHeaderBytes + 2 * TsTailBlock);
    // The part to keep has to end with a whole line; otherwise the first new line would be joined
    // to a broken one.
    EXPECT_EQ(big.mid(ap.keepBytes - 2, 2), QByteArray("\r\n"));
}

TEST(AsciiExportRules, DamagedTailsGiveNoAppendPointOrSkipBadLines)
{
    struct Row {
        QByteArray bytes;
        bool found;
    } rows[] = {
        {QByteArray(), false},
        {QByteArray(5000, 'x'), false}, // no header line
        {TsHeader(true) + QByteArray(9000, 'y'), false}, // a line too long
        {TsHeader(true) + "garbage\r\n\r\n", false},
        {TsHeader(true)
                + "01/02/2024,1000,1,1,1,1\r\n01/02/2024,1005,1,1,1,1\r\n01/02/2024,1010,1,1,1,1\r\n"
                  "junk line here that is long\r\n01/02/2024,1015,1,1,1,1\r\n01/02/2024,1020,1,1,1,1\r\n"
                  "01/02/2024,1025,1,1,1,1\r\n",
            true},
    };
    for (Row& r : rows) {
        QBuffer buf(&r.bytes);
        ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
        // In the last row the junk line is passed over and not counted. Three good lines, 10:15,
        // 10:20 and 10:25, follow the append point at 10:10; counting the junk would have put it
        // at 10:15.
        const TTsAppendPoint ap = FindTsAppendPoint(buf, 5, 0, true, false, nullptr);
        EXPECT_EQ(ap.found, r.found);
        if (ap.found)
            EXPECT_EQ(DateTimeToMs(ap.L), DateTimeToMs(At(2024, 1, 2, 10, 10)));
    }
}

TEST(AsciiExportRules, PricesAsF2sWritesThem)
{
    uint32_t seed = 7;
    for (int i = 0; i < 20000; ++i) {
        // A fixed start value gives the same 20000 prices on each run, so a failure can be
        // repeated. The unsigned product wraps around, which is well defined.
        seed = seed * 1103515245u + 12345u;
        const float v = float(seed % 2000000) / 1000.0f + float(seed % 13) / 100000.0f;
        // The top four bits give 0 to 15, and the remainder brings that to 0 to 9 decimals. The
        // last price on the line is negated to cover the sign as well.
        const int d = int(seed >> 28) % 10;
        QByteArray line;
        AppendTsLine(line, At(2024, 1, 2), false, d, v, v, v, -v);
        const QByteArray want = "01/02/2024," + f2s(d, v).toLatin1() + "," + f2s(d, v).toLatin1() + ","
            + f2s(d, v).toLatin1() + "," + f2s(d, -v).toLatin1() + "\r\n";
        ASSERT_EQ(line, want) << v << " " << d;
    }
    // Chosen by hand: values at or near a rounding half, one too small for two decimals, a very
    // large one and negative zero.
    for (float v : {1.005f, 0.125f, 2.5f, 1e-7f, 999999.94f, 1.10005f, 0.00005f, 3e30f, -0.0f}) {
        QByteArray line;
        AppendTsLine(line, At(2024, 1, 2), false, 2, v, v, v, v);
        EXPECT_TRUE(line.contains(f2s(2, v).toLatin1()));
    }
}

TEST(AsciiExportRules, FileNames)
{
    EXPECT_EQ(TradeStationFileName(QStringLiteral("EURUSD"), 60), QStringLiteral("EURUSD-60.txt"));
    EXPECT_EQ(TradeStationFileName(QStringLiteral("EURUSD"), -1), QStringLiteral("EURUSD-Daily.txt"));
    // Slashes, backslashes and dots are taken out of the symbol, so a name cannot lead out of the
    // export folder. If nothing remains, as for the next one, the file name is empty.
    EXPECT_EQ(TradeStationFileName(QStringLiteral("../..\\ETC/PASSWD"), 5), QStringLiteral("ETCPASSWD-5.txt"));
    EXPECT_EQ(TradeStationFileName(QStringLiteral("/.."), 5), QString());
    EXPECT_EQ(ExportFileNamePattern(1, 60), QStringLiteral("%Symbol%-60.txt"));
    EXPECT_EQ(ExportFileNamePattern(0, 60), QStringLiteral("60-min.txt"));
    EXPECT_EQ(ExportFileNamePattern(0, -1), QStringLiteral("Daily.txt"));
    EXPECT_EQ(MetaStockPeriod(-3), QStringLiteral("M"));
}

TEST(AsciiExportTasks, SettingsRoundTripAndBadValuesTakeDefaults)
{
    TestWorkDir wd;
    wd.Write(QStringLiteral("t.ini"),
        "[S]\nHTaskCount=3\n"
        "HTask1_HistoryType=1\nHTask1_Interval=-2\nHTask1_HistoryLen=300\nHTask1_Refresh=0\nHTask1_SymbolList=,1,2,\n"
        "HTask1_TextPath=History\\Ascii\\\nHTask1_TimeType=0\nHTask1_Enable=0\n"
        "HTask2_HistoryType=7\nHTask2_Interval=-9\nHTask2_HistoryLen=-4\nHTask2_TimeType=5\nHTask2_IntervalType=3\n"
        "HTask2_StartDatef=1e300\n"
        "HTask4_Interval=5\n");
    TMVIniFile ini(wd.File(QStringLiteral("t.ini")));
    QStringList reports;
    // Task 1 is legal except for its refresh of 0, which becomes 1. Task 2 has six bad values,
    // each of which must be replaced and reported. Task 3 has no keys and takes the defaults, and
    // task 4 lies beyond the count and is not read.
    THTaskList list = ReadHTaskList(ini, QStringLiteral("S"), [&](const QString& s) { reports << s; });
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[0]->Enable);
    EXPECT_EQ(list[0]->HistoryType, 1);
    EXPECT_EQ(list[0]->Interval, -2);
    EXPECT_EQ(list[0]->Refresh, 1);
    EXPECT_EQ(list[0]->TextPath, wd.Path() + QStringLiteral("History/Ascii/"));
    EXPECT_EQ(list[1]->HistoryType, 0);
    EXPECT_EQ(list[1]->Interval, 1);
    EXPECT_EQ(list[1]->HistoryLen, 1);
    EXPECT_EQ(list[1]->TimeType, 1);
    EXPECT_EQ(list[1]->IntervalType, 0);
    // The number 1e300 is no date, so a valid one has to take its place before any calculation
    // uses it.
    EXPECT_TRUE(IsValidDateTime(list[1]->StartDate));
    EXPECT_EQ(list[2]->Refresh, 20);
    EXPECT_GE(reports.size(), 6);
    EXPECT_TRUE(reports.join(QLatin1Char('\n')).contains(QStringLiteral("HTask2_HistoryType")));
    SaveHTaskList(ini, QStringLiteral("S"), list);
    TMVIniFile again(wd.File(QStringLiteral("t.ini")));
    THTaskList back = ReadHTaskList(again, QStringLiteral("S"), {});
    ASSERT_EQ(back.size(), 3u);
    // In memory the path is absolute with forward slashes. Saving has to turn it back into the
    // relative form with backslashes, or the settings would be tied to this folder.
    EXPECT_EQ(again.ReadString(QStringLiteral("S"), QStringLiteral("HTask1_TextPath"), QString()),
        QStringLiteral("History\\Ascii\\"));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("S"), QStringLiteral("HTask4_Interval"), 0), 5); // left alone
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i]->Interval, list[i]->Interval);
        EXPECT_EQ(back[i]->SymbolList, list[i]->SymbolList);
        EXPECT_EQ(DateTimeToMs(back[i]->StartDate), DateTimeToMs(list[i]->StartDate));
    }
}

TEST(AsciiExportTasks, NewServiceMakesTheNineDefaultTasksOnce)
{
    TestWorkDir wd;
    {
        Services().NewServiceID = 4;
        auto* s = new TSrQBaseAscii;
        Services().Add(s);
        ASSERT_EQ(s->HTaskList.size(), 9u);
        EXPECT_EQ(SrQBaseAscii(), s);
        EXPECT_EQ(QBaseHooks().AsciiExport, s);
        const THTask& t7 = *s->HTaskList[6];
        EXPECT_EQ(t7.HistoryType, 1);
        EXPECT_EQ(t7.Interval, -1);
        EXPECT_EQ(t7.HistoryLen, 2000);
        EXPECT_FALSE(t7.Enable);
        EXPECT_EQ(t7.SymbolList, QStringLiteral(",2,9,15,20,"));
        s->HTaskList.pop_back();
        // Clearing the services ends this one and keeps its settings, so s must not be used
        // afterwards. The second service gets the shortened list of eight, which shows that the
        // nine defaults are made only where nothing was saved.
        Services().Clear();
        EXPECT_EQ(SrQBaseAscii(), nullptr);
        EXPECT_EQ(QBaseHooks().AsciiExport, nullptr);
    }
    Services().NewServiceID = 4;
    auto* s = new TSrQBaseAscii;
    Services().Add(s);
    EXPECT_EQ(s->HTaskList.size(), 8u);
    Services().Clear();
}

TEST(AsciiExportTasks, DialogValidationInOrder)
{
    TestWorkDir wd;
    struct Row {
        const char* interval;
        const char* len;
        const char* refresh;
        bool symbols;
        TTaskField want;
    } rows[] = {
        {"60", "2", "20", true, TTaskField::None},
        {"День", "2", "20", true, TTaskField::None},
        {"Daily", "2", "20", true, TTaskField::Interval},
        {"060", "2", "20", true, TTaskField::Interval},
        {"abc", "2", "20", true, TTaskField::Interval},
        {"99999", "2", "20", true, TTaskField::Interval},
        {"60", "02", "20", true, TTaskField::HistoryLen},
        {"60", "0", "20", true, TTaskField::HistoryLen},
        {"60", "", "20", true, TTaskField::HistoryLen},
        {"60", " 2", "20", true, TTaskField::HistoryLen},
        {"60", "2", "-5", true, TTaskField::Refresh},
        {"60", "2", "1e3", true, TTaskField::Refresh},
        {"60", "2", "20", false, TTaskField::Symbols},
        {"x", "0", "0", false, TTaskField::Interval},
    };
    // Fields are checked in the order interval, history length, refresh, symbols, and the first
    // bad one is reported: the last row is wrong in all four and names the interval. Numbers must
    // be in their plain form, so 060, 02 and a space before the 2 are refused. The message is
    // empty exactly when nothing is wrong.
    for (const Row& r : rows) {
        TTaskInput in;
        in.Interval = QString::fromUtf8(r.interval);
        in.HistoryLen = QString::fromUtf8(r.len);
        in.Refresh = QString::fromUtf8(r.refresh);
        if (r.symbols)
            in.Checked = {3, 1};
        QString msg;
        EXPECT_EQ(ValidateTaskInput(in, msg), r.want) << r.interval << " " << r.len << " " << r.refresh;
        EXPECT_EQ(msg.isEmpty(), r.want == TTaskField::None);
    }
    TTaskInput in;
    in.Interval = QStringLiteral("День");
    in.HistoryLen = QStringLiteral("30");
    in.Refresh = QStringLiteral("15");
    in.TimeType = 0;
    in.Checked = {3, 1};
    in.TextPath = wd.Path() + QStringLiteral("x");
    THTask t;
    // Set to something other than zero so that the reset is seen: a changed task must count as not
    // yet run.
    t.LastStart = 5;
    ApplyTaskInput(in, t);
    EXPECT_EQ(t.Interval, -1);
    EXPECT_EQ(t.TimeType, 1); // day bars are in server time
    EXPECT_EQ(t.SymbolList, QStringLiteral(",3,1,"));
    EXPECT_EQ(t.TextPath, wd.Path() + QStringLiteral("x/"));
    EXPECT_EQ(t.LastStart, 0);
    EXPECT_TRUE(IntervalLocksServerTime(QStringLiteral("Месяц")));
    EXPECT_FALSE(IntervalLocksServerTime(QStringLiteral("5")));
}

TEST(AsciiExportTasks, SymbolListEntries)
{
    EXPECT_EQ(SymbolListIDs(QStringLiteral(",2,9,15,20,")), (std::vector<int>{2, 9, 15, 20}));
    // The entry x becomes 0 and keeps its place, while the empty entry after it ends the list, so
    // 9 is not reached. An empty entry at the very front, as in the line above, is only passed
    // over.
    EXPECT_EQ(SymbolListIDs(QStringLiteral("2,x,,9")), (std::vector<int>{2, 0}));
    EXPECT_EQ(SymbolListIDs(QString()), std::vector<int>{});
    QString many;
    for (int i = 0; i < 3000; ++i)
        many += QStringLiteral(",1");
    // The list is cut at a fixed limit, so a damaged setting with 3000 entries cannot make a run
    // work through all of them.
    EXPECT_EQ(SymbolListIDs(many).size(), size_t(MaxSymbolListEntries - 1));
}

} // namespace
