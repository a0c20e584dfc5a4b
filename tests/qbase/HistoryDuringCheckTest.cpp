// History requests while the History Database's check runs: no store is open yet, but the
// intervals are still walked (empty bars with AddNull) and the open minute comes from the cache.
#include "HistoryFixture.h"

namespace {

class HistoryDuringCheck : public HistoryFixture {
protected:
    std::function<void(int)> pending;
    TSrQBase* s = nullptr;

    void SetUp() override
    {
        s = makeService();
        s->SetStartCheck([this](const QString&, std::function<void(int)> done) { pending = std::move(done); });
        s->Start();
    }
};

TEST_F(HistoryDuringCheck, IntervalsAreWalkedAndTheOpenMinuteServed)
{
    ASSERT_TRUE(s->StartWait);
    ASSERT_EQ(s->QBase(), nullptr);
    // The open minute 12:00-12:01 server time (11:00 GMT).
    const TDateTime gmtMinute = At(2024, 3, 13, 11, 0);
    quote(*s, EUR, gmtMinute + 20 * OneSecond, 1.2000f);
    quote(*s, EUR, gmtMinute + 25 * OneSecond, 1.2100f);
    quote(*s, EUR, gmtMinute + 29 * OneSecond, 1.1900f);
    wd.Clock().SetLocal(gmtMinute + 30 * OneSecond, 0);

    TDateTime last = 0;
    THistoryList b;
    ASSERT_TRUE(s->GetHistory(b, 1, EUR, last, At(2024, 3, 13, 11, 50), 0, true));
    ASSERT_EQ(b.size(), 11u);
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        EXPECT_EQ(DateTimeToMs(b[i].DT), DateTimeToMs(At(2024, 3, 13, 11, 51 + int(i)))) << i;
        EXPECT_EQ(b[i].O, 0.0f) << i;
        EXPECT_EQ(b[i].C, 0.0f) << i;
    }
    const THistoryBar& live = b.back();
    EXPECT_EQ(DateTimeToMs(live.DT), DateTimeToMs(At(2024, 3, 13, 12, 1)));
    EXPECT_FLOAT_EQ(live.O, 1.2000f);
    EXPECT_FLOAT_EQ(live.H, 1.2100f);
    EXPECT_FLOAT_EQ(live.L, 1.1900f);
    EXPECT_FLOAT_EQ(live.C, 1.1900f);
    EXPECT_EQ(DateTimeToMs(last), DateTimeToMs(At(2024, 3, 13, 12, 1)));

    // Without AddNull only the open minute's bar; at five minutes it closes its interval.
    ASSERT_TRUE(s->GetHistory(b, 1, EUR, last, At(2024, 3, 13, 11, 50), 0, false));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_FLOAT_EQ(b[0].O, 1.2000f);
    ASSERT_TRUE(s->GetHistory(b, 5, EUR, last, At(2024, 3, 13, 11, 40), 0, false));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(DateTimeToMs(b[0].DT), DateTimeToMs(At(2024, 3, 13, 12, 5)));

    // A symbol without quotes has nothing without AddNull.
    EXPECT_FALSE(s->GetHistory(b, 1, GBP, last, At(2024, 3, 13, 11, 50), 0, false));

    // The check reports: the store serves as before.
    pending(0);
    EXPECT_FALSE(s->StartWait);
    EXPECT_EQ(s->Status, 1);
    ASSERT_TRUE(s->GetHistory(b, 1, EUR, last, At(2024, 3, 13, 11, 50), 0, true));
    EXPECT_EQ(b.size(), 11u);
}

} // namespace
