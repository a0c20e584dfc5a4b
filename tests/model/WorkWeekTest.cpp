// The trading week: its default edges in local time, the check of "now", week numbers, the
// day close and the trading-day arithmetic.
#include "model/mn_IniFiles.h"
#include "model/ws_WorkWeek.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {
// Milliseconds, the unit SetOffsets takes. The offsets below run local to GMT, local to server,
// GMT to server, so the second equals the first plus the third: -3 h + 1 h = -2 h.
constexpr int64_t H = MSecsPerHour;

TDateTime at(int y, int mo, int d, int h, int mi = 0, int s = 0, int ms = 0)
{
    return EncodeDateTime(y, mo, d, h, mi, s, ms);
}

// Weekday and milliseconds are in the text because rows differ by as little as 1 ms and turn on
// the day of the week.
QString text(TDateTime x)
{
    return FormatDateTime("ddd yyyy-MM-dd HH:mm:ss.zzz", x);
}
} // namespace

TEST(WorkWeek, DefaultWeekForLocalUtcPlus3InWinter)
{
    TestWorkDir w;
    // Local time is two hours ahead of the server, which pushes both week edges past local
    // midnight and so onto the next weekday.
    TimeState().SetOffsets({-3 * H, -2 * H, 1 * H});
    {
        // The inner scope ends this ini object before the same file is opened again below.
        TMVIniFile ini(w.File("Marrowind.ini"));
        LoadWeekSettings(ini);
        InitWorkWeek(ini);
    }
    // Sunday 23:00 and Friday 23:00 server time are Monday and Saturday 01:00 here.
    const TDateTime edge = EncodeTime(1, 0, 0, 9);
    // Days count from Monday = 0, so 5 is Saturday and Sunday would be 6.
    EXPECT_EQ(TimeState().WeekStart, 0);
    EXPECT_EQ(TimeState().WeekEnd, 5);
    EXPECT_EQ(TimeState().WeekStartTime, edge);
    EXPECT_EQ(TimeState().WeekEndTime, edge);

    // What was written reads back the same in a fresh context.
    TestWorkDir other;
    // The path still comes from w, while the time state is now that of the new context. The values
    // checked after loading can therefore come only from the file.
    TMVIniFile ini(w.File("Marrowind.ini"));
    EXPECT_TRUE(ini.ReadBool("Main", "WorkWeekGMT", false));
    // The fallback of -1 keeps a missing key from passing for Monday, which is 0.
    EXPECT_EQ(ini.ReadInteger("Main", "WeekStart", -1), 0);
    EXPECT_EQ(ini.ReadInteger("Main", "WeekEnd", -1), 5);
    EXPECT_TRUE(ini.ValueExists("Main", "WeekStartTimef"));
    LoadWeekSettings(ini);
    EXPECT_EQ(TimeState().WeekStart, 0);
    EXPECT_EQ(TimeState().WeekEnd, 5);
    EXPECT_EQ(DateTimeToMs(TimeState().WeekStartTime), DateTimeToMs(edge));
    EXPECT_EQ(DateTimeToMs(TimeState().WeekEndTime), DateTimeToMs(edge));
}

TEST(WorkWeek, DefaultWeekIsWrittenOnlyWhenAutomaticOrOnAFirstRun)
{
    TestWorkDir w;
    TimeState().SetOffsets({-3 * H, -2 * H, 1 * H});
    TMVIniFile ini(w.File("Marrowind.ini"));
    // With the automatic week off and no first run, InitWorkWeek must leave the user's Wednesday
    // (2) alone.
    ini.WriteBool("Main", "ConfAutoWeek", false);
    ini.WriteInteger("Main", "WeekStart", 2);
    LoadWeekSettings(ini);
    InitWorkWeek(ini);
    EXPECT_EQ(ini.ReadInteger("Main", "WeekStart", -1), 2);
    EXPECT_EQ(TimeState().WeekStart, 2);
    // The missing key shows that the call wrote no default week, not merely that WeekStart
    // survived it.
    EXPECT_FALSE(ini.ValueExists("Main", "WorkWeekGMT"));

    ini.WriteBool("Main", "FirstRun", true);
    InitWorkWeek(ini);
    EXPECT_EQ(ini.ReadInteger("Main", "WeekStart", -1), 0);
    EXPECT_TRUE(ini.ReadBool("Main", "WorkWeekGMT", false));

    // Once written, a later first-run start keeps the user's week.
    ini.WriteInteger("Main", "WeekStart", 3);
    // Since the previous InitWorkWeek the test has changed WeekStart alone, so the different
    // outcome comes from what that call left behind.
    InitWorkWeek(ini);
    EXPECT_EQ(ini.ReadInteger("Main", "WeekStart", -1), 3);
}

TEST(WorkWeek, HandEditedSettingsOutOfRangeFallBackToDefaults)
{
    TestWorkDir w;
    TMVIniFile ini(w.File("Marrowind.ini"));
    // InitWorkWeek is not called here, so the fallbacks are those of LoadWeekSettings itself:
    // Sunday (6) 23:00 for the start and Friday (4) for the end.
    ini.WriteInteger("Main", "WeekStart", 9);
    ini.WriteInteger("Main", "WeekEnd", -1);
    ini.WriteString("Main", "WeekStartTimef", "nan");
    ini.WriteString("Main", "WeekStartTime", "garbage");
    // Whole days are dropped and the fraction is kept: 45352.25 gives .25 of a day, which is
    // 06:00.
    ini.WriteFloat("Main", "WeekEndTimef", 45352.25);
    LoadWeekSettings(ini);
    EXPECT_EQ(TimeState().WeekStart, 6);
    EXPECT_EQ(TimeState().WeekEnd, 4);
    EXPECT_EQ(DateTimeToMs(TimeState().WeekStartTime), 23 * H);
    EXPECT_EQ(DateTimeToMs(TimeState().WeekEndTime), 6 * H);
}

TEST(WorkWeek, CheckBoundariesWithLocalTimeEqualToServerTime)
{
    TestWorkDir w;
    // A zero local-to-server offset leaves the edges on the server's own days, Sunday and Friday,
    // so the rows can be read as server time.
    TimeState().SetOffsets({-1 * H, 0, 1 * H});
    TMVIniFile ini(w.File("Marrowind.ini"));
    LoadWeekSettings(ini);
    InitWorkWeek(ini);
    ASSERT_EQ(TimeState().WeekStart, 6);
    ASSERT_EQ(TimeState().WeekEnd, 4);

    // 2024-03-15 is a Friday.
    struct Row {
        TDateTime now;
        // The margin opens an hour before the week does, between 21:59:59 and 22:00:01 on Sunday,
        // but closes together with it on Friday. Default edges lie 9 ms past the hour, so 23:00:00
        // sharp still belongs to the state before the edge: in the week on Friday, outside it on
        // Sunday.
        bool inWeek, margin;
    } rows[] = {
        {at(2024, 3, 13, 12), true, true},
        {at(2024, 3, 15, 22, 59, 59), true, true},
        {at(2024, 3, 15, 23, 0, 0), true, true},
        {at(2024, 3, 15, 23, 0, 1), false, false},
        {at(2024, 3, 16, 12), false, false},
        {at(2024, 3, 17, 21, 59, 59), false, false},
        {at(2024, 3, 17, 22, 0, 1), false, true},
        {at(2024, 3, 17, 22, 30), false, true},
        {at(2024, 3, 17, 23, 0, 0), false, true},
        {at(2024, 3, 17, 23, 0, 1), true, true},
        {at(2024, 3, 18, 0, 0, 0), true, true},
    };
    for (const Row& r : rows) {
        // The clock is set before the check because WorkWeekCheck takes no time argument and
        // judges the current one.
        w.Clock().SetLocal(r.now);
        WorkWeekCheck();
        EXPECT_EQ(TimeState().WeekComputed, r.inWeek) << text(r.now).toStdString();
        EXPECT_EQ(TimeState().InWorkWeekMargin, r.margin) << text(r.now).toStdString();
        // The rest of the program always sees true.
        EXPECT_TRUE(TimeState().InWorkWeek);
    }
}

TEST(WorkWeek, OpenAndCloseActionsRunOncePerChange)
{
    TestWorkDir w;
    TimeState().SetOffsets({-1 * H, 0, 1 * H});
    int opened = 0, closed = 0;
    QList<bool> seenByAction;
    TimeState().OnWeekOpen = [&] {
        ++opened;
        seenByAction << TimeState().InWorkWeek;
    };
    TimeState().OnWeekClose = [&] {
        ++closed;
        seenByAction << TimeState().InWorkWeek;
    };
    // Wednesday: in the week from the start, nothing to run.
    w.Clock().SetLocal(at(2024, 3, 13, 12));
    WorkWeekCheck();
    // A fresh context counts as being in the week, so a first check inside it is no change and
    // runs neither action.
    EXPECT_EQ(opened + closed, 0);
    // Through Friday's close, the weekend, and Sunday's opening, minute by minute.
    w.Clock().SetLocal(at(2024, 3, 15, 22, 0));
    // 4320 checks, from Friday 22:00 to Monday 21:59, cross one close and one opening. An action
    // tied to the state instead of the change would run thousands of times.
    for (int i = 0; i < 3 * 24 * 60; ++i) {
        WorkWeekCheck();
        w.Clock().Advance(MSecsPerMinute);
    }
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(opened, 1);
    // During its action the check shows the new value.
    EXPECT_EQ(seenByAction, (QList<bool>{false, true}));
    EXPECT_TRUE(TimeState().InWorkWeek);
}

TEST(WorkWeek, FailingActionStillLeavesTheWeekOpenToOthersAndDoesNotRepeat)
{
    TestWorkDir w;
    TimeState().SetOffsets({-1 * H, 0, 1 * H});
    int closed = 0;
    TimeState().OnWeekClose = [&] {
        ++closed;
        throw std::runtime_error("export failed");
    };
    // The first check already falls outside the week, which counts as a change and runs the close
    // action.
    w.Clock().SetLocal(at(2024, 3, 16, 12)); // Saturday
    // The exception must not leave WorkWeekCheck, and InWorkWeek must be back at true although the
    // action threw.
    WorkWeekCheck();
    EXPECT_TRUE(TimeState().InWorkWeek);
    EXPECT_FALSE(TimeState().WeekComputed);
    EXPECT_FALSE(TimeState().InWorkWeekMargin);
    WorkWeekCheck();
    // The change counts as handled even though its action failed, so the second check does not try
    // again.
    EXPECT_EQ(closed, 1);
}

TEST(WorkWeek, OffsetsFollowTheServerZoneAcrossItsSwitchAndTheWeekMovesWithThem)
{
    TestWorkDir w;
    // UTC+3 without daylight time; the server switches at 2024-03-31 01:00 GMT.
    TimeState().SetZones(
        std::make_unique<TFixedTimeZone>(180), std::make_unique<TTziTimeZone>(BuiltinServerTZI(), ServerZoneName));
    // 03:30 at UTC+3 is 00:30 GMT, half an hour before the server's switch.
    w.Clock().SetLocal(at(2024, 3, 31, 3, 30), 180);
    ASSERT_TRUE(InitTime(0, false));
    TMVIniFile ini(w.File("Marrowind.ini"));
    LoadWeekSettings(ini);
    InitWorkWeek(ini);
    EXPECT_EQ(TimeState().WeekStart, 0);
    // The server is still at GMT+1, two hours behind local time, so Sunday 23:00 there is Monday
    // 01:00 here, plus the 9 ms of a default edge.
    EXPECT_EQ(DateTimeToMs(TimeState().WeekStartTime), 1 * H + 9);

    EXPECT_FALSE(RefreshTimeOffsets(&ini)); // nothing changed yet
    w.Clock().Advance(40 * MSecsPerMinute); // 04:10 local, 01:10 GMT: the server is on summer time
    ASSERT_TRUE(RefreshTimeOffsets(&ini));
    EXPECT_EQ(TimeState().Offsets(), (TTimeOffsets{-3 * H, -1 * H, 2 * H}));
    // Sunday 23:00 server time is Monday 00:00 here now.
    EXPECT_EQ(TimeState().WeekStart, 0);
    EXPECT_EQ(DateTimeToMs(TimeState().WeekStartTime), 9);
    EXPECT_EQ(TimeState().WeekEnd, 5);
    // The refresh writes the moved week to the ini as well as to the time state.
    EXPECT_EQ(ini.ReadInteger("Main", "WeekEnd", -1), 5);
    EXPECT_EQ(DateTimeToMs(ini.ReadDateTime("Main", "WeekEndTime", 0)), 9);

    // At most once a minute.
    TimeState().SetZones(std::make_unique<TFixedTimeZone>(240), nullptr);
    w.Clock().Advance(30 * MSecsPerSec);
    // Only 30 s have passed since the last refresh, so the new local zone is not picked up yet.
    // This refused call does not restart the minute: the next one, 30 s later, succeeds at exactly
    // 60 s.
    EXPECT_FALSE(RefreshTimeOffsets(&ini));
    w.Clock().Advance(30 * MSecsPerSec);
    EXPECT_TRUE(RefreshTimeOffsets(&ini));
    EXPECT_EQ(TimeState().Offsets().localToGmtMs, -4 * H);
}

TEST(WeekNum, TableAroundTheSwitchOf2016)
{
    TestWorkDir w;
    struct Row {
        TDateTime x;
        // The kind names the stretch of the calendar a time falls in. Kinds 1 to 3 include their
        // last millisecond: 26 February 2016 22:00 is still kind 1 and 1 ms later is kind 2. Kind
        // 3 is the extra hour on 4 March, after 22:00 up to and including 23:00, and it stays in
        // week 2633. From kind 4 on, weeks turn at 23:00; 15 March 2024 is 2933 days, or 419
        // weeks, after 4 March 2016.
        int week, kind;
    } rows[] = {
        {WeekNumBase, 0, 0},
        {WeekNumBase - 100, 0, 0},
        {WeekNumBase + 1.0 / 86400000.0, 0, 1},
        {WeekNumBase + 7, 1, 1},
        {42426 + 22.0 / 24, 2632, 1},
        {42426 + 22.0 / 24 + 1.0 / 86400000.0, 2632, 2},
        {42433 + 22.0 / 24, 2633, 2}, // not 2632: the division is exact in milliseconds
        {42433 + 22.5 / 24, 2633, 3},
        {42433 + 23.0 / 24, 2633, 3},
        {at(2016, 3, 4, 23, 0, 0, 1), 2634, 4},
        {at(2016, 3, 11, 22, 59, 59, 999), 2634, 4},
        {at(2016, 3, 11, 23, 0, 0), 2635, 4},
        {at(2024, 3, 15, 23, 0, 0, 1), 2634 + 419, 4},
        {std::nan(""), 0, 0},
    };
    for (const Row& r : rows) {
        // Starting from -1 proves that WeekNum sets the kind itself, also for NaN and for times at
        // or before the base, where it is 0.
        int kind = -1;
        EXPECT_EQ(WeekNum(kind, r.x), r.week) << text(r.x).toStdString();
        EXPECT_EQ(kind, r.kind) << text(r.x).toStdString();
    }
    EXPECT_EQ(WeekNumOf(42433 + 22.0 / 24), 2633);
    EXPECT_EQ(WeekNumSwitch, 2632);
}

TEST(WeekNum, DayCloseTable)
{
    TestWorkDir w;
    struct Row {
        // Type 2 changes from 22 to 23 at midnight starting 4 March 2016, type 3 when the week
        // number reaches 2632, on 26 February at 22:00. Types 0 and 1 give 23 even for 2010,
        // before both changes.
        int type;
        TDateTime x;
        int hour;
    } rows[] = {
        {2, at(2016, 3, 3, 23, 59), 22},
        {2, at(2016, 3, 4, 0, 0), 23},
        {3, at(2016, 2, 26, 21, 59), 22}, // week 2631
        {3, at(2016, 2, 26, 22, 0), 23}, // week 2632
        {1, at(2010, 1, 1, 12), 23},
        {0, at(2010, 1, 1, 12), 23},
    };
    for (const Row& r : rows) {
        int hour = 0;
        EXPECT_EQ(GetDayCloseTime(hour, r.type, r.x), EncodeTime(r.hour, 0, 0)) << text(r.x).toStdString();
        EXPECT_EQ(hour, r.hour);
        EXPECT_EQ(DayCloseHour(r.type, r.x), r.hour);
        EXPECT_EQ(DayCloseTime(r.type, r.x), EncodeTime(r.hour, 0, 0));
    }
}

TEST(WorkWeek, CutToWorkWeekTable)
{
    TestWorkDir w;
    struct Row {
        // A time after Friday's close and before Sunday 23:00 is moved back to that close; both
        // edges themselves pass unchanged. The close is 22:00 on 26 February and 23:00 on 4 March,
        // so 22:30 is cut on the first date and kept on the second.
        TDateTime in, out;
    } rows[] = {
        {at(2016, 3, 4, 22, 30), at(2016, 3, 4, 22, 30)},
        {at(2016, 2, 26, 22, 30), at(2016, 2, 26, 22, 0)},
        {at(2016, 2, 26, 22, 0), at(2016, 2, 26, 22, 0)},
        {at(2016, 2, 26, 22, 0, 0, 1), at(2016, 2, 26, 22, 0)},
        {at(2016, 3, 4, 23, 0), at(2016, 3, 4, 23, 0)},
        {at(2016, 3, 4, 23, 59), at(2016, 3, 4, 23, 0)},
        {at(2016, 3, 5, 10), at(2016, 3, 4, 23, 0)},
        {at(2016, 3, 6, 22, 59, 59, 999), at(2016, 3, 4, 23, 0)},
        {at(2016, 3, 6, 23, 0), at(2016, 3, 6, 23, 0)},
        {at(2016, 2, 27, 0, 0), at(2016, 2, 26, 22, 0)},
        {at(2016, 3, 7, 3, 0), at(2016, 3, 7, 3, 0)},
    };
    for (const Row& r : rows) {
        TDateTime x = r.in;
        // The argument is changed in place, and the result is true when it needed no cut.
        EXPECT_EQ(CutToWorkWeek(x), r.in == r.out) << text(r.in).toStdString();
        EXPECT_EQ(x, r.out) << text(r.in).toStdString() << " -> " << text(x).toStdString();
    }
}

TEST(WorkWeek, TradeDaysTable)
{
    TestWorkDir w;
    // 2024-03-16 Saturday, 2024-03-18 Monday.
    struct Row {
        // Counts weekdays backwards, with x's own day as the first if it is one. Six from Monday
        // the 18th are 18, 15, 14, 13, 12 and 11. A count of zero or less gives the day after x,
        // whatever the count and even if that day is a Sunday.
        int count;
        TDateTime x;
        TDateTime day;
    } rows[] = {
        {1, at(2024, 3, 16, 12), EncodeDate(2024, 3, 15)},
        {1, at(2024, 3, 17, 12), EncodeDate(2024, 3, 15)},
        {2, at(2024, 3, 18, 12), EncodeDate(2024, 3, 15)},
        {1, at(2024, 3, 18, 12), EncodeDate(2024, 3, 18)},
        {5, at(2024, 3, 15, 12), EncodeDate(2024, 3, 11)},
        {6, at(2024, 3, 18, 0), EncodeDate(2024, 3, 11)},
        {11, at(2024, 3, 16, 0), EncodeDate(2024, 3, 1)},
        {0, at(2024, 3, 16, 12), EncodeDate(2024, 3, 17)},
        {-3, at(2024, 3, 13, 12), EncodeDate(2024, 3, 14)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TradeDays(r.count, r.x), r.day) << r.count << " " << text(r.x).toStdString();
    // NaN has no day to count from and gives 0.
    EXPECT_EQ(TradeDays(1, std::nan("")), 0.0);
}
