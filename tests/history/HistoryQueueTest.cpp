// Building the download queue from a range of server time or a block list.
#include "history/mn_HistoryQueue.h"

#include <gtest/gtest.h>

namespace {
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0)
{
    return EncodeDateTime(y, mo, d, h, mi, 0);
}

QStringList names(TDateTime from, TDateTime to, int mode = 0, int type = 3)
{
    TMakeListRequest req;
    req.GetType = type;
    req.Mode = mode;
    req.From = from;
    req.To = to;
    req.Now = to;
    req.DayCloseHour = 23;
    QStringList out;
    MakeListItems(req, [&](std::unique_ptr<TFileGet> f) { out << f->FileName; });
    return out;
}
} // namespace

TEST(HistoryQueue, WednesdayMorningQueuesTwoDaysTheEarlyBlockAndLast)
{
    // Wednesday 2024-03-13 10:00 server time, history complete up to Monday 10:00.
    EXPECT_EQ(names(At(2024, 3, 11, 10), At(2024, 3, 13, 10)),
        QStringList({"2024\\03\\110324.zip", "2024\\03\\120324.zip", "today\\130324-0000-0600.zip", "last.txt"}));
    EXPECT_EQ(names(At(2024, 3, 13, 1), At(2024, 3, 13, 20), 0, 1),
        QStringList({"today\\130324-0000-0600.xpo", "today\\130324-0600-1900.xpo", "last.txt"}));
}

TEST(HistoryQueue, WeekendsBefore2018HaveNoFiles)
{
    // Saturday 2017-03-11: no Saturday file, Friday's whole day, no current-day items.
    EXPECT_EQ(
        names(At(2017, 3, 9, 10), At(2017, 3, 11, 12)), QStringList({"2017\\03\\090317.zip", "2017\\03\\100317.zip"}));
    // From 2018 a Saturday is a day like any other and the current day's items are queued.
    EXPECT_EQ(names(At(2019, 3, 8, 10), At(2019, 3, 10, 12)),
        QStringList({"2019\\03\\080319.zip", "2019\\03\\090319.zip", "today\\100319-0000-0600.zip", "last.txt"}));
    // A range over a 2017 weekend skips the Saturday.
    EXPECT_EQ(names(At(2017, 3, 10, 10), At(2017, 3, 13, 3)),
        QStringList({"2017\\03\\100317.zip", "2017\\03\\120317.zip", "last.txt"}));
}

TEST(HistoryQueue, ReversedRangeQueuesNothing)
{
    TMakeListRequest req;
    req.GetType = 3;
    req.From = At(2024, 3, 13, 12);
    req.To = At(2024, 3, 12);
    req.Now = At(2024, 3, 13, 12);
    QString reason;
    int n = 0;
    EXPECT_FALSE(MakeListItems(
        req, [&](std::unique_ptr<TFileGet>) { ++n; }, &reason));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(reason, QStringLiteral("d2<d1"));
}

TEST(HistoryQueue, DuplicatesAreDroppedAndABlockRequestMarksTheQueuedItem)
{
    THistoryQueue q;
    const int today = int(DayNumber(At(2024, 3, 13)));
    EXPECT_NE(q.Add(WholeDayItem(int(DayNumber(At(2024, 3, 11))), 3), today), nullptr);
    EXPECT_EQ(q.Add(WholeDayItem(int(DayNumber(At(2024, 3, 11))), 3), today), nullptr);
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(q.At(0)->MakeListMode, 0);
    auto block = WholeDayItem(int(DayNumber(At(2024, 3, 11))), 3);
    block->MakeListMode = 3;
    EXPECT_EQ(q.Add(std::move(block), today), nullptr);
    EXPECT_EQ(q.At(0)->MakeListMode, 3);
    // another type of the same day is another file
    EXPECT_NE(q.Add(WholeDayItem(int(DayNumber(At(2024, 3, 11))), 1), today), nullptr);
    // one Last item per type
    auto last = [] {
        auto f = std::make_unique<TFileGet>();
        f->FileName = QStringLiteral("last.txt");
        f->FileType = 3;
        f->Last = true;
        return f;
    };
    EXPECT_NE(q.Add(last(), today), nullptr);
    EXPECT_EQ(q.Add(last(), today), nullptr);
    // interval requests never queue today's or current-day items
    auto interval = WholeDayItem(today, 3);
    interval->MakeListMode = 1;
    EXPECT_EQ(q.Add(std::move(interval), today), nullptr);
    EXPECT_EQ(q.Count(), 3);
    q.Remove(q.At(0));
    EXPECT_NE(q.Add(WholeDayItem(int(DayNumber(At(2024, 3, 11))), 3), today), nullptr);
}

TEST(HistoryQueue, BlockListGivesWholeDaysAndPartDayFiles)
{
    THistBlockList blocks;
    blocks.push_back({int(DayNumber(At(2022, 3, 1)) - 36894), 8, At(2022, 3, 1, 12)});
    blocks.push_back({int(DayNumber(At(2022, 3, 2)) - 36894), 2, At(2022, 3, 2, 10, 12)});
    blocks.push_back({int(DayNumber(At(2022, 3, 2)) - 36894), 4, At(2022, 3, 2, 10, 12)}); // kind 4 before 19:00
    TMakeListRequest req;
    req.GetType = 3;
    req.Mode = 3;
    req.Blocks = &blocks;
    req.Now = At(2022, 3, 3);
    QStringList got;
    std::vector<int> modes;
    EXPECT_TRUE(MakeListItems(req, [&](std::unique_ptr<TFileGet> f) {
        got << f->FileName;
        modes.push_back(f->MakeListMode);
    }));
    EXPECT_EQ(got, QStringList({"2022\\03\\010322.zip", "today\\020322-0600-1012.zip"}));
    EXPECT_EQ(modes, std::vector<int>({3, 3}));
}
