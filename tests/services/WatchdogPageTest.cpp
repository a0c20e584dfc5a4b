// The rules of the settings window's watchdog tab, without a window: which controls a service's
// role enables, how the day window follows an edit, and what "По умолчанию" proposes.
#include "model/mn_DateTime.h"
#include "services/sr_Watchdog.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>

namespace {

TDateTime Tod(int h, int m = 0)
{
    return MsToDateTime(h * MSecsPerHour + m * MSecsPerMinute);
}

int64_t Ms(TDateTime t)
{
    return MsOfDay(t);
}

TEST(WatchdogPage, ControlsFollowTheServiceRole)
{
    ServiceFixture f;
    struct Case {
        bool MustConnect, MustData;
        bool Tab, Connect, Data;
    };
    const Case cases[] = {
        {true, true, true, true, true}, // the quote-server client
        {false, true, true, false, true}, // a data-only source
        {true, false, true, true, false},
        {false, false, false, false, false},
    };
    int id = 2;
    for (const Case& c : cases) {
        TService* s = f.Make<TService>(id++);
        s->MustConnect = c.MustConnect;
        s->MustData = c.MustData;
        const TWatchdogControls w = WatchdogControls(*s);
        SCOPED_TRACE(testing::Message() << c.MustConnect << c.MustData);
        EXPECT_EQ(w.TabVisible, c.Tab);
        EXPECT_EQ(w.Connect, c.Connect);
        EXPECT_EQ(w.Data, c.Data);
    }
}

TEST(WatchdogPage, DayWindowFollowsAnEditAndTheNightIsItsComplement)
{
    struct Case {
        TDateTime T1, T2;
        TDateTime Want1, Want2;
    };
    const Case cases[] = {
        {Tod(6), Tod(19), Tod(6), Tod(19)}, // in order: kept
        {Tod(20), Tod(19), Tod(19), Tod(21)}, // start after end: end := start + 1 h, start := former end
        {Tod(8, 30), Tod(8, 30), Tod(8, 30), Tod(9, 30)}, // equal counts as not before
        {Tod(23, 30), Tod(10), Tod(10), Tod(0, 30)}, // past midnight
    };
    for (const Case& c : cases) {
        const TDailyWindowEdit e = FollowDailyWindow(c.T1, c.T2);
        SCOPED_TRACE(testing::Message() << Ms(c.T1) << " " << Ms(c.T2));
        EXPECT_EQ(Ms(e.Time1), Ms(c.Want1));
        EXPECT_EQ(Ms(e.Time2), Ms(c.Want2));
        EXPECT_EQ(Ms(e.Night1), Ms(c.Want2));
        EXPECT_EQ(Ms(e.Night2), Ms(c.Want1));
    }
}

TEST(WatchdogPage, DefaultButtonProposesItsOwnLimitsAndTheServerWindowInLocalTime)
{
    ServiceFixture f; // local time is GMT+3, server time GMT+1
    const TWatchdogDefaultControls d = WatchdogDefaultControls(EncodeDate(2024, 3, 13));
    EXPECT_EQ(d.CTime, "20");
    EXPECT_EQ(d.CTimeAlt, "60");
    EXPECT_EQ(d.Delta1, "30");
    EXPECT_EQ(d.Delta1Alt, "180");
    EXPECT_EQ(d.Delta2, "60");
    EXPECT_EQ(d.Delta2Alt, "360");
    EXPECT_EQ(Ms(d.Window.Time1), Ms(Tod(8)));
    EXPECT_EQ(Ms(d.Window.Time2), Ms(Tod(21)));
    EXPECT_EQ(Ms(d.Window.Night1), Ms(Tod(21)));
    EXPECT_EQ(Ms(d.Window.Night2), Ms(Tod(8)));
    // The construction defaults of a service are another set.
    TService* s = f.Make<TService>(2);
    EXPECT_EQ(s->cntCTime, 15);
    EXPECT_EQ(s->cntDelta1Alt, 120);
    EXPECT_EQ(s->cntDelta2Alt, 180);
}

} // namespace
