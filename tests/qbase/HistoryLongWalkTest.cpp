// Long walks read stored days straight from the data file (faulting in the records they are
// about to read in one go): the bars must be the stored ones, whether the records of a symbol lie
// together or between another symbol's, and after the file grew and was mapped again.
#include "HistoryFixture.h"

namespace {

using HistoryLongWalk = HistoryFixture;

/// A price that tells day and minute apart.
float priceOf(int day, int minute)
{
    return 1.0f + float(day % 1000) / 1000.0f + float(minute) / 1000000.0f;
}

/// One-minute bars of every minute of n days from the first day, for each symbol in turn per
/// day (interleaved records) or symbol by symbol (records of a symbol together).
void putDays(TQBase& q, const std::vector<int>& symbols, TDateTime first, int n, bool interleaved)
{
    const int day0 = int(first);
    auto put = [&](int symbol, int d) {
        for (int m = 0; m < 1440; ++m) {
            const float p = priceOf(day0 + d, m) + float(symbol);
            q.Put(symbol, first + d + double(m + 1) / 1440.0, p, p, p, p);
        }
    };
    if (interleaved) {
        for (int d = 0; d < n; ++d)
            for (int s : symbols)
                put(s, d);
    } else {
        for (int s : symbols)
            for (int d = 0; d < n; ++d)
                put(s, d);
    }
    q.SaveData(false);
    q.Unload();
}

/// Every bar of a one-minute list is the stored one.
void expectStored(const THistoryList& list, int symbol, TDateTime first, size_t expected)
{
    ASSERT_EQ(list.size(), expected);
    const int64_t first0 = DateTimeToMs(first);
    for (size_t i = 0; i < list.size(); ++i) {
        const int64_t ms = DateTimeToMs(list[i].DT) - first0;
        const int day = int(first) + int((ms - 1) / MSecsPerDay);
        const int minute = int(((ms - 1) % MSecsPerDay) / MSecsPerMinute);
        ASSERT_FLOAT_EQ(list[i].C, priceOf(day, minute) + float(symbol)) << "bar " << i;
    }
}

TEST_F(HistoryLongWalk, BarsAreTheStoredOnesWhereverTheRecordsLie)
{
    addSymbol(3, "USDJPY");
    addSymbol(4, "AUDUSD");
    TSrQBase& s = *startService();
    TQBase& q = *s.QBase();
    q.SetSyncWrites(false);
    // 60 days (more than a megabyte of one-minute records, enough for a walk to fault them in at
    // once): EUR's and GBP's records each together, then 3's and 4's day by day in turn.
    const TDateTime first = At(2023, 1, 1);
    putDays(q, {EUR, GBP}, first, 60, false);
    putDays(q, {3, 4}, first, 60, true);
    for (const int symbol : {EUR, GBP, 3, 4}) {
        SCOPED_TRACE(symbol);
        TDateTime last = 0;
        THistoryList list = s.GetHistory(1, symbol, last, first, first + 60, false);
        expectStored(list, symbol, first, 60 * 1440);
        TSrQBase::FreeHistory(list);
    }

    // The file grows (mapped again at the next read) with 30 more days of all four, in turn:
    // a walk now spans records together and records between the others'.
    putDays(q, {EUR, GBP, 3, 4}, first + 60, 30, true);
    for (const int symbol : {EUR, 4}) {
        SCOPED_TRACE(symbol);
        TDateTime last = 0;
        THistoryList list = s.GetHistory(1, symbol, last, first, first + 90, false);
        expectStored(list, symbol, first, 90 * 1440);
        TSrQBase::FreeHistory(list);
        list = s.GetHistory(1, symbol, last, first + 30, first + 90, false);
        expectStored(list, symbol, first + 30, 60 * 1440);
    }
}

} // namespace
