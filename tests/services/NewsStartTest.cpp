// The news start the settings window shows: NewsHist trading days back to today (today counted
// on a weekday), a stored later start kept, an earlier one raised to that day.
#include "model/mn_DateTime.h"
#include "model/mn_IniFiles.h"
#include "model/ws_WorkWeek.h"
#include "services/sr_Object.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>

// Each row gets its own fixture and service: the local clock is set first, then the history depth
// and, where the row has one, a stored start. NewsFrom is then compared with the expected moment
// and with the bound TradeDays gives. A fresh fixture keeps one row's stored start from leaking
// into the next.
TEST(NewsStart, ComesFromTradeDaysOfNewsHistAndToday)
{
    struct Case {
        const char* What;
        TDateTime Now;
        int NewsHist;
        TDateTime Stored; // 0: none stored
        TDateTime Expected;
    };
    const TDateTime wed = EncodeDateTime(2026, 12, 9, 15, 30, 0);
    const TDateTime sat = EncodeDateTime(2026, 12, 12, 10, 0, 0);
    const TDateTime mon = EncodeDateTime(2026, 12, 14, 9, 0, 0);
    // With three days on Wednesday the 9th, the 9th, 8th and 7th count, so the start is the 7th. A
    // stored 8th at 12:00 is later and stays, while a stored 1st is raised to the 7th.
    const Case cases[] = {
        {"one day on a Wednesday is that Wednesday", wed, 1, 0, EncodeDate(2026, 12, 9)},
        {"three days back from a Wednesday", wed, 3, 0, EncodeDate(2026, 12, 7)},
        {"one day on a Saturday is the Friday", sat, 1, 0, EncodeDate(2026, 12, 11)},
        {"two days on a Monday reach the Friday before", mon, 2, 0, EncodeDate(2026, 12, 11)},
        {"no history days: tomorrow", wed, 0, 0, EncodeDate(2026, 12, 10)},
        {"a later stored start is kept", wed, 3, EncodeDateTime(2026, 12, 8, 12, 0, 0),
            EncodeDateTime(2026, 12, 8, 12, 0, 0)},
        {"an earlier stored start is raised", wed, 3, EncodeDate(2026, 12, 1), EncodeDate(2026, 12, 7)},
        {"without history days a stored start is kept", wed, 0, EncodeDate(2026, 12, 1), EncodeDate(2026, 12, 1)},
    };
    for (const Case& c : cases) {
        ServiceFixture f;
        f.Dir().Clock().SetLocal(c.Now);
        TService* s = f.Make<TService>(3);
        s->NewsHist = c.NewsHist;
        if (c.Stored != 0)
            s->WriteNewsDT(c.Stored);
        EXPECT_EQ(DateTimeToMs(s->NewsFrom()), DateTimeToMs(c.Expected)) << c.What;
        // Without history days this bound is not checked: the last row keeps a stored 1 December
        // as it is.
        if (c.NewsHist > 0)
            EXPECT_LE(DateTimeToMs(TradeDays(c.NewsHist, c.Now)), DateTimeToMs(s->NewsFrom())) << c.What;
    }
}
