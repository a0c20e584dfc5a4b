// The watchdog on a manual clock: countdowns, restarts after the pass, alerts, the daily
// window (edges, across midnight), clamped limits, and reserve services.
#include "model/mn_ShownText.h"
#include "model/mn_Time.h"
#include "services/sr_Watchdog.h"
#include "support/ServiceFixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

/// A source with a connection and a data flow to watch; counts its starts and stops.
class TWatched : public TService {
public:
    // Both watches are on by default, so either countdown can restart the service; tests that need
    // one kind of failure switch the other off.
    TWatched()
    {
        qServer = true;
        MustConnect = true;
        MustData = true;
    }
    // Counts calls, before the base class acts. A watchdog restart is one Stop and one Start, so a
    // service started once and restarted once shows Starts 2 and Stops 1.
    void Start() override
    {
        ++Starts;
        TService::Start();
    }
    void Stop() override
    {
        ++Stops;
        TService::Stop();
    }
    int Starts = 0;
    int Stops = 0;
};

class Watchdog : public ::testing::Test {
protected:
    ServiceFixture f;
    QStringList alerts;
    int sounds = 0;

    void SetUp() override
    {
        // The caption is joined to the text so that a test can tell which service raised the
        // alert.
        QObject::connect(&ServiceAlerts(), &TServiceAlerts::AlertAdd,
            [this](TService* s, const QString& text) { alerts << s->Caption + QStringLiteral(" | ") + text; });
        QObject::connect(&ServiceAlerts(), &TServiceAlerts::LogSound, [this](TService*) { ++sounds; });
    }

    /// A data source without a connection to watch, day limit 30 s and night limit 60 s.
    TWatched* dataSource(int id)
    {
        // The alert limits of 1000 s lie beyond the steps used here, so restarts can be tested
        // without alerts; alert tests lower them. Tests that expect a restart after 30 s also need
        // the fixture's time of day to be inside the day window, since the night limit is 60 s.
        auto* s = f.Make<TWatched>(id);
        s->MustConnect = false;
        s->cntDelta1 = 30;
        s->cntDelta2 = 60;
        s->cntDelta1Alt = 1000;
        s->cntDelta2Alt = 1000;
        return s;
    }

    /// Moves the clocks on and runs one service-timer pass of each service, then the steps
    /// deferred after the passes.
    void pass(std::initializer_list<TService*> services, int64_t ms = 1000)
    {
        // The clock moves once for the whole list, so all services see the same time. Events are
        // processed after the last TimerEvent, which is when a restart asked for in the pass
        // really happens.
        f.Dir().Clock().Advance(ms);
        for (TService* s : services)
            s->TimerEvent();
        QCoreApplication::processEvents();
    }
};

TEST_F(Watchdog, TheCountdownInTheServicesGridFollowsTheInterfaceLanguage)
{
    // The English interface's look-up, as the loaded dictionary answers these two texts.
    ShownTextLookup() = [](const QString& t) {
        if (t == QStringLiteral("Нет связи"))
            return QStringLiteral("No connection");
        if (t == QStringLiteral("До повторного подключения осталось"))
            return QStringLiteral("Time left until reconnection");
        return t;
    };
    auto* s = f.Make<TWatched>(2);
    s->Start();
    // Ten passes of 1 s against the 15 s connection limit: 10 s gone, 5 s left.
    for (int sec = 1; sec <= 10; ++sec)
        pass({s});
    // The look-up is global and would outlast this test. FComment still reads in English
    // afterwards because the text was translated when it was built.
    ShownTextLookup() = nullptr;
    EXPECT_EQ(s->FComment, QStringLiteral("No connection: 00:00:10. Time left until reconnection: 5"));
}

TEST_F(Watchdog, ConnectionCountdownThenRestartAfterThePass)
{
    auto* s = f.Make<TWatched>(2);
    // The loops and texts below are worked out for a limit of 15 s, so the test stops here if that
    // default changes.
    ASSERT_EQ(s->cntCTime, 15);
    s->Start();
    QStringList comments;
    for (int sec = 1; sec <= 14; ++sec) {
        pass({s});
        comments << s->FComment;
    }
    // The countdown shows when 5 s or less remain: after 9 s there are 6 left and the comment is
    // empty, after 10 s there are 5 and the text appears.
    for (int sec = 1; sec <= 9; ++sec)
        EXPECT_TRUE(comments[sec - 1].isEmpty()) << sec;
    EXPECT_EQ(comments[9], QStringLiteral("Нет связи: 00:00:10. До повторного подключения осталось: 5"));
    EXPECT_EQ(comments[13], QStringLiteral("Нет связи: 00:00:14. До повторного подключения осталось: 1"));
    EXPECT_EQ(s->Stops, 0);

    // At 15 s: the restart is asked for inside the pass and runs after it.
    f.Dir().Clock().Advance(1000);
    // The steps of pass() are taken apart here, because pass() would run the deferred restart
    // before Stops could be read.
    s->TimerEvent();
    EXPECT_EQ(s->Stops, 0) << "no restart inside the pass";
    QCoreApplication::processEvents();
    EXPECT_EQ(s->Stops, 1);
    EXPECT_EQ(s->Starts, 2);
    EXPECT_EQ(s->Status, 1);
    EXPECT_TRUE(s->FComment.isEmpty());
    // The alert limit (cntCTimeAlt = cntCTime) came in the same pass, once.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], s->Caption + QStringLiteral(" | Нет связи: 00:00:15"));
    EXPECT_EQ(sounds, 1);

    // A connected source is not watched for its connection.
    s->SetConnected(true);
    // 20 s is more than the 15 s connection limit. The data watch of this source is still on, so
    // the loop has to stay short of the data limit.
    for (int i = 0; i < 20; ++i)
        pass({s});
    EXPECT_EQ(s->Stops, 1);
}

TEST_F(Watchdog, ARestartAskedForIsDroppedWhenTheUserStopsFirst)
{
    auto* s = dataSource(2);
    s->Start();
    f.Dir().Clock().Advance(30000);
    // The day limit of 30 s is reached and a restart is queued but has not run. Stop comes in
    // between, so the queued step must find the service stopped and leave it so, or the user's
    // stop would be undone.
    s->TimerEvent();
    s->Stop(); // the user, before the deferred restart runs
    QCoreApplication::processEvents();
    EXPECT_EQ(s->Status, 0);
    EXPECT_EQ(s->Starts, 1);
}

TEST_F(Watchdog, LimitsOfZeroOrLessCountAsOneSecond)
{
    auto* s = dataSource(2);
    // Day and night limits are set alike, so the result does not depend on the time of day.
    s->cntDelta1 = s->cntDelta2 = 0;
    s->cntDelta1Alt = s->cntDelta2Alt = -5;
    s->Start();
    // Time is counted in whole seconds: 500 ms gives 0, below the limit of 1, and the next 500 ms
    // makes it 1. A limit taken literally as 0 would restart the service in the first pass.
    pass({s}, 500);
    EXPECT_EQ(s->Stops, 0) << "no restart in the same second";
    EXPECT_TRUE(alerts.isEmpty());
    pass({s}, 500);
    EXPECT_EQ(s->Stops, 1);
    EXPECT_EQ(alerts.size(), 1);
}

// Both edges belong to the window. When the start is later than the end the window wraps: for
// 14:00 to 03:00, 23:00 and 02:00 are inside and 12:00 is outside. Equal edges leave a single
// moment, so 0..0 holds second 0 but not second 1.
TEST(WatchdogWindow, EdgesAndWindowsAcrossMidnight)
{
    struct Case {
        int t1, t2, tod; // seconds of the day
        bool inside;
    };
    const int h = 3600;
    const Case cases[] = {
        {6 * h, 19 * h, 6 * h, true},
        {6 * h, 19 * h, 19 * h, true},
        {6 * h, 19 * h, 19 * h + 1, false},
        {6 * h, 19 * h, 6 * h - 1, false},
        {6 * h, 19 * h, 0, false},
        {14 * h, 3 * h, 23 * h, true}, // a user nine hours east of GMT
        {14 * h, 3 * h, 2 * h, true},
        {14 * h, 3 * h, 3 * h, true},
        {14 * h, 3 * h, 3 * h + 1, false},
        {14 * h, 3 * h, 12 * h, false},
        {14 * h, 3 * h, 14 * h, true},
        {0, 0, 0, true},
        {0, 0, 1, false},
    };
    auto t = [](int sec) { return MsToDateTime(int64_t(sec) * 1000); };
    for (const Case& c : cases)
        EXPECT_EQ(InDailyWindow(t(c.tod), t(c.t1), t(c.t2)), c.inside) << c.t1 << ".." << c.t2 << " at " << c.tod;
    // A time with a date part counts by its time of day.
    EXPECT_TRUE(InDailyWindow(45000.0 + 23.0 / 24, t(14 * h), t(3 * h)));
}

TEST_F(Watchdog, DayAndNightLimitsFollowTheLocalTimeOfDay)
{
    // Countdown text at 25 s without data: the day limit (30) is 5 s away, the night limit (60) is not.
    struct Case {
        int t1h, t2h;
        int todSec; // local time of day at the check
        bool day;
    };
    const Case cases[] = {
        {8, 19, 19 * 3600, true},
        {8, 19, 19 * 3600 + 1, false},
        {8, 19, 8 * 3600, true},
        {22, 3, 1 * 3600, true},
        {22, 3, 12 * 3600, false},
    };
    int id = 2;
    for (const Case& c : cases) {
        // A new service for each case, so no limits or clocks carry over from the case before.
        auto* s = dataSource(id++);
        s->cntTime1 = c.t1h / 24.0;
        s->cntTime2 = c.t2h / 24.0;
        // The clock is set 25 s early and the pass moves it on 25 s, so the check falls exactly on
        // todSec: for 19:00:00 it starts at 18:59:35. That puts the edge itself and the second
        // after it to the test.
        f.Dir().Clock().SetLocal(EncodeDate(2024, 3, 13) + MsToDateTime(int64_t(c.todSec - 25) * 1000), 180);
        s->Start();
        pass({s}, 25000);
        if (c.day)
            EXPECT_EQ(s->FComment, QStringLiteral("Нет данных: 00:00:25. До повторного подключения осталось: 5"))
                << c.todSec;
        else
            EXPECT_TRUE(s->FComment.isEmpty()) << c.todSec;
        s->Stop();
    }
}

TEST_F(Watchdog, OutsideTheWeekOnlyServicesThatIgnoreItAreWatched)
{
    // A reference to the shared state, so the later change of InWorkWeekMargin reaches the
    // watchdog without another call.
    TTimeState& week = TimeState();
    week.InWorkWeek = false;
    week.InWorkWeekMargin = false;
    auto* plain = f.Make<TWatched>(2);
    auto* ignoring = f.Make<TWatched>(3);
    ignoring->IgnorWorkWeek = true;
    plain->Start();
    ignoring->Start();
    for (int i = 0; i < 15; ++i)
        pass({plain, ignoring});
    EXPECT_EQ(plain->Stops, 0);
    // The restart at 15 s also restarts the clock, so the second loop reaches the 15 s limit anew.
    // By then the margin is open and the alert can be raised.
    EXPECT_EQ(ignoring->Stops, 1) << "the restart limit holds";
    EXPECT_TRUE(alerts.isEmpty()) << "the connection alert needs the widened week";
    week.InWorkWeekMargin = true;
    for (int i = 0; i < 15; ++i)
        pass({plain, ignoring});
    // One alert in all, although both sources are without a connection.
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(Watchdog, HolidayNoticeSuspendsTheDataWatchUntilTheNextStart)
{
    auto* s = dataSource(2);
    s->Start();
    // Set after Start, because Start clears the flag.
    s->BlockNDAlert = true;
    // 100 s is past both the day limit of 30 s and the night limit of 60 s, so the flag alone
    // holds the restart back.
    pass({s}, 100000);
    EXPECT_EQ(s->Stops, 0);
    s->Stop();
    s->Start();
    EXPECT_FALSE(s->BlockNDAlert);
    pass({s}, 30000);
    // One stop is the call above, the other is the watchdog's restart 30 s after the new start.
    EXPECT_EQ(s->Stops, 2);
}

TEST_F(Watchdog, AHolidayNoticeLeavesTheConnectionWatched)
{
    auto* s = f.Make<TWatched>(2);
    s->Start();
    // The flag covers missing data only. Here the connection limit of 15 s is what runs out, and
    // both the restart and the alert go ahead.
    s->BlockNDAlert = true;
    for (int i = 0; i < 15; ++i)
        pass({s});
    EXPECT_EQ(s->Stops, 1) << "restarted at cntCTime without a connection";
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(Watchdog, OutsideTheWeekTheDataAlertWaitsForTheOpenWeek)
{
    TTimeState& week = TimeState();
    week.InWorkWeek = false;
    week.InWorkWeekMargin = true;
    auto* s = dataSource(2);
    s->IgnorWorkWeek = true;
    s->cntDelta1Alt = s->cntDelta2Alt = 10;
    s->Start();
    // 30 s passes the restart limit and the alert limit of 10 s together, so only the week state
    // can explain why one acts and the other does not.
    pass({s}, 30000);
    EXPECT_EQ(s->Stops, 1) << "the restart limit holds";
    EXPECT_TRUE(alerts.isEmpty()) << "no data alert outside the open week, even in the widened one";
    week.InWorkWeek = true;
    // The restart has set the data clock back, so 10 s is enough for the alert but not for another
    // restart.
    pass({s}, 10000);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(Watchdog, NothingIsRaisedOrRestartedWhileTheProgramCloses)
{
    auto* connecting = f.Make<TWatched>(2);
    auto* data = dataSource(3);
    data->cntDelta1Alt = data->cntDelta2Alt = 10;
    connecting->Start();
    data->Start();
    // Set while both services are running and their clocks count; three passes of 30 s go well
    // past the 15 s and 30 s limits.
    f.Dir().Context().AppClosing = true;
    for (int i = 0; i < 3; ++i)
        pass({connecting, data}, 30000);
    // The flag lives in the context and not in the test, so it is put back before the fixture is
    // torn down.
    f.Dir().Context().AppClosing = false;
    EXPECT_EQ(connecting->Stops, 0);
    EXPECT_EQ(data->Stops, 0);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(sounds, 0);
}

TEST_F(Watchdog, SmartRestartStopsStartsAndRestartsTheClocks)
{
    auto* s = dataSource(2);
    s->Start();
    pass({s}, 20000);
    // Called directly it acts at once: the counters are read with no event processing in between.
    s->SmartRestart();
    EXPECT_EQ(s->Stops, 1);
    EXPECT_EQ(s->Starts, 2);
    EXPECT_EQ(s->Status, 1);
    const int64_t now = f.Dir().Clock().MonotonicMs();
    EXPECT_EQ(s->cntDataTime, now);
    EXPECT_EQ(s->cntConnectTime, now);
    // The day limit (30 s) counts from the restart.
    pass({s}, 20000);
    // 20 s before the restart and 20 s after make 40 s, which would pass the limit of 30 s if the
    // clock had not been set back. Another 10 s completes 30 s from the restart.
    EXPECT_EQ(s->Stops, 1);
    pass({s}, 10000);
    EXPECT_EQ(s->Stops, 2);
}

TEST_F(Watchdog, AlertsWithoutAListenerGoToTheErrorLog)
{
    // The null receiver and slot match every listener of AlertAdd. LogSound stays connected, so
    // sounds are still counted.
    QObject::disconnect(&ServiceAlerts(), &TServiceAlerts::AlertAdd, nullptr, nullptr);
    auto* s = dataSource(2);
    s->Caption = QStringLiteral("Feed");
    s->cntDelta1Alt = s->cntDelta2Alt = 10;
    s->Start();
    pass({s}, 10000);
    EXPECT_TRUE(f.MainLog.Lines.join(u'\n').contains(QStringLiteral("Feed: Нет данных: 00:00:10")))
        << f.MainLog.Lines.join(u'\n').toStdString();
    // cntAlert off: no alert at all; cntSound off: no sound.
    const int before = sounds;
    s->cntAlert = false;
    s->cntSound = false;
    // The log already holds the first alert, so the check below looks only at lines added from
    // here on.
    const qsizetype lines = f.MainLog.Lines.size();
    pass({s}, 10000);
    EXPECT_EQ(sounds, before);
    EXPECT_FALSE(f.MainLog.Lines.mid(lines).join(u'\n').contains(QStringLiteral("Нет данных")));
}

class Reserve : public Watchdog {
protected:
    TWatched* r = nullptr;
    TWatched* s1 = nullptr;
    TWatched* s2 = nullptr;

    void SetUp() override
    {
        Watchdog::SetUp();
        r = f.Make<TWatched>(9);
        // With both watches off the reserve has no limits of its own to fail, so its starts and
        // stops come from its clients or from the test.
        r->MustConnect = r->MustData = false;
        s1 = dataSource(2);
        s2 = dataSource(3);
        // Both sources start at the same clock time and so fail in the same pass. The reserve is
        // left stopped.
        for (TWatched* s : {s1, s2}) {
            s->cntService = true;
            s->cntServiceID = 9;
            s->Start();
        }
    }
};

TEST_F(Reserve, TwoFailingSourcesShareOneReserve)
{
    // RStart counts the sources using the reserve, and RClientList keeps them in the order in
    // which they failed. RStartID is the way back from a source to its reserve, with 0 for none.
    pass({s1, s2}, 30000);
    EXPECT_EQ(r->Status, 1);
    EXPECT_FALSE(r->ManualStart);
    EXPECT_EQ(r->RStart, 2);
    EXPECT_EQ(r->RClientList, (std::vector<TService*>{s1, s2}));
    EXPECT_EQ(s1->RStartID, 9);
    EXPECT_EQ(s2->RStartID, 9);
    EXPECT_EQ(s1->Status, 1) << "the failing source itself restarted";

    // Further failures restart the sources again; the reserve keeps its count.
    pass({s1, s2}, 30000);
    // The second failure of a source that already holds the reserve must not count again: RStart
    // would become 4, and two releases would no longer bring it to 0.
    EXPECT_EQ(s1->Stops, 2);
    EXPECT_EQ(r->RStart, 2);
    EXPECT_EQ(r->Starts, 1);

    // The source's own data gives the reserve back. RStart goes from 2 to 1 and the reserve runs
    // on; at 0 it stops, because ManualStart is false.
    s1->HaveData();
    EXPECT_EQ(r->Status, 1) << "still the reserve of the second source";
    EXPECT_EQ(r->RStart, 1);
    EXPECT_EQ(r->RClientList, (std::vector<TService*>{s2}));
    EXPECT_EQ(s1->RStartID, 0);

    s2->HaveData();
    EXPECT_EQ(r->Status, 0);
    EXPECT_EQ(r->RStart, 0);
    EXPECT_TRUE(r->RClientList.empty());
}

TEST_F(Reserve, AReserveStartedByHandKeepsRunning)
{
    r->Start();
    EXPECT_TRUE(r->ManualStart);
    pass({s1}, 30000);
    // The client is counted although the reserve was already running. On release the count falls
    // to 0, but ManualStart keeps the watchdog from stopping what the user started.
    EXPECT_EQ(r->RStart, 1);
    EXPECT_EQ(r->Starts, 1) << "already working";
    s1->HaveData();
    EXPECT_EQ(r->Status, 1);
    EXPECT_EQ(r->RStart, 0);
    EXPECT_TRUE(r->RClientList.empty());
}

TEST_F(Reserve, TheReserveQuotesReachTheFailingSourceSubscribers)
{
    auto* sink = f.Make<TRecordingService>(20);
    // The sink subscribes to the failing source and not to the reserve, so a quote from the
    // reserve can reach it only through s1.
    s1->AddClient(sink);
    sink->Start();
    pass({s1}, 30000);
    ASSERT_EQ(s1->RStartID, 9);
    // Read after the restart, which sets this clock; the 1 s step that follows makes an update by
    // the relayed quote visible.
    const int64_t clock = s1->cntDataTime;
    f.Dir().Clock().Advance(1000);
    auto q = ServiceFixture::Quote(QStringLiteral("EURUSD"), 1.1f, f.Dir().Clock().NowUtc(), r->ID);
    r->QuotePost(q);
    // The quote takes two hops, so the source's queue is run before the sink's; the other way
    // round the sink would have nothing to take yet.
    s1->QTimerEvent();
    sink->QTimerEvent();
    ASSERT_EQ(sink->Received.size(), 1u);
    EXPECT_EQ(sink->Received[0].Service, 9) << "a relayed quote keeps its origin";
    EXPECT_EQ(s1->cntDataTime, clock) << "relayed quotes are not the source's own data";
    // If relayed quotes counted as recovery, the first one would release the very reserve that
    // sent it.
    EXPECT_EQ(s1->RStartID, 9);
}

TEST_F(Reserve, StoppingOrDestroyingTheFailingSourceReleasesTheReserve)
{
    pass({s1, s2}, 30000);
    ASSERT_EQ(r->RStart, 2);
    // A plain Stop gives the reserve up, whereas after the watchdog's own restart it is still
    // held.
    s1->Stop();
    EXPECT_EQ(r->RStart, 1);
    EXPECT_EQ(s1->RStartID, 0);
    // RClientList holds bare pointers, so a source being destroyed has to take itself out or the
    // reserve would keep a dangling one.
    Services().Delete(s2);
    EXPECT_EQ(r->Status, 0);
    EXPECT_TRUE(r->RClientList.empty());
}

TEST_F(Reserve, AServiceIsNeverItsOwnReserveAndAChangedReserveIsReleased)
{
    // With its own ID as reserve the source is just restarted; nothing is entered in RStartID.
    s1->cntServiceID = s1->ID;
    pass({s1}, 30000);
    EXPECT_EQ(s1->Stops, 1);
    EXPECT_EQ(s1->RStartID, 0);
    EXPECT_EQ(r->Status, 0);

    // The reserve chosen changes while the first one runs: the first is released.
    auto* r2 = f.Make<TWatched>(10);
    r2->MustConnect = r2->MustData = false;
    s1->cntServiceID = 9;
    pass({s1}, 30000);
    ASSERT_EQ(r->RStart, 1);
    // Changing the setting is followed by another failure, after which the old reserve has lost
    // its only client and stopped, and the new one runs.
    s1->cntServiceID = 10;
    pass({s1}, 30000);
    EXPECT_EQ(r->Status, 0);
    EXPECT_EQ(r2->Status, 1);
    EXPECT_EQ(s1->RStartID, 10);
    // Switching the reserve off still releases the one running.
    s1->cntService = false;
    // The release goes by the reserve actually held, in RStartID, and not by the cntService
    // switch; otherwise r2 would run on with nobody to stop it.
    s1->HaveData();
    EXPECT_EQ(r2->Status, 0);
    EXPECT_EQ(s1->RStartID, 0);
}

TEST(WatchdogText, ElapsedTimesAndReserveChoices)
{
    EXPECT_EQ(ElapsedText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(ElapsedText(3725), QStringLiteral("01:02:05"));
    // Full days are dropped: 86461 s is one day and 61 s, shown as 00:01:01.
    EXPECT_EQ(ElapsedText(86400 + 61), QStringLiteral("00:01:01"));
    // A start later than the present gives 0 and not a negative count. Part seconds are cut off:
    // 1999 ms counts as 1.
    EXPECT_EQ(ElapsedSeconds(5000, 4000), 0);
    EXPECT_EQ(ElapsedSeconds(1000, 2999), 1);

    ServiceFixture f;
    auto* a = f.Make<TWatched>(2);
    auto* b = f.Make<TWatched>(3);
    f.Make<TRecordingService>(4); // not a quote source
    // The first choice stands for no reserve and has ID 0. The service asking is left out of its
    // own list, so of the two quote sources only b remains.
    const auto choices = ReserveChoices(*a);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].ID, 0);
    EXPECT_EQ(choices[0].Caption, QStringLiteral("Нет"));
    EXPECT_EQ(choices[1].ID, b->ID);
}

} // namespace
