/*
 * Turns the payload of one frame into plain values by reading its fields in wire order. The
 * decoders share nothing but the codec's read position, so each field of an entry has to be read
 * even when the entry is then dropped; otherwise the next entry would start in the wrong place.
 * Quotes, day values and sources run until a zero number, while news lines and numbering pairs
 * follow a count sent ahead of them.
 */
#include "netclient/sr_NetMessages.h"

#include "model/mn_Time.h"

#include <cmath>

namespace {

// The test is needed because calling an empty std::function throws, and DecodeAnyMessage passes an
// empty one.
void Report(const TNetDrop& drop, const QString& text)
{
    if (drop)
        drop(text);
}

bool Finite(float a, float b)
{
    return std::isfinite(a) && std::isfinite(b);
}

} // namespace

TNetLoginAnswer DecodeLoginAnswer(ZorizaCustom& tul, bool secondForm)
{
    TNetLoginAnswer a;
    a.Code = tul.GetByte();
    // The code decides what follows. Code 3 in the first form has no further field and leaves
    // Reason empty; in the second form it is followed by a reason.
    if (a.Code == 0)
        a.PortMode = tul.GetByte();
    else if (a.Code == 1 || secondForm)
        a.Reason = tul.GetStr();
    return a;
}

std::vector<std::pair<int, QString>> DecodeSourceList(ZorizaCustom& tul)
{
    std::vector<std::pair<int, QString>> list;
    for (;;) {
        const int32_t id = tul.GetLong();
        if (id == 0)
            break;
        // No name is read after a negative ID: the next field is taken as another ID.
        if (id > 0)
            list.emplace_back(id, tul.GetStr());
    }
    return list;
}

std::vector<TNetQuote> DecodeQuotes(ZorizaCustom& tul, const TNetDrop& drop)
{
    std::vector<TNetQuote> quotes;
    for (;;) {
        TNetQuote q;
        q.Number = tul.GetLong();
        if (q.Number == 0)
            break;
        if (q.Number < 0) {
            // no fields follow a number below 0; no symbol has such an ID
            Report(drop, QStringLiteral("quote number %1 dropped").arg(q.Number));
            continue;
        }
        q.Type = tul.GetByte();
        // The result is kept for later instead of leaving at once, so that prices and stream name
        // are still consumed.
        const bool dateOk = tul.TryGetDate(q.DT);
        const float bid = tul.GetSingle();
        const float ask = tul.GetSingle();
        // This tests a bit, not equality: types 4 and 5 both carry a stream name, type 3 does not.
        if (q.Type & NetQuoteHasStream) {
            q.HasStream = true;
            q.Stream = tul.GetStr();
        }
        if (!dateOk || !Finite(bid, ask)) {
            Report(drop, QStringLiteral("quote %1 dropped: bad time or price").arg(q.Number));
            continue;
        }
        q.Bid = bid;
        q.Ask = ask;
        quotes.push_back(std::move(q));
    }
    return quotes;
}

std::vector<TNetShortQuote> DecodeShortQuotes(ZorizaCustom& tul, const TNetDrop& drop)
{
    std::vector<TNetShortQuote> quotes;
    for (;;) {
        TNetShortQuote q;
        // The number is an unsigned word here, so there is no negative case as in DecodeQuotes.
        q.Number = tul.GetWord();
        if (q.Number == 0)
            break;
        q.Bid = tul.GetSingle();
        q.Ask = tul.GetSingle();
        if (!Finite(q.Bid, q.Ask)) {
            Report(drop, QStringLiteral("short quote %1 dropped: bad price").arg(q.Number));
            continue;
        }
        quotes.push_back(q);
    }
    return quotes;
}

std::vector<TNetDayValue> DecodeDayValues(ZorizaCustom& tul, const TNetDrop& drop)
{
    std::vector<TNetDayValue> values;
    for (;;) {
        TNetDayValue v;
        v.Number = tul.GetWord();
        if (v.Number == 0)
            break;
        // The date is read by the first operand, so the short circuit skips only comparisons,
        // never a field.
        const bool dateOk = tul.TryGetDate(v.DT) && v.DT >= MinServerTime && v.DT <= MaxServerTime;
        v.Bid = tul.GetSingle();
        v.Ask = tul.GetSingle();
        v.Open = tul.GetSingle();
        v.High = tul.GetSingle();
        v.Low = tul.GetSingle();
        if (!dateOk || !Finite(v.Bid, v.Ask) || !Finite(v.Open, v.High) || !std::isfinite(v.Low)) {
            Report(drop, QStringLiteral("day values %1 dropped: bad time or price").arg(v.Number));
            continue;
        }
        values.push_back(v);
    }
    return values;
}

TNetNews DecodeNews(ZorizaCustom& tul)
{
    TNetNews n;
    n.Flag = tul.GetLong();
    if (n.Flag < 1)
        return n;
    // A bad time does not drop the item; it is only marked, and the caller decides what to do with
    // it.
    n.ValidDT = tul.TryGetDate(n.DT) && n.DT >= MinServerTime && n.DT <= MaxServerTime;
    n.Group = tul.GetStr();
    n.Headline = tul.GetStr();
    n.LineCount = tul.GetLong();
    // Counts 0 and 999 pass, 1000 does not. On return the read position still stands before the
    // lines.
    if (n.LineCount < 0 || n.LineCount > NetNewsMaxLines) {
        n.BadLineCount = true;
        return n;
    }
    // The count comes from the frame, so the bytes left cap the reservation: 900 lines announced
    // with 40 bytes left reserve 40.
    n.Lines.reserve(size_t(std::min(n.LineCount, tul.Remaining())));
    for (int i = 0; i < n.LineCount; ++i)
        n.Lines.push_back(tul.GetStr());
    return n;
}

std::vector<std::pair<uint16_t, uint16_t>> DecodeNumbering(ZorizaCustom& tul)
{
    const int n = tul.GetWord();
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    // A pair takes two words, four bytes: 50 announced with 80 bytes left reserve 20. Numbers are
    // not checked against NetSymbolNumbers, so a caller must do that before using one as an index.
    pairs.reserve(size_t(std::min(n, tul.Remaining() / 4)));
    for (int i = 0; i < n; ++i) {
        const uint16_t number = tul.GetWord();
        const uint16_t id = tul.GetWord();
        pairs.emplace_back(number, id);
    }
    return pairs;
}

bool DecodeServerTime(ZorizaCustom& tul, TDateTime& gmt, const TNetDrop& drop)
{
    if (!tul.TryGetDate(gmt) || gmt < MinServerTime || gmt > MaxServerTime) {
        Report(drop, QStringLiteral("server time dropped: not a usable moment"));
        // A date that was read but lies out of range would otherwise stay in gmt.
        gmt = 0;
        return false;
    }
    return true;
}

void DecodeAnyMessage(ZorizaCustom& tul, uint16_t command)
{
    const TNetDrop none;
    TDateTime dt = 0;
    switch (command) {
    case NetCommand::LoginAnswer:
    case NetCommand::LoginAnswer2:
        DecodeLoginAnswer(tul, command == NetCommand::LoginAnswer2);
        break;
    case NetCommand::Message:
    case NetCommand::Holiday:
        tul.GetStr();
        break;
    case NetCommand::SourceList:
        DecodeSourceList(tul);
        break;
    case NetCommand::Quotes:
        DecodeQuotes(tul, none);
        break;
    case NetCommand::NewsItem:
        DecodeNews(tul);
        break;
    case NetCommand::PingInterval:
        tul.GetWord();
        break;
    case NetCommand::Numbering:
        DecodeNumbering(tul);
        break;
    case NetCommand::ShortQuotes:
        DecodeShortQuotes(tul, none);
        break;
    case NetCommand::SymbolCounters:
        // Both counters are read only to move past them.
        tul.GetLong();
        tul.GetLong();
        break;
    case NetCommand::DayValues:
        DecodeDayValues(tul, none);
        break;
    case NetCommand::ServerTime:
        DecodeServerTime(tul, dt, none);
        break;
    // An unknown command reads nothing, leaving its payload in the codec.
    default:
        break;
    }
}
