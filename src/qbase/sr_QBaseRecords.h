#pragma once
// Records of the quote database files and their byte encoding.
//
// The database is four files sharing one base name: the data file (.q1, day records of
// 28,056 bytes), its index (.i1, 32-byte entries, entry k describing record k), the symbol-name
// file (.s1, an INI file) and the corrected-block file (.c1, a 32-byte header and 11-byte
// blocks). Every number is little-endian and every field is encoded one by one: nothing here
// depends on the layout of a C++ struct in memory. Offsets are 64-bit.
//
// Time: a bar is stored under its end time. One-minute slot k of day d is the bar that ends
// k + 1 minutes after 00:00 of d; the bar that ends at 00:00 is slot 1,439 of the day before.
// Slots are computed from one decode rounded to the millisecond (mn_DateTime.h), so that an
// end time computed as 10:29:59.9999 is 10:30.
//
// Both the store and the database check use these routines; they hold no state.
#include "model/mn_DateTime.h"

#include <QString>
#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

constexpr int64_t QBaseHeaderSize = 24;
constexpr int64_t QBaseBarSize = 16;
constexpr int QBaseM1Count = 1440;
constexpr int QBaseM5Count = 288;
constexpr int QBaseHCount = 24;
constexpr int64_t QBaseDataSize = (QBaseM1Count + QBaseM5Count + QBaseHCount) * QBaseBarSize; // 28,032
constexpr int64_t QBaseRecordSize = QBaseHeaderSize + QBaseDataSize; // 28,056
constexpr int64_t QBaseIndexEntrySize = 32;
constexpr int64_t QBaseCorrectedHeaderSize = 32;
constexpr int64_t QBaseBlockDataSize = 11;

/// Day numbers the store accepts (1965-09-17 .. 2104-11-10).
constexpr int QBaseMinDay = 24002;
constexpr int QBaseMaxDay = 74825;
/// Base IDs a valid day header can carry.
constexpr int QBaseMaxBaseID = 5000;
/// Program symbol IDs the store keeps days of (1..5,000); FindDay refuses any other.
constexpr int QBaseMaxSymbolID = 5000;
/// Largest block list the corrected-block file holds.
constexpr int QBaseMaxSpikeCount = 103920;
/// The history server counts block days from 2001-01-03.
constexpr int QBaseBlockDayOffset = 36894;

/// Size limits of the four files (what the check counts as sound). The .s1 limit has room for
/// 5,000 names.
constexpr int64_t QBaseDataFileMin = QBaseRecordSize;
constexpr int64_t QBaseDataFileMax = 3827137LL * QBaseRecordSize;
constexpr int64_t QBaseIndexFileMin = QBaseIndexEntrySize;
constexpr int64_t QBaseIndexFileMax = 3827138LL * QBaseIndexEntrySize;
constexpr int64_t QBaseNameFileMin = 15;
constexpr int64_t QBaseNameFileMax = 256 * 1024;
constexpr int64_t QBaseCorrectedFileMin = QBaseCorrectedHeaderSize;
constexpr int64_t QBaseCorrectedFileMax = QBaseCorrectedHeaderSize + QBaseMaxSpikeCount * QBaseBlockDataSize;

/// One bar: open, high, low, close. A bar is present when its open is not 0.
struct RdbBar {
    float O = 0, H = 0, L = 0, C = 0;
};

/// The day header of a data record (and the copy kept in its index entry).
struct RdbDay {
    int32_t Day = 0; ///< day number of the trading day
    int32_t BaseID = 0; ///< base ID of the symbol (1..5,000); 0 marks a dead record
    float O = 0, H = 0, L = 0, C = 0; ///< the day bar
};

/// The bar block that follows the header.
struct RdbData {
    RdbBar m1[QBaseM1Count];
    RdbBar m5[QBaseM5Count];
    RdbBar mH[QBaseHCount];
};

struct RdbIndexEntry {
    int64_t Addr = 0;
    RdbDay Day;
};

struct TCorrectedHeader {
    int32_t Version = 1;
    int32_t SpikeCount = 0;
    int64_t SpikeSum = 0;
    int64_t BaseFileSize = 0;
    int64_t IndexFileSize = 0;
};

/// One part of one trading day on the history server.
struct TBlockData {
    uint16_t Day = 0; ///< days since 2001-01-03
    uint8_t Kind = 0; ///< 1 00:00-06:00, 2 06:00-19:00, 4 after 19:00, 8 the whole day
    double DT = 0; ///< a time inside or after the block (server time)
};
/// A block list; the list owns its records.
using TBlockList = std::vector<TBlockData>;

// --- encoding ---------------------------------------------------------------------------

void EncodeDayHeader(const RdbDay& day, uint8_t* out24);
RdbDay DecodeDayHeader(const uint8_t* in24);
void EncodeDayData(const RdbData& data, uint8_t* out28032);
void DecodeDayData(const uint8_t* in28032, RdbData& data);
/// A whole record (header + bars) of QBaseRecordSize bytes.
void EncodeRecord(const RdbDay& day, const RdbData& data, uint8_t* out);
void EncodeIndexEntry(const RdbIndexEntry& entry, uint8_t* out32);
RdbIndexEntry DecodeIndexEntry(const uint8_t* in32);
void EncodeCorrectedHeader(const TCorrectedHeader& header, uint8_t* out32);
TCorrectedHeader DecodeCorrectedHeader(const uint8_t* in32);
void EncodeBlockData(const TBlockData& block, uint8_t* out11);
TBlockData DecodeBlockData(const uint8_t* in11);
/// The whole .c1 file: the header as given followed by the blocks (32 + 11 × count bytes).
std::vector<uint8_t> EncodeCorrectedFile(const TCorrectedHeader& header, const TBlockList& list);

/// Clears every bar of a block.
void ClearDayData(RdbData& data);

// --- validity ---------------------------------------------------------------------------

/// Base IDs named in [Main] of the .s1 file (index = base ID).
using TKnownBaseIDs = std::bitset<QBaseMaxBaseID + 1>;

/// Whether a day header is valid: Day in 24,002..74,825, BaseID in 1..5,000, the four prices in
/// 0..1e20 (NaN fails). With knownBaseIDs (the strict form) the base ID must also be named there.
bool CheckDayHeader(const RdbDay& day, const TKnownBaseIDs* knownBaseIDs = nullptr);
/// Whether two headers agree: same day and base ID, prices within 1e-7.
bool SameDayHeader(const RdbDay& a, const RdbDay& b);
/// Whether one block record is valid.
bool CheckBlockData(const TBlockData& block);

using TReportFn = std::function<void(const QString&)>;
/// Removes the invalid records of a list (from the last to the first, so the indexes still to
/// visit stay put). With a report routine every removal, and a list over 103,920 items, is
/// reported with prefix in front.
void BlockListCheck(TBlockList& list, const QString& prefix, const TReportFn& report);
/// Count := the number of items; Sum := the sum of Day + Kind.
void BlockListCountSum(const TBlockList& list, int& count, int64_t& sum);

// --- slots ------------------------------------------------------------------------------

/// Where a one-minute bar ending at barEnd is stored: its day and slot 0..1,439. Seconds are
/// ignored; the bar ending 00:00 is slot 1,439 of the day before. False for a value that is
/// not a valid date.
bool QBaseMinuteSlot(TDateTime barEnd, int& day, int& slot);
/// The slot of a bar type (1 one-minute, 2 five-minute, 3 hourly, 4 day) that holds one-minute
/// slot s.
inline int QBaseSlotOfType(int minuteSlot, int barType)
{
    switch (barType) {
    case 2:
        return minuteSlot / 5;
    case 3:
        return minuteSlot / 60;
    case 4:
        return 0;
    default:
        return minuteSlot;
    }
}
/// The last slot of a day for a bar type (1,439, 287, 23 or 0).
int QBaseLastSlot(int barType);
/// The end of a slot: day + (slot + 1) × the bar's length; the day itself for day bars.
TDateTime QBaseSlotEnd(int day, int slot, int barType);

// --- readers over file bytes --------------------------------------------------------------

/// Told about every index entry or block a reader drops, with its byte offset and the reason.
class IQBaseReadReporter {
public:
    virtual ~IQBaseReadReporter() = default;
    virtual void Dropped(int64_t offset, int64_t bytes, const QString& reason) = 0;
    /// An index entry whose header is not valid; by default a Dropped with the day and base ID.
    virtual void InvalidHeader(int64_t offset, const RdbDay& day);
};

/// Decodes the index entries of a chunk of the index file that starts at entry firstEntry.
/// An entry is handed to accept only when its header is valid (plain form) and its Addr is
/// exactly its own record's place inside a data file of dataFileSize bytes; the rest are
/// reported (an invalid header through InvalidHeader). A trailing partial entry is reported and
/// ignored.
void DecodeIndexChunk(const uint8_t* bytes, int64_t size, int64_t firstEntry, int64_t dataFileSize,
    const std::function<void(int64_t entry, const RdbIndexEntry&)>& accept, IQBaseReadReporter* reporter);

/// The .c1 file's contents: its header and its valid blocks. Returns false (and the default
/// header and an empty list) when the header itself is unusable: file shorter than 32 bytes,
/// version not 1..1,024 or count not 0..103,920. Blocks beyond the end of the bytes are
/// reported and dropped; invalid blocks are dropped by BlockListCheck, each reported with
/// offset -1 and its line ("№ <block> -  <date>  <kind>  <time>") as the reason.
bool DecodeCorrectedFile(
    const uint8_t* bytes, int64_t size, TCorrectedHeader& header, TBlockList& list, IQBaseReadReporter* reporter);
