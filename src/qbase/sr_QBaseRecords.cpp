/*
 * Converts quote records between memory and file bytes, decides which of them are valid, and maps
 * bar times to slots. Small put and get helpers move one number at a time, and the record encoders
 * and decoders stack them into headers, bars, index entries and blocks. The two readers at the end
 * build on these: bytes become a record, the record passes the validity checks, and what fails
 * goes to an optional reporter. Encoders and single-record decoders check no sizes, so the caller
 * must supply a buffer of the full length.
 */
#include "qbase/sr_QBaseRecords.h"

#include "model/mn_FileOperations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>

namespace {

void putU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void putU64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint16_t getU16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t getU32(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; a byte of 0x80 or more shifted by 24 as a
    // plain int would reach the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t getU64(const uint8_t* p)
{
    return uint64_t(getU32(p)) | (uint64_t(getU32(p + 4)) << 32);
}
void putF32(uint8_t* p, float v)
{
    // The bit pattern is stored, not a converted value: 1.0f is 0x3F800000 and is written as 00 00
    // 80 3F.
    putU32(p, std::bit_cast<uint32_t>(v));
}
float getF32(const uint8_t* p)
{
    return std::bit_cast<float>(getU32(p));
}

void putBar(uint8_t* p, const RdbBar& b)
{
    putF32(p, b.O);
    putF32(p + 4, b.H);
    putF32(p + 8, b.L);
    putF32(p + 12, b.C);
}
RdbBar getBar(const uint8_t* p)
{
    return RdbBar{getF32(p), getF32(p + 4), getF32(p + 8), getF32(p + 12)};
}

bool priceInRange(float v)
{
    // Zero passes, so the header of a day without prices can still be valid; infinity fails the
    // upper bound.
    return v >= 0.0f && v <= 1e20f; // NaN fails both
}

QString blockText(const TBlockData& b)
{
    return FormatDateTime("dd.MM.yyyy", double(b.Day) + QBaseBlockDayOffset) + "  " + QString::number(b.Kind) + "  "
        + FormatDateTime("dd.MM.yyyy hh:mm:ss", b.DT);
}

} // namespace

void EncodeDayHeader(const RdbDay& day, uint8_t* out)
{
    putU32(out, uint32_t(day.Day));
    putU32(out + 4, uint32_t(day.BaseID));
    putF32(out + 8, day.O);
    putF32(out + 12, day.H);
    putF32(out + 16, day.L);
    putF32(out + 20, day.C);
}

RdbDay DecodeDayHeader(const uint8_t* in)
{
    RdbDay d;
    d.Day = int32_t(getU32(in));
    d.BaseID = int32_t(getU32(in + 4));
    d.O = getF32(in + 8);
    d.H = getF32(in + 12);
    d.L = getF32(in + 16);
    d.C = getF32(in + 20);
    return d;
}

void EncodeDayData(const RdbData& data, uint8_t* out)
{
    // The out pointer runs on through all three loops, so their order is the file layout:
    // five-minute bars start 23,040 bytes into the block and hourly bars at 27,648. DecodeDayData
    // must read in the same order.
    for (int i = 0; i < QBaseM1Count; ++i, out += QBaseBarSize)
        putBar(out, data.m1[i]);
    for (int i = 0; i < QBaseM5Count; ++i, out += QBaseBarSize)
        putBar(out, data.m5[i]);
    for (int i = 0; i < QBaseHCount; ++i, out += QBaseBarSize)
        putBar(out, data.mH[i]);
}

void DecodeDayData(const uint8_t* in, RdbData& data)
{
    for (int i = 0; i < QBaseM1Count; ++i, in += QBaseBarSize)
        data.m1[i] = getBar(in);
    for (int i = 0; i < QBaseM5Count; ++i, in += QBaseBarSize)
        data.m5[i] = getBar(in);
    for (int i = 0; i < QBaseHCount; ++i, in += QBaseBarSize)
        data.mH[i] = getBar(in);
}

void EncodeRecord(const RdbDay& day, const RdbData& data, uint8_t* out)
{
    EncodeDayHeader(day, out);
    EncodeDayData(data, out + QBaseHeaderSize);
}

void EncodeIndexEntry(const RdbIndexEntry& entry, uint8_t* out)
{
    putU64(out, uint64_t(entry.Addr));
    EncodeDayHeader(entry.Day, out + 8);
}

RdbIndexEntry DecodeIndexEntry(const uint8_t* in)
{
    RdbIndexEntry e;
    e.Addr = int64_t(getU64(in));
    e.Day = DecodeDayHeader(in + 8);
    return e;
}

void EncodeCorrectedHeader(const TCorrectedHeader& h, uint8_t* out)
{
    putU32(out, uint32_t(h.Version));
    putU32(out + 4, uint32_t(h.SpikeCount));
    putU64(out + 8, uint64_t(h.SpikeSum));
    putU64(out + 16, uint64_t(h.BaseFileSize));
    putU64(out + 24, uint64_t(h.IndexFileSize));
}

TCorrectedHeader DecodeCorrectedHeader(const uint8_t* in)
{
    TCorrectedHeader h;
    h.Version = int32_t(getU32(in));
    h.SpikeCount = int32_t(getU32(in + 4));
    h.SpikeSum = int64_t(getU64(in + 8));
    h.BaseFileSize = int64_t(getU64(in + 16));
    h.IndexFileSize = int64_t(getU64(in + 24));
    return h;
}

void EncodeBlockData(const TBlockData& b, uint8_t* out)
{
    putU16(out, b.Day);
    out[2] = b.Kind;
    // The time starts at the odd offset 3, right after the two-byte day and one-byte kind; writing
    // it byte by byte needs no alignment.
    putU64(out + 3, std::bit_cast<uint64_t>(b.DT));
}

TBlockData DecodeBlockData(const uint8_t* in)
{
    TBlockData b;
    b.Day = getU16(in);
    b.Kind = in[2];
    b.DT = std::bit_cast<double>(getU64(in + 3));
    return b;
}

// The header is written as given, and its SpikeCount is not taken from the list. Set it
// beforehand, for instance with BlockListCountSum: DecodeCorrectedFile reads no more blocks than
// the header names.
std::vector<uint8_t> EncodeCorrectedFile(const TCorrectedHeader& header, const TBlockList& list)
{
    std::vector<uint8_t> out(size_t(QBaseCorrectedHeaderSize + QBaseBlockDataSize * int64_t(list.size())));
    EncodeCorrectedHeader(header, out.data());
    uint8_t* p = out.data() + QBaseCorrectedHeaderSize;
    for (const TBlockData& b : list) {
        EncodeBlockData(b, p);
        p += QBaseBlockDataSize;
    }
    return out;
}

// Default bars have an open of 0 and so count as absent. The day bar lives in the header and is
// not touched here.
void ClearDayData(RdbData& data)
{
    for (RdbBar& b : data.m1)
        b = RdbBar();
    for (RdbBar& b : data.m5)
        b = RdbBar();
    for (RdbBar& b : data.mH)
        b = RdbBar();
}

bool CheckDayHeader(const RdbDay& day, const TKnownBaseIDs* knownBaseIDs)
{
    if (day.Day < QBaseMinDay || day.Day > QBaseMaxDay)
        return false;
    // Dead records carry base ID 0 and are turned away here.
    if (day.BaseID < 1 || day.BaseID > QBaseMaxBaseID)
        return false;
    if (!priceInRange(day.O) || !priceInRange(day.H) || !priceInRange(day.L) || !priceInRange(day.C))
        return false;
    // The range test above has to come first, because test() throws for an index outside the
    // bitset.
    return !knownBaseIDs || knownBaseIDs->test(size_t(day.BaseID));
}

bool SameDayHeader(const RdbDay& a, const RdbDay& b)
{
    // The tolerance is absolute. Neighbouring floats from 1 upwards lie more than 1e-7 apart, so
    // such prices must match exactly; NaN never matches.
    auto near = [](float x, float y) { return std::fabs(double(x) - double(y)) <= 1e-7; };
    return a.Day == b.Day && a.BaseID == b.BaseID && near(a.O, b.O) && near(a.H, b.H) && near(a.L, b.L)
        && near(a.C, b.C);
}

bool CheckBlockData(const TBlockData& block)
{
    try {
        const int date = int(block.Day) + QBaseBlockDayOffset;
        if (DayOfTheWeek(double(date)) == 6) // Saturday
            return false;
        if (date > QBaseMaxDay)
            return false;
        if (block.Kind > 8)
            return false;
        // Written as a negated range so that NaN is refused too, before the time is converted to
        // milliseconds.
        if (!(block.DT >= double(QBaseBlockDayOffset) && block.DT <= double(QBaseMaxDay)))
            return false;
        // Earliest time of day the block's DT may have. Kinds other than 2, 4 and 8 count from
        // 00:00.
        int64_t startMs = 0;
        switch (block.Kind) {
        case 2:
            startMs = 6 * MSecsPerHour;
            break;
        case 4:
            startMs = 19 * MSecsPerHour;
            break;
        case 8:
            startMs = 22 * MSecsPerHour;
            break;
        default:
            break;
        }
        const int64_t dtMs = DateTimeToMs(block.DT);
        if (dtMs < int64_t(date) * MSecsPerDay + startMs)
            return false;
        // A whole-day block may carry a time on a later day; the other kinds must stay on their
        // own day. With Day 5 (date 36,899), kind 2 needs a time from 06:00 on that date, while
        // kind 8 takes 22:00 or anything later within the day limits.
        if (block.Kind == 8)
            return true;
        return DayNumber(block.DT) == date;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CheckBlockData: ") + whatText(e));
        return false;
    }
}

void BlockListCheck(TBlockList& list, const QString& prefix, const TReportFn& report)
{
    try {
        // An oversized list is only reported, not shortened.
        if (list.size() > size_t(QBaseMaxSpikeCount) && report)
            report(prefix + QStringLiteral("Count = %1").arg(list.size()));
        for (size_t i = list.size(); i-- > 0;) {
            if (CheckBlockData(list[i]))
                continue;
            // The line is built before the erase, while item i is still the rejected block.
            // Without a report routine the block is removed silently.
            if (report)
                report(prefix + QStringLiteral("№ %1 -  %2").arg(i).arg(blockText(list[i])));
            list.erase(list.begin() + std::ptrdiff_t(i));
        }
    } catch (const std::exception& e) {
        // An exception ends the walk early: items before the current one stay in the list
        // unchecked.
        LogError(QStringLiteral("BlockListCheck: ") + whatText(e));
    }
}

// The sum leaves out DT, so a block whose time alone changes gives the same count and sum. Blocks
// (Day 10, Kind 1) and (Day 11, Kind 8) give 2 and 30.
void BlockListCountSum(const TBlockList& list, int& count, int64_t& sum)
{
    count = int(list.size());
    sum = 0;
    for (const TBlockData& b : list)
        sum += int64_t(b.Day) + int64_t(b.Kind);
}

bool QBaseMinuteSlot(TDateTime barEnd, int& day, int& slot)
{
    day = 0;
    slot = 0;
    if (!IsValidDateTime(barEnd))
        return false;
    // One rounded decode gives both the day and the minute of the day.
    const int64_t ms = DateTimeToMs(barEnd);
    int64_t d = ms / MSecsPerDay;
    int64_t inDay = ms - d * MSecsPerDay;
    // Division truncates toward zero, so a time before day 0 leaves a negative remainder. One
    // minute before day 0 becomes day -1, minute 1,439.
    if (inDay < 0) {
        --d;
        inDay += MSecsPerDay;
    }
    const int minute = int(inDay / MSecsPerMinute);
    // The whole first minute, 00:00:00 to 00:00:59.999, belongs to the day before. Otherwise
    // minute m is slot m - 1: 10:30:45 is minute 630, slot 629.
    if (minute == 0) {
        day = int(d - 1);
        slot = QBaseM1Count - 1;
    } else {
        day = int(d);
        slot = minute - 1;
    }
    return true;
}

int QBaseLastSlot(int barType)
{
    switch (barType) {
    case 2:
        return QBaseM5Count - 1;
    case 3:
        return QBaseHCount - 1;
    case 4:
        return 0;
    default:
        return QBaseM1Count - 1;
    }
}

TDateTime QBaseSlotEnd(int day, int slot, int barType)
{
    int64_t step = 0;
    switch (barType) {
    case 1:
        step = MSecsPerMinute;
        break;
    case 2:
        step = 5 * MSecsPerMinute;
        break;
    case 3:
        step = MSecsPerHour;
        break;
    // Type 4, like any value outside 1..3, ignores the slot.
    default:
        return double(day);
    }
    // Day 40,000, slot 125 of type 2 ends 126 × 5 = 630 minutes into the day, at 10:30. The last
    // slot ends at 00:00 of the next day, which QBaseMinuteSlot maps back to this day.
    return MsToDateTime(int64_t(day) * MSecsPerDay + int64_t(slot + 1) * step);
}

// Overriding this lets a reporter treat dead records apart from other dropped entries.
void IQBaseReadReporter::InvalidHeader(int64_t offset, const RdbDay& day)
{
    Dropped(
        offset, QBaseIndexEntrySize, QStringLiteral("invalid header: day %1, base ID %2").arg(day.Day).arg(day.BaseID));
}

void DecodeIndexChunk(const uint8_t* bytes, int64_t size, int64_t firstEntry, int64_t dataFileSize,
    const std::function<void(int64_t, const RdbIndexEntry&)>& accept, IQBaseReadReporter* reporter)
{
    // The chunk must begin on an entry boundary, since entry numbers and reported offsets are
    // counted from firstEntry.
    const int64_t count = size / QBaseIndexEntrySize;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t entry = firstEntry + i;
        const RdbIndexEntry e = DecodeIndexEntry(bytes + i * QBaseIndexEntrySize);
        const int64_t offset = entry * QBaseIndexEntrySize;
        if (!CheckDayHeader(e.Day)) {
            if (reporter)
                reporter->InvalidHeader(offset, e.Day);
            continue;
        }
        // The address must follow from the entry number, which lets the store keep just the
        // number: entry 3 has to hold 84,168.
        if (e.Addr != entry * QBaseRecordSize) {
            if (reporter)
                reporter->Dropped(offset, QBaseIndexEntrySize,
                    QStringLiteral("address %1 is not the place of record %2").arg(e.Addr).arg(entry));
            continue;
        }
        // The whole record must fit. With a data file of 112,224 bytes (four records) entry 3
        // passes and entry 4 is dropped; a file shorter than one record makes the limit negative
        // and drops entry 0 as well.
        if (e.Addr > dataFileSize - QBaseRecordSize) {
            if (reporter)
                reporter->Dropped(offset, QBaseIndexEntrySize,
                    QStringLiteral("record %1 lies beyond the end of the data file").arg(entry));
            continue;
        }
        accept(entry, e);
    }
    const int64_t rest = size - count * QBaseIndexEntrySize;
    // An entry split between two chunks would be lost here, so every chunk but the last must be a
    // multiple of 32 bytes. A chunk of 100 bytes gives 3 entries and a rest of 4.
    if (rest > 0 && reporter)
        reporter->Dropped((firstEntry + count) * QBaseIndexEntrySize, rest, QStringLiteral("partial entry"));
}

bool DecodeCorrectedFile(
    const uint8_t* bytes, int64_t size, TCorrectedHeader& header, TBlockList& list, IQBaseReadReporter* reporter)
{
    // Both outputs are reset first, so each failing return leaves them at their defaults.
    header = TCorrectedHeader();
    list.clear();
    if (size < QBaseCorrectedHeaderSize) {
        if (reporter)
            reporter->Dropped(0, size, QStringLiteral("file shorter than its header"));
        return false;
    }
    const TCorrectedHeader h = DecodeCorrectedHeader(bytes);
    if (h.Version < 1 || h.Version > 1024 || h.SpikeCount < 0 || h.SpikeCount > QBaseMaxSpikeCount) {
        if (reporter)
            reporter->Dropped(0, size, QStringLiteral("header: version %1, count %2").arg(h.Version).arg(h.SpikeCount));
        return false;
    }
    // The header keeps the count read from the file even when blocks are dropped below, so it can
    // exceed the list's size.
    header = h;
    const int64_t present = (size - QBaseCorrectedHeaderSize) / QBaseBlockDataSize;
    // A 100-byte file has room for (100 - 32) / 11 = 6 blocks; if the header names 8, 6 are read
    // and 2 reported missing. Bytes beyond the named count are ignored without a report.
    const int64_t n = std::min<int64_t>(h.SpikeCount, present);
    if (n < h.SpikeCount && reporter)
        reporter->Dropped(size, 0, QStringLiteral("%1 of %2 blocks missing").arg(h.SpikeCount - n).arg(h.SpikeCount));
    list.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i)
        list.push_back(DecodeBlockData(bytes + QBaseCorrectedHeaderSize + i * QBaseBlockDataSize));
    // Block i of the file is item i of the list: the check walks from the end, so each line
    // names the block's place in the file.
    BlockListCheck(list, QString(), [&](const QString& line) {
        if (reporter)
            reporter->Dropped(-1, QBaseBlockDataSize, line);
    });
    // True means the header was usable; blocks may still have been dropped.
    return true;
}
