// The memory of a long history list given back with FreeHistory is used for the next request
// and released after a minute without requests: in the History Database and in the source the
// feeds read through.
#include "HistoryFixture.h"
#include "shell/sr_QBaseHistorySource.h"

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

TEST_F(HistorySpare, TheFeedsSourceKeepsALongAnswersMemoryUntilIdle)
{
    TSrQBase& s = *startService();
    TQBaseHistorySource source;
    const TDateTime from = At(2024, 3, 1), to = At(2024, 3, 11);
    std::vector<TSourceBar> first;
    ASSERT_TRUE(source.GetHistory(first, 1, EUR, from, to, true));
    ASSERT_EQ(first.size(), size_t(10 * 1440));
    EXPECT_EQ(first.back().DT, to);
    const TSourceBar* memory = first.data();
    source.FreeHistory(first);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(first.capacity(), 0u);
    EXPECT_GE(source.SpareCapacity(), size_t(10 * 1440));
    EXPECT_TRUE(source.IdleReleasePending());
    EXPECT_GE(s.HistorySpareCapacity(), size_t(10 * 1440)) << "the History Database keeps its own list";

    // The next long answer is copied into the same memory.
    std::vector<TSourceBar> second;
    ASSERT_TRUE(source.GetHistory(second, 1, EUR, from, At(2024, 3, 6), true));
    EXPECT_EQ(second.data(), memory);
    EXPECT_EQ(second.size(), size_t(5 * 1440));
    EXPECT_EQ(source.SpareCapacity(), 0u);
    source.FreeHistory(second);

    // A short answer is not kept in place of a long one; a request without bars takes no memory
    // from either side.
    std::vector<TSourceBar> bars;
    ASSERT_TRUE(source.GetHistory(bars, 1, EUR, from, At(2024, 3, 1, 1, 0), true));
    EXPECT_EQ(bars.size(), 60u);
    source.FreeHistory(bars);
    const int unknownSymbol = 99;
    EXPECT_FALSE(source.GetHistory(bars, 1, unknownSymbol, from, to, true));
    EXPECT_EQ(bars.capacity(), 0u);
    EXPECT_FALSE(source.GetHistory(bars, 1, EUR, to, from, true)) << "a reversed range";
    EXPECT_GE(source.SpareCapacity(), size_t(10 * 1440));
    EXPECT_GE(s.HistorySpareCapacity(), size_t(10 * 1440)) << "an empty answer gives the list back too";

    // The idle timer's step releases it only after a minute without requests.
    wd.Clock().Advance(TQBaseHistorySource::SpareIdleMs - 1000);
    source.ReleaseIdleSpare();
    EXPECT_GE(source.SpareCapacity(), size_t(10 * 1440));
    EXPECT_TRUE(source.IdleReleasePending()) << "waits for the rest of the minute";
    wd.Clock().Advance(2000);
    source.ReleaseIdleSpare();
    EXPECT_EQ(source.SpareCapacity(), 0u);
}

} // namespace
