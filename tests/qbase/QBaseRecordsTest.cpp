/*
 * Pins down the rules and byte layouts of the quote database's records: which minute slot a time
 * falls in, which day headers and correction blocks are valid, and how records, index entries and
 * the corrected file look on disk. Tables probe both sides of each limit. The golden tests compare
 * encoded bytes with fixed hex text and then decode them again, so a matching mistake in encoder
 * and decoder still shows. The last two tests check how a block list and an index chunk drop bad
 * entries and report them.
 */
#include "qbase/sr_QBaseRecords.h"

#include <QByteArray>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Gives lower-case hex, so the expected literals in the golden tests must be lower case too.
QByteArray hexOf(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex();
}

} // namespace

// A bar's slot is its end time in whole minutes after midnight, less one: 10:30 is minute 630, so
// slot 629. The five-minute and hour slots follow by integer division, 629 / 5 = 125 and 629 / 60
// = 10. Midnight therefore closes slot 1439 of the previous day.
TEST(QBaseSlots, BarIsStoredUnderItsEndTime)
{
    const TDateTime mar4 = EncodeDate(2024, 3, 4);
    const TDateTime mar5 = EncodeDate(2024, 3, 5);
    double summed = mar4; // 1,440 float steps of one minute from 4 March 00:00
    // OneMinute has no exact binary value, so the sum may miss midnight by a tiny amount. The
    // lookup must absorb that error and still choose the last slot of 4 March.
    for (int i = 0; i < 1440; ++i)
        summed += OneMinute;
    // The rows near a full minute and the 10:30:45 row work against each other. A ten-thousandth
    // of a second short of 10:30 must count as 10:30, yet 45 seconds past it must not round up to
    // 10:31, which would be slot 630.
    struct Case {
        const char* what;
        TDateTime dt;
        int day, slot, m5, h;
    } cases[] = {
        {"00:00 is the last slot of the day before", mar5, int(mar4), 1439, 287, 23},
        {"00:00 reached by 1,440 float steps", summed, int(mar4), 1439, 287, 23},
        {"23:59:59.9999 rounds to 00:00", mar5 - 0.0001 * OneSecond, int(mar4), 1439, 287, 23},
        {"00:01 is slot 0", mar5 + OneMinute, int(mar5), 0, 0, 0},
        {"10:30", mar5 + 630 * OneMinute, int(mar5), 629, 125, 10},
        {"10:30 as 10.5 hours", mar5 + 10.5 * OneHour, int(mar5), 629, 125, 10},
        {"10:29:59.9999", mar5 + 10.5 / 24.0 - 0.0001 / 86400.0, int(mar5), 629, 125, 10},
        {"10:30:45 ignores the seconds", mar5 + 10.5 * OneHour + 45 * OneSecond, int(mar5), 629, 125, 10},
        {"23:59", mar5 + 1439 * OneMinute, int(mar5), 1438, 287, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int day = 0, slot = 0;
        ASSERT_TRUE(QBaseMinuteSlot(c.dt, day, slot));
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(QBaseSlotOfType(slot, 2), c.m5);
        EXPECT_EQ(QBaseSlotOfType(slot, 3), c.h);
    }
    // A NaN has no day, and 1e12 days does not fit an int, so both must be refused rather than
    // converted.
    int day = 0, slot = 0;
    EXPECT_FALSE(QBaseMinuteSlot(std::numeric_limits<double>::quiet_NaN(), day, slot));
    EXPECT_FALSE(QBaseMinuteSlot(1e12, day, slot));

    // The inverse direction: a slot ends at (slot + 1) times its length. Slot 629 of type 1 and
    // slot 125 of type 2 both end at minute 630, while hour slot 10 ends at 11:00. Type 4 differs,
    // as it returns the date of the day itself and not the following midnight.
    EXPECT_EQ(QBaseSlotEnd(int(mar5), 629, 1), mar5 + 10.5 * OneHour);
    EXPECT_EQ(QBaseSlotEnd(int(mar5), 125, 2), mar5 + 10.5 * OneHour);
    EXPECT_EQ(QBaseSlotEnd(int(mar5), 10, 3), mar5 + 11 * OneHour);
    EXPECT_EQ(QBaseSlotEnd(int(mar4), 1439, 1), mar5);
    EXPECT_EQ(QBaseSlotEnd(int(mar5), 0, 4), mar5);
}

TEST(QBaseRecords, CheckDayHeaderTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Valid days run from 24002 to 74825 and base IDs from 1 to 5000, both ends included. All-zero
    // prices pass; negative, NaN, infinite and 1e21 prices do not. Each failing row breaks a
    // single rule, so a failure points at the rule that changed.
    struct Case {
        RdbDay day;
        bool valid;
    } cases[] = {
        {{45364, 7, 1, 2, 0.5f, 1.5f}, true},
        {{24001, 7, 1, 2, 0.5f, 1.5f}, false},
        {{24002, 7, 0, 0, 0, 0}, true},
        {{74825, 7, 0, 0, 0, 0}, true},
        {{74826, 7, 0, 0, 0, 0}, false},
        {{45364, 0, 1, 2, 0.5f, 1.5f}, false},
        {{45364, 5000, 1, 2, 0.5f, 1.5f}, true},
        {{45364, 5001, 1, 2, 0.5f, 1.5f}, false},
        {{45364, 7, 1, 1e20f, 0.5f, 1.5f}, true},
        {{45364, 7, 1, 1e21f, 0.5f, 1.5f}, false},
        {{45364, 7, -1, 2, 0.5f, 1.5f}, false},
        {{45364, 7, 1, 2, nan, 1.5f}, false},
        {{45364, 7, 1, 2, 0.5f, std::numeric_limits<float>::infinity()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.day.Day << " " << c.day.BaseID << " " << c.day.H);
        EXPECT_EQ(CheckDayHeader(c.day), c.valid);
    }
    // With a set of known IDs, an otherwise valid header also needs its own ID in the set. The
    // table above passes no set, so there only the numeric range of the ID counts.
    TKnownBaseIDs known;
    known.set(7);
    EXPECT_TRUE(CheckDayHeader(cases[0].day, &known));
    known.reset(7);
    EXPECT_FALSE(CheckDayHeader(cases[0].day, &known));
}

TEST(QBaseRecords, CheckBlockDataTable)
{
    const int tue = 7727; // 2022-03-01, a Tuesday
    // Block dates are 16-bit day numbers counted from QBaseBlockDayOffset. Day 37931 corresponds
    // to 74825, the same last day as in the header table, which makes the offset 36894.
    const TDateTime date = tue + QBaseBlockDayOffset;
    const int sat = 7731; // 2022-03-05
    // Kinds 2, 4 and 8 have an earliest start of 06:00, 19:00 and 22:00 on the block's date. For
    // kind 8 the limit is a moment and not a time of day: date + 3.5 is noon three days later and
    // still passes. Kind 2 must stay within its own date.
    struct Case {
        const char* what;
        TBlockData b;
        bool valid;
    } cases[] = {
        {"Saturday, kind 1", {uint16_t(sat), 1, sat + QBaseBlockDayOffset + 0.1}, false},
        {"Saturday, kind 8", {uint16_t(sat), 8, sat + QBaseBlockDayOffset + 23 * OneHour}, false},
        {"kind 3 starts at 00:00", {uint16_t(tue), 3, date}, true},
        {"kind 1 at 00:00", {uint16_t(tue), 1, date}, true},
        {"kind 2 at 05:59", {uint16_t(tue), 2, date + 5 * OneHour + 59 * OneMinute}, false},
        {"kind 2 at 06:00", {uint16_t(tue), 2, date + 6 * OneHour}, true},
        {"kind 2 at 23:59", {uint16_t(tue), 2, date + 1439 * OneMinute}, true},
        {"kind 2 on the next day", {uint16_t(tue), 2, date + 1 + 7 * OneHour}, false},
        {"kind 4 at 18:59", {uint16_t(tue), 4, date + 18 * OneHour + 59 * OneMinute}, false},
        {"kind 4 at 19:00", {uint16_t(tue), 4, date + 19 * OneHour}, true},
        {"kind 8 at 21:59", {uint16_t(tue), 8, date + 21 * OneHour + 59 * OneMinute}, false},
        {"kind 8 at 22:00", {uint16_t(tue), 8, date + 22 * OneHour}, true},
        {"kind 8 on a later day", {uint16_t(tue), 8, date + 3.5}, true},
        {"kind 9", {uint16_t(tue), 9, date + 0.5}, false},
        {"DT before 2001-01-03", {0, 8, 36893.0}, false},
        {"DT NaN", {uint16_t(tue), 1, std::numeric_limits<double>::quiet_NaN()}, false},
        {"last day (a Monday)", {37931, 1, 74825.0}, true},
        {"date past the last day", {37932, 1, 74825.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckBlockData(c.b), c.valid);
    }
}

TEST(QBaseRecords, GoldenRecordBytes)
{
    // The header carries the same four prices as the single bar, so one hex string serves for all
    // four places where they are stored.
    RdbDay day{45364, 7, 1.5f, 2.0f, 1.0f, 1.25f};
    auto data = std::make_unique<RdbData>();
    ClearDayData(*data);
    data->m1[629] = RdbBar{1.5f, 2.0f, 1.0f, 1.25f};
    data->m5[125] = data->m1[629];
    data->mH[10] = data->m1[629];
    std::vector<uint8_t> bytes(static_cast<size_t>(QBaseRecordSize));
    EncodeRecord(day, *data, bytes.data());
    // 24 header bytes, then 16 bytes per bar: 1440 minute bars end at 23064, 288 five-minute bars
    // at 27672 and 24 hour bars at 28056. The offsets below are the starts of these arrays.
    ASSERT_EQ(bytes.size(), 28056u);

    const QByteArray bar = "0000c03f000000400000803f0000a03f";
    std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 24);
    EXPECT_EQ(hexOf(head), QByteArray("34b1000007000000") + bar);
    auto at = [&](size_t offset) {
        return hexOf(std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + 16));
    };
    EXPECT_EQ(at(24 + 629 * 16), bar);
    EXPECT_EQ(at(23064 + 125 * 16), bar);
    EXPECT_EQ(at(27672 + 10 * 16), bar);
    // Counting the non-zero bytes of the whole record catches stray writes outside the places
    // compared above.
    size_t nonZero = 0;
    for (uint8_t b : bytes)
        nonZero += b != 0;
    EXPECT_EQ(nonZero, 31u); // 7 non-zero bytes in each of the three bars, 10 in the header

    // The index entry: Addr then a copy of the header.
    uint8_t entry[32];
    // The array is not initialised, so the comparison of all 32 bytes also proves that the encoder
    // writes each of them.
    EncodeIndexEntry(RdbIndexEntry{28056 * 3, day}, entry);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(entry), 32).toHex(),
        QByteArray("c848010000000000") + "34b1000007000000" + bar);

    // Round trip.
    EXPECT_TRUE(SameDayHeader(DecodeDayHeader(bytes.data()), day));
    auto back = std::make_unique<RdbData>();
    DecodeDayData(bytes.data() + 24, *back);
    EXPECT_EQ(back->m1[629].C, 1.25f);
    EXPECT_EQ(back->mH[10].H, 2.0f);
    EXPECT_EQ(DecodeIndexEntry(entry).Addr, 28056 * 3);
}

TEST(QBaseRecords, GoldenCorrectedFileWithThreeBlocks)
{
    const int d = 7727;
    const double date = d + QBaseBlockDayOffset;
    // The start times sit on or inside the limits of their kinds: 19:00 for kind 2, 21:45 for kind
    // 4, and 22:00 on the next day for kind 8.
    TBlockList list{{uint16_t(d), 2, date + 19.0 / 24}, {uint16_t(d), 4, date + 21.75 / 24},
        {uint16_t(d + 1), 8, date + 1 + 22.0 / 24}};
    TCorrectedHeader h;
    // The sum adds the date and the kind of each block: 7727 + 2 + 7727 + 4 + 7728 + 8 = 23196.
    BlockListCountSum(list, h.SpikeCount, h.SpikeSum);
    EXPECT_EQ(h.SpikeCount, 3);
    EXPECT_EQ(h.SpikeSum, 23196);
    h.BaseFileSize = 28056 * 2;
    h.IndexFileSize = 64;
    const std::vector<uint8_t> bytes = EncodeCorrectedFile(h, list);
    // A 32-byte header and 11 bytes per block, unpadded: two for the date, one for the kind and
    // eight for the time, so 32 + 3 * 11 = 65.
    ASSERT_EQ(bytes.size(), 65u);
    EXPECT_EQ(hexOf(bytes),
        QByteArray("01000000030000009c5a00000000000030db0000000000004000000000000000"
                   "2f1e0255555555b9c9e540"
                   "2f1e0400000000bdc9e540"
                   "301e0855555555ddc9e540"));
    // An empty list still produces the header.
    EXPECT_EQ(EncodeCorrectedFile(TCorrectedHeader(), TBlockList()).size(), 32u);

    TCorrectedHeader back;
    TBlockList blocks;
    ASSERT_TRUE(DecodeCorrectedFile(bytes.data(), int64_t(bytes.size()), back, blocks, nullptr));
    EXPECT_EQ(back.SpikeSum, 23196);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].Kind, 4);
    // Exact equality is right here, because the time is stored as the full eight bytes of the
    // double.
    EXPECT_EQ(blocks[2].DT, list[2].DT);
}

TEST(QBaseRecords, BlockListCheckRemovesInvalidFromTheEnd)
{
    const int d = 7727;
    const double date = d + QBaseBlockDayOffset;
    // Positions 1 and 3 are invalid, through kind 9 and a Saturday date.
    TBlockList list{{uint16_t(d), 1, date}, {uint16_t(d), 9, date}, {uint16_t(d), 2, date + 0.5},
        {7731, 1, 7731 + QBaseBlockDayOffset + 0.1}};
    QStringList reports;
    BlockListCheck(list, "P: ", [&](const QString& t) { reports << t; });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].Kind, 2);
    ASSERT_EQ(reports.size(), 2);
    // Reports give zero-based positions in the list as it was passed in. Working from the end
    // keeps them true, since removing entry 3 does not shift entry 1. The time is 0.1 of a day, or
    // 02:24.
    EXPECT_EQ(reports[0], QStringLiteral("P: № 3 -  05.03.2022  1  05.03.2022 02:24:00"));
    EXPECT_TRUE(reports[1].startsWith(QStringLiteral("P: № 1 -  01.03.2022  9  ")));

    // An over-long list of valid blocks is reported once and not cut.
    TBlockList big(size_t(QBaseMaxSpikeCount) + 1, TBlockData{uint16_t(d), 1, date});
    reports.clear();
    BlockListCheck(big, "P: ", [&](const QString& t) { reports << t; });
    EXPECT_EQ(big.size(), size_t(QBaseMaxSpikeCount) + 1);
    EXPECT_EQ(reports, QStringList{QStringLiteral("P: Count = 103921")});
}

TEST(QBaseRecords, IndexReaderAcceptsOnlyEntriesAtTheirOwnPlace)
{
    const RdbDay day{45364, 7, 1, 2, 0.5f, 1.5f};
    // Four whole entries and five bytes of a fifth. Only the first can be accepted.
    std::vector<uint8_t> bytes(32 * 4 + 5);
    EncodeIndexEntry({0, day}, bytes.data());
    EncodeIndexEntry({28056 + 1, day}, bytes.data() + 32); // misaligned
    EncodeIndexEntry({28056 * 2, RdbDay{24001, 7}}, bytes.data() + 64); // dead header
    EncodeIndexEntry({28056 * 3, day}, bytes.data() + 96); // beyond a 3-record data file
    struct Reporter : IQBaseReadReporter {
        int dropped = 0;
        void Dropped(int64_t, int64_t, const QString&) override { ++dropped; }
    } reporter;
    std::vector<int64_t> accepted;
    // The data size is three records, so the last valid address is 28056 * 2. The fourth entry's
    // address equals the size itself and is already outside.
    DecodeIndexChunk(
        bytes.data(), int64_t(bytes.size()), 0, 28056 * 3,
        [&](int64_t entry, const RdbIndexEntry&) { accepted.push_back(entry); }, &reporter);
    EXPECT_EQ(accepted, std::vector<int64_t>{0});
    EXPECT_EQ(reporter.dropped, 4); // three entries and the partial tail
}
