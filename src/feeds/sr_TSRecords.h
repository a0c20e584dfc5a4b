#pragma once
// The records the TradeStation feed exchanges with the SDK: little-endian, packed, texts as
// zero-terminated ANSI strings cut to their field. Every builder writes a whole record into a
// zeroed buffer, so that two answers of the same values are the same bytes.
#include "model/mn_DateTime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

constexpr int TsFieldEntrySize = 24;
constexpr int TsBarSize = 48;
constexpr int TsSymbolRecordSizeV1 = 813;
constexpr int TsSymbolRecordSizeV2 = 815;
constexpr int TsExchangeRecordSize = 324;
constexpr int TsHistoryRequestSize = 22;
/// Size of the symbol buffer passed with every answer.
constexpr int TsSymbolBufferSize = 256;

/// Value kinds of a field entry.
constexpr int32_t TsKindDouble = 4;
constexpr int32_t TsKindInt32 = 7;

/// The history request as the SDK passes it (22 bytes).
struct SHistoryRequest {
    uint16_t resolnId = 0;
    int32_t resolnQty = 0;
    /// GMT.
    double start = 0;
    double stop = 0;
};
/// Reads a request from its 22 bytes.
SHistoryRequest ParseHistoryRequest(const void* bytes);
/// The 22 bytes of a request.
QByteArray HistoryRequestBytes(const SHistoryRequest& r);

/// One field of a snapshot or real-time answer.
struct TTsField {
    int32_t Field = 0;
    /// A Double value, or with IsInt an Int32 one.
    double Value = 0;
    bool IsInt = false;
};
/// Appends the 24-byte entries of fields, all stamped with time (GMT).
void PackFieldEntries(QByteArray& out, TDateTime time, const std::vector<TTsField>& fields);

/// One bar of a history answer.
struct TTsBar {
    TDateTime Time = 0;
    double O = 0, H = 0, L = 0, C = 0;
};
/// Writes one 48-byte bar at out (the 4 bytes at 40 are 0; tick 1 in tick answers).
void PackBar(char* out, const TTsBar& bar, bool tick);

/// The price scale word and the decimals code of a symbol with that many decimals. A scale that
/// does not fit 16 bits is clamped to 65535 (clamped is then set).
uint16_t TsPriceScale(int decimals, bool* clamped = nullptr);
uint16_t TsDecimalsCode(int decimals);
/// The whole-day session: 0:00 to 23:59 as (start minute) + (end minute) * 65536.
double TsWholeDaySession();

/// One symbol record of SDK version 1 (813 bytes) or 2 (815 bytes).
QByteArray TsSymbolRecord(int sdkVersion, const QString& name, const QString& comment, int decimals);
/// The one exchange record (324 bytes).
QByteArray TsExchangeRecord();
/// The 256-byte symbol buffer of an answer.
QByteArray TsSymbolBuffer(const QString& name);

/// TradeStation passes the version test from 9.33.0.11680 on.
bool TsVersionAccepted(uint64_t fileVersion);
/// SDK version of a TradeStation build: 2 above build 12098, else 1.
int TsSdkVersionOfBuild(int build);
/// [Main] TSTimeOut clamped to 0..200.
int ClampTsTimeOut(int value);
/// Half the spread that NoSpread removes: (ask - bid) / 2 for a crypto-currency (maker name
/// holding "BTC", "ETH" or "LTC") with both prices non-zero while noSpread is on; else 0.
double TsHalfSpread(bool noSpread, const QString& dmName, double bid, double ask);

/// The history interval of a resolution (1 tick: 0; 2 minute: 1; 4 day: -1; 5 week: -2;
/// 6 month: -3). False for a resolution that gets no answer (7 year, unknown values).
bool TsIntervalOfResolution(int resolnId, int& interval);

/// One line of a tick file: "DD.MM.YYYY,hh:nn:ss,price" (further fields ignored), server time.
struct TTickLine {
    TDateTime DT = 0;
    double Price = 0;
};
/// False for a line that does not hold a valid date, time and finite, non-negative price.
bool ParseTickLine(const QByteArray& line, TTickLine& out);
