// The imports' finer rules on a real store: which symbol a line's text names, the oldest days the
// store keeps, HyperTools dates as the system writes them, where a failure is told, the last
// MetaStock bar and the log line of the re-export.
#include "model/mn_IniFiles.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseImportRun.h"
#include "support/FakePlatform.h"
#include "support/FakeProgress.h"

#include <QLocale>
#include <QSignalSpy>
#include <stdexcept>

namespace {

class Export : public IAsciiExport {
public:
    void Export2text(bool, TDateTime dt1, TDateTime dt2) override
    {
        calls.push_back({dt1, dt2});
        if (!failWith.isEmpty())
            throw std::runtime_error(failWith.toStdString());
    }
    std::vector<std::pair<TDateTime, TDateTime>> calls;
    QString failWith;
};

/// Answers every picker question at once: the one symbol, or all names offered.
class AnswerPicker : public ISymbolPicker {
public:
    void SelectSymbol(std::function<void(std::optional<int>)> done) override { done(symbol); }
    void SelectSymbols(const QString&, const std::vector<int>&, bool, bool,
        std::function<void(std::optional<std::vector<int>>)> done) override
    {
        done(std::nullopt);
    }
    void SelectNames(
        const QString&, const QStringList& names, bool, std::function<void(std::optional<QStringList>)> done) override
    {
        done(names);
    }
    int symbol = 0;
};

/// Sets the default locale for a test and puts the earlier one back.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

class ImportRules : public HistoryFixture {
protected:
    ImportRules()
        : progress(FakeProgressWindows::Install(AppContext()))
    {
        QBaseHooks().SymbolPicker = &picker;
        QBaseHooks().AsciiExport = &exporter;
        AppContext().MainLogSink = &log;
    }
    ~ImportRules() override
    {
        QBaseHooks() = TQBaseHooks();
        AppContext().MainLogSink = nullptr;
    }
    /// Imports the files in one run to its end.
    void import(TSrQBase* s, int format, const QStringList& files)
    {
        if (!run)
            run = new TQBaseImportRun(*s);
        QSignalSpy done(run, &TQBaseImportRun::Finished);
        run->Import(format, files, false);
        ASSERT_TRUE(WaitUntil([&] { return done.count() > 0; }));
    }
    QString write(const QString& name, const QByteArray& text)
    {
        wd.Write(name, text);
        return wd.File(name);
    }
    /// A line of the main log holds the text (errors come as "ERROR: " + text + " | " + build).
    bool logged(const QString& part) const
    {
        for (const QString& l : log.Lines)
            if (l.contains(part))
                return true;
        return false;
    }

    FakeProgressWindows& progress;
    AnswerPicker picker;
    Export exporter;
    TMemoryLogSink log;
    TQBaseImportRun* run = nullptr;
};

TEST_F(ImportRules, TheFirstSymbolWhoseNameOrMakerNameMatchesTakesTheLine)
{
    // EURUSD (first in the list) carries the maker name GBPUSD; the later GBPUSD matches by name.
    AppContext().Symbols().SymbolByID(EUR)->DMName = QStringLiteral("gbpusd");
    addSymbol(3, "USDJPY");
    AppContext().Symbols().SymbolByID(3)->DMName = QStringLiteral("JPY");
    EXPECT_EQ(ImportFindSymbol(QStringLiteral("GBPUSD")), EUR);
    EXPECT_EQ(ImportFindSymbol(QStringLiteral("EURUSD")), EUR);
    EXPECT_EQ(ImportFindSymbol(QStringLiteral("JPY")), 3);
    EXPECT_EQ(ImportFindSymbol(QStringLiteral("CHF")), 0);

    TSrQBase* s = startService();
    const QString ms = write("History/Import/a.txt", "<TICKER>\r\nGBPUSD,20240311,1001,1.3,1.4,1.2,1.35\r\n");
    import(s, TQBaseImportRun::fmtMetaStock, {ms});
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.35f);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 10, 1)).C, -1.0f);
    const QString ht
        = write("History/ht.txt", "Symbol,Date,Time,O,H,L,C\r\nGBPUSD A0-FX,2024-03-11,10:00,1,2,0.5,1.5\r\n");
    import(s, TQBaseImportRun::fmtHyperTools, {ht});
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 11, 0)).C, 1.5f);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 11, 0)).C, -1.0f);
}

TEST_F(ImportRules, OldYearsAreStoredAsFarBackAsTheStoreKeepsDays)
{
    TSrQBase* s = startService();
    picker.symbol = GBP;
    const QString ms = write("History/Import/old.txt",
        "<TICKER>\r\nEURUSD,19891229,1000,1.1,1.2,1.0,1.15\r\nEURUSD,19651001,0930,1.1,1.2,1.0,1.16\r\n");
    import(s, TQBaseImportRun::fmtMetaStock, {ms});
    EXPECT_EQ(run->Results()[0].State, TImportJob::Done);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(1989, 12, 29, 10, 0)).C, 1.15f);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(1965, 10, 1, 9, 30)).C, 1.16f);
    ASSERT_EQ(exporter.calls.size(), 1u);
    EXPECT_NEAR(exporter.calls[0].first, At(1965, 10, 1, 9, 30), 1e-9);

    const QString ts = write("History/ts.txt", "D,T,O,H,L,C\r\n12/29/1989,1001,1.3,1.4,1.2,1.35\r\n");
    import(s, TQBaseImportRun::fmtTradeStation, {ts});
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(1989, 12, 29, 10, 1)).C, 1.35f);

    const QString ht = write("History/ht.txt", "S,D,T,O,H,L,C\r\nGBPUSD,1989-12-28,09:00,1,2,0.5,1.5\r\n");
    import(s, TQBaseImportRun::fmtHyperTools, {ht});
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(1989, 12, 28, 10, 0)).C, 1.5f);

    const int day = int(At(1970, 1, 5));
    const QString own = write(
        "History/own.txt", QStringLiteral("L,EURUSD\r\nS,EURUSD\r\nD,%1\r\n600,1,2,0.5,1.7\r\n").arg(day).toLatin1());
    import(s, TQBaseImportRun::fmtOwn, {own});
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(1970, 1, 5, 10, 0)).C, 1.7f);
    EXPECT_EQ(ParseMVZLine("D,24002", false).kind, TMVZLine::Day);
    EXPECT_EQ(ParseMVZLine("D,24001", false).kind, TMVZLine::Bad);
}

TEST_F(ImportRules, HyperToolsDatesAreReadAsTheSystemWritesThem)
{
    struct Case {
        QLocale locale;
        const char* date;
        const char* time;
        TDateTime end; ///< the bar's time one hour on
    } cases[] = {
        // month first
        {QLocale(QLocale::English, QLocale::UnitedStates), "03/08/2024", "10:15", At(2024, 3, 8, 11, 15)},
        {QLocale(QLocale::English, QLocale::UnitedStates), "3/8/24", "10:15 PM", At(2024, 3, 8, 23, 15)},
        {QLocale(QLocale::English, QLocale::UnitedStates), "12/01/2023", "12:05 AM", At(2023, 12, 1, 1, 5)},
        // day first
        {QLocale(QLocale::German, QLocale::Germany), "03.08.2024", "10:15", At(2024, 8, 3, 11, 15)},
        {QLocale(QLocale::Russian, QLocale::Russia), "08.03.2024", "10:15:30", At(2024, 3, 8, 11, 15)},
        // a leading four-digit year reads year-month-day in either
        {QLocale(QLocale::English, QLocale::UnitedStates), "2024-03-08", "10:15", At(2024, 3, 8, 11, 15)},
        {QLocale(QLocale::German, QLocale::Germany), "2024-03-08", "10:15", At(2024, 3, 8, 11, 15)},
    };
    for (const Case& c : cases) {
        TImportBar bar;
        QString err;
        bool weekend = true;
        const QByteArray line = QByteArray("EURUSD,") + c.date + "," + c.time + ",1,2,0.5,1.5";
        ASSERT_EQ(ParseHTLine(line, bar, weekend, err, c.locale), TImportLine::Bar) << line.constData();
        EXPECT_NEAR(bar.DT, c.end, 1e-9) << line.constData() << " " << c.locale.name().toStdString();
    }
    TImportBar bar;
    QString err;
    bool weekend = false;
    // a month 13 is no date in a month-first system
    EXPECT_EQ(ParseHTLine("EURUSD,13/08/2024,10:15,1,2,0.5,1.5", bar, weekend, err,
                  QLocale(QLocale::English, QLocale::UnitedStates)),
        TImportLine::Bad);

    // the import reads with the system's format as it stands when the file is imported
    TSrQBase* s = startService();
    const QString f = write("History/ht.txt", "S,D,T,O,H,L,C\r\nEURUSD,05/08/2024,10:00,1,2,0.5,1.25\r\n");
    {
        LocaleScope us(QLocale(QLocale::English, QLocale::UnitedStates));
        import(s, TQBaseImportRun::fmtHyperTools, {f});
    }
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 5, 8, 11, 0)).C, 1.25f);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 8, 5, 11, 0)).C, -1.0f);
    {
        LocaleScope de(QLocale(QLocale::German, QLocale::Germany));
        import(s, TQBaseImportRun::fmtHyperTools, {f});
    }
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 8, 5, 11, 0)).C, 1.25f);
}

TEST_F(ImportRules, EachFailureIsToldWithThePrefixOfWhereItHappened)
{
    TSrQBase* s = startService();
    picker.symbol = GBP;
    // the store keeps no day before 1965: the bar cannot be stored
    const QString ms = write("History/Import/b.txt",
        "<TICKER>\r\nEURUSD,20240311,1001,1,1,1,1\r\nEURUSD,19600311,1001,1,1,1,1\r\nEURUSD,20240311,1002,1,1,1,1\r\n");
    import(s, TQBaseImportRun::fmtMetaStock, {ms});
    EXPECT_EQ(run->Results()[0].State, TImportJob::Failed);
    EXPECT_TRUE(logged(QStringLiteral("Импорт (QBase.Put): ") + ms + QLatin1Char(' ')));
    EXPECT_TRUE(logged(QStringLiteral("Строка: EURUSD,19600311,1001,1,1,1,1")));
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.0f);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 2)).C, 0.0f);
    // a line that does not read
    const QString bad = write("History/Import/c.txt", "<TICKER>\r\nEURUSD,2024x311,1001,1,1,1,1\r\n");
    import(s, TQBaseImportRun::fmtMetaStock, {bad});
    EXPECT_TRUE(logged(QStringLiteral("Импорт (str): ") + bad + QLatin1Char(' ')));

    // anything else that goes wrong names the format's import
    exporter.failWith = QStringLiteral("export broke");
    const QString ms2 = write("History/Import/d.txt", "<TICKER>\r\nEURUSD,20240312,1001,1,1,1,1\r\n");
    import(s, TQBaseImportRun::fmtMetaStock, {ms2});
    EXPECT_TRUE(logged(QStringLiteral("Импорт (0): ") + ms2 + QStringLiteral(" export broke")));
    EXPECT_TRUE(logged(QStringLiteral("Строка: EURUSD,20240312,1001,1,1,1,1")));
    const QString ts = write("History/ts.txt", "D,T,O,H,L,C\r\n03/12/2024,1001,1,1,1,1\r\n");
    import(s, TQBaseImportRun::fmtTradeStation, {ts});
    EXPECT_TRUE(logged(QStringLiteral("TSImport: export broke")));
    const QString ht = write("History/ht.txt", "S,D,T,O,H,L,C\r\nEURUSD,2024-03-12,10:00,1,1,1,1\r\n");
    import(s, TQBaseImportRun::fmtHyperTools, {ht});
    EXPECT_TRUE(logged(QStringLiteral("HTImport: export broke")));
    // the store is saved and the run goes on to its end all the same
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 12, 10, 1)).C, 1.0f);
    EXPECT_EQ(s->FComment, QStringLiteral("Импорт данных завершен."));
}

TEST_F(ImportRules, MetaStockKeepsTheLastBarStoredAndTheReexportLineIsLogged)
{
    TSrQBase* s = startService();
    s->SetDebug(true);
    AppContext().LogMode = glmMaximum;
    QStringList serviceLog;
    QObject::connect(s, &TService::LogLine, [&serviceLog](const QString& l) { serviceLog << l; });
    LastImportBarDT() = 0;
    const QString ms = write("History/Import/e.txt",
        "<TICKER>\r\nEURUSD,20240311,1003,1,1,1,1\r\nEURUSD,20240311,1001,1,1,1,1\r\nNOSUCH,20240311,1200,1,1,1,1\r\n");
    import(s, TQBaseImportRun::fmtMetaStock, {ms});
    // the last bar stored, not the largest time read
    EXPECT_NEAR(LastImportBarDT(), At(2024, 3, 11, 10, 1), 1e-9);
    EXPECT_TRUE(serviceLog.contains(
        QStringLiteral("Обновление графиков, реэкспорт истории ASCII Maker: 11.03.2024 10:01 - 11.03.2024 12:00")))
        << serviceLog.join('\n').toStdString();
    // other formats leave it as it is
    picker.symbol = EUR;
    const QString ts = write("History/ts.txt", "D,T,O,H,L,C\r\n03/12/2024,1001,1,1,1,1\r\n");
    import(s, TQBaseImportRun::fmtTradeStation, {ts});
    EXPECT_NEAR(LastImportBarDT(), At(2024, 3, 11, 10, 1), 1e-9);
}

} // namespace
