// The floating chart's geometry (axis styles, breaks, the compressed time axis, value range,
// day separators, thinning) and its model driven by a manual clock.
#include "charts/mn_FlyChart.h"

#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "support/TestWorkDir.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Expected times go through the same TDateTime conversion as the model's ticks, so both sides
// count milliseconds from the same origin.
int64_t ms(int y, int mo, int d, int h, int mi, int s = 0)
{
    return DateTimeToMs(EncodeDateTime(y, mo, d, h, mi, s));
}

// The points share one value, for the tests where only the times matter.
std::vector<TTickPoint> pointsAt(const std::vector<int64_t>& times, double y = 1.0)
{
    std::vector<TTickPoint> out;
    for (int64_t t : times)
        out.push_back({t, y});
    return out;
}

} // namespace

TEST(FlyChartGeometry, TimeAxisStyleByWindowLength)
{
    struct Row {
        int win;
        int64_t incMs;
        const char* format;
        bool exact;
        bool ticks;
    };
    // Windows are in minutes. From 2880, two days, the labels turn into dates and the tick marks
    // go; at 7200 the steps are no longer exact. The 7-minute row gets an hourly step, not the 20
    // s of 5 minutes or the 60 s of 10, which shows that lengths are matched exactly and not
    // rounded to a neighbour.
    const std::vector<Row> rows{
        {1, 5 * MSecsPerSec, "HH:mm:ss", true, true}, {5, 20 * MSecsPerSec, "HH:mm", true, true},
        {10, 60 * MSecsPerSec, "HH:mm", true, true}, {30, 5 * MSecsPerMinute, "HH:mm", true, true},
        {60, 10 * MSecsPerMinute, "HH:mm", true, true}, {120, 30 * MSecsPerMinute, "HH:mm", true, true},
        {240, MSecsPerHour, "HH:mm", true, true}, {480, MSecsPerHour, "HH:mm", true, true},
        {960, 2 * MSecsPerHour, "HH:mm", true, true}, {1440, 4 * MSecsPerHour, "HH:mm", true, true},
        {2880, MSecsPerDay, "dd.MMM", true, false}, {4320, MSecsPerDay, "dd.MMM", true, false},
        {7200, MSecsPerDay, "dd.MMM", false, false}, {7, MSecsPerHour, "HH:mm", true, true}, // a length of no menu item
    };
    for (const Row& r : rows) {
        const TTimeAxisStyle s = TimeAxisStyleFor(r.win);
        EXPECT_EQ(s.IncrementMs, r.incMs) << r.win;
        EXPECT_EQ(s.LabelFormat, QString::fromLatin1(r.format)) << r.win;
        EXPECT_EQ(s.ExactSteps, r.exact) << r.win;
        EXPECT_EQ(s.TickMarks, r.ticks) << r.win;
    }
    // The neighbour is looked up among the offered lengths, and at either end the length stays as
    // it is.
    EXPECT_EQ(LongerChartWindow(5), 10);
    EXPECT_EQ(ShorterChartWindow(5), 1);
    EXPECT_EQ(LongerChartWindow(7200), 7200);
    EXPECT_EQ(ShorterChartWindow(1), 1);
    EXPECT_EQ(ValueFormatFor(3), QStringLiteral("#,##0.000"));
    EXPECT_EQ(ValueFormatFor(0), QStringLiteral("#,##0"));
}

TEST(FlyChartGeometry, TimeLabelsNameTheMonthInTheInterfaceLanguage)
{
    struct Row {
        const char* format;
        int month;
        int lang;
        const char* label;
    };
    const std::vector<Row> rows{
        {"dd.MMM", 12, 0, "13.дек"}, {"dd.MMM", 12, 1, "13.Dec"}, {"dd.MMM", 1, 0, "13.янв"},
        {"dd.MMM", 5, 0, "13.май"}, {"dd.MMM", 5, 1, "13.May"}, {"dd.MMM", 9, 0, "13.сен"}, {"HH:mm", 12, 0, "10:37"},
        {"HH:mm:ss", 12, 1, "10:37:05"}, {"dd.MM.yy", 12, 0, "13.12.26"}, // numbers only: the same in both languages
        {"MMMM", 12, 0, "December"}, // a pattern the chart never uses stays as Qt gives it
    };
    for (const Row& r : rows) {
        // Day 13 cannot be a month, so a swapped day and month would show in the label.
        const QString got = TimeAxisLabel(QString::fromLatin1(r.format), ms(2026, r.month, 13, 10, 37, 5), r.lang);
        EXPECT_EQ(got.toStdString(), r.label) << r.format << " month " << r.month << " lang " << r.lang;
    }
    for (int m = 1; m <= 12; ++m) {
        // The Russian names are three letters long for every month, with no trailing dot. The
        // English ones are compared with the C locale, so the result does not depend on the
        // machine's settings.
        EXPECT_EQ(ShortMonthName(m, 0).size(), 3) << m;
        EXPECT_EQ(ShortMonthName(m, 1), QLocale::c().monthName(m, QLocale::ShortFormat)) << m;
    }
    EXPECT_TRUE(ShortMonthName(0, 0).isEmpty());
    EXPECT_TRUE(ShortMonthName(13, 1).isEmpty());
    // A time too far away for a calendar date gives an empty label.
    EXPECT_TRUE(TimeAxisLabel(QStringLiteral("dd.MMM"), std::numeric_limits<int64_t>::max(), 0).isEmpty());
}

TEST(FlyChartGeometry, WeekendIsCutOutOfTheWindow)
{
    // Fri 2026-12-04 until 22:00, then Sun 2026-12-06 from 23:00.
    std::vector<int64_t> times;
    // Both loops include their last minute, so the runs end exactly at 22:00 and 23:20, and the 49
    // hours between them are the only gap.
    for (int m = 0; m <= 120; ++m)
        times.push_back(ms(2026, 12, 4, 20, 0) + m * MSecsPerMinute);
    for (int m = 0; m <= 20; ++m)
        times.push_back(ms(2026, 12, 6, 23, 0) + m * MSecsPerMinute);
    const auto points = pointsAt(times);
    const auto breaks = FindDayBreaks(points);
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].StartMs, ms(2026, 12, 4, 22, 0));
    EXPECT_EQ(breaks[0].EndMs, ms(2026, 12, 6, 23, 0));

    // The window holds 60 minutes of shown time. Sunday supplies 20 of them, from 23:00 to 23:20,
    // and the other 40 are taken from before Friday's 22:00, which puts the start at 21:20. The
    // right edge gets 72 s of room, 2% of this window.
    const TTimeWindow w = ComputeTimeWindow(ms(2026, 12, 6, 23, 20), 60 * MSecsPerMinute, breaks);
    EXPECT_EQ(w.MinMs, ms(2026, 12, 4, 21, 20));
    EXPECT_EQ(w.MaxMs, ms(2026, 12, 6, 23, 20) + 72 * MSecsPerSec);

    const TCompressedTimeAxis axis(w.MinMs, w.MaxMs, breaks);
    // The 49 hours of the break do not count: what is shown is the 60 minutes and the room at the
    // right.
    EXPECT_EQ(axis.ShownMs(), 60 * MSecsPerMinute + 72 * MSecsPerSec);
    EXPECT_DOUBLE_EQ(axis.Fraction(ms(2026, 12, 4, 22, 0)), axis.Fraction(ms(2026, 12, 6, 23, 0)))
        << "Friday's last point and Sunday's first stand side by side";
    EXPECT_NEAR(axis.Fraction(ms(2026, 12, 4, 21, 20)), 0.0, 1e-12);
    // The comparison is strict, so a label may stand on either edge of the break.
    for (int64_t t : axis.LabelTimes(10 * MSecsPerMinute))
        EXPECT_FALSE(t > breaks[0].StartMs && t < breaks[0].EndMs) << "no label inside the cut";

    // Two neighbours two days apart give a break; a day less a millisecond does not.
    EXPECT_EQ(FindDayBreaks(pointsAt({0, 2 * MSecsPerDay})).size(), 1u);
    EXPECT_TRUE(FindDayBreaks(pointsAt({0, MSecsPerDay - 1})).empty());
}

TEST(FlyChartGeometry, ValueRangeOfTheVisiblePoints)
{
    std::vector<TTickPoint> pts;
    pts.push_back({0, 100.0}); // before the window: ignored
    pts.push_back({10, 1.2000});
    pts.push_back({20, 1.2100});
    const TValueScale s = ScaleValues(pts, 5, 4);
    ASSERT_TRUE(s.Valid);
    // The top is widened first, by 5% of the raw range: 1.2100 + 0.0005 = 1.2105. The bottom then
    // takes 5% of the range already widened, 0.0105, and becomes 1.199475. The order matters, for
    // the two margins differ.
    EXPECT_NEAR(s.Hi, 1.2105, 1e-12);
    EXPECT_NEAR(s.Lo, 1.2000 - (1.2105 - 1.2000) * 0.05, 1e-12);
    EXPECT_EQ(s.IncrementPoints, 50); // 110.25 points
    // No point lies at or after 21, so there is no scale to give.
    EXPECT_FALSE(ScaleValues(pts, 21, 4).Valid);

    // A flat run: one price point of room each way (two decimals: 0.01), increment one point.
    struct Flat {
        double price;
        int decimals;
        double point;
    };
    // A flat run has no range to take 5% of, so without a fixed margin the scale would have zero
    // height. The row with price 0 shows that zero is a price like any other.
    for (const Flat& f : std::vector<Flat>{{23.22, 2, 0.01}, {1.1050, 4, 0.0001}, {7.0, 0, 1.0}, {0.0, 2, 0.01}}) {
        const std::vector<TTickPoint> flat{{0, f.price}, {10, f.price}, {20, f.price}};
        for (int64_t from : {0, 20}) { // several points, or only the last one in the window
            const TValueScale v = ScaleValues(flat, from, f.decimals);
            ASSERT_TRUE(v.Valid) << f.price;
            EXPECT_NEAR(v.Hi, f.price + f.point, 1e-12) << f.price;
            EXPECT_NEAR(v.Lo, f.price - f.point, 1e-12) << f.price;
            EXPECT_EQ(v.IncrementPoints, 1) << f.price;
        }
    }

    // All-negative prices scale like any others.
    std::vector<TTickPoint> neg{{0, -5.0}, {1, -3.0}};
    // The range is 2, so the top is -2.9 and the bottom -5.105. A margin computed from the price
    // instead of the range would have the wrong sign here.
    const TValueScale n = ScaleValues(neg, 0, 2);
    EXPECT_LT(n.Lo, -5.0);
    EXPECT_GT(n.Hi, -3.0);
    EXPECT_LT(n.Hi, 0.0);

    struct Row {
        double range;
        int inc;
    };
    for (const Row& r : std::vector<Row>{{0.0600, 100}, {0.0150, 50}, {0.0060, 20}, {0.0025, 5}, {0.0010, 1}}) {
        // The two margins multiply the raw range by 1.05 twice, which is 1.1025. Dividing by it
        // first makes the finished scale span exactly r.range: 0.0600 is 600 points at four
        // decimals and takes a step of 100.
        std::vector<TTickPoint> p{{0, 1.0}, {1, 1.0 + r.range / 1.1025}};
        EXPECT_EQ(ScaleValues(p, 0, 4).IncrementPoints, r.inc) << r.range;
    }

    double lo = 1.0, hi = 2.0;
    // Only the side that the bid has passed moves. The new span is 2.5 - 1.0 = 1.5, and 5% of it
    // goes above the bid, giving 2.575.
    WidenAroundBid(2.5, lo, hi);
    EXPECT_DOUBLE_EQ(hi, 2.5 + 1.5 * 0.05);
    EXPECT_DOUBLE_EQ(lo, 1.0);
}

TEST(FlyChartGeometry, DaySeparatorsAndMidnightPoints)
{
    const int64_t midnight = ms(2026, 12, 10, 0, 0);
    struct Case {
        const char* what;
        std::vector<int64_t> times;
        std::vector<size_t> expected;
    };
    // The expected numbers are the indices of the points that open a new day. The first point of
    // the range opens none, as the row within one day shows.
    const std::vector<Case> cases{
        {"across midnight", {midnight - MSecsPerMinute, midnight + MSecsPerMinute}, {1}},
        {"a point exactly on midnight ends the day before",
            {midnight - MSecsPerMinute, midnight, midnight + MSecsPerMinute}, {2}},
        {"within one day", {midnight + MSecsPerMinute, midnight + 2 * MSecsPerMinute}, {}},
        {"two midnights", {midnight - MSecsPerMinute, midnight + MSecsPerMinute, midnight + MSecsPerDay + 1000},
            {1, 2}},
    };
    for (const Case& c : cases) {
        const auto pts = pointsAt(c.times);
        // The last index is inclusive, hence size() - 1; an empty list would wrap around here, and
        // no case has one.
        EXPECT_EQ(DaySeparatorIndices(pts, 0, pts.size() - 1), c.expected) << c.what;
    }
}

TEST(FlyChartGeometry, LabelSpacingAndThinning)
{
    // "HH:mm" labels every 20 s would repeat: a step of whole minutes with room for the text.
    EXPECT_EQ(LabelStepMs(20 * MSecsPerSec, MSecsPerMinute, 100.0 / MSecsPerMinute, 30), MSecsPerMinute);
    // At 20 pixels a minute a text of 30 does not fit into one step, so the step becomes two
    // minutes, 40 pixels. At 100 pixels a minute, as above, one minute is enough.
    EXPECT_EQ(LabelStepMs(20 * MSecsPerSec, MSecsPerMinute, 20.0 / MSecsPerMinute, 30), 2 * MSecsPerMinute);
    // Five seconds are 5000 pixels here and the format shows seconds, so the wanted step stays.
    EXPECT_EQ(LabelStepMs(5 * MSecsPerSec, MSecsPerSec, 1.0, 30), 5 * MSecsPerSec);

    // The object remembers accepted labels, so the order of these calls matters: 11 fails because
    // 10 was taken. The last call goes back to the left of 50 and still passes, so labels need not
    // come in rising order.
    TLabelSpacing spacing;
    EXPECT_TRUE(spacing.Accept(10, 30));
    EXPECT_FALSE(spacing.Accept(11, 30)) << "overlapping label";
    EXPECT_TRUE(spacing.Accept(50, 30)) << "far enough right";
    EXPECT_TRUE(spacing.Accept(20, 5)) << "narrow text fits the distance";

    // 100,000 points over 1,000 pixels: per column at most four, and the extremes survive.
    std::vector<TTickPoint> pts;
    // One point in every thousand is a peak of 9.0, the others stay at 0.6 or below. With 100
    // points to a pixel the 100 peaks fall ten pixels apart, so each is the highest point of its
    // own column.
    for (int i = 0; i < 100000; ++i)
        pts.push_back({int64_t(i) * 100, (i % 1000 == 500) ? 9.0 : (i % 7) * 0.1});
    const TCompressedTimeAxis axis(0, pts.back().Ms, {});
    const auto kept = DecimateForPixels(pts, 0, pts.size() - 1, axis, 1000);
    EXPECT_LE(kept.size(), 4000u);
    // The kept indices must rise, or the line drawn through them would run backwards.
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    size_t peaks = 0;
    for (size_t i : kept)
        peaks += pts[i].Y == 9.0;
    // Thinning by a fixed stride could skip peaks; all 100 have to be kept.
    EXPECT_EQ(peaks, 100u);
    EXPECT_EQ(kept.front(), 0u);
    // Both end points are kept too, so the thinned line is as long as the full one.
    EXPECT_EQ(kept.back(), pts.size() - 1);
}

// The model is constructed from the work folder's clock, so work has to be declared before it.
// Tests move that clock by hand, and the symbol has id 1, under which its line is looked up.
class FlyChartModelTest : public ::testing::Test {
protected:
    TestWorkDir work;
    TSymbol eur{1};
    TFlyChartModel model{work.Clock()};

    // Four decimals make one price point 0.0001, the size of the price steps used below.
    void SetUp() override { eur.SetRound(4); }
};

TEST_F(FlyChartModelTest, ShowFollowsTheLastPointUntilTheFirstQuote)
{
    // History until Friday 22:00; the chart is shown on Sunday 23:20.
    TTickLineSeries& line = model.ChartMake(eur);
    for (int m = 0; m <= 60; ++m)
        line.AddRTTick(EncodeDateTime(2026, 12, 4, 21, 0, 0) + m * OneMinute, 1.1 + m * 1e-4, true);
    // The clock is set before the chart is shown, two days past the last point, so a window placed
    // by the clock would differ plainly from one placed by the data.
    work.Clock().SetLocal(EncodeDateTime(2026, 12, 6, 23, 20, 0));
    model.SetDefWin(60);
    model.ChartShow(&eur);
    EXPECT_TRUE(model.FollowLastPoint());
    // The right edge is the last point at 22:00 plus the 72 s of room, not the clock's Sunday
    // evening.
    EXPECT_EQ(model.MaxMs(), ms(2026, 12, 4, 22, 0) + 72 * MSecsPerSec);
    EXPECT_EQ(model.MinMs(), ms(2026, 12, 4, 21, 0));
    ASSERT_TRUE(model.HasValueRange());
    // The lowest visible price is 1.1, and the margin puts the scale's bottom below it.
    EXPECT_LT(model.ValueMin(), 1.1);

    // The first quote two days after the last point cuts the gap out and follows the clock.
    eur.DayDT = EncodeDateTime(2026, 12, 6, 23, 20, 0);
    eur.DayBid = 1.2f;
    model.ChartValue(eur);
    EXPECT_FALSE(model.FollowLastPoint());
    ASSERT_EQ(model.Breaks().size(), 1u);
    EXPECT_EQ(model.Breaks()[0].StartMs, ms(2026, 12, 4, 22, 0));
    EXPECT_EQ(model.MaxMs(), ms(2026, 12, 6, 23, 20) + 72 * MSecsPerSec);
    // The break runs from Friday 22:00 to the quote itself at Sunday 23:20, 49 hours 20 minutes.
    // None of the window's 60 minutes lies after the break, so all of them come from Friday and
    // the start moves back to 21:00.
    EXPECT_EQ(model.MinMs(), ms(2026, 12, 6, 22, 20) - (ms(2026, 12, 6, 23, 20) - ms(2026, 12, 4, 22, 0)));
    EXPECT_GE(model.ValueMax(), 1.2);
}

TEST_F(FlyChartModelTest, HistoryLoadLeavesTheMinuteInProgressToLiveTicks)
{
    work.Clock().SetLocal(EncodeDateTime(2026, 12, 10, 10, 0, 30));
    // The source's bars carry server time while the model is given local time, so the fake bars
    // are built from the converted clock.
    const TDateTime serverNow = LocalToGmt1(work.Clock().NowLocal());
    int asked = 0;
    TFlyChartModel::THistorySource source = [&](int id, TDateTime dt1, TDateTime dt2, auto& out) {
        ++asked;
        EXPECT_EQ(id, 1);
        // The model asks for 14 days of history, whatever window is shown.
        EXPECT_NEAR(dt2 - dt1, 14.0, 1e-9);
        // bars ending at the three minutes before now and the minute in progress
        for (int k = 2; k >= -1; --k)
            out.push_back({RoundMinute(true, serverNow) - k * OneMinute, 1.1, 1.2, 1.0, 1.15});
        return true;
    };
    model.LoadHistory(work.Clock().NowLocal(), {&eur}, source);
    EXPECT_EQ(asked, 1);
    const TTickLineSeries* line = model.Line(1);
    ASSERT_NE(line, nullptr);
    // The source gave four bars and each kept bar becomes four points, so 8 means that two bars
    // were kept and the later two left out. Taking them would draw the same minutes twice once
    // live ticks arrive.
    EXPECT_EQ(line->DBTicks().Count(), 8u) << "the two bars before the minute in progress";

    // A null entry in the list is skipped: the source is not asked again and the count stays at 1.
    model.LoadHistory(work.Clock().NowLocal(), {nullptr}, source);
    EXPECT_EQ(asked, 1);

    // A corrected file of the control-file queue drops live ticks; a cached one does not.
    model.ChartMake(eur).AddRTTick(work.Clock().NowLocal(), 1.3, true);
    EXPECT_FALSE(model.ClearRTTicks(work.Clock().NowLocal(), 3, true, {&eur}));
    EXPECT_FALSE(model.ClearRTTicks(work.Clock().NowLocal(), 1, false, {&eur}));
    EXPECT_TRUE(model.ClearRTTicks(work.Clock().NowLocal(), 3, false, {&eur}));
    EXPECT_TRUE(model.Line(1)->RTTicks().Empty());

    const uint64_t gen = model.Generation();
    model.ResetLines();
    // A reset raises the generation and drops the lines, so the line pointer taken above must not
    // be used after it.
    EXPECT_GT(model.Generation(), gen);
    EXPECT_EQ(model.Line(1), nullptr);
}

TEST_F(FlyChartModelTest, OnlyARecentCorrectedDownloadDropsTheLiveTicksOfListedSymbols)
{
    // A downloaded file of the control file's corrected blocks (queue mode 3), not from the cache
    // and not older than the chart's 14 days, drops the live ticks of every listed, undeleted
    // symbol that has a line, so that the corrected bars show.
    const TDateTime now = EncodeDateTime(2026, 12, 10, 12, 0, 0);
    const TDateTime today = EncodeDate(2026, 12, 10);
    struct Row {
        const char* what;
        TDateTime day;
        int mode;
        bool cache;
        bool deleted;
        bool listed;
        bool hasLine;
        bool cleared;
    };
    // The first row meets every condition, and each row that expects no clearing breaks just one
    // of them, so a failure names the condition at fault. The rows of 13 and 15 days stand on
    // either side of the 14-day limit.
    const std::vector<Row> rows{
        {"corrected file of today", today, 3, false, false, true, true, true},
        {"corrected file 13 days old", today - 13, 3, false, false, true, true, true},
        {"corrected file 15 days old", today - 15, 3, false, false, true, true, false},
        {"from the cache", today, 3, true, false, true, true, false},
        {"another queue mode", today, 1, false, false, true, true, false},
        {"the symbol is deleted", today, 3, false, true, true, true, false},
        {"the symbol is not in the list", today, 3, false, false, false, true, false},
        {"the symbol has no line", today, 3, false, false, true, false, false},
    };
    for (const Row& r : rows) {
        work.Clock().SetLocal(now);
        // Symbols and model are made anew for each row, so no tick or revision carries over. The
        // symbol model owns the symbol; s is valid only within the row.
        TSymbolModel symbols;
        TSymbol* s = symbols.AddSymbol(std::make_unique<TSymbol>(7));
        symbols.SetSymbolDeleted(*s, r.deleted);
        TFlyChartModel m(work.Clock());
        if (r.hasLine) {
            TTickLineSeries& line = m.ChartMake(*s);
            // The database bar gives four points and the live tick a fifth, which is where the 4
            // and 5 below come from.
            line.AddDBTick(now - 10 * OneMinute, 1.1, 1.2, 1.0, 1.15, true);
            line.AddRTTick(now - OneMinute, 1.3, true);
        }
        // The revision is read after the set-up, so a rise can only come from the call under test.
        const uint64_t revision = m.Revision();
        // An unlisted symbol is given as a null entry, not as an empty list, so this row also
        // checks that null entries are passed over.
        const std::vector<const TSymbolBasic*> list{r.listed ? s : nullptr};
        EXPECT_EQ(m.ClearRTTicks(r.day, r.mode, r.cache, list), r.cleared) << r.what;
        // The revision rises only together with a real clearing; a refused call must not announce
        // a change.
        EXPECT_EQ(m.Revision() > revision, r.cleared) << r.what;
        const TTickLineSeries* line = m.Line(7);
        // The call must not create a line for a symbol without one. There is nothing further to
        // check then, and the code below would dereference null.
        if (!r.hasLine) {
            EXPECT_EQ(line, nullptr) << r.what;
            continue;
        }
        ASSERT_NE(line, nullptr) << r.what;
        EXPECT_EQ(line->RTTicks().Empty(), r.cleared) << r.what;
        // The drawn line is rebuilt from what is left: the database bar's four points.
        EXPECT_EQ(line->Points().size(), r.cleared ? 4u : 5u) << r.what;
        // The database points stay at four in both outcomes: clearing takes live ticks only.
        EXPECT_EQ(line->DBTicks().Count(), 4u) << r.what;
    }
}
