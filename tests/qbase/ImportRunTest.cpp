// The database window's import run on a real store: each format, the pickers answering later,
// progress and cancel, a bad line, the store going away in the middle, the remembered folders;
// which symbol a line's text names, the oldest days the store keeps, HyperTools dates as the
// system writes them, where a failure is told, the last MetaStock bar and the re-export's line.
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseImportRun.h"
#include "support/FakePlatform.h"
#include "support/FakeProgress.h"

#include <QLocale>
#include <QSignalSpy>
#include <deque>
#include <stdexcept>

namespace {

/// A picker that keeps each request until the test answers it.
class ScriptPicker : public ISymbolPicker {
public:
    // The callback is kept in arrival order and not called, so a run stays suspended until the
    // test takes it from the queue and answers.
    void SelectSymbol(std::function<void(std::optional<int>)> done) override { symbol.push_back(std::move(done)); }
    void SelectSymbols(const QString&, const std::vector<int>&, bool, bool,
        std::function<void(std::optional<std::vector<int>>)> done) override
    {
        // Answered at once with no value, as if the user had declined, so code that asks through
        // this picker cannot hang a test.
        done(std::nullopt);
    }
    void SelectNames(const QString& caption, const QStringList& names, bool mustChecked,
        std::function<void(std::optional<QStringList>)> done) override
    {
        captions << caption;
        offered.push_back(names);
        // The parameter hides the member of the same name, hence this->. The value of the latest
        // request wins.
        this->mustChecked = mustChecked;
        this->names.push_back(std::move(done));
    }
    // The front is the oldest request still in the queue. Some tests answer in place without
    // popping, so the size can include requests already answered.
    std::deque<std::function<void(std::optional<int>)>> symbol;
    std::deque<std::function<void(std::optional<QStringList>)>> names;
    // Grows with each SelectNames call and is not popped when a request is answered, so back()
    // holds the names of the newest request.
    std::vector<QStringList> offered;
    QStringList captions;
    bool mustChecked = false;
};

// Stands in for the re-export of text files: it records the range it is asked for and can be told
// to fail.
class ScriptExport : public IAsciiExport {
public:
    void Export2text(bool all, TDateTime dt1, TDateTime dt2) override
    {
        // Recorded before the throw, so a failing call still counts in calls.
        calls.push_back({all, dt1, dt2});
        if (!failWith.isEmpty())
            throw std::runtime_error(failWith.toStdString());
    }
    struct Call {
        bool all;
        TDateTime dt1, dt2;
    };
    std::vector<Call> calls;
    /// When set, every call fails with this text after it is recorded.
    QString failWith;
};

/// Sets the default locale for a test and puts the earlier one back.
class LocaleScope {
public:
    // saved_ is constructed before this body runs, and a default QLocale copies the current
    // default. That order is what makes it hold the earlier locale and not l.
    explicit LocaleScope(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// Counts the refresh requests so that a test can tell one refresh at the end of a run from
// several.
class ScriptWindow : public IQBaseWindow {
public:
    void BaseRefresh() override { ++refreshes; }
    void RefreshSymList() override { ++lists; }
    int refreshes = 0, lists = 0;
};

// Puts fakes behind the global hooks before each test and takes them away after it. The hooks hold
// plain pointers to members of this fixture, so they must not outlive it.
class ImportRunTest : public HistoryFixture {
protected:
    ImportRunTest()
        : progress(FakeProgressWindows::Install(AppContext()))
    {
        QBaseHooks().SymbolPicker = &picker;
        QBaseHooks().AsciiExport = &exporter;
        QBaseHooks().QBaseWindow = &window;
        AppContext().MainLogSink = &log;
    }
    ~ImportRunTest() override
    {
        // Assigning a fresh object resets the hooks together, including HistoryImport, which a run
        // sets for itself. It has to happen in the destructor body, while picker, exporter and
        // window still exist.
        QBaseHooks() = TQBaseHooks();
        AppContext().MainLogSink = nullptr;
        // One test points this at objects local to its body, which are already gone by now.
        AppContext().HistoryDownload = nullptr;
    }
    // Creating a run is enough to register it in the HistoryImport hook, which is checked here.
    // The fixture keeps no ownership and does not delete the run.
    TQBaseImportRun* runFor(TSrQBase* s)
    {
        auto* r = new TQBaseImportRun(*s);
        EXPECT_EQ(QBaseHooks().HistoryImport, r);
        return r;
    }
    QString write(const QString& name, const QByteArray& text)
    {
        wd.Write(name, text);
        return wd.File(name);
    }
    // True from the first Finished on. A test that runs more than one import with the same spy
    // must compare counts instead.
    static bool finished(QSignalSpy& spy)
    {
        return WaitUntil([&] { return spy.count() > 0; });
    }
    bool logged(const QString& part) const
    {
        for (const QString& l : log.Lines)
            if (l.contains(part))
                return true;
        return false;
    }

    /// Imports the files in one run to its end (one run kept for the test), answering the
    /// TradeStation picker with answerSymbol and the own format's with every name offered.
    void importAll(TSrQBase* s, int format, const QStringList& files)
    {
        if (!lastRun)
            lastRun = runFor(s);
        // A new spy for each call starts at zero, so an earlier run's Finished cannot end this
        // wait. It is connected before Import so that an early signal is not missed.
        QSignalSpy done(lastRun, &TQBaseImportRun::Finished);
        lastRun->Import(format, files, false);
        // The pickers are polled inside the wait because requests may come only after earlier
        // files have been read. A timeout leaves this helper, not the calling test.
        ASSERT_TRUE(WaitUntil([&] {
            while (!picker.symbol.empty()) {
                // Taken out and popped before it is called, so the queue is already in order if
                // the answer leads straight to another request.
                auto answer = std::move(picker.symbol.front());
                picker.symbol.pop_front();
                answer(answerSymbol);
            }
            while (!picker.names.empty()) {
                auto answer = std::move(picker.names.front());
                picker.names.pop_front();
                answer(picker.offered.back());
            }
            return done.count() > 0;
        }));
    }

    FakeProgressWindows& progress;
    ScriptPicker picker;
    ScriptExport exporter;
    ScriptWindow window;
    TMemoryLogSink log;
    TQBaseImportRun* lastRun = nullptr;
    // The id given for TradeStation files, whose lines name no symbol. Tests that import such
    // files set it first; 0 is also what ImportFindSymbol returns for an unknown name.
    int answerSymbol = 0;
};

TEST_F(ImportRunTest, TradeStationWaitsForTheSymbolThenStoresEveryLineForIt)
{
    TSrQBase* s = startService();
    TQBaseImportRun* run = runFor(s);
    // The header counts as a line, so the four lines of the first file need two steps of two.
    run->LinesPerStep = 2;
    const QString a = write("History/ts1.txt",
        "Date,Time,Open,High,Low,Close,Vol\r\n"
        "03/11/2024,1001,1.1,1.2,1.0,1.15,5\r\n"
        "03/11/2024,1002,1.1,1.2,1.0,1.16,5\r\n"
        "03/11/2024,1003,1.1,1.2,1.0,1.17,5\r\n");
    const QString b = write("History/ts2.txt", "Date,Time\n03/12/2024,1001,2,2,2,2\n");
    QSignalSpy done(run, &TQBaseImportRun::Finished);
    // The last argument asks for the progress window: the runs here that pass false leave it
    // unshown.
    run->Import(TQBaseImportRun::fmtTradeStation, {a, b}, true);
    // the run waits for the answer: nothing read, nothing shown yet
    EXPECT_TRUE(run->Importing());
    ASSERT_EQ(picker.symbol.size(), 1u);
    EXPECT_FALSE(progress.Plain->Shown);
    // Two values mean "no bar" in these tests. -1 is expected when the symbol has nothing stored
    // for that day, 0 when the day holds other bars but not this minute.
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 10, 1)).C, -1.0f);
    // Popped before answering, so that a size of 1 further down can only mean the request for the
    // second file.
    auto answer = std::move(picker.symbol.front());
    picker.symbol.pop_front();
    answer(GBP);
    // the second file asks again; the user declines
    ASSERT_TRUE(WaitUntil([&] { return picker.symbol.size() == 1; }));
    // Answered in place and left in the queue. The size of 1 checked at the end therefore also
    // shows that no third request was made.
    picker.symbol.front()(std::nullopt);
    ASSERT_TRUE(finished(done));
    EXPECT_FALSE(run->Importing());
    ASSERT_EQ(run->Results().size(), 2u);
    EXPECT_EQ(run->Results()[0].State, TImportJob::Done);
    // The header line is not counted as a bar.
    EXPECT_EQ(run->Results()[0].Bars, 3);
    // A declined file still has its entry in Results, marked as not chosen, which is why two
    // results are expected although one file was read.
    EXPECT_FALSE(run->Results()[1].Chosen);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 10, 3)).C, 1.17f);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 12, 10, 1)).C, -1.0f);
    // one re-export from the first bar, the window refreshed, the progress shown and closed
    ASSERT_EQ(exporter.calls.size(), 1u);
    EXPECT_TRUE(exporter.calls[0].all);
    // Times are in days, so 1e-9 is under a tenth of a millisecond, while one minute is about
    // 7e-4. A bar off by a minute cannot pass.
    EXPECT_NEAR(exporter.calls[0].dt1, At(2024, 3, 11, 10, 1), 1e-9);
    EXPECT_NEAR(exporter.calls[0].dt2, At(2024, 3, 11, 10, 3), 1e-9);
    EXPECT_EQ(window.refreshes, 1);
    EXPECT_TRUE(progress.Plain->Shown);
    EXPECT_TRUE(progress.Plain->Closed);
    EXPECT_EQ(progress.Plain->Caption, QStringLiteral("Подождите"));
    EXPECT_EQ(progress.Plain->Texts.first(), QStringLiteral("Импорт ") + a);
    EXPECT_EQ(s->FComment, QStringLiteral("Импорт данных завершен."));
    // a late answer to a finished request does nothing
    EXPECT_TRUE(picker.symbol.size() == 1);
}

TEST_F(ImportRunTest, HyperToolsDropsWeekendBarsAndABadLineKeepsWhatCameBefore)
{
    TSrQBase* s = startService();
    TQBaseImportRun* run = runFor(s);
    // HyperTools times are moved one hour on: 22:00 is stored at 23:00, and 23:30 on Friday 8
    // March becomes 00:30 on Saturday. The bars are deliberately not in time order.
    const QString f = write("History/ht.txt",
        "Symbol,Date,Time,Open,High,Low,Close\n"
        "EURUSD A0-FX,08.03.2024,22:00,1.1,1.2,1.0,1.15\n"
        "EURUSD A0-FX,08.03.2024,23:30,1.1,1.2,1.0,1.16\n" // Saturday 00:30 after the shift
        "NOSUCH,08.03.2024,21:00,1,1,1,1\n"
        "EURUSD A0-FX,08.03.2024,21:00,1.1,1.2,1.0,1.14\n"
        "EURUSD A0-FX,08.03.2024,2x:00,1.1,1.2,1.0,1.14\n"
        "EURUSD A0-FX,08.03.2024,20:00,1.1,1.2,1.0,1.13\n");
    QSignalSpy done(run, &TQBaseImportRun::Finished);
    run->Import(TQBaseImportRun::fmtHyperTools, {f}, false);
    ASSERT_TRUE(finished(done));
    ASSERT_EQ(run->Results().size(), 1u);
    const auto& r = run->Results()[0];
    EXPECT_EQ(r.State, TImportJob::Failed);
    // Lines are counted from 1 with the header included, which makes the one with 2x:00 the sixth.
    EXPECT_TRUE(r.Error.contains("line 6")) << r.Error.toStdString();
    // The lines for 22:00 and 21:00. The weekend bar and the unknown symbol are skipped without
    // failing the file and are not counted.
    EXPECT_EQ(r.Bars, 2);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 8, 23, 0)).C, 1.15f);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 8, 22, 0)).C, 1.14f);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 9, 0, 30)).C, -1.0f);
    // The line after the bad one would have landed here. The 0 shows that reading stopped at the
    // failure, on a day that does hold bars.
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 8, 21, 0)).C, 0.0f);
    // the range covers the dropped weekend bar and the unknown symbol's line
    ASSERT_EQ(exporter.calls.size(), 1u);
    EXPECT_NEAR(exporter.calls[0].dt1, At(2024, 3, 8, 22, 0), 1e-9);
    EXPECT_NEAR(exporter.calls[0].dt2, At(2024, 3, 9, 0, 30), 1e-9);
    EXPECT_TRUE(logged(QStringLiteral("Строка: EURUSD A0-FX,08.03.2024,2x:00")));
    EXPECT_FALSE(progress.Plain->Shown);
}

TEST_F(ImportRunTest, OwnFormatImportsOnlyTheChosenNames)
{
    TSrQBase* s = startService();
    TQBaseImportRun* run = runFor(s);
    // The whole part of a TDateTime is the day number, which is the form a D line carries.
    const int day = int(At(2024, 3, 11));
    // L lists the names in the file, S switches to a symbol, D sets the day, and the other lines
    // begin with the minute of the day: 601 is 10 * 60 + 1, so 10:01. The first arg fills every
    // %1, the second fills %2.
    const QString f = write("History/own.txt",
        QStringLiteral("L,EURUSD,GBPUSD,UNKNOWN\r\n"
                       "S,EURUSD\r\nD,%1\r\n601,1.1,1.2,1.0,1.15\r\n"
                       "S,GBPUSD\r\nD,%1\r\n601,1.3,1.4,1.2,1.35\r\n"
                       "S,UNKNOWN\r\n601,1,1,1,1\r\n"
                       "S,EURUSD\r\nD,%2\r\n0,1.1,1.2,1.0,1.18\r\n")
            .arg(day)
            .arg(day + 1)
            .toLatin1());
    QSignalSpy done(run, &TQBaseImportRun::Finished);
    run->Import(TQBaseImportRun::fmtOwn, {f}, false);
    // Checked without waiting: for this format the names are read and the picker is asked inside
    // Import itself.
    ASSERT_EQ(picker.names.size(), 1u);
    EXPECT_EQ(picker.offered[0], QStringList({"EURUSD", "GBPUSD", "UNKNOWN"}));
    EXPECT_EQ(picker.captions[0], QStringLiteral("Выбор символов"));
    EXPECT_TRUE(picker.mustChecked);
    // UNKNOWN is chosen too although the store has no such symbol. Its section is passed over and
    // the file still ends as Done.
    picker.names.front()(QStringList{"EURUSD", "UNKNOWN"});
    ASSERT_TRUE(finished(done));
    EXPECT_EQ(run->Results()[0].State, TImportJob::Done);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.15f);
    // minute 0 after the next day's D line is the bar ending at midnight
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 12)).C, 1.18f);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 10, 1)).C, -1.0f);
    ASSERT_EQ(exporter.calls.size(), 1u);
    // The range begins at midnight of the first D day, not at the 10:01 bar, unlike the
    // TradeStation range above.
    EXPECT_NEAR(exporter.calls[0].dt1, At(2024, 3, 11), 1e-9);
    EXPECT_NEAR(exporter.calls[0].dt2, At(2024, 3, 12), 1e-9);

    // declined: nothing stored, nothing exported
    exporter.calls.clear();
    // Gives the symbol a bar on the file's day. Its survival shows that a declined import clears
    // nothing, and it turns the expected value for 10:01 from -1 into 0.
    s->QBase()->Put(GBP, At(2024, 3, 11, 9, 0), 2, 2, 2, 2);
    run->Import(TQBaseImportRun::fmtOwn, {f}, false);
    ASSERT_EQ(picker.names.size(), 2u);
    // The first request was answered but not popped, so the new one is at the back.
    picker.names.back()(std::nullopt);
    ASSERT_TRUE(WaitUntil([&] { return done.count() == 2; }));
    EXPECT_FALSE(run->Results()[0].Chosen);
    EXPECT_TRUE(exporter.calls.empty());
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 9, 0)).C, 2.0f);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 10, 1)).C, 0.0f);
}

TEST_F(ImportRunTest, CancelKeepsWhatWasStoredAndSkipsTheRestOfTheFiles)
{
    TSrQBase* s = startService();
    TQBaseImportRun* run = runFor(s);
    run->LinesPerStep = 5;
    QByteArray text = "<TICKER>\r\n";
    // Minutes are written as four digits: m = 61 gives 0101. 200 bars are far more than one step
    // reads, so the cancel falls in the middle of the file.
    for (int m = 1; m <= 200; ++m)
        text += QStringLiteral("EURUSD,20240311,%1%2,1.1,1.2,1.0,1.15\r\n")
                    .arg(m / 60, 2, 10, QLatin1Char('0'))
                    .arg(m % 60, 2, 10, QLatin1Char('0'))
                    .toLatin1();
    const QString a = write("History/Import/a.txt", text);
    const QString b = write("History/Import/b.txt", "<TICKER>\r\nGBPUSD,20240311,0001,1,1,1,1\r\n");
    QSignalSpy done(run, &TQBaseImportRun::Finished);
    // Import returns before any line is read, which is why the handler connected after it still
    // sees the first step.
    run->Import(TQBaseImportRun::fmtMetaStock, {a, b}, true);
    // the user presses cancel after the first step
    QObject::connect(run, &TQBaseImportRun::Progress, [this](qint64 read, qint64) {
        // A report with nothing read yet must not cancel, or no bar would be stored and the count
        // below would be 0.
        if (read > 0)
            progress.Plain->Cancelled = true;
    });
    ASSERT_TRUE(finished(done));
    // The second file was not started, so it has no entry at all, unlike a declined file.
    ASSERT_EQ(run->Results().size(), 1u);
    const auto& r = run->Results()[0];
    EXPECT_EQ(r.State, TImportJob::Cancelled);
    // the header and four bars were read in the first step
    EXPECT_EQ(r.Bars, 4);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 0, 4)).C, 1.15f);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 0, 5)).C, 0.0f);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 0, 1)).C, -1.0f);
    // what was stored is re-exported, and the flag is cleared for the next run
    EXPECT_EQ(exporter.calls.size(), 1u);
    EXPECT_FALSE(AppContext().Windows.ProgressCancelled);
    EXPECT_TRUE(progress.Plain->Closed);
}

TEST_F(ImportRunTest, TheStoreGoingAwayEndsTheRunWithoutTouchingIt)
{
    TSrQBase* s = startService();
    TQBaseImportRun* run = runFor(s);
    // With one line per step the file cannot be finished in a single step, so the stop is sure to
    // find the run unfinished.
    run->LinesPerStep = 1;
    const QString f
        = write("History/Import/c.txt", "<TICKER>\r\nEURUSD,20240311,0001,1,1,1,1\r\nEURUSD,20240311,0002,1,1,1,1\r\n");
    QSignalSpy done(run, &TQBaseImportRun::Finished);
    run->Import(TQBaseImportRun::fmtMetaStock, {f, f}, false);
    // Stopped before the event loop gets a turn. The run has to notice this by itself on its next
    // step.
    s->Stop();
    ASSERT_TRUE(finished(done));
    ASSERT_EQ(run->Results().size(), 1u);
    EXPECT_EQ(run->Results()[0].State, TImportJob::Cancelled);
    // Unlike a cancel by the user, a vanished store leaves nothing to re-export.
    EXPECT_TRUE(exporter.calls.empty());
    // and the service's going takes the import hook with it
    Services().Delete(s);
    EXPECT_EQ(QBaseHooks().HistoryImport, nullptr);
}

TEST_F(ImportRunTest, ClearingFollowsTheDownloadServiceSetting)
{
    TSrQBase* s = startService();
    TQBaseImportRun* run = runFor(s);
    // The plain fake stands for a download service that wants old bars replaced; NoReplace below
    // overrides that answer.
    TFakeHistoryDownload dl;
    struct NoReplace : TFakeHistoryDownload {
        bool ReplaceOnImport() const override { return false; }
    } keep;
    const QString f = write("History/Import/110324.txt", "<TICKER>\r\nEURUSD,20240311,1001,1,1,1,1\r\n");
    QSignalSpy done(run, &TQBaseImportRun::Finished);
    struct Case {
        IHistoryDownload* download;
        bool autoDownloadData; // the program setting
        bool cleared;
    };
    // A run is expected to clear the old bars when either the service or the program setting asks
    // for it. They stay only in the first case, where both say no.
    const Case cases[] = {
        {&keep, false, false}, {&dl, false, true},
        {&keep, true, true}, // the program setting, on in a new installation, clears as well
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.download == &keep ? (c.autoDownloadData ? "keep, setting on" : "keep") : "replace");
        // Put again for each case because the previous one may have cleared it. The file has no
        // bar at 8:00, so the import cannot restore it.
        s->QBase()->Put(EUR, At(2024, 3, 11, 8, 0), 3, 3, 3, 3);
        AppContext().HistoryDownload = c.download;
        AppContext().Config().ConfAutoDownloadData = c.autoDownloadData;
        // The spy goes on counting over the cases, so each waits for one more Finished than it
        // started with.
        const int before = int(done.count());
        run->Import(TQBaseImportRun::fmtMetaStock, {f}, false);
        ASSERT_TRUE(WaitUntil([&] { return done.count() > before; }));
        // A cleared 8:00 reads 0 and not -1, since the import puts a 10:01 bar on the same day.
        EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 8, 0)).C, c.cleared ? 0.0f : 3.0f);
        EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.0f);
    }
}

TEST_F(ImportRunTest, AStoppedServiceIsStartedAndTheImportWaitsForItsCheck)
{
    TSrQBase* s = makeService();
    std::function<void(int)> checkDone;
    // Replaces the check with one that only keeps its callback, which holds the service in the
    // starting state until the test answers.
    s->SetStartCheck([&checkDone](const QString&, std::function<void(int)> done) { checkDone = std::move(done); });
    TQBaseImportRun* run = runFor(s);
    const QString f = write("History/Import/d.txt", "<TICKER>\r\nEURUSD,20240311,1001,1,1,1,1\r\n");
    QSignalSpy done(run, &TQBaseImportRun::Finished);
    // The test does not start the service; Import does so on finding it stopped.
    run->Import(TQBaseImportRun::fmtMetaStock, {f}, false);
    // the start's check is still running: no refusal, the import waits
    EXPECT_TRUE(s->StartWait);
    EXPECT_TRUE(run->Importing());
    ASSERT_TRUE(checkDone);
    // With a result of 0 the start completes, Status becomes 1 and the waiting import goes on.
    checkDone(0);
    ASSERT_TRUE(finished(done));
    EXPECT_EQ(s->Status, 1);
    ASSERT_EQ(run->Results().size(), 1u);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.0f);
}

TEST_F(ImportRunTest, FoldersAreRememberedPerFormat)
{
    TSrQBase* s = startService();
    TQBaseImportRun* run = runFor(s);
    EXPECT_EQ(run->ImportFolder(0), AppContext().WorkDir + "History/Import/");
    EXPECT_EQ(run->ImportFolder(3), AppContext().WorkDir + "History/");
    wd.Write("Data/ts/x.txt", "x");
    // Takes the path of a file, but what is remembered is its folder.
    run->RememberImportFolder(1, wd.File("Data/ts/x.txt"));
    // The key's number is one above the format's. The folder is stored relative to the work
    // folder, with backslashes and a closing one, and ImportFolder turns it back into a full path
    // with forward slashes.
    EXPECT_EQ(Services().Ini().ReadString(s->Sini, "ImportPath2", QString()), QStringLiteral("Data\\ts\\"));
    EXPECT_EQ(run->ImportFolder(1), AppContext().WorkDir + "Data/ts/");
    // Remembering a folder for format 1 leaves format 2 on its default.
    EXPECT_EQ(run->ImportFolder(2), AppContext().WorkDir + "History/");
    EXPECT_EQ(run->ImportFormats().size(), 4);
}

TEST_F(ImportRunTest, TheFirstSymbolWhoseNameOrMakerNameMatchesTakesTheLine)
{
    // EURUSD (first in the list) carries the maker name GBPUSD; the later GBPUSD matches by name.
    AppContext().Symbols().SymbolByID(EUR)->DMName = QStringLiteral("gbpusd");
    addSymbol(3, "USDJPY");
    AppContext().Symbols().SymbolByID(3)->DMName = QStringLiteral("JPY");
    // The list is searched once in order, testing both names of each symbol, so an earlier maker
    // name beats a later exact name. Case is ignored: gbpusd matches GBPUSD.
    EXPECT_EQ(ImportFindSymbol(QStringLiteral("GBPUSD")), EUR);
    EXPECT_EQ(ImportFindSymbol(QStringLiteral("EURUSD")), EUR);
    EXPECT_EQ(ImportFindSymbol(QStringLiteral("JPY")), 3);
    // No match gives 0, not an error.
    EXPECT_EQ(ImportFindSymbol(QStringLiteral("CHF")), 0);

    TSrQBase* s = startService();
    const QString ms = write("History/Import/a.txt", "<TICKER>\r\nGBPUSD,20240311,1001,1.3,1.4,1.2,1.35\r\n");
    importAll(s, TQBaseImportRun::fmtMetaStock, {ms});
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.35f);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 10, 1)).C, -1.0f);
    // The text after the space is not part of the name: GBPUSD A0-FX is looked up as GBPUSD, and
    // so goes to EURUSD as well. The bar of 10:00 is expected at 11:00.
    const QString ht
        = write("History/ht.txt", "Symbol,Date,Time,O,H,L,C\r\nGBPUSD A0-FX,2024-03-11,10:00,1,2,0.5,1.5\r\n");
    importAll(s, TQBaseImportRun::fmtHyperTools, {ht});
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 11, 0)).C, 1.5f);
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 11, 11, 0)).C, -1.0f);
}

TEST_F(ImportRunTest, OldYearsAreStoredAsFarBackAsTheStoreKeepsDays)
{
    TSrQBase* s = startService();
    answerSymbol = GBP;
    // The older bar comes second in the file, so the start of the export range must be the
    // smallest time and not that of the first line.
    const QString ms = write("History/Import/old.txt",
        "<TICKER>\r\nEURUSD,19891229,1000,1.1,1.2,1.0,1.15\r\nEURUSD,19651001,0930,1.1,1.2,1.0,1.16\r\n");
    importAll(s, TQBaseImportRun::fmtMetaStock, {ms});
    EXPECT_EQ(lastRun->Results()[0].State, TImportJob::Done);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(1989, 12, 29, 10, 0)).C, 1.15f);
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(1965, 10, 1, 9, 30)).C, 1.16f);
    ASSERT_EQ(exporter.calls.size(), 1u);
    EXPECT_NEAR(exporter.calls[0].dt1, At(1965, 10, 1, 9, 30), 1e-9);

    // TradeStation dates are month first: 12/29/1989 is 29 December.
    const QString ts = write("History/ts.txt", "D,T,O,H,L,C\r\n12/29/1989,1001,1.3,1.4,1.2,1.35\r\n");
    importAll(s, TQBaseImportRun::fmtTradeStation, {ts});
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(1989, 12, 29, 10, 1)).C, 1.35f);

    const QString ht = write("History/ht.txt", "S,D,T,O,H,L,C\r\nGBPUSD,1989-12-28,09:00,1,2,0.5,1.5\r\n");
    importAll(s, TQBaseImportRun::fmtHyperTools, {ht});
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(1989, 12, 28, 10, 0)).C, 1.5f);

    const int day = int(At(1970, 1, 5));
    const QString own = write(
        "History/own.txt", QStringLiteral("L,EURUSD\r\nS,EURUSD\r\nD,%1\r\n600,1,2,0.5,1.7\r\n").arg(day).toLatin1());
    importAll(s, TQBaseImportRun::fmtOwn, {own});
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(1970, 1, 5, 10, 0)).C, 1.7f);
    // 24002 is the earliest day number a D line may carry; one less makes the line Bad. The limit
    // is applied while parsing, before the store is asked.
    EXPECT_EQ(ParseMVZLine("D,24002", false).kind, TMVZLine::Day);
    EXPECT_EQ(ParseMVZLine("D,24001", false).kind, TMVZLine::Bad);
}

TEST_F(ImportRunTest, HyperToolsDatesAreReadAsTheSystemWritesThem)
{
    // The expected times include the one-hour shift: 10:15 PM is 22:15 and gives 23:15, 12:05 AM
    // is 00:05 and gives 01:05. Seconds are dropped, so 10:15:30 gives 11:15. The same 03 and 08
    // mean 8 March in the United States and 3 August in Germany.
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
        // 3 August 2024 is a Saturday and still has to read as Bar: the parser does not reject
        // weekend days, it leaves them to its caller.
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
    // 05/08/2024 is valid either way round, 8 May or 5 August. Both are weekdays, so neither
    // reading is dropped as a weekend bar.
    const QString f = write("History/ht.txt", "S,D,T,O,H,L,C\r\nEURUSD,05/08/2024,10:00,1,2,0.5,1.25\r\n");
    {
        // importAll returns only when the run is over, so this locale is in force for the whole
        // import and is put back before the checks.
        LocaleScope us(QLocale(QLocale::English, QLocale::UnitedStates));
        importAll(s, TQBaseImportRun::fmtHyperTools, {f});
    }
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 5, 8, 11, 0)).C, 1.25f);
    // Nothing may be stored under the other reading yet; the second import fills this day.
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 8, 5, 11, 0)).C, -1.0f);
    {
        LocaleScope de(QLocale(QLocale::German, QLocale::Germany));
        importAll(s, TQBaseImportRun::fmtHyperTools, {f});
    }
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 8, 5, 11, 0)).C, 1.25f);
}

TEST_F(ImportRunTest, EachFailureIsToldWithThePrefixOfWhereItHappened)
{
    TSrQBase* s = startService();
    answerSymbol = GBP;
    // the store keeps no day before 1965: the bar cannot be stored
    const QString ms = write("History/Import/b.txt",
        "<TICKER>\r\nEURUSD,20240311,1001,1,1,1,1\r\nEURUSD,19600311,1001,1,1,1,1\r\nEURUSD,20240311,1002,1,1,1,1\r\n");
    // The first line is stored, the second parses but is refused by the store, and the third is
    // not reached. The prefix QBase.Put sets this apart from a line that cannot be read, told with
    // str.
    importAll(s, TQBaseImportRun::fmtMetaStock, {ms});
    EXPECT_EQ(lastRun->Results()[0].State, TImportJob::Failed);
    EXPECT_TRUE(logged(QStringLiteral("Импорт (QBase.Put): ") + ms + QLatin1Char(' ')));
    EXPECT_TRUE(logged(QStringLiteral("Строка: EURUSD,19600311,1001,1,1,1,1")));
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 1)).C, 1.0f);
    // Belongs to the line after the failure, so it stays empty.
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 11, 10, 2)).C, 0.0f);
    // a line that does not read
    const QString bad = write("History/Import/c.txt", "<TICKER>\r\nEURUSD,2024x311,1001,1,1,1,1\r\n");
    importAll(s, TQBaseImportRun::fmtMetaStock, {bad});
    EXPECT_TRUE(logged(QStringLiteral("Импорт (str): ") + bad + QLatin1Char(' ')));

    // anything else that goes wrong names the format's import
    exporter.failWith = QStringLiteral("export broke");
    const QString ms2 = write("History/Import/d.txt", "<TICKER>\r\nEURUSD,20240312,1001,1,1,1,1\r\n");
    importAll(s, TQBaseImportRun::fmtMetaStock, {ms2});
    // The export runs after the bars are stored, so this failure comes late and still names the
    // file. The TradeStation and HyperTools messages below have their own prefix and no path.
    EXPECT_TRUE(logged(QStringLiteral("Импорт (0): ") + ms2 + QStringLiteral(" export broke")));
    // The line told is the last one read, even though the failure was in the export and not in
    // that line.
    EXPECT_TRUE(logged(QStringLiteral("Строка: EURUSD,20240312,1001,1,1,1,1")));
    const QString ts = write("History/ts.txt", "D,T,O,H,L,C\r\n03/12/2024,1001,1,1,1,1\r\n");
    importAll(s, TQBaseImportRun::fmtTradeStation, {ts});
    EXPECT_TRUE(logged(QStringLiteral("TSImport: export broke")));
    const QString ht = write("History/ht.txt", "S,D,T,O,H,L,C\r\nEURUSD,2024-03-12,10:00,1,1,1,1\r\n");
    importAll(s, TQBaseImportRun::fmtHyperTools, {ht});
    EXPECT_TRUE(logged(QStringLiteral("HTImport: export broke")));
    // a failure inside a file's reading: told, the file counts as failed, the run goes on
    exporter.failWith.clear();
    // Replaces the symbol lookup of this run to make one name throw; other names go to the normal
    // search. It stays in place for the later imports of lastRun.
    lastRun->Lookup = [](const QString& text) -> int {
        if (text == QStringLiteral("GBPUSD"))
            throw std::runtime_error("lookup broke");
        return ImportFindSymbol(text);
    };
    const QString ms3
        = write("History/Import/f.txt", "<TICKER>\r\nEURUSD,20240313,1001,1,1,1,1\r\nGBPUSD,20240313,1002,1,1,1,1\r\n");
    // The first file fails at its second line. The bar before it is kept and the second file is
    // still imported, so a failure ends the file and not the run.
    importAll(s, TQBaseImportRun::fmtMetaStock, {ms3, ms2});
    ASSERT_EQ(lastRun->Results().size(), 2u);
    EXPECT_EQ(lastRun->Results()[0].State, TImportJob::Failed);
    EXPECT_TRUE(logged(QStringLiteral("Импорт (0): ") + ms3 + QStringLiteral(" lookup broke")));
    EXPECT_TRUE(logged(QStringLiteral("Строка: GBPUSD,20240313,1002,1,1,1,1")));
    EXPECT_FLOAT_EQ(storedMinute(*s, EUR, At(2024, 3, 13, 10, 1)).C, 1.0f);
    EXPECT_EQ(lastRun->Results()[1].State, TImportJob::Done);
    // the store is saved and the run goes on to its end all the same
    EXPECT_FLOAT_EQ(storedMinute(*s, GBP, At(2024, 3, 12, 10, 1)).C, 1.0f);
    EXPECT_EQ(s->FComment, QStringLiteral("Импорт данных завершен."));
}

TEST_F(ImportRunTest, MetaStockKeepsTheLastBarStoredAndTheReexportLineIsLogged)
{
    TSrQBase* s = startService();
    s->SetDebug(true);
    AppContext().LogMode = glmMaximum;
    QStringList serviceLog;
    QObject::connect(s, &TService::LogLine, [&serviceLog](const QString& l) { serviceLog << l; });
    // The value is global and outlives a run, so it is reset here to keep another import's result
    // from passing the check.
    LastImportBarDT() = 0;
    // The three lines separate the candidates: 10:03 is the largest time stored, 10:01 the last
    // stored, and 12:00 the last read, for a symbol that does not exist.
    const QString ms = write("History/Import/e.txt",
        "<TICKER>\r\nEURUSD,20240311,1003,1,1,1,1\r\nEURUSD,20240311,1001,1,1,1,1\r\nNOSUCH,20240311,1200,1,1,1,1\r\n");
    importAll(s, TQBaseImportRun::fmtMetaStock, {ms});
    // the last bar stored, not the largest time read
    EXPECT_NEAR(LastImportBarDT(), At(2024, 3, 11, 10, 1), 1e-9);
    // The logged range is that of the times read, so it ends at the unknown symbol's 12:00
    // although nothing was stored there.
    EXPECT_TRUE(serviceLog.contains(
        QStringLiteral("Обновление графиков, реэкспорт истории ASCII Maker: 11.03.2024 10:01 - 11.03.2024 12:00")))
        << serviceLog.join('\n').toStdString();
    // other formats leave it as it is
    answerSymbol = EUR;
    const QString ts = write("History/ts.txt", "D,T,O,H,L,C\r\n03/12/2024,1001,1,1,1,1\r\n");
    importAll(s, TQBaseImportRun::fmtTradeStation, {ts});
    // The TradeStation bar is a day later, so any update by that format would show here.
    EXPECT_NEAR(LastImportBarDT(), At(2024, 3, 11, 10, 1), 1e-9);
}

} // namespace
