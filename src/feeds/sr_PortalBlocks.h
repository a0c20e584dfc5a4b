#pragma once
// The block format of the Signal-protocol data server (port 2189).
//
// Every block but the two logon replies begins with the 37-byte header RHeader (little-endian):
// marker 0xABCD at 0, Size at 8, the block counter at 12/14, the time stamp at 16/18, the
// second marker 0x5555 at 20, Size - 20 at 24, the bytes 0,0,1,0,0,0 at 26, the record type
// at 32, Size - 32 at 34 and the symbol field length at 36. The logon replies carry a header at
// their offset 36, so their counter lands at 48/50 and their time stamp at 52/54.
//
// This module holds the reply templates, the header stamp, the quote-block builder and the
// reader that cuts a client's byte stream into blocks. Nothing here touches a socket, so each
// piece is tested with fixed bytes and the reader is fuzzed.
#include "model/mn_DateTime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace PortalBlock {
constexpr int OffKey = 0;
constexpr int OffSize = 8;
constexpr int OffNum1 = 12;
constexpr int OffNum2 = 14;
constexpr int OffTime = 16;
constexpr int OffDate = 18;
constexpr int OffKeyUU = 20;
constexpr int OffSizem = 24;
constexpr int OffZero4 = 26;
constexpr int OffBType = 32;
constexpr int OffSizeM2 = 34;
constexpr int OffSymLen = 36;
constexpr int HeaderSize = 40;
constexpr int QDataSize = 128;
constexpr int ConnectSize = 172;
constexpr int ConnectBigSize = 468;
constexpr int StatusSize = 94;
constexpr int RosOPSize = 592;
/// Where the logon replies carry their header.
constexpr int LogonHeaderAt = 36;
/// Record types.
constexpr quint16 BTypeBid = 10;
constexpr quint16 BTypeTrade = 1;
constexpr quint16 BTypeStatus = 7;
constexpr quint16 BTypeRos = 101;
/// A block shorter than this cannot hold its own header: the stream is malformed.
constexpr int MinBlockSize = 21;
/// The logon name lies in bytes 20..51.
constexpr int LogonNameAt = 20;
constexpr int LogonNameEnd = 52;
/// Longest symbol name a quote block carries (its length byte holds name length + 1).
constexpr int MaxSymbolName = 254;
/// Length of the bid block of a name of n characters, and how much shorter the trade block is.
constexpr int BidBlockExtra = 243;
constexpr int TradeShrink = 74;
} // namespace PortalBlock

/// The six reply templates, byte tables of the stated sizes whose length fields agree.
struct TPortalTemplates {
    QByteArray Connect; // 172 bytes, "SC1"
    QByteArray ConnectBig; // 468 bytes, "SCB"
    QByteArray Status; // 94 bytes, "SS", "SSF", "STM"
    QByteArray Header; // 40 bytes, quote header
    QByteArray QData; // 128 bytes, quote data
    QByteArray RosOP; // 592 bytes, "RP"
    /// The templates as the program holds them (built once).
    static const TPortalTemplates& Get();
};

quint16 GetU16(const char* p);
void PutU16(char* p, quint16 v);
void PutU32(char* p, quint32 v);
void PutI32(char* p, qint32 v);

/// The time stamp of a header: seconds from 1970-01-01 00:00 to the local wall-clock time,
/// minus 7199, as an unsigned 32-bit number (milliseconds dropped).
quint32 PortalTimeStamp(TDateTime local);
/// Stamps the header that starts at hd: Time/Date from local, Num1/Num2 from nblock. Size is
/// left alone.
void StampHeader(char* hd, TDateTime local, quint32 nblock);

/// A price as the quote records carry it: value x 10^decimals rounded half to even. Empty when
/// the value is not finite or does not fit a signed 32-bit number.
std::optional<qint32> PortalPrice(double value, int decimals);
/// The decimals code of a symbol: 105 for 0 or 1 decimals, else decimals + 107.
quint8 PortalDecimalsCode(int fround);

/// The day record kept per symbol by a connection.
struct TPortalDayBar {
    TDateTime day = 0;
    float O = 0, H = 0, L = 0;
    float Last = 0;
    /// The latest tick marks, newest first.
    char Marks[4] = {' ', ' ', ' ', ' '};
};

/// What a quote block needs to know of one quote.
struct TPortalQuoteInput {
    /// The name in the client's synonym (checked by CheckPortalSymbolName).
    QByteArray Name;
    double Bid = 0;
    double Ask = 0;
    double PrevBid = 0;
    int FRound = 0;
    /// Local time of sending, and its fields (Decoded is filled from SendDT when left at year 0).
    TDateTime SendDT = 0;
    TDecodedDateTime Decoded;
    /// Which blocks to build.
    bool WantBid = true;
    bool WantTrade = true;
};

/// Why a name cannot go into a quote block, empty when it can: it must be 1..254 printable
/// ASCII characters.
QString CheckPortalSymbolName(const QString& name);
/// Updates (or makes, when isNew) the day record with one bid and the symbol's day values.
void UpdatePortalDayBar(
    TPortalDayBar& bar, bool isNew, float bid, float dayO, float dayH, float dayL, TDateTime sendDT);

/// The two blocks of one quote, headers not yet stamped: the bid block (n + 243 bytes) and the
/// trade block (n + 169 bytes, empty unless WantTrade), built in out's buffers. False (and why
/// in error, out left as it was) when a price does not fit.
struct TPortalQuoteBlocks {
    QByteArray Bid;
    QByteArray Trade;
};
bool BuildPortalQuoteBlocks(
    const TPortalQuoteInput& in, const TPortalDayBar& bar, TPortalQuoteBlocks& out, QString& error);

/// Cuts a client's byte stream into blocks, one read at a time. The client's first read is its
/// logon, whatever its length: its bytes 20..51 name the client program, its length chooses the
/// reply, and nothing else of that read is looked at. Later reads are cut into blocks by their
/// Size (a block may continue in the next read); a Size below 21 is malformed and the buffered
/// bytes are dropped. At most MaxBuffered bytes wait for a block to complete.
class TPortalBlockReader {
public:
    static constexpr int MaxBuffered = 65535 + 16000;
    enum class Kind { Logon, Command, Malformed };
    struct Item {
        Kind kind = Kind::Command;
        /// Logon: the client program's name; Command: the command text; Malformed: the reason.
        QString Text;
        /// The block's length (the logon: the length of the first read).
        int Size = 0;
    };
    /// Adds the bytes of one read and returns the blocks now complete, in order. The first
    /// read yields one Logon item whose Size is the read's length.
    std::vector<Item> Feed(const char* data, qsizetype len);
    bool LogonDone() const { return logonDone_; }
    qsizetype Buffered() const { return buf_.size(); }

    /// The command text of a block: the bytes from offset 20 above 32, up to the first byte of
    /// 32 or below or the end of the block.
    static QString CommandText(const char* block, int size);
    /// The logon name: bytes 20..51 (of those the read holds) while each lies in 32..127,
    /// trimmed.
    static QString LogonName(const char* block, int size);

private:
    QByteArray buf_;
    bool logonDone_ = false;
};
