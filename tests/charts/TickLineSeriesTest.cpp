// The tick line: bars as four points, live ticks replacing the bars of their minutes, trimming
// and the hole test that decides whether history is reloaded.
#include "charts/mn_TickLineSeries.h"

#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

namespace {

// Checks minute rounding and the tick line, which keeps database points and live ticks in separate
// lists beside the line that is drawn. The last argument of the add calls decides whether a new
// point also goes straight into the drawn line. A refill builds that line again from both lists,
// leaving out bars whose minute has live ticks. The helpers make times on one fixed day and reduce
// points to pairs of milliseconds and price, so that whole lines can be compared.
TDateTime at(int h, int m, int s = 0, int ms = 0)
{
    return EncodeDateTime(2026, 12, 10, h, m, s, ms);
}

int64_t msAt(int h, int m, int s = 0, int ms = 0)
{
    // Whole milliseconds compare exactly, while times summed from doubles can differ in their last
    // bits.
    return DateTimeToMs(at(h, m, s, ms));
}

std::vector<std::pair<int64_t, double>> pointsOf(const std::vector<TTickPoint>& pts)
{
    std::vector<std::pair<int64_t, double>> out;
    for (const TTickPoint& p : pts)
        out.emplace_back(p.Ms, p.Y);
    return out;
}

} // namespace

TEST(TickRoutines, MinuteRoundingAndSameMinute)
{
    // Times built from sums of doubles, as a clock that adds seconds would make them.
    const TDateTime tenThirty = at(10, 0) + 30 * OneSecond;
    EXPECT_EQ(DateTimeToMs(RoundMinute(false, tenThirty)), msAt(10, 0));
    EXPECT_EQ(DateTimeToMs(RoundMinute(true, tenThirty)), msAt(10, 1));
    // The sum may land a hair beside 10:01, and rounding must absorb that: a time on the minute
    // stays there in both directions.
    const TDateTime tenOne = at(10, 0) + 60 * OneSecond;
    EXPECT_EQ(DateTimeToMs(RoundMinute(true, tenOne)), msAt(10, 1));
    EXPECT_EQ(DateTimeToMs(RoundMinute(false, tenOne)), msAt(10, 1));

    // The time is rounded up before counting, so 10:00:30 becomes 10:01 and gives 10 * 60 + 1 =
    // 601. For the same reason 23:59:30 becomes midnight and gives 0, not 1440.
    EXPECT_EQ(TickMinuteNumber(msAt(10, 0, 30)), 601);
    EXPECT_EQ(TickMinuteNumber(msAt(10, 1)), 601);
    EXPECT_EQ(TickMinuteNumber(msAt(0, 0)), 0);
    EXPECT_EQ(TickMinuteNumber(msAt(23, 59, 30)), 0);

    EXPECT_FALSE(SameMinute(at(10, 0, 59), at(10, 1, 0)));
    EXPECT_TRUE(SameMinute(at(10, 0, 0), at(10, 0, 59, 999)));
    EXPECT_FALSE(SameMinute(at(10, 0), at(11, 0))); // same minute field, an hour apart
}

TEST(TickLineSeries, BarBecomesFourPointsInItsDirection)
{
    TTickLineSeries falling;
    // A bar is stamped with the end of its minute, so 10:01 covers 10:00 and its points fall at
    // seconds 1, 20, 40 and 59. This bar closes below its open, so the high comes before the low;
    // a rising bar has the low first.
    falling.AddDBTick(at(10, 1), 1.2000, 1.2010, 1.1985, 1.1990, true);
    const std::vector<std::pair<int64_t, double>> expectFalling{
        {msAt(10, 0, 1), 1.2000}, {msAt(10, 0, 20), 1.2010}, {msAt(10, 0, 40), 1.1985}, {msAt(10, 0, 59), 1.1990}};
    EXPECT_EQ(pointsOf(falling.DBTicks().Points()), expectFalling);
    EXPECT_EQ(pointsOf(falling.Points()), expectFalling);

    TTickLineSeries rising;
    rising.AddDBTick(at(10, 1), 1.1990, 1.2010, 1.1985, 1.2000, false);
    const std::vector<std::pair<int64_t, double>> expectRising{
        {msAt(10, 0, 1), 1.1990}, {msAt(10, 0, 20), 1.1985}, {msAt(10, 0, 40), 1.2010}, {msAt(10, 0, 59), 1.2000}};
    EXPECT_EQ(pointsOf(rising.DBTicks().Points()), expectRising);
    EXPECT_TRUE(rising.Points().empty()) << "not added to the drawn line";

    TTickLineSeries unusable;
    // An open price of zero or nearly zero makes the bar unusable. Nothing enters either list,
    // even though the last argument asks for drawing.
    unusable.AddDBTick(at(10, 1), 0, 1, 0, 1, true);
    unusable.AddDBTick(at(10, 2), 0.00009, 1, 0, 1, true);
    EXPECT_TRUE(unusable.DBTicks().Empty());
    EXPECT_TRUE(unusable.Points().empty());
}

TEST(TickLineSeries, LiveTicksReplaceTheBarsOfTheirMinutesOnly)
{
    TTickLineSeries line;
    for (int m = 59; m <= 66; ++m) // bars ending 09:59 .. 10:06
        line.AddDBTick(at(9, 0) + m * OneMinute, 1.0 + m / 1000.0, 1.1, 0.9, 1.0 + m / 1000.0, false);
    // The flag keeps the tick out of the drawn line, so it appears there only after the refill.
    line.AddRTTick(at(10, 0, 30), 2.0, false);
    line.AddRTTick(at(10, 5, 10), 2.5, false);

    line.RefillTicks();
    std::vector<int64_t> barEnds;
    int liveTicks = 0;
    for (const TTickPoint& p : line.Points()) {
        // The bars reach 1.1 at most, so a price of 2.0 or more identifies a live tick.
        if (p.Y >= 2.0) {
            ++liveTicks;
            continue;
        }
        // The four points of a bar lie inside its minute, so rounding up gives its end time each
        // time. Comparing with the last entry is enough to fold them into one, as the line is in
        // time order.
        const int64_t end = RoundMinuteMs(true, p.Ms);
        if (barEnds.empty() || barEnds.back() != end)
            barEnds.push_back(end);
    }
    EXPECT_EQ(liveTicks, 2);
    // 10:01 is replaced by the 10:00:30 tick and 10:06 by the 10:05:10 tick.
    EXPECT_EQ(
        barEnds, (std::vector<int64_t>{msAt(9, 59), msAt(10, 0), msAt(10, 2), msAt(10, 3), msAt(10, 4), msAt(10, 5)}));
    for (size_t i = 1; i < line.Points().size(); ++i)
        EXPECT_LE(line.Points()[i - 1].Ms, line.Points()[i].Ms) << "the line stays in time order";

    // Without live ticks the line is exactly the database points.
    line.ClearRTTicks(true);
    EXPECT_EQ(pointsOf(line.Points()), pointsOf(line.DBTicks().Points()));
}

TEST(TickLineSeries, DeleteOldTicksKeepsTheRecentPoints)
{
    TTickLineSeries line;
    for (int m = 0; m < 10; ++m)
        line.AddRTTick(at(10, m), 1.0 + m, true);
    const TDateTime now = at(10, 10);

    line.DeleteOldTicks(now, 30 * OneSecond, true); // a length of a minute or less does nothing
    EXPECT_EQ(line.Points().size(), 10u);
    line.DeleteOldTicks(EncodeDateTime(2015, 1, 1, 0, 0, 0), 5 * OneMinute, true); // unset current time
    EXPECT_EQ(line.Points().size(), 10u);

    // The border is 10:10 minus five minutes. The tick at exactly 10:05 stays, which leaves the
    // five from 10:05 to 10:09.
    line.DeleteOldTicks(now, 5 * OneMinute, false);
    EXPECT_EQ(line.RTTicks().Count(), 5u);
    EXPECT_EQ(line.Points().size(), 10u) << "the drawn line is kept unless asked";
    line.DeleteOldTicks(now, 5 * OneMinute, true);
    ASSERT_EQ(line.Points().size(), 5u);
    EXPECT_EQ(line.Points().front().Ms, msAt(10, 5));
}

TEST(TickLineSeries, ExistTickGapTable)
{
    // The window examined is 11:00 to 12:00, and a hole is a stretch without ticks longer than 45
    // seconds. The answer is true only when such a hole touches the interval asked about.
    const TDateTime now = at(12, 0);
    const TDateTime len = 60 * OneMinute;
    const TDateTime gap = 45 * OneSecond;
    // Points every 20 s from minute a to minute b after 11:00 (both included).
    auto dense = [](int a, int b) {
        std::vector<TDateTime> out;
        // Steps of 20 seconds stay below the 45-second limit, so these points contain no hole
        // themselves.
        for (int s = a * 60; s <= b * 60; s += 20)
            out.push_back(at(11, 0) + s * OneSecond);
        return out;
    };
    auto join = [](std::vector<TDateTime> a, const std::vector<TDateTime>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::vector<TDateTime> ticks;
        TDateTime h1, h2;
        bool expected;
    };
    // The window's edges count as borders of a hole. The single tick at 11:30 leaves 11:00 to
    // 11:30 empty, which covers 11:10 to 11:20, and ticks starting at 11:10 leave a hole that
    // 11:02 to 11:03 touches.
    const std::vector<Case> cases{
        {"one point, interval inside the window", {at(11, 30)}, at(11, 10), at(11, 20), true},
        {"interval of zero length", {at(11, 30)}, at(11, 10), at(11, 10), false},
        {"interval before the window", dense(0, 60), at(9, 0), at(10, 0), false},
        {"no hole", dense(0, 60), at(11, 0), at(12, 0), false},
        {"hole touching the interval", join(dense(0, 5), dense(10, 60)), at(11, 6), at(11, 7), true},
        {"hole not touching the interval", join(dense(0, 5), dense(10, 60)), at(11, 30), at(11, 40), false},
        {"start of the window empty", dense(10, 60), at(11, 2), at(11, 3), true},
        {"end of the window empty", dense(0, 50), at(11, 55), at(11, 58), true},
    };
    for (const Case& c : cases) {
        TTickLineSeries line;
        for (TDateTime t : c.ticks)
            line.AddRTTick(t, 1.0, true);
        EXPECT_EQ(line.ExistTickGap(now, len, gap, c.h1, c.h2), c.expected) << c.what;
    }
    TTickLineSeries any;
    any.AddRTTick(at(11, 30), 1.0, true);
    EXPECT_FALSE(any.ExistTickGap(EncodeDateTime(2015, 6, 1, 0, 0, 0), len, gap, at(11, 0), at(12, 0)))
        << "an unset current time never asks for history";
    EXPECT_FALSE(any.ExistTickGap(now, 30 * OneSecond, gap, at(11, 0), at(12, 0)));
}

TEST(TickLineSeries, RefillOfManyPointsIsAMerge)
{
    TTickLineSeries line;
    const TDateTime start = at(0, 0) - 10.0;
    for (int i = 0; i < 20000; ++i)
        line.AddDBTick(start + (i + 1) * OneMinute, 1.0, 1.1, 0.9, 1.05, false);
    // live ticks over the last 1000 minutes, one every 20 s
    const TDateTime liveFrom = start + 19000 * OneMinute;
    // Three ticks a minute make 3000 ticks over exactly the last 1000 bars.
    for (int i = 0; i < 3000; ++i)
        line.AddRTTick(liveFrom + i * 20 * OneSecond, 2.0, false);
    line.RefillTicks();
    size_t live = 0, db = 0;
    for (const TTickPoint& p : line.Points())
        (p.Y == 2.0 ? live : db)++;
    EXPECT_EQ(live, 3000u);
    // A tick exactly on a minute counts for the minute it opens. If it counted for the bar ending
    // there, a 1001st bar would drop out and only 18999 would remain.
    EXPECT_EQ(db, 19000u * 4) << "the bars under the live span are replaced, the others kept";
}
