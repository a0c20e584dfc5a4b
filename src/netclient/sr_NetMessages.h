#pragma once
// The messages of the quote-server protocol, decoded from a complete frame of the codec into
// plain values. Each decoder reads the payload after the command word, field by field; a frame
// that ends early raises ENetSender (the connection restarts). Numbers that cannot stand for a
// price or a moment (NaN, infinite, a date outside the TDateTime range) drop their entry: the
// decoder reports it through the Drop callback and goes on with the next entry, so no such value
// reaches a quote, a bar or a date format.
#include "netclient/sr_NetZoriza.h"

#include <QString>
#include <functional>
#include <vector>

/// Commands of the quote-server protocol.
namespace NetCommand {
// client to server
constexpr uint16_t Login = 1;
constexpr uint16_t DataRequest = 5;
constexpr uint16_t NewsRequest = 8;
constexpr uint16_t Ping = 12;
// server to client
constexpr uint16_t LoginAnswer = 1;
constexpr uint16_t Message = 4;
constexpr uint16_t SourceList = 6;
constexpr uint16_t Quotes = 7;
constexpr uint16_t NewsItem = 8;
constexpr uint16_t PingInterval = 13;
constexpr uint16_t Numbering = 15;
constexpr uint16_t ShortQuotes = 17;
constexpr uint16_t SymbolCounters = 18;
constexpr uint16_t DayValues = 21;
constexpr uint16_t ServerTime = 24;
constexpr uint16_t Holiday = 25;
constexpr uint16_t LoginAnswer2 = 26;
} // namespace NetCommand

/// Quote type value: the quote carries its own stream name.
constexpr uint8_t NetQuoteHasStream = 4;
/// Numbers of the server's symbol numbering that the client keeps.
constexpr int NetSymbolNumbers = 100;
/// News items with more lines than this are refused.
constexpr int NetNewsMaxLines = 999;

/// Receives a line for every entry dropped for a bad number.
using TNetDrop = std::function<void(const QString&)>;

struct TNetLoginAnswer {
    uint8_t Code = 0;
    /// Code 0: the port mode (0 real client, 1 demo, 2 keep).
    uint8_t PortMode = 2;
    /// Refusals: the server's reason.
    QString Reason;
};

struct TNetQuote {
    int32_t Number = 0;
    uint8_t Type = 0;
    TDateTime DT = 0;
    float Bid = 0;
    float Ask = 0;
    /// Set when the type carries a stream name.
    bool HasStream = false;
    QString Stream;
};

struct TNetShortQuote {
    uint16_t Number = 0;
    float Bid = 0;
    float Ask = 0;
};

struct TNetDayValue {
    uint16_t Number = 0;
    TDateTime DT = 0;
    float Bid = 0, Ask = 0, Open = 0, High = 0, Low = 0;
};

struct TNetNews {
    /// Below 1: the end of the answer to a news request; nothing else is set.
    int32_t Flag = 0;
    TDateTime DT = 0;
    bool ValidDT = true;
    QString Group;
    QString Headline;
    int32_t LineCount = 0;
    /// The line count lies outside 0..999: no lines were read.
    bool BadLineCount = false;
    std::vector<QString> Lines;
};

/// Login answer of command 1 (secondForm false) or 26 (true).
TNetLoginAnswer DecodeLoginAnswer(ZorizaCustom& tul, bool secondForm);
/// Source list: the sources with IDs above 0, in order; the list ends at ID 0.
std::vector<std::pair<int, QString>> DecodeSourceList(ZorizaCustom& tul);
std::vector<TNetQuote> DecodeQuotes(ZorizaCustom& tul, const TNetDrop& drop);
std::vector<TNetShortQuote> DecodeShortQuotes(ZorizaCustom& tul, const TNetDrop& drop);
std::vector<TNetDayValue> DecodeDayValues(ZorizaCustom& tul, const TNetDrop& drop);
TNetNews DecodeNews(ZorizaCustom& tul);
/// Number-to-ID pairs of the symbol numbering, as sent.
std::vector<std::pair<uint16_t, uint16_t>> DecodeNumbering(ZorizaCustom& tul);
/// Server time; false (reported through drop) when it is no moment the program can use.
bool DecodeServerTime(ZorizaCustom& tul, TDateTime& gmt, const TNetDrop& drop);

/// Decodes one frame of any command (the command already read) and throws the values away:
/// what the fuzz target and the benchmark run.
void DecodeAnyMessage(ZorizaCustom& tul, uint16_t command);
