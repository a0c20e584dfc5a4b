// History requests: bars of any interval built from the stored bars and the open minute.
#include "HistoryFixture.h"

#include <map>

namespace {

/// Stored one-minute bars by their end (server time, ms), as the test wrote them.
using TMinuteMap = std::map<int64_t, RdbBar>;

class HistoryRequest : public HistoryFixture {
protected:
    HistoryRequest() { s = startService(); }

    void put(int sym, TDateTime serverEnd, float o, float h, float l, float c, TMinuteMap* into = nullptr)
    {
        s->QBase()->Put(sym, serverEnd, o, h, l, c);
        if (into)
            (*into)[DateTimeToMs(serverEnd)] = RdbBar{o, h, l, c};
    }
    /// One-minute bars ending from first to last (inclusive) with a deterministic walk; every
    /// gapEvery-th minute is left out.
    TMinuteMap fillMinutes(int sym, TDateTime first, TDateTime last, int gapEvery = 0)
    {
        TMinuteMap m;
        uint32_t seed = 12345;
        float price = 1.1000f;
        int k = 0;
        for (int64_t t = DateTimeToMs(first); t <= DateTimeToMs(last); t += MSecsPerMinute, ++k) {
            seed = seed * 1103515245u + 12345u;
            const float step = float(int((seed >> 16) % 21) - 10) / 10000.0f;
            const float o = price;
            const float c = price + step;
            const float h = std::max(o, c) + float((seed >> 8) % 5) / 10000.0f;
            const float l = std::min(o, c) - float((seed >> 4) % 5) / 10000.0f;
            price = c;
            if (gapEvery > 0 && k % gapEvery == gapEvery - 1)
                continue;
            put(sym, MsToDateTime(t), o, h, l, c, &m);
        }
        return m;
    }

    /// The bars of stored minutes aggregated directly over (DT1 + (k-1)·len, DT1 + k·len].
    static THistoryList aggregate(const TMinuteMap& m, TDateTime dt1, int minutes, int count, bool addNull)
    {
        THistoryList out;
        const int64_t len = minutes * MSecsPerMinute;
        const int64_t start = DateTimeToMs(dt1);
        for (int k = 1; k <= count; ++k) {
            const int64_t a = start + (k - 1) * len;
            const int64_t b = start + k * len;
            THistoryBar bar;
            bar.DT = MsToDateTime(b);
            bool have = false;
            for (auto it = m.upper_bound(a); it != m.end() && it->first <= b; ++it) {
                const RdbBar& x = it->second;
                if (!have) {
                    bar.O = x.O;
                    bar.H = x.H;
                    bar.L = x.L;
                    have = true;
                }
                bar.H = std::max(bar.H, x.H);
                bar.L = std::min(bar.L, x.L);
                bar.C = x.C;
            }
            if (have || addNull)
                out.push_back(bar);
        }
        return out;
    }

    static void expectSameBars(const THistoryList& got, const THistoryList& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(
                testing::Message() << "bar " << i << " " << FormatDateTime("dd.MM HH:mm", want[i].DT).toStdString());
            EXPECT_EQ(DateTimeToMs(got[i].DT), DateTimeToMs(want[i].DT));
            EXPECT_FLOAT_EQ(got[i].O, want[i].O);
            EXPECT_FLOAT_EQ(got[i].H, want[i].H);
            EXPECT_FLOAT_EQ(got[i].L, want[i].L);
            EXPECT_FLOAT_EQ(got[i].C, want[i].C);
        }
    }

    THistoryList history(int interval, TDateTime dt1, TDateTime dt2, bool addNull = false, int sym = EUR)
    {
        last = -1;
        return s->GetHistory(interval, sym, last, dt1, dt2, addNull);
    }

    TSrQBase* s = nullptr;
    TDateTime last = 0;
};

TEST_F(HistoryRequest, MinuteGridIsAnchoredAtDT1)
{
    const TMinuteMap m = fillMinutes(EUR, At(2024, 3, 13, 10, 1), At(2024, 3, 13, 14, 0));
    const THistoryList got = history(60, At(2024, 3, 13, 10, 37, 25), At(2024, 3, 13, 13, 37));
    expectSameBars(got, aggregate(m, At(2024, 3, 13, 10, 37), 60, 3, false));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(DateTimeToMs(got[0].DT), DateTimeToMs(At(2024, 3, 13, 11, 37)));
    EXPECT_EQ(got[0].Symbol, AppContext().Symbols().SymbolByID(EUR));
    EXPECT_EQ(DateTimeToMs(last), DateTimeToMs(At(2024, 3, 13, 13, 37)));
}

struct TAggCase {
    const char* name;
    int interval;
    int h1, m1; ///< DT1 on 13 March
    int count; ///< intervals up to DT2
    bool addNull;
};

void PrintTo(const TAggCase& c, std::ostream* os)
{
    *os << c.name;
}

class HistoryAggregation : public HistoryRequest, public testing::WithParamInterface<TAggCase> { };

// Whatever stored bar type a request is built from (hourly, five-minute or one-minute), the
// result equals the one-minute bars aggregated directly.
TEST_P(HistoryAggregation, MatchesDirectAggregationOfMinuteBars)
{
    const TAggCase& c = GetParam();
    const TMinuteMap m = fillMinutes(EUR, At(2024, 3, 13, 8, 1), At(2024, 3, 13, 20, 0), 7);
    const TDateTime dt1 = At(2024, 3, 13, c.h1, c.m1);
    const TDateTime dt2 = dt1 + c.count * c.interval * OneMinute;
    expectSameBars(history(c.interval, dt1, dt2, c.addNull), aggregate(m, dt1, c.interval, c.count, c.addNull));
}

INSTANTIATE_TEST_SUITE_P(HistoryRequest, HistoryAggregation,
    testing::Values(TAggCase{"Min90FromFive", 90, 9, 0, 6, false}, TAggCase{"Min7FromOne", 7, 10, 3, 40, false},
        TAggCase{"Min60FromHours", 60, 9, 0, 8, false}, TAggCase{"Min120FromHours", 120, 8, 0, 5, false},
        TAggCase{"Min15OffGrid", 15, 9, 2, 20, false}, TAggCase{"Min60At1037", 60, 10, 37, 6, false},
        TAggCase{"Min1", 1, 10, 0, 50, false}, TAggCase{"Min1AddNull", 1, 10, 0, 50, true},
        TAggCase{"Min30AddNullBeyondData", 30, 18, 0, 8, true}),
    [](const testing::TestParamInfo<TAggCase>& info) { return std::string(info.param.name); });

TEST_F(HistoryRequest, OddIntervalsMeanOneMinuteAndReversedRangesAreEmpty)
{
    const TMinuteMap m = fillMinutes(EUR, At(2024, 3, 13, 10, 1), At(2024, 3, 13, 10, 30));
    const THistoryList one = history(1, At(2024, 3, 13, 10, 0), At(2024, 3, 13, 10, 30));
    EXPECT_EQ(one.size(), 30u);
    for (int odd : {0, -4, -100}) {
        SCOPED_TRACE(odd);
        expectSameBars(history(odd, At(2024, 3, 13, 10, 0), At(2024, 3, 13, 10, 30)), one);
    }
    last = 77;
    THistoryList list{THistoryBar{}};
    EXPECT_FALSE(s->GetHistory(list, 1, EUR, last, At(2024, 3, 13, 10, 30), At(2024, 3, 13, 10, 0), false));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(last, 77.0);
    EXPECT_FALSE(s->GetHistory(list, 1, 999, last, At(2024, 3, 13, 10, 0), At(2024, 3, 13, 10, 30), false));
    EXPECT_FALSE(s->GetHistory(list, 1, EUR, last, std::nan(""), At(2024, 3, 13, 10, 30), false));
    EXPECT_EQ(last, 77.0);
}

// Ranges from the first day to the last that a date can have end within the store's days.
TEST_F(HistoryRequest, ExtremeRangesEnd)
{
    put(EUR, At(2024, 3, 13, 10, 1), 1.1f, 1.2f, 1.0f, 1.15f);
    for (int interval : {1, 7, 60, HistoryDay, HistoryWeek, HistoryMonth}) {
        SCOPED_TRACE(interval);
        const THistoryList b = history(interval, 0, 2958465.99);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_FLOAT_EQ(b[0].O, 1.1f);
    }
    const THistoryList days = history(HistoryDay, 0, 2958465.99, true);
    EXPECT_GT(days.size(), 50000u);
    EXPECT_LT(days.size(), 80000u);
}

TEST_F(HistoryRequest, NothingStoredGivesFalseAndTheLastIntervalsStart)
{
    THistoryList list;
    EXPECT_FALSE(s->GetHistory(list, 5, EUR, last, At(2024, 3, 13, 10, 0), At(2024, 3, 13, 10, 30), false));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(DateTimeToMs(last), DateTimeToMs(At(2024, 3, 13, 10, 25)));
}

TEST_F(HistoryRequest, AddNullFillsEmptyIntervals)
{
    put(EUR, At(2024, 3, 13, 10, 3), 1.1f, 1.2f, 1.0f, 1.15f);
    put(EUR, At(2024, 3, 13, 10, 7), 1.3f, 1.4f, 1.2f, 1.35f);
    THistoryList bars = history(1, At(2024, 3, 13, 10, 0), At(2024, 3, 13, 10, 10), true);
    ASSERT_EQ(bars.size(), 10u);
    for (size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(DateTimeToMs(bars[i].DT), DateTimeToMs(At(2024, 3, 13, 10, int(i) + 1)));
        const bool present = i == 2 || i == 6;
        EXPECT_EQ(bars[i].O != 0, present) << i;
        if (!present) {
            EXPECT_EQ(bars[i].H, 0);
            EXPECT_EQ(bars[i].L, 0);
            EXPECT_EQ(bars[i].C, 0);
        }
    }
    EXPECT_EQ(DateTimeToMs(last), DateTimeToMs(At(2024, 3, 13, 10, 10)));

    bars = history(1, At(2024, 3, 13, 10, 0), At(2024, 3, 13, 10, 10), false);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_FLOAT_EQ(bars[1].C, 1.35f);
    // The list does not end with the last interval's bar: LastBarDT is that interval's start.
    EXPECT_EQ(DateTimeToMs(last), DateTimeToMs(At(2024, 3, 13, 10, 9)));
}

/// One bar per day at 12:00 with value 1 + k/10000 for the k-th day from first.
class DailyHistory : public HistoryRequest {
protected:
    void fillDays(TDateTime first, TDateTime last)
    {
        first_ = DayNumber(first);
        for (int64_t d = first_; d <= DayNumber(last); ++d) {
            const float v = valueOf(d);
            put(EUR, double(d) + 12 * OneHour, v, v, v, v);
        }
    }
    float valueOf(int64_t day) const { return 1.0f + float(day - first_) / 10000.0f; }
    int64_t dayOfValue(float v) const { return first_ + int64_t(std::lround((double(v) - 1.0) * 10000.0)); }
    int64_t first_ = 0;
};

TEST_F(DailyHistory, DayWeekAndMonthStamps)
{
    fillDays(At(2024, 2, 20), At(2024, 4, 20));
    // Wednesday 13 March 2024.
    THistoryList b = history(HistoryDay, At(2024, 3, 13, 10, 0), At(2024, 3, 13, 20, 0));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(DateTimeToMs(b[0].DT), DateTimeToMs(At(2024, 3, 14)));
    EXPECT_EQ(dayOfValue(b[0].O), DayNumber(At(2024, 3, 13)));
    EXPECT_EQ(DateTimeToMs(last), DateTimeToMs(At(2024, 3, 14)));

    // The week of Saturday 9 to Friday 15 March.
    b = history(HistoryWeek, At(2024, 3, 13), At(2024, 3, 13));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(DateTimeToMs(b[0].DT), DateTimeToMs(At(2024, 3, 16)));
    EXPECT_EQ(dayOfValue(b[0].O), DayNumber(At(2024, 3, 9)));
    EXPECT_EQ(dayOfValue(b[0].C), DayNumber(At(2024, 3, 15)));

    // March 2024: its last weekday is Friday 29; the first month of a request also takes the
    // last day of the month before.
    b = history(HistoryMonth, At(2024, 3, 13), At(2024, 3, 20));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(DateTimeToMs(b[0].DT), DateTimeToMs(At(2024, 3, 30)));
    EXPECT_EQ(dayOfValue(b[0].O), DayNumber(At(2024, 2, 29)));
    EXPECT_EQ(dayOfValue(b[0].C), DayNumber(At(2024, 3, 29)));
}

TEST_F(DailyHistory, WeekendsGoIntoMondaysBar)
{
    fillDays(At(2024, 3, 1), At(2024, 3, 31));
    // From Friday 15 March: Friday's bar, then Saturday and Sunday in Monday's, then Monday's.
    THistoryList b = history(HistoryDay, At(2024, 3, 15), At(2024, 3, 18));
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(DateTimeToMs(b[0].DT), DateTimeToMs(At(2024, 3, 16)));
    EXPECT_EQ(DateTimeToMs(b[1].DT), DateTimeToMs(At(2024, 3, 18)));
    EXPECT_EQ(dayOfValue(b[1].O), DayNumber(At(2024, 3, 16)));
    EXPECT_EQ(dayOfValue(b[1].C), DayNumber(At(2024, 3, 17)));
    EXPECT_EQ(DateTimeToMs(b[2].DT), DateTimeToMs(At(2024, 3, 19)));

    // Starting on Saturday 16 March: the first interval ends on Sunday 00:00 and holds
    // Saturday's bar; Monday's holds Sunday's. No bar is counted twice.
    b = history(HistoryDay, At(2024, 3, 16), At(2024, 3, 18));
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(DateTimeToMs(b[0].DT), DateTimeToMs(At(2024, 3, 17)));
    EXPECT_EQ(dayOfValue(b[0].C), DayNumber(At(2024, 3, 16)));
    EXPECT_EQ(DateTimeToMs(b[1].DT), DateTimeToMs(At(2024, 3, 18)));
    EXPECT_EQ(dayOfValue(b[1].O), DayNumber(At(2024, 3, 17)));
    EXPECT_EQ(dayOfValue(b[1].C), DayNumber(At(2024, 3, 17)));
    EXPECT_EQ(dayOfValue(b[2].O), DayNumber(At(2024, 3, 18)));

    // Weeks requested from a Saturday start a week earlier.
    b = history(HistoryWeek, At(2024, 3, 16), At(2024, 3, 16));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(DateTimeToMs(b[0].DT), DateTimeToMs(At(2024, 3, 16)));
}

// Months end on any weekday; a month closing with Saturday and Sunday (March 2024) must not
// lose Saturday's bar: it goes to the next month's bar with Sunday's.
TEST_F(DailyHistory, EveryDailyBarIsInExactlyOneMonthBar)
{
    fillDays(At(2023, 12, 1), At(2025, 2, 28));
    const THistoryList b = history(HistoryMonth, At(2024, 1, 15), At(2025, 1, 15));
    ASSERT_EQ(b.size(), 13u);
    // The first bar starts with Saturday 30 December 2023 (December closed on Sat and Sun).
    EXPECT_EQ(dayOfValue(b.front().O), DayNumber(At(2023, 12, 30)));
    for (size_t i = 0; i < b.size(); ++i) {
        SCOPED_TRACE(i);
        // Increasing values: open and low are the first day, close and high the last.
        EXPECT_EQ(b[i].O, b[i].L);
        EXPECT_EQ(b[i].C, b[i].H);
        // Stamped with the day after the month's last weekday.
        EXPECT_LE(DayOfTheWeek(b[i].DT - 1), 5);
        EXPECT_EQ(int64_t(b[i].DT) - 1, dayOfValue(b[i].C));
        if (i > 0) {
            EXPECT_EQ(dayOfValue(b[i].O), dayOfValue(b[i - 1].C) + 1) << "no gap, no overlap";
        }
    }
    EXPECT_EQ(dayOfValue(b.back().C), DayNumber(At(2025, 1, 31)));
    // April 2024 begins with Saturday 30 March.
    EXPECT_EQ(DateTimeToMs(b[2].DT), DateTimeToMs(At(2024, 3, 30)));
    EXPECT_EQ(dayOfValue(b[3].O), DayNumber(At(2024, 3, 30)));
}

TEST_F(HistoryRequest, OpenMinuteIsMergedWhenDT2IsNow)
{
    // Stored: minutes ending 11:51 .. 12:00 server time; the open minute is 12:00-12:01.
    const TMinuteMap m = fillMinutes(EUR, At(2024, 3, 13, 11, 51), At(2024, 3, 13, 12, 0));
    const TDateTime gmtMinute = At(2024, 3, 13, 11, 0);
    quote(*s, EUR, gmtMinute + 20 * OneSecond, 1.2000f);
    quote(*s, EUR, gmtMinute + 25 * OneSecond, 1.2100f);
    quote(*s, EUR, gmtMinute + 28 * OneSecond, 1.1900f);
    quote(*s, EUR, gmtMinute + 29 * OneSecond, 1.2050f);
    wd.Clock().SetLocal(gmtMinute + 30 * OneSecond, 0);

    for (bool addNull : {false, true}) {
        SCOPED_TRACE(addNull);
        THistoryList b = history(1, At(2024, 3, 13, 11, 50), 0, addNull);
        ASSERT_EQ(b.size(), 11u);
        const THistoryBar& live = b.back();
        EXPECT_EQ(DateTimeToMs(live.DT), DateTimeToMs(At(2024, 3, 13, 12, 1)));
        EXPECT_FLOAT_EQ(live.O, 1.2000f);
        EXPECT_FLOAT_EQ(live.H, 1.2100f);
        EXPECT_FLOAT_EQ(live.L, 1.1900f);
        EXPECT_FLOAT_EQ(live.C, 1.2050f);
        EXPECT_EQ(DateTimeToMs(last), DateTimeToMs(At(2024, 3, 13, 12, 1)));
    }

    // Five minutes: the live minute widens what is stored of its interval (here an earlier
    // write of the same minute).
    put(EUR, At(2024, 3, 13, 12, 1), 1.2020f, 1.2030f, 1.2010f, 1.2020f);
    THistoryList b = history(5, At(2024, 3, 13, 11, 40), 0);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(DateTimeToMs(b.back().DT), DateTimeToMs(At(2024, 3, 13, 12, 5)));
    EXPECT_FLOAT_EQ(b.back().O, 1.2020f);
    EXPECT_FLOAT_EQ(b.back().H, 1.2100f);
    EXPECT_FLOAT_EQ(b.back().L, 1.1900f);
    EXPECT_FLOAT_EQ(b.back().C, 1.2050f);

    // An instrument priced below 0.0001 is not taken for an empty bar.
    const TDateTime later = At(2024, 3, 13, 11, 10);
    put(GBP, At(2024, 3, 13, 12, 11), 0.00005f, 0.00006f, 0.00004f, 0.00005f);
    quote(*s, GBP, later + 15 * OneSecond, 0.00007f);
    wd.Clock().SetLocal(later + 20 * OneSecond, 0);
    b = history(5, At(2024, 3, 13, 12, 10), 0, false, GBP);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_FLOAT_EQ(b[0].O, 0.00005f);
    EXPECT_FLOAT_EQ(b[0].H, 0.00007f);
    EXPECT_FLOAT_EQ(b[0].C, 0.00007f);
}

TEST_F(HistoryRequest, FreeHistoryReleasesTheList)
{
    THistoryList list(3);
    TSrQBase::FreeHistory(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), 0u);
    TSrQBase::FreeHistory(list);
}

TEST_F(HistoryRequest, GetNextBarDTSkipsSundays)
{
    int64_t dtn = DateTimeToMs(At(2024, 3, 15)) + MSecsPerDay; // Saturday 16 March 00:00
    int64_t last = 0;
    TSrQBase::GetNextBarDT(dtn, last, HistoryDay);
    EXPECT_EQ(dtn, DateTimeToMs(At(2024, 3, 18)));
    EXPECT_EQ(last, DateTimeToMs(At(2024, 3, 16)));
}

} // namespace
