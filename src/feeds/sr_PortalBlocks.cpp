/*
 * Builds the server's outgoing blocks from fixed templates and cuts the incoming byte stream into
 * commands. For a quote, the day bar is updated first, then BuildPortalQuoteBlocks scales the
 * prices to integers, fills the bid block and derives the trade block from it; StampHeader adds
 * time and counter afterwards. Incoming bytes go through TPortalBlockReader::Feed, which keeps an
 * unfinished block until a later read completes it. The templates are shared and constant, while
 * each reader holds the state of one stream.
 */
#include "feeds/sr_PortalBlocks.h"

#include "model/mn_ShownText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace PortalBlock;

quint16 GetU16(const char* p)
{
    // The quint8 casts matter where char is signed: a low byte of 0xCD would otherwise extend to
    // 0xFFCD and overwrite the high byte.
    return quint16(quint8(p[0]) | (quint16(quint8(p[1])) << 8));
}

void PutU16(char* p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

void PutU32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

void PutI32(char* p, qint32 v)
{
    PutU32(p, quint32(v));
}

namespace {

void putText(QByteArray& b, int at, const char* text)
{
    const int n = int(std::strlen(text));
    // The closing zero is not copied, so the text ends properly only because the block was
    // zero-filled. The block must already be long enough, as nothing is checked here.
    std::memcpy(b.data() + at, text, size_t(n));
}

/// A header of a block of `size` bytes with its record type.
void putHeader(QByteArray& b, int size, quint16 btype, quint8 symLen)
{
    char* p = b.data();
    PutU16(p + OffKey, 0xABCD);
    // The three length fields must agree: a status block of 94 bytes carries 94, 74 and 62.
    PutU16(p + OffSize, quint16(size));
    PutU16(p + OffKeyUU, 0x5555);
    PutU16(p + OffSizem, quint16(size - 20));
    p[OffZero4 + 2] = 1;
    PutU16(p + OffBType, btype);
    PutU16(p + OffSizeM2, quint16(size - 32));
    p[OffSymLen] = char(symLen);
}

QByteArray logonReply(int size)
{
    QByteArray b(size, '\0');
    putText(b, 0, "SIGSRV V4.10");
    PutU32(b.data() + 16, quint32(size));
    putText(b, 20, "Signal Server 4.10");
    // The header the program stamps lies at 36 (counter 48..51, time 52..55).
    PutU16(b.data() + LogonHeaderAt + OffKey, 0xABCD);
    putText(b, 60, "UNIT-0001");
    putText(b, 80, "127.0.0.1");
    putText(b, 100, "Zoduz");
    putText(b, 120, "Zoduz");
    // These texts start at offset 172, which is already past the end of the small reply.
    if (size > ConnectSize) {
        putText(b, 172, "Real-time quotes");
        putText(b, 200, "FX");
    }
    return b;
}

TPortalTemplates makeTemplates()
{
    TPortalTemplates t;
    t.Connect = logonReply(ConnectSize);
    t.ConnectBig = logonReply(ConnectBigSize);

    t.Status = QByteArray(StatusSize, '\0');
    putHeader(t.Status, StatusSize, BTypeStatus, 0);
    putText(t.Status, 40, "STATUS");
    t.Status[60] = 1;

    t.Header = QByteArray(HeaderSize, '\0');
    putHeader(t.Header, HeaderSize, BTypeBid, 0);

    t.QData = QByteArray(QDataSize, '\0');
    t.QData[6] = 1;

    t.RosOP = QByteArray(RosOPSize, '\0');
    putHeader(t.RosOP, RosOPSize, BTypeRos, 0);
    // Data services as code and description pairs, 8 + 40 bytes each.
    static const char* const services[][2] = {
        {"FX", "Foreign Exchange"},
        {"IDX", "Indices"},
        {"CMD", "Commodities"},
        {"NEWS", "News"},
    };
    t.RosOP[40] = char(std::size(services));
    // Four services of 48 bytes from offset 44 end at 236, well inside the 592 bytes. A longer
    // table must still fit, since putText does not check.
    int at = 44;
    for (const auto& s : services) {
        putText(t.RosOP, at, s[0]);
        putText(t.RosOP, at + 8, s[1]);
        at += 48;
    }
    return t;
}

} // namespace

const TPortalTemplates& TPortalTemplates::Get()
{
    // A function-local static is built once, on first call, even when several threads arrive
    // together.
    static const TPortalTemplates t = makeTemplates();
    return t;
}

quint32 PortalTimeStamp(TDateTime local)
{
    const TDecodedDateTime d = DecodeDateTime(local);
    const int64_t day = DayNumber(local);
    // Day 25570 is 1970-01-02, one day late, so adding 79201 gives 79201 - 86400 = -7199 seconds
    // against the true count. Midnight of that day yields 79201. The sum is made in 64 bits and
    // then cut to its low 32 bits, so an earlier time wraps instead of failing.
    const int64_t t = (day - 25570) * 86400 + int64_t(d.hour) * 3600 + d.minute * 60 + d.second + 79201;
    return quint32(uint64_t(t) & 0xFFFFFFFFu);
}

void StampHeader(char* hd, TDateTime local, quint32 nblock)
{
    // Both 32-bit values are stored as two 16-bit halves, low half first. For a logon reply hd
    // must point at offset 36 of the block, not at its start.
    const quint32 t = PortalTimeStamp(local);
    PutU16(hd + OffTime, quint16(t & 0xFFFF));
    PutU16(hd + OffDate, quint16(t >> 16));
    PutU16(hd + OffNum1, quint16(nblock & 0xFFFF));
    PutU16(hd + OffNum2, quint16(nblock >> 16));
}

std::optional<qint32> PortalPrice(double value, int decimals)
{
    static const double pow10[16]
        = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (!std::isfinite(value) || decimals < 0 || decimals > 15)
        return std::nullopt;
    const double scaled = value * pow10[decimals];
    // A finite price can still overflow to infinity when multiplied.
    if (!std::isfinite(scaled))
        return std::nullopt;
    // Half to even, whatever the rounding mode of the thread.
    double r = std::floor(scaled);
    // Flooring first makes the fraction positive for negative prices too: 2.5 becomes 2, 3.5
    // becomes 4, and -2.5 floors to -3, which is odd, and so becomes -2.
    const double frac = scaled - r;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    // The range is tested on the double, because converting an out-of-range double to an integer
    // is undefined.
    if (r < -2147483648.0 || r > 2147483647.0)
        return std::nullopt;
    return qint32(r);
}

quint8 PortalDecimalsCode(int fround)
{
    if (fround <= 1)
        return 105;
    // Decimals above 15 share the code of 15, which is 122, matching the limit used when the
    // prices are scaled.
    return quint8(std::min(fround, 15) + 107);
}

QString CheckPortalSymbolName(const QString& name)
{
    if (name.isEmpty())
        return TrShown(QStringLiteral("пустое имя"));
    if (name.size() > MaxSymbolName)
        return TrShown(QStringLiteral("имя длиннее %1 символов")).arg(MaxSymbolName);
    for (const QChar c : name)
        if (c.unicode() < 32 || c.unicode() > 126)
            return TrShown(QStringLiteral("имя содержит символы вне печатного ASCII"));
    return QString();
}

void UpdatePortalDayBar(TPortalDayBar& bar, bool isNew, float bid, float dayO, float dayH, float dayL, TDateTime sendDT)
{
    // A new day starts with blank marks and with the bid as Last, so its first bid leaves no mark.
    if (isNew) {
        bar = TPortalDayBar();
        bar.day = double(DayNumber(sendDT));
        bar.Last = bid;
    }
    // A day value of zero counts as not known yet, and the bid stands in for it.
    bar.O = dayO == 0 ? bid : dayO;
    bar.H = dayH == 0 ? bid : dayH;
    bar.L = dayL == 0 ? bid : dayL;
    if (isNew)
        return;
    char mark = 0;
    if (bid > bar.Last)
        mark = '-';
    else if (bid < bar.Last)
        mark = '+';
    // An unchanged bid adds no mark. Otherwise the three newest marks move one place and the
    // oldest drops out; memmove is needed because the ranges overlap.
    if (mark) {
        std::memmove(bar.Marks + 1, bar.Marks, 3);
        bar.Marks[0] = mark;
    }
    bar.Last = bid;
}

bool BuildPortalQuoteBlocks(
    const TPortalQuoteInput& in, const TPortalDayBar& bar, TPortalQuoteBlocks& out, QString& error)
{
    const int n = int(in.Name.size());
    if (n < 1 || n > MaxSymbolName) {
        error = TrShown(QStringLiteral("неверная длина имени %1")).arg(n);
        return false;
    }
    // A symbol with 0 decimals is scaled by 10 like one with 1, which fits the single decimals
    // code that both share.
    const int dec = in.FRound <= 0 ? 1 : std::min(in.FRound, 15);
    const auto bid = PortalPrice(in.Bid, dec);
    const auto ask = PortalPrice(in.Ask, dec);
    const auto high = PortalPrice(bar.H, dec);
    const auto low = PortalPrice(bar.L, dec);
    const auto prev = PortalPrice(in.PrevBid, dec);
    // Every price is converted and checked before the output is touched, so a failure leaves the
    // caller's buffers unchanged.
    if (!bid || !ask || !high || !low || !prev) {
        error = TrShown(QStringLiteral("цена вне допустимых пределов"));
        return false;
    }
    // The difference of two 32-bit prices may need 33 bits: 2000000000 minus -2000000000 is
    // 4000000000. It is therefore computed in 64 bits and checked.
    const qint64 change = qint64(*bid) - qint64(*prev);
    if (change < INT32_MIN || change > INT32_MAX) {
        error = TrShown(QStringLiteral("изменение цены вне допустимых пределов"));
        return false;
    }
    const TPortalTemplates& t = TPortalTemplates::Get();
    // For EURUSD n is 6, so the block has 249 bytes, its name starts at 40 and its quote data at
    // 47.
    const int L = n + BidBlockExtra;
    // Built in the caller's buffers, which keep their capacity from one quote to the next.
    QByteArray& b = out.Bid;
    b.resize(L);
    char* p = b.data();
    // The reused buffer still holds the previous quote, whose bytes would remain wherever nothing
    // is written below.
    std::memset(p, 0, size_t(L));
    std::memcpy(p, t.Header.constData(), HeaderSize);
    PutU16(p + OffSize, quint16(L));
    PutU16(p + OffSizem, quint16(L - 20));
    PutU16(p + OffSizeM2, quint16(L - 32));
    // At most 254 + 1 = 255, so it fits the byte. The extra one matches the zero byte that stands
    // between the name and the quote data.
    p[OffSymLen] = char(quint8(n + 1));
    p[39] = 0;
    std::memcpy(p + 40, in.Name.constData(), size_t(n));
    const int D = 41 + n;
    std::memcpy(p + D, t.QData.constData(), QDataSize);
    char* d = p + D;
    d[6] = 1;
    PutI32(d + 8, *bid);
    PutI32(d + 12, *bid);
    PutI32(d + 16, *ask);
    PutI32(d + 20, *high);
    PutI32(d + 24, *low);
    PutI32(d + 36, *prev);
    PutI32(d + 40, qint32(change));
    const quint8 code = PortalDecimalsCode(in.FRound);
    d[84] = char(code);
    const TDecodedDateTime s = in.Decoded.year != 0 ? in.Decoded : DecodeDateTime(in.SendDT);
    // The sending time is written twice, seven bytes each: second, minute, hour, day, month and a
    // two-byte year.
    for (const int at : {87, 120}) {
        d[at] = char(s.second);
        d[at + 1] = char(s.minute);
        d[at + 2] = char(s.hour);
        d[at + 3] = char(s.day);
        d[at + 4] = char(s.month);
        PutU16(d + at + 5, quint16(s.year));
    }
    std::memcpy(d + 96, bar.Marks, 4);
    d[100] = char(*bid > *prev ? 7 : 23);
    d[119] = 0;
    d[135] = 70;
    if (!in.WantTrade) {
        // Emptying the buffer keeps the trade block of an earlier quote from being taken for this
        // one.
        out.Trade.resize(0);
        return true;
    }

    // The trade block: a copy of the bid block changed and cut by 74 bytes.
    out.Trade.resize(L);
    p = out.Trade.data();
    std::memcpy(p, b.constData(), size_t(L));
    // From here p and d point into the trade copy; the bid block is finished and must not change.
    d = p + D;
    PutU16(p + OffBType, BTypeTrade);
    d[0] = char(254);
    d[1] = char(31);
    d[2] = char(176);
    d[3] = char(255);
    d[48] = 1;
    // The second bid, the ask and the previous bid are cleared, while the bid at 8, the high, the
    // low and the change stay as copied.
    for (const int at : {12, 16, 28, 32, 36})
        PutI32(d + at, 0);
    d[85] = char(code);
    d[86] = 66;
    std::memset(d + 68, 0, 16);
    d[100] = 70;
    d[101] = 96;
    d[103] = 112;
    d[104] = 64;
    d[105] = 1;
    // The cut removes exactly the 74 bytes behind the 128 bytes of quote data. For EURUSD 249
    // becomes 175, and the three length fields become 175, 155 and 143; they are rewritten because
    // the copy still held the bid block's lengths.
    const int LT = L - TradeShrink;
    PutU16(p + OffSize, quint16(LT));
    PutU16(p + OffSizem, quint16(LT - 20));
    PutU16(p + OffSizeM2, quint16(LT - 32));
    out.Trade.resize(LT);
    return true;
}

// ---- reader

QString TPortalBlockReader::CommandText(const char* block, int size)
{
    QString s;
    for (int i = OffKeyUU; i < size; ++i) {
        const quint8 c = quint8(block[i]);
        if (c <= 32)
            break;
        s += QChar(c);
    }
    return s;
}

QString TPortalBlockReader::LogonName(const char* block, int size)
{
    QString s;
    // A read shorter than 21 bytes leaves the loop without a step and gives an empty name.
    const int end = std::min(size, LogonNameEnd);
    for (int i = LogonNameAt; i < end; ++i) {
        const quint8 c = quint8(block[i]);
        if (c < 32 || c > 127)
            break;
        s += QChar(c);
    }
    return s.trimmed();
}

std::vector<TPortalBlockReader::Item> TPortalBlockReader::Feed(const char* data, qsizetype len)
{
    std::vector<Item> items;
    if (len <= 0)
        return items;
    if (!logonDone_) {
        // The first read is the logon as a whole: no length is read from it, and whatever
        // follows the logon block in the same read is not walked.
        logonDone_ = true;
        const int size = int(std::min<qsizetype>(len, std::numeric_limits<int>::max()));
        items.push_back({Kind::Logon, LogonName(data, size), size});
        return items;
    }
    if (buf_.size() + len > MaxBuffered) {
        // Cannot happen with well-formed blocks (a block is at most 65535 bytes and is taken as
        // soon as it is whole); a stream that gets here is garbage.
        buf_.clear();
        items.push_back(
            {Kind::Malformed, TrShown(QStringLiteral("более %1 байт без целого блока")).arg(MaxBuffered), 0});
        return items;
    }
    buf_.append(data, len);
    qsizetype pos = 0;
    while (true) {
        const qsizetype left = buf_.size() - pos;
        const char* p = buf_.constData() + pos;
        // Ten bytes must be there before the Size field at 8 can be read.
        if (left < OffSize + 2)
            break;
        const int size = GetU16(p + OffSize);
        // A Size of 0 would keep the loop in place forever. After a bad Size the start of the next
        // block is unknown, so everything buffered is dropped.
        if (size < MinBlockSize) {
            items.push_back({Kind::Malformed, TrShown(QStringLiteral("размер блока %1")).arg(size), size});
            pos = buf_.size();
            break;
        }
        if (left < size)
            break;
        items.push_back({Kind::Command, CommandText(p, size), size});
        pos += size;
    }
    // Whole blocks are removed together after the walk. With 30 bytes buffered and a first Size of
    // 25, the last 5 bytes wait for the next read.
    buf_.remove(0, pos);
    return items;
}
