// The memory of a long history list given back with FreeHistory is used for the next request
// and released after a minute without requests.
#include "HistoryFixture.h"

namespace {

using HistorySpare = HistoryFixture;

TEST_F(HistorySpare, LongListMemoryIsReusedAndReleasedWhenIdle)
{
    TSrQBase& s = *startService();
    // Ten days of empty one-minute bars: a long list.
    const TDateTime from = At(2024, 3, 1), to = At(2024, 3, 11);
    TDateTime last = 0;
    THistoryList first = s.GetHistory(1, EUR, last, from, to, true);
    ASSERT_EQ(first.size(), size_t(10 * 1440));
    const THistoryBar* memory = first.data();
    TSrQBase::FreeHistory(first);
    EXPECT_TRUE(first.empty());
    EXPECT_GE(s.HistorySpareCapacity(), size_t(10 * 1440));

    // The next request is built in the same memory, in both forms.
    THistoryList second = s.GetHistory(1, EUR, last, from, At(2024, 3, 6), true);
    EXPECT_EQ(second.data(), memory);
    EXPECT_EQ(second.size(), size_t(5 * 1440));
    EXPECT_EQ(s.HistorySpareCapacity(), 0u);
    TSrQBase::FreeHistory(second);
    THistoryList third;
    ASSERT_TRUE(s.GetHistory(third, 1, EUR, last, from, to, true));
    EXPECT_EQ(third.data(), memory);
    TSrQBase::FreeHistory(third);

    // A short list is not kept in place of a long one.
    THistoryList shortList = s.GetHistory(1, EUR, last, from, At(2024, 3, 1, 1, 0), true);
    EXPECT_EQ(shortList.size(), 60u);
    TSrQBase::FreeHistory(shortList);
    THistoryList small(10);
    TSrQBase::FreeHistory(small);
    EXPECT_GE(s.HistorySpareCapacity(), size_t(10 * 1440));

    // A minute without requests releases it.
    wd.Clock().Advance(TSrQBase::SpareIdleMs + 1000);
    s.Timer();
    EXPECT_EQ(s.HistorySpareCapacity(), 0u);
}

} // namespace
