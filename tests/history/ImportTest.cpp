// The import line parsers and the MetaStock import into a real store on a temporary work folder.
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseImport.h"

#include <QFile>

TEST(ImportParsers, MetaStockLineTable)
{
    struct Case {
        const char* line;
        // True when the line carries an extra column between ticker and date:
        // "EURUSD,1,20220301,..." is parsed with true, "EURUSD,20220301,..." with false.
        bool per;
        TImportLine kind;
        const char* ticker;
        // Expected bar time, as days with the time of day in the fraction. The time 2400 is valid
        // and rolls over: 20220301 with 2400 gives 2 March 00:00, while 2500 makes the line Bad.
        TDateTime dt;
        float close;
    } cases[] = {
        {"EURUSD,20220301,1000,1.1,1.2,1.0,1.15,0", false, TImportLine::Bar, "EURUSD", At(2022, 3, 1, 10), 1.15f},
        {"EURUSD,1,20220301,1000,1.1,1.2,1.0,1.15", true, TImportLine::Bar, "EURUSD", At(2022, 3, 1, 10), 1.15f},
        {"EURUSD,20220301,101500,1.1,1.2,1.0,1.15", false, TImportLine::Bar, "EURUSD", At(2022, 3, 1, 10, 15), 1.15f},
        {"EURUSD,20220301,1000,1.1,1.2,1.0,1.15", false, TImportLine::Bar, "EURUSD", At(2022, 3, 1, 10), 1.15f},
        {"EURUSD,20220301,2400,1,1,1,1", false, TImportLine::Bar, "EURUSD", At(2022, 3, 2), 1.0f},
        {"<TICKER>,<PER>,<DTYYYYMMDD>", false, TImportLine::Header, "", 0, 0},
        {"   ", false, TImportLine::Empty, "", 0, 0},
        {"EURUSD,20220301,1000,1.1,1.2,1.0", false, TImportLine::Bad, "", 0, 0},
        {"EURUSD,20220231,1000,1,1,1,1", false, TImportLine::Bad, "", 0, 0},
        {"EURUSD,20220301,2500,1,1,1,1", false, TImportLine::Bad, "", 0, 0},
        {"EURUSD,20220301,1000,nan,1,1,1", false, TImportLine::Bad, "", 0, 0},
        {"EURUSD,20220301,1000,inf,1,1,1", false, TImportLine::Bad, "", 0, 0},
        {"EURUSD,2022", false, TImportLine::Bad, "", 0, 0},
        {"EURUSD", false, TImportLine::Bad, "", 0, 0},
    };
    for (const Case& c : cases) {
        TImportBar bar;
        QString err;
        EXPECT_EQ(ParseMetaStockLine(QByteArray(c.line), c.per, bar, err), c.kind) << c.line;
        // Ticker, time and close are compared for Bar rows alone, so the zeros and empty names in
        // the Header, Empty and Bad rows are just fillers.
        if (c.kind == TImportLine::Bar) {
            EXPECT_EQ(bar.Ticker, QString::fromLatin1(c.ticker)) << c.line;
            // Times are fractions of a day, so a tolerance of 1e-9 is about 0.09 ms: it absorbs
            // rounding but no real shift of a minute.
            EXPECT_NEAR(bar.DT, c.dt, 1e-9) << c.line;
            EXPECT_FLOAT_EQ(bar.C, c.close) << c.line;
        }
    }
}

TEST(ImportParsers, OwnFormatBounds)
{
    // Each limit is tried from both sides: days 24002 and 74825 pass while 24001 and 74826 fail,
    // and minutes 0 and 1440 pass while -1 and 1441 fail. A bar line needs all four prices after
    // the minute.
    struct Case {
        const char* line;
        TMVZLine::Kind kind;
    } cases[] = {
        {"D,24002", TMVZLine::Day},
        {"D,74825", TMVZLine::Day},
        {"D,24001", TMVZLine::Bad},
        {"D,74826", TMVZLine::Bad},
        {"S,EURUSD", TMVZLine::Symbol},
        {"0,1.1,1.2,1.0,1.1", TMVZLine::Bar},
        {"1440,1.1,1.2,1.0,1.1", TMVZLine::Bar},
        {"1441,1.1,1.2,1.0,1.1", TMVZLine::Bad},
        {"-1,1.1,1.2,1.0,1.1", TMVZLine::Bad},
        {"10,1.1,1.2,1.0", TMVZLine::Bad},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseMVZLine(QByteArray(c.line), false).kind, c.kind) << c.line;
    EXPECT_EQ(ParseMVZLine("L,EURUSD,GBPUSD", true).Names, QStringList({"EURUSD", "GBPUSD"}));
}

TEST(ImportParsers, TradeStationAndHyperTools)
{
    TImportBar bar;
    QString err;
    // The date is month first here, so 03/01/2022 is 1 March; the HyperTools line below is day
    // first, with 04.03.2022 meaning 4 March.
    ASSERT_EQ(ParseTradeStationLine("03/01/2022,1015,1.1,1.2,1.0,1.15,5", bar, err), TImportLine::Bar);
    EXPECT_NEAR(bar.DT, At(2022, 3, 1, 10, 15), 1e-9);
    bool weekend = false;
    // Friday 23:30 moves to Saturday 00:30 and is not stored.
    ASSERT_EQ(ParseHTLine("EURUSD A0-FX,04.03.2022,23:30,1.1,1.2,1.0,1.15", bar, weekend, err), TImportLine::Bar);
    // The ticker ends at the space: " A0-FX" is dropped.
    EXPECT_EQ(bar.Ticker, QStringLiteral("EURUSD"));
    EXPECT_NEAR(bar.DT, At(2022, 3, 5, 0, 30), 1e-9);
    // The weekend flag comes beside the result, which is still Bar, so a caller must test both
    // before storing.
    EXPECT_TRUE(weekend);
}

TEST(ImportParsers, ClearRangeNames)
{
    TDateTime a = 0, z = 0;
    // The name is read as ddmmyy and the folder is ignored. A whole day runs from 00:01 to the
    // next midnight, because a bar is stamped with the minute it ends.
    ASSERT_TRUE(ImportClearRange(QStringLiteral("/x/010322.txt"), a, z));
    EXPECT_NEAR(a, At(2022, 3, 1, 0, 1), 1e-9);
    EXPECT_NEAR(z, At(2022, 3, 2), 1e-9);
    // With hours in the name the start still moves on by one minute, 0000 giving 00:01, while the
    // end 0600 is taken as it is.
    ASSERT_TRUE(ImportClearRange(QStringLiteral("010322-0000-0600.txt"), a, z));
    EXPECT_NEAR(a, At(2022, 3, 1, 0, 1), 1e-9);
    EXPECT_NEAR(z, At(2022, 3, 1, 6), 1e-9);
    // the block from 06:00 keeps the bar that ends at 06:00 (it belongs to the block before)
    ASSERT_TRUE(ImportClearRange(QStringLiteral("010322-0600-1012.txt"), a, z));
    EXPECT_NEAR(a, At(2022, 3, 1, 6, 1), 1e-9);
    EXPECT_NEAR(z, At(2022, 3, 1, 10, 12), 1e-9);
    // Six digits are not enough: this name has the shape of a date and is refused too.
    EXPECT_FALSE(ImportClearRange(QStringLiteral("010375.txt"), a, z));
    EXPECT_FALSE(ImportClearRange(QStringLiteral("history.txt"), a, z));
}

TEST(ImportParsers, LineEndings)
{
    // Covers CRLF, a lone LF and a lone CR. The CRLF pair after d yields one empty line, not two,
    // and the last line e counts without an ending.
    const QByteArray data = "a\r\nb\nc\rd\r\n\r\ne";
    QStringList got;
    qsizetype off = 0;
    QByteArray line;
    // The offset carries the position from call to call, so it must start at 0 and be left alone
    // between calls.
    while (NextImportLine(data, off, line))
        got << QString::fromLatin1(line);
    EXPECT_EQ(got, QStringList({"a", "b", "c", "d", "", "e"}));
}

class MetaStockImportTest : public HistoryFixture {
protected:
    QString write(const QString& name, const QByteArray& text)
    {
        wd.Write(name, text);
        return wd.File(name);
    }
    // Runs a whole job in one go: Open, Run, then Finish. The job dies on return, so its bar count
    // and error text are copied into the fixture for the test to check; the next call overwrites
    // them.
    TMetaStockImport::State import(TSrQBase& s, const QString& file, bool clear, TMetaStockImport** keep = nullptr)
    {
        TMetaStockImport job(*s.QBase(), ImportFindSymbol, file, clear);
        job.Open();
        const auto st = job.Run();
        job.Finish();
        lastBars = job.BarsStored();
        lastError = job.Error();
        (void)keep;
        return st;
    }
    int lastBars = 0;
    QString lastError;
};

TEST_F(MetaStockImportTest, FileWithoutHeaderKeepsItsFirstLine)
{
    TSrQBase* s = startService();
    const QString f = write("History/Import/plain.txt",
        "EURUSD,20240311,1001,1.1,1.2,1.0,1.15\r\n"
        "EURUSD,20240311,1002,1.1,1.2,1.0,1.16\r\n");
    EXPECT_EQ(import(*s, f, false), TMetaStockImport::Done);
    EXPECT_EQ(lastBars, 2);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.15f);
}

TEST_F(MetaStockImportTest, ClearingKeepsInterleavedSymbolsAndABadLineKeepsWhatCameBefore)
{
    TSrQBase* s = startService();
    // an old bar of the day that the file's range clears
    s->QBase()->Put(EUR, At(2024, 3, 11, 8, 0), 1, 1, 1, 1);
    s->QBase()->Put(GBP, At(2024, 3, 11, 8, 0), 2, 2, 2, 2);
    // The file name sets the range to clear: 110324 stands for 11 March 00:01 to 12 March 00:00,
    // which takes in both old 08:00 bars.
    const QString f = write("History/Import/110324.txt",
        "<TICKER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n"
        "EURUSD,20240311,1001,1.1,1.2,1.0,1.15\r\n"
        "GBPUSD,20240311,1001,1.3,1.4,1.2,1.35\r\n"
        "EURUSD,20240311,1002,1.1,1.2,1.0,1.16\r\n"
        "EURUSD,20240311,10x2,1.1,1.2,1.0,1.16\r\n"
        "EURUSD,20240311,1004,1.1,1.2,1.0,1.17\r\n");
    EXPECT_EQ(import(*s, f, true), TMetaStockImport::Failed);
    EXPECT_TRUE(lastError.contains("line 5")) << lastError.toStdString();
    EXPECT_EQ(lastBars, 3);
    // the range was cleared once per symbol: the first EURUSD bar survived the second EURUSD run
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.15f);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 2)).C, 1.16f);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 10, 1)).C, 1.35f);
    // A close of 0 stands for a minute without a bar: the old 08:00 bars were cleared for both
    // symbols.
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 8, 0)).C, 0.0f);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 8, 0)).C, 0.0f);
    // The good line after the bad one is not imported, as the job stops at the first bad line.
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 4)).C, 0.0f);
}

TEST_F(MetaStockImportTest, CancelledImportKeepsWhatItStored)
{
    TSrQBase* s = startService();
    QByteArray text = "<TICKER>\r\n";
    // Makes 100 bars, from 00:01 to 01:40, so one small step cannot finish the file.
    for (int m = 1; m <= 100; ++m)
        text += QStringLiteral("EURUSD,20240311,%1%2,1.1,1.2,1.0,1.15\r\n")
                    .arg(m / 60, 2, 10, QLatin1Char('0'))
                    .arg(m % 60, 2, 10, QLatin1Char('0'))
                    .toLatin1();
    const QString f = write("History/Import/big.txt", text);
    TMetaStockImport job(*s->QBase(), ImportFindSymbol, f, false);
    job.Open();
    // The step is counted in lines, header included: 11 lines give 10 bars, up to 00:10.
    EXPECT_EQ(job.Step(11), TMetaStockImport::Running);
    job.Cancel();
    // Cancel shows at the next Step, which returns Cancelled without storing more: the count stays
    // 10 and 00:11 stays empty.
    EXPECT_EQ(job.Step(11), TMetaStockImport::Cancelled);
    job.Finish();
    EXPECT_EQ(job.BarsStored(), 10);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 0, 10)).C, 1.15f);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 0, 11)).C, 0.0f);
}

TEST_F(MetaStockImportTest, OtherFormatsKeepAFirstDataLineAndStopAtABadOne)
{
    TSrQBase* s = startService();
    // TradeStation without a header line: its first bar is kept
    const QString ts
        = write("History/ts.txt", "03/11/2024,1001,1.5,1.5,1.5,1.5\r\n03/11/2024,1002,1.6,1.6,1.6,1.6\r\n");
    // These lines carry no ticker, so the symbol is handed to the job instead of a lookup
    // function.
    TTradeStationImport a(*s->QBase(), GBP, ts);
    a.Open();
    EXPECT_EQ(a.Run(), TImportJob::Done);
    EXPECT_EQ(a.BarsStored(), 2);
    EXPECT_NEAR(a.LastBarDT(), At(2024, 3, 11, 10, 2), 1e-9);
    // the own format: a bar before any D line is a bad line; the bars before it stay
    const QString own = write("History/own.txt",
        QStringLiteral("L,EURUSD\nS,EURUSD\nD,%1\n601,1.25,1.25,1.25,1.25\nS,EURUSD\nD,99999\n602,1,1,1,1\n")
            .arg(int(At(2024, 3, 11)))
            .toLatin1());
    TMVZImport b(
        *s->QBase(), [](const QString& n) { return ImportFindSymbol(n.toUpper()); }, own);
    b.Open();
    // The names come from the L line and are known after Open, before any bar is imported, so that
    // Choose can pick among them ahead of Run.
    EXPECT_EQ(b.Names(), QStringList{"EURUSD"});
    b.Choose(b.Names());
    EXPECT_EQ(b.Run(), TImportJob::Failed);
    EXPECT_TRUE(b.Error().contains("line 6")) << b.Error().toStdString();
    EXPECT_EQ(b.BarsStored(), 1);
    b.Finish();
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.25f);
    // a missing file is done with nothing read
    THTImport c(*s->QBase(), ImportFindSymbol, wd.File("History/none.txt"));
    c.Open();
    EXPECT_EQ(c.Run(), TImportJob::Done);
    // Done alone does not show that anything was imported; here the zero line count and zero
    // latest time tell.
    EXPECT_EQ(c.LinesRead(), 0);
    EXPECT_EQ(c.MaxDT(), 0.0);
}
