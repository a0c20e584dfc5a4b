// The History Database service: live quotes become stored one-minute bars, the missed-history
// trigger, the start and stop of the store, and the service's one-instance reference.
#include "HistoryFixture.h"

#include "model/mn_IniFiles.h"
#include "services/sr_ObjectTools.h"
#include "services/sr_Watchdog.h"
#include "shell/sr_ServiceClasses.h"
#include "support/FakePrompt.h"

#include <QDir>
#include <QFile>

namespace {

using HistoryDatabase = HistoryFixture;

TEST_F(HistoryDatabase, MinuteOfQuotesIsStoredOnceTheMinuteHasEnded)
{
    TSrQBase& s = *startService();
    const TDateTime m = At(2024, 3, 13, 10, 0);
    quote(s, EUR, m + 5 * OneSecond, 1.1000f);
    quote(s, EUR, m + 20 * OneSecond, 1.1030f);
    quote(s, EUR, m + 40 * OneSecond, 1.0990f);
    quote(s, EUR, m + 55 * OneSecond, 1.1005f);
    // Quotes stamped alike close the bar in the order they came.
    quote(s, EUR, m + 55 * OneSecond, 1.1010f);
    const TDateTime serverEnd = At(2024, 3, 13, 11, 1);

    timerAt(s, m + 59 * OneSecond);
    EXPECT_EQ(storedMinute(s, EUR, serverEnd).O, -1) << "nothing is stored while the minute runs";

    timerAt(s, m + OneMinute + 20 * OneSecond / 1000);
    const RdbBar b = storedMinute(s, EUR, serverEnd);
    EXPECT_FLOAT_EQ(b.O, 1.1000f);
    EXPECT_FLOAT_EQ(b.H, 1.1030f);
    EXPECT_FLOAT_EQ(b.L, 1.0990f);
    EXPECT_FLOAT_EQ(b.C, 1.1010f);
    // The symbol without quotes has nothing.
    EXPECT_EQ(storedMinute(s, GBP, serverEnd).O, -1);
}

TEST_F(HistoryDatabase, NextMinuteQuoteWritesTheFinishedBar)
{
    TSrQBase& s = *startService();
    const TDateTime m = At(2024, 3, 13, 10, 0);
    quote(s, EUR, m + 5 * OneSecond, 1.2f);
    quote(s, EUR, m + 50 * OneSecond, 1.3f);
    quote(s, EUR, m + OneMinute + 1 * OneSecond, 1.4f);
    const RdbBar b = storedMinute(s, EUR, At(2024, 3, 13, 11, 1));
    EXPECT_FLOAT_EQ(b.O, 1.2f);
    EXPECT_FLOAT_EQ(b.C, 1.3f);
}

// A quote of a minute already written by the timer (still in the 10 ms queue when the timer
// ran) merges into the full bar; it never leaves a one-quote bar over the minute.
TEST_F(HistoryDatabase, LateQuoteOfAWrittenMinuteRewritesTheWholeBar)
{
    TSrQBase& s = *startService();
    const TDateTime m = At(2024, 3, 13, 10, 0);
    quote(s, EUR, m + 10 * OneSecond, 1.2000f);
    quote(s, EUR, m + 30 * OneSecond, 1.2100f);
    quote(s, EUR, m + 40 * OneSecond, 1.2050f);
    timerAt(s, m + OneMinute + OneSecond / 100);
    const TDateTime serverEnd = At(2024, 3, 13, 11, 1);
    ASSERT_FLOAT_EQ(storedMinute(s, EUR, serverEnd).C, 1.2050f);

    quote(s, EUR, m + 59 * OneSecond, 1.1900f);
    RdbBar b = storedMinute(s, EUR, serverEnd);
    EXPECT_FLOAT_EQ(b.O, 1.2000f);
    EXPECT_FLOAT_EQ(b.H, 1.2100f);
    EXPECT_FLOAT_EQ(b.L, 1.1900f);
    EXPECT_FLOAT_EQ(b.C, 1.1900f);

    // The next pass does not write it again over itself, and the next minute starts afresh.
    timerAt(s, m + OneMinute + 2 * OneSecond);
    quote(s, EUR, m + OneMinute + 3 * OneSecond, 1.1950f);
    b = storedMinute(s, EUR, serverEnd);
    EXPECT_FLOAT_EQ(b.O, 1.2000f);
    EXPECT_FLOAT_EQ(b.L, 1.1900f);
}

TEST_F(HistoryDatabase, StoredBarsSurviveStopAndStartIncludingTheOpenMinute)
{
    TSrQBase& s = *startService();
    const TDateTime m = At(2024, 3, 13, 10, 0);
    quote(s, EUR, m + 10 * OneSecond, 1.1f);
    quote(s, EUR, m + OneMinute + 10 * OneSecond, 1.2f);
    s.Stop();
    EXPECT_EQ(s.QBase(), nullptr);
    s.Start();
    ASSERT_EQ(s.Status, 1);
    EXPECT_FLOAT_EQ(storedMinute(s, EUR, At(2024, 3, 13, 11, 1)).O, 1.1f);
    EXPECT_FLOAT_EQ(storedMinute(s, EUR, At(2024, 3, 13, 11, 2)).O, 1.2f);
}

TEST_F(HistoryDatabase, PeriodicSaveWritesTheFiles)
{
    TSrQBase& s = *startService();
    const TDateTime m = At(2024, 3, 13, 10, 0);
    quote(s, EUR, m + 10 * OneSecond, 1.1f);
    timerAt(s, m + OneMinute + OneSecond);
    EXPECT_EQ(s.QBase()->DirtyCount(), 0) << "the first pass after a start saves";
    quote(s, EUR, m + OneMinute + 10 * OneSecond, 1.2f);
    wd.Clock().Advance(60 * 1000);
    s.Timer();
    EXPECT_EQ(s.QBase()->DirtyCount(), 0);
    EXPECT_GT(QFile(s.QBase()->BaseFileName()).size(), 0);
}

struct TTriggerCase {
    const char* name;
    bool exists;
    bool working;
    int noDataTime;
    std::vector<int> quoteSeconds; ///< local times of the quotes, seconds after the start
    int downloads; ///< DownloadTXT calls expected
    int firstQ; ///< SetFirstQText calls expected
    bool saveStart, saveEnd; ///< the states after the last quote
};

void PrintTo(const TTriggerCase& c, std::ostream* os)
{
    *os << c.name;
}

class TriggerTable : public HistoryFixture, public testing::WithParamInterface<TTriggerCase> { };

TEST_P(TriggerTable, MissedHistoryTrigger)
{
    const TTriggerCase& c = GetParam();
    TFakeHistoryDownload hd;
    hd.working = c.working;
    hd.noDataTime = c.noDataTime;
    if (c.exists)
        AppContext().HistoryDownload = &hd;
    // The first-run download is not part of the trigger.
    Services().Ini().WriteBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), false);
    TSrQBase& s = *startService();
    const TDateTime t0 = At(2024, 3, 13, 10, 0);
    for (int sec : c.quoteSeconds) {
        wd.Clock().SetLocal(t0 + sec * OneSecond, 0);
        quote(s, EUR, t0 + sec * OneSecond, 1.1f);
    }
    EXPECT_EQ(hd.downloads, c.downloads);
    EXPECT_EQ(int(hd.firstQ.size()), c.firstQ);
    EXPECT_EQ(s.flSaveStart, c.saveStart);
    EXPECT_EQ(s.flSaveEnd, c.saveEnd);
    AppContext().HistoryDownload = nullptr;
}

INSTANTIATE_TEST_SUITE_P(HistoryDatabase, TriggerTable,
    testing::Values(
        // Without the download service the trigger only fires once per start.
        TTriggerCase{"NoService", false, false, 5, {0, 30, 400, 401}, 0, 0, true, false},
        TTriggerCase{"FirstQuoteAfterStart", true, true, 5, {0, 30}, 1, 1, true, true},
        // A pause of NoDataTime minutes: the quote that finds it resets, the next one asks.
        TTriggerCase{"LongPause", true, true, 5, {0, 30, 90, 390, 391}, 2, 2, true, true},
        TTriggerCase{"PauseFoundOnly", true, true, 5, {0, 30, 90, 390}, 1, 1, false, false},
        TTriggerCase{"ShortPause", true, true, 5, {0, 30, 90, 330, 331}, 1, 1, true, true},
        // The heartbeat moves at most once a minute: 290 s of silence after a quote that did
        // not move it already count as the 5-minute pause.
        TTriggerCase{"HeartbeatGranularity", true, true, 5, {0, 50, 340, 341}, 2, 2, true, true},
        TTriggerCase{"NoDataTimeZero", true, true, 0, {0, 30, 90, 3600, 3601}, 1, 1, true, true},
        TTriggerCase{"ServiceNotWorking", true, false, 5, {0, 30, 90, 390, 391}, 0, 2, true, true}),
    [](const testing::TestParamInfo<TTriggerCase>& info) { return std::string(info.param.name); });

TEST_F(HistoryDatabase, HeartbeatMovesTheCompleteTextHistoryDate)
{
    TFakeHistoryDownload hd;
    AppContext().HistoryDownload = &hd;
    TSrQBase& s = *startService();
    const TDateTime t0 = At(2024, 3, 13, 10, 0);
    wd.Clock().SetLocal(t0, 0);
    quote(s, EUR, t0, 1.1f);
    hd.histTextDT = t0; // the download reached the first quote
    const TDateTime t1 = t0 + 70 * OneSecond;
    wd.Clock().SetLocal(t1, 0);
    quote(s, EUR, t1, 1.1f);
    EXPECT_EQ(DateTimeToMs(hd.histTextDT), DateTimeToMs(t1));
    EXPECT_EQ(DateTimeToMs(s.LastQuoteDT), DateTimeToMs(t1));
    // A download that has not caught up is left alone.
    hd.histTextDT = t0 - OneMinute;
    const TDateTime t2 = t1 + 70 * OneSecond;
    wd.Clock().SetLocal(t2, 0);
    quote(s, EUR, t2, 1.1f);
    EXPECT_EQ(DateTimeToMs(hd.histTextDT), DateTimeToMs(t0 - OneMinute));
    AppContext().HistoryDownload = nullptr;
}

TEST_F(HistoryDatabase, FirstRunDownloadIsAskedOncePerInstallation)
{
    TFakeHistoryDownload hd;
    AppContext().HistoryDownload = &hd;
    TSrQBase& s = *startService();
    EXPECT_EQ(hd.downloads, 1);
    EXPECT_FALSE(Services().Ini().ReadBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), true));
    s.Stop();
    s.Start();
    EXPECT_EQ(hd.downloads, 1);
    EXPECT_GE(hd.refreshes, 2);
    AppContext().HistoryDownload = nullptr;
}

TEST_F(HistoryDatabase, NowServerTimeHasAFloor)
{
    wd.Clock().SetLocal(At(2024, 3, 13, 10, 0), 0);
    EXPECT_EQ(DateTimeToMs(TSrQBase::NowServerTime()), DateTimeToMs(At(2024, 3, 13, 11, 0)));
    wd.Clock().SetLocal(At(2010, 1, 1, 10, 0), 0);
    EXPECT_EQ(TSrQBase::NowServerTime(), 42643.0);
    wd.Clock().SetLocal(At(2016, 9, 29, 22, 59), 0);
    EXPECT_EQ(TSrQBase::NowServerTime(), 42643.0);
}

TEST_F(HistoryDatabase, StartHD)
{
    EXPECT_FALSE(StartHD()) << "no service";
    int checks = 0;
    std::function<void(int)> pending;
    TSrQBase& s = *makeService();
    s.SetStartCheck([&](const QString&, std::function<void(int)> done) {
        ++checks;
        pending = std::move(done);
    });
    // While the check runs the start is in progress: StartHD refuses.
    EXPECT_FALSE(StartHD());
    EXPECT_TRUE(s.StartWait);
    EXPECT_FALSE(StartHD());
    EXPECT_EQ(checks, 1);
    pending(0);
    EXPECT_FALSE(s.StartWait);
    EXPECT_EQ(s.Status, 1);
    // A working service is not started again.
    EXPECT_TRUE(StartHD());
    EXPECT_EQ(checks, 1);
    // A stopped one is.
    s.SetStartCheck([&](const QString&, std::function<void(int)> done) {
        ++checks;
        done(0);
    });
    s.Stop();
    EXPECT_TRUE(StartHD());
    EXPECT_EQ(checks, 2);
}

TEST_F(HistoryDatabase, FailedStartLeavesNoStoreAndNoHistory)
{
    TSrQBase& s = *makeService(305);
    s.Start();
    EXPECT_EQ(s.Status, 0);
    EXPECT_FALSE(s.StartWait);
    EXPECT_EQ(s.QBase(), nullptr);
    EXPECT_FALSE(s.BarSinkReady());
    TDateTime last = 123;
    THistoryList list;
    EXPECT_FALSE(s.GetHistory(list, 1, EUR, last, At(2024, 3, 13, 10, 0), At(2024, 3, 13, 11, 0), true));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(last, 123.0);
    EXPECT_FALSE(StartHD());
    // Quotes are not taken while stopped, and a pass does nothing.
    s.Timer();
}

TEST_F(HistoryDatabase, CheckReportAfterStopIsIgnored)
{
    std::function<void(int)> pending;
    TSrQBase& s = *makeService();
    s.SetStartCheck([&](const QString&, std::function<void(int)> done) { pending = std::move(done); });
    s.Start();
    s.Stop();
    EXPECT_FALSE(s.StartWait);
    pending(300);
    EXPECT_EQ(s.Status, 0);
    EXPECT_EQ(s.QBase(), nullptr);
}

TEST_F(HistoryDatabase, SrQBaseIsClearedWhenTheServiceGoes)
{
    TSrQBase* s = startService();
    EXPECT_EQ(SrQBase(), s);
    EXPECT_EQ(Services().BarSink, s);
    Services().Delete(s);
    EXPECT_EQ(SrQBase(), nullptr);
    EXPECT_EQ(Services().BarSink, nullptr);
    EXPECT_FALSE(StartHD());
}

TEST_F(HistoryDatabase, FirstCreationWritesItsDefaults)
{
    TSrQBase& s = *makeService();
    TIniFile& ini = Services().Ini();
    EXPECT_FALSE(ini.ReadBool(s.Sini, QStringLiteral("FirstCreate"), true));
    EXPECT_TRUE(ini.ReadBool(s.Sini, QStringLiteral("AutoStart"), false));
    EXPECT_TRUE(s.OnlyOne);
    EXPECT_EQ(s.NeedData, 1);
    EXPECT_FALSE(s.MustClose);
}

TEST_F(HistoryDatabase, BaseFileResolution)
{
    TIniFile& ini = Services().Ini();
    const QString section = QStringLiteral("Service_%1").arg(ServiceID);
    const QString def = wd.File("Database/Database.q1");

    // Relative to the work folder, backslashes and all.
    ini.WriteString(section, QStringLiteral("BaseFile"), QStringLiteral("Data\\My.q1"));
    TSrQBase* s = makeService();
    EXPECT_EQ(s->BaseFile, wd.File("Data/My.q1"));
    Services().Delete(s);

    // A configured absolute file that is missing: logged as an error, the default is used.
    const QString missing = wd.File("elsewhere/Base.q1");
    ini.WriteString(section, QStringLiteral("BaseFile"), missing);
    s = makeService();
    EXPECT_EQ(s->BaseFile, def);
    EXPECT_TRUE(wd.Read("Log/Marrowind.log").contains(missing.toUtf8()));
    Services().Delete(s);
    // With the alert list listening, it is raised there.
    QStringList alerts;
    QObject::connect(
        &ServiceAlerts(), &TServiceAlerts::AlertAdd, [&](TService*, const QString& text) { alerts << text; });
    s = makeService();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains(missing));
    Services().Delete(s);

    // An existing absolute file is used.
    wd.Write("elsewhere/Base.q1", QByteArray());
    s = makeService();
    EXPECT_EQ(s->BaseFile, missing);
    Services().Delete(s);

    // Empty: the default.
    ini.WriteString(section, QStringLiteral("BaseFile"), QString());
    s = makeService();
    EXPECT_EQ(s->BaseFile, def);
    s->Start();
    EXPECT_EQ(s->Status, 1);
    EXPECT_TRUE(QFile::exists(def));
    EXPECT_TRUE(QDir(wd.File("History/Download")).exists());
    EXPECT_TRUE(QDir(wd.File("History/Import")).exists());
}

TEST_F(HistoryDatabase, StartRunsTheDatabaseCheckOnItsWorker)
{
    TSrQBase& s = *makeService();
    s.SetStartCheck({});
    s.Start();
    EXPECT_TRUE(s.StartWait);
    ASSERT_TRUE(waitFor([&] { return !s.StartWait; }));
    EXPECT_EQ(s.Status, 1);
    ASSERT_NE(s.QBase(), nullptr);
    EXPECT_TRUE(QFile::exists(s.QBase()->BaseFileName()));
}

} // namespace

namespace {

TEST_F(HistoryDatabase, LoaderCreatesTheServiceByItsStoredClassName)
{
    RegisterServiceClasses();
    LoadServices({QStringLiteral("/NA")});
    TSrQBase* s = SrQBase();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ServiceClassName(s).toUpper(), QStringLiteral("TSRQBASE"));
    EXPECT_EQ(s->Status, 0) << "/NA starts nothing";
    // The catalogue refuses a second one.
    EXPECT_EQ(CreateService(QStringLiteral("TSrQBase")), nullptr);
}

} // namespace

namespace {

TEST_F(HistoryDatabase, HistParamOpensTheDownloadSettingsOrSaysWhyNot)
{
    FakePrompt& prompt = FakePrompt::Install(wd.Context());
    TSrQBase& s = *makeService();
    s.HistParam(false);
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Type, mtError);
    EXPECT_TRUE(prompt.Requests[0].Text.contains(QStringLiteral("Dunmeade History Server")));
    EXPECT_EQ(prompt.OpenShown(), 1) << "shown without waiting";

    TFakeHistoryDownload hd;
    AppContext().HistoryDownload = &hd;
    s.HistParam(false);
    EXPECT_EQ(hd.shown, 1);
    EXPECT_EQ(hd.downloads, 0);
    hd.working = false;
    s.HistParam(true);
    EXPECT_EQ(hd.downloads, 0) << "the first-run download is asked only of a working service";
    AppContext().HistoryDownload = nullptr;
}

} // namespace
