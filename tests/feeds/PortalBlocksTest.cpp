// The block format of the data server: header stamp, quote blocks built byte for byte from the
// documented offsets, price rounding and range, and the reader that cuts a client's stream.
#include "feeds/sr_PortalBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace PortalBlock;

namespace {

// Checks the bytes of quote blocks and the reader that cuts a client's stream into items. Expected
// blocks are written with the small little-endian writers here and compared with what the builder
// makes from a quote and its day record. The day record has to be updated before the build,
// because the block takes its marks, high and low from it. The reader tests feed a logon first,
// since a reader takes its first read whole as the logon and starts cutting blocks with the next
// one.
void put16(QByteArray& b, int at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void put32(QByteArray& b, int at, qint32 v)
{
    // The cast to unsigned keeps the shifts well defined for negative values and gives the two's
    // complement bytes: -20 becomes 0xFFFFFFEC and is stored as EC FF FF FF.
    const quint32 u = quint32(v);
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((u >> (8 * i)) & 0xFF);
}

/// The bid block of a quote, laid out offset by offset as the format says.
QByteArray expectedBidBlock(const QByteArray& name, qint32 bid, qint32 ask, qint32 high, qint32 low, qint32 prev,
    quint8 code, const TDecodedDateTime& t, const char marks[4])
{
    const int n = int(name.size());
    // The three size fields count from different starts to the same end. For "EURUSD" n is 6 and L
    // is 249, so offset 8 holds 249, offset 24 holds 229 (less 20) and offset 34 holds 217 (less
    // 32).
    const int L = n + 243;
    QByteArray b(L, '\0');
    put16(b, 0, 0xABCD);
    put16(b, 8, quint16(L));
    put16(b, 20, 0x5555);
    put16(b, 24, quint16(L - 20));
    b[28] = 1;
    put16(b, 32, 10);
    put16(b, 34, quint16(L - 32));
    // This length counts the name and the zero byte after it. It is a single byte, so a name of
    // 254 characters is the longest that fits.
    b[36] = char(n + 1);
    std::memcpy(b.data() + 40, name.constData(), size_t(n));
    // Offsets from here on move with the name, which starts at 40 and is followed by one zero
    // byte. For "EURUSD" the name fills 40 to 45, the zero is at 46 and D is 47.
    const int D = 41 + n;
    b[D + 6] = 1;
    put32(b, D + 8, bid);
    put32(b, D + 12, bid);
    put32(b, D + 16, ask);
    put32(b, D + 20, high);
    put32(b, D + 24, low);
    put32(b, D + 36, prev);
    // The change is signed: a bid of 1500 after 1520 is stored as -20.
    put32(b, D + 40, bid - prev);
    b[D + 84] = char(code);
    // The same seven bytes of time stand twice, five single bytes and a 16-bit year. The first
    // copy ends at D + 93, clear of the marks at D + 96.
    for (int at : {87, 120}) {
        b[D + at] = char(t.second);
        b[D + at + 1] = char(t.minute);
        b[D + at + 2] = char(t.hour);
        b[D + at + 3] = char(t.day);
        b[D + at + 4] = char(t.month);
        put16(b, D + at + 5, quint16(t.year));
    }
    std::memcpy(b.data() + D + 96, marks, 4);
    // Both tests that use this helper have a bid different from the previous one, so what an
    // unchanged bid gives is not fixed by them.
    b[D + 100] = char(bid > prev ? 7 : 23);
    b[D + 135] = 70;
    return b;
}

const TDateTime SendTime = EncodeDateTime(2026, 12, 9, 12, 0, 20);

} // namespace

TEST(PortalBlocks, HeaderStampAtAFixedLocalTime)
{
    // 2026-12-09 12:00:20 local is 1796817620 s after 1970-01-01; minus 7199.
    EXPECT_EQ(PortalTimeStamp(SendTime), 1796810421u);
    QByteArray hd(40, '\0');
    // The added 0.4 s must not change the stamp. The number 0x00020003 has different halves, so
    // swapped halves or swapped bytes would show in the four checks below.
    StampHeader(hd.data(), SendTime + 0.4 / 86400.0, 0x00020003);
    EXPECT_EQ(quint8(hd[12]), 3);
    EXPECT_EQ(quint8(hd[13]), 0);
    EXPECT_EQ(quint8(hd[14]), 2);
    EXPECT_EQ(quint8(hd[15]), 0);
    // 0x6B1926B5: Time = 0x26B5, Date = 0x6B19 (milliseconds dropped).
    EXPECT_EQ(quint8(hd[16]), 0xB5);
    EXPECT_EQ(quint8(hd[17]), 0x26);
    EXPECT_EQ(quint8(hd[18]), 0x19);
    EXPECT_EQ(quint8(hd[19]), 0x6B);
    // Size and the markers are not touched.
    EXPECT_EQ(hd.left(12), QByteArray(12, '\0'));
    EXPECT_EQ(hd.mid(20), QByteArray(20, '\0'));
}

// Compares a whole block, so a byte written anywhere outside the known fields fails too. The bid
// of 11002 against 11000 gives a change of 2 and direction 7.
TEST(PortalBlocks, EurUsdBidBlockWithFourDecimals)
{
    TPortalDayBar bar;
    UpdatePortalDayBar(bar, true, 1.1000f, 1.0950f, 1.1050f, 1.0900f, SendTime);
    // The second update is higher than the first, 1.1002 after 1.1000, and so puts "-" in the
    // first mark; the first update leaves four blanks. The values after the bid include the high
    // 1.1050 and the low 1.0900 expected as 11050 and 10900.
    UpdatePortalDayBar(bar, false, 1.1002f, 1.0950f, 1.1050f, 1.0900f, SendTime);
    TPortalQuoteInput in;
    in.Name = "EURUSD";
    // Prices arrive as floats widened to double, so they are slightly off their decimal value;
    // rounding at four decimals still has to give exactly 11002.
    in.Bid = double(1.1002f);
    in.Ask = double(1.1004f);
    in.PrevBid = double(1.1000f);
    in.FRound = 4;
    in.SendDT = SendTime;
    TPortalQuoteBlocks out;
    QString error;
    ASSERT_TRUE(BuildPortalQuoteBlocks(in, bar, out, error)) << error.toStdString();
    const char marks[4] = {'-', ' ', ' ', ' '};
    const QByteArray want
        = expectedBidBlock("EURUSD", 11002, 11004, 11050, 10900, 11000, 111, DecodeDateTime(SendTime), marks);
    ASSERT_EQ(out.Bid.size(), 6 + 243);
    EXPECT_EQ(out.Bid.toHex().toStdString(), want.toHex().toStdString());
}

TEST(PortalBlocks, NoDecimalsSendsOneDecimalWithCode105)
{
    TPortalDayBar bar;
    UpdatePortalDayBar(bar, true, 150.0f, 0, 0, 0, SendTime);
    TPortalQuoteInput in;
    in.Name = "IDX";
    in.Bid = 150;
    in.Ask = 151;
    in.PrevBid = 152;
    // With no decimals the prices are still sent with one: 150 becomes 1500 and 151 becomes 1510,
    // and the code is 105 where four decimals give 111.
    in.FRound = 0;
    in.SendDT = SendTime;
    TPortalQuoteBlocks out;
    QString error;
    ASSERT_TRUE(BuildPortalQuoteBlocks(in, bar, out, error));
    const char marks[4] = {' ', ' ', ' ', ' '};
    // Day values of 0 take the bid; the bid below the previous one gives direction 23.
    const QByteArray want = expectedBidBlock("IDX", 1500, 1510, 1500, 1500, 1520, 105, DecodeDateTime(SendTime), marks);
    EXPECT_EQ(out.Bid.toHex().toStdString(), want.toHex().toStdString());
}

// A trade block is 74 bytes shorter than the bid block of the same name, n + 169 against n + 243.
// With n = 7 it has 176 bytes, and its size fields must be written anew as 176, 156 and 144, or a
// reader would wait for bytes that were cut off.
TEST(PortalBlocks, TradeBlockIsTheBidBlockChangedAndCut)
{
    TPortalDayBar bar;
    UpdatePortalDayBar(bar, true, 1.25f, 0, 0, 0, SendTime);
    TPortalQuoteInput in;
    in.Name = "EUR/USD";
    in.Bid = 1.25;
    in.Ask = 1.2502;
    in.PrevBid = 1.2499;
    in.FRound = 4;
    in.SendDT = SendTime;
    TPortalQuoteBlocks out;
    QString error;
    ASSERT_TRUE(BuildPortalQuoteBlocks(in, bar, out, error));
    const int n = 7, D = 41 + n;
    ASSERT_EQ(out.Trade.size(), n + 169);
    const char* t = out.Trade.constData();
    EXPECT_EQ(GetU16(t + 8), n + 169);
    EXPECT_EQ(GetU16(t + 24), n + 169 - 20);
    EXPECT_EQ(GetU16(t + 34), n + 169 - 32);
    EXPECT_EQ(GetU16(t + 32), 1);
    EXPECT_EQ(QByteArray(t + D, 4), QByteArray::fromHex("fe1fb0ff"));
    EXPECT_EQ(quint8(t[D + 48]), 1);
    // In a bid block 12, 16 and 36 hold the bid again, the ask and the previous bid. None of these
    // is zero for this quote, so zeros here prove that they were cleared.
    for (int at : {12, 16, 28, 32, 36})
        EXPECT_EQ(QByteArray(t + D + at, 4), QByteArray(4, '\0')) << at;
    // The trade price is the bid.
    EXPECT_EQ(QByteArray(t + D + 8, 4), out.Bid.mid(D + 8, 4));
    // The decimals code sits one byte further than in the bid block, at D + 85 instead of D + 84.
    EXPECT_EQ(quint8(t[D + 85]), 111);
    EXPECT_EQ(quint8(t[D + 86]), 66);
    EXPECT_EQ(QByteArray(t + D + 68, 16), QByteArray(16, '\0'));
    EXPECT_EQ(quint8(t[D + 100]), 70);
    EXPECT_EQ(quint8(t[D + 101]), 96);
    EXPECT_EQ(quint8(t[D + 103]), 112);
    EXPECT_EQ(quint8(t[D + 104]), 64);
    EXPECT_EQ(quint8(t[D + 105]), 1);
}

TEST(PortalBlocks, PricesRoundHalfToEvenAndRefuseWhatDoesNotFit)
{
    // The ties are exact in binary, so they test the rounding rule itself: 0.25 at one decimal is
    // 2.5 and goes to 2, 0.75 is 7.5 and goes to 8. The limit applies after scaling: 300000 at
    // four decimals is 3,000,000,000, above 2147483647, and is refused.
    struct Case {
        double value;
        int decimals;
        std::optional<qint32> want;
    } cases[] = {
        {0.25, 1, 2},
        {0.75, 1, 8},
        {2.5, 0, 2},
        {3.5, 0, 4},
        {-2.5, 0, -2},
        {1.23456, 4, 12346},
        {2147483647.0, 0, 2147483647},
        {2147483648.0, 0, std::nullopt},
        {-2147483649.0, 0, std::nullopt},
        {300000.0, 4, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), 4, std::nullopt},
        {std::numeric_limits<double>::infinity(), 4, std::nullopt},
        {1.0, 16, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortalPrice(c.value, c.decimals), c.want) << c.value << " " << c.decimals;
}

// 1e6 at four decimals is 10,000,000,000, which no 32-bit price can hold. The build must then
// leave the bid block empty and give a reason, so that no partly filled block can be sent.
TEST(PortalBlocks, AQuoteWhosePriceOverflowsBuildsNothing)
{
    TPortalDayBar bar;
    UpdatePortalDayBar(bar, true, 1e6f, 0, 0, 0, SendTime);
    TPortalQuoteInput in;
    in.Name = "BIG";
    in.Bid = 1e6;
    in.Ask = 1e6;
    in.PrevBid = 1e6;
    in.FRound = 4;
    TPortalQuoteBlocks out;
    QString error;
    EXPECT_FALSE(BuildPortalQuoteBlocks(in, bar, out, error));
    EXPECT_TRUE(out.Bid.isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// An empty result means the name can be sent; any other text is the reason why not. The limit of
// 254 follows from the one-byte length field, which counts one more than the name.
TEST(PortalBlocks, SymbolNamesThatCannotBeSent)
{
    EXPECT_TRUE(CheckPortalSymbolName(QStringLiteral("EUR A0-FX")).isEmpty());
    EXPECT_TRUE(CheckPortalSymbolName(QString(254, 'A')).isEmpty());
    EXPECT_FALSE(CheckPortalSymbolName(QString()).isEmpty());
    EXPECT_FALSE(CheckPortalSymbolName(QString(255, 'A')).isEmpty());
    EXPECT_FALSE(CheckPortalSymbolName(QStringLiteral("Евро")).isEmpty());
    EXPECT_FALSE(CheckPortalSymbolName(QStringLiteral("A\tB")).isEmpty());
}

TEST(PortalBlocks, DayRecordMarksNewestFirst)
{
    TPortalDayBar bar;
    UpdatePortalDayBar(bar, true, 1.0f, 0, 0, 0, SendTime);
    EXPECT_EQ(QByteArray(bar.Marks, 4), "    ");
    UpdatePortalDayBar(bar, false, 1.0f, 0, 0, 0, SendTime); // equal: no mark
    EXPECT_EQ(QByteArray(bar.Marks, 4), "    ");
    UpdatePortalDayBar(bar, false, 1.1f, 0, 0, 0, SendTime); // rising: "-"
    UpdatePortalDayBar(bar, false, 1.0f, 0, 0, 0, SendTime); // falling: "+"
    EXPECT_EQ(QByteArray(bar.Marks, 4), "+-  ");
    // The values run 2, 1, 2, 1, 2 after a last value of 1, so the marks added are "-", "+", "-",
    // "+", "-". Each goes in front and the oldest falls off the end, which turns "+-  " into
    // "-+-+".
    for (int i = 0; i < 5; ++i)
        UpdatePortalDayBar(bar, false, i % 2 ? 1.0f : 2.0f, 0, 0, 0, SendTime);
    EXPECT_EQ(QByteArray(bar.Marks, 4), "-+-+");
    EXPECT_EQ(bar.Last, 2.0f);
}

TEST(PortalBlocks, TemplatesCarryTheirOwnLengths)
{
    const TPortalTemplates& t = TPortalTemplates::Get();
    EXPECT_EQ(t.Connect.size(), 172);
    EXPECT_EQ(t.ConnectBig.size(), 468);
    // The connect templates keep their length at offset 16, unlike the blocks below, which keep it
    // at 8 and repeat it less 20 and less 32.
    EXPECT_EQ(GetU16(t.Connect.constData() + 16), 172);
    EXPECT_EQ(GetU16(t.ConnectBig.constData() + 16), 468);
    for (const QByteArray* b : {&t.Status, &t.RosOP}) {
        const int size = int(b->size());
        EXPECT_EQ(GetU16(b->constData() + 8), size);
        EXPECT_EQ(GetU16(b->constData() + 24), size - 20);
        EXPECT_EQ(GetU16(b->constData() + 34), size - 32);
    }
    EXPECT_EQ(t.Status.size(), 94);
    EXPECT_EQ(t.RosOP.size(), 592);
    EXPECT_EQ(t.Header.size(), 40);
    EXPECT_EQ(t.QData.size(), 128);
}

// ---- reader

namespace {
// The size has to be at least 20, or the copy length below turns negative, and at most 65535 to
// fit its field. Text longer than the space after offset 20 is cut.
QByteArray block(const QByteArray& text, int size)
{
    QByteArray b(size, '\0');
    put16(b, 8, quint16(size));
    std::memcpy(b.data() + 20, text.constData(), size_t(std::min<qsizetype>(text.size(), size - 20)));
    return b;
}
std::vector<TPortalBlockReader::Item> feedAll(TPortalBlockReader& r, const QByteArray& bytes, int step)
{
    std::vector<TPortalBlockReader::Item> all;
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        auto got = r.Feed(bytes.constData() + i, std::min<qsizetype>(step, bytes.size() - i));
        all.insert(all.end(), got.begin(), got.end());
    }
    return all;
}
} // namespace

// The length field has no say in the logon: the item's size is that of the whole read and nothing
// stays buffered, so a request sent in the same read is dropped. The name is what the read holds
// from offset 20 on, so 23 bytes of "Chart" give "Cha".
TEST(PortalBlockReader, TheFirstReadIsTheLogonWhateverItHolds)
{
    QByteArray cut = block("Omega Server", 172);
    cut[40] = '\x01'; // a control byte ends the name early
    struct Case {
        const char* what;
        QByteArray read;
        const char* name;
    } cases[] = {
        {"a logon block", block("Chart", 172), "Chart"},
        {"a name cut by a control byte", cut, "Omega Server"},
        {"a length field below the name", block("Chart", 40) + QByteArray(132, '\0'), "Chart"},
        {"a length field beyond the read", block("Chart", 1000).left(172), "Chart"},
        {"the logon and a request", block("Chart", 172) + block("MESSAGE_STATUS", 40), "Chart"},
        {"shorter than the name field", block("Chart", 172).left(23), "Cha"},
        {"no name bytes at all", QByteArray(12, 'x'), ""},
        {"one byte", QByteArray(1, '\0'), ""},
    };
    for (const Case& c : cases) {
        TPortalBlockReader r;
        const auto items = r.Feed(c.read.constData(), c.read.size());
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0].kind, TPortalBlockReader::Kind::Logon) << c.what;
        EXPECT_EQ(items[0].Text, QLatin1String(c.name)) << c.what;
        EXPECT_EQ(items[0].Size, c.read.size()) << c.what;
        EXPECT_TRUE(r.LogonDone());
        EXPECT_EQ(r.Buffered(), 0) << c.what;
    }
}

TEST(PortalBlockReader, LaterReadsAreCutIntoBlocksWhateverTheReads)
{
    // The stream is 40 + 64 + 21 = 125 bytes. Reads of 52 split the second block, reads of 1 split
    // every field, and 1000 delivers all three blocks at once. The last block has the smallest
    // size accepted.
    const QByteArray stream = block("MESSAGE_STATUS", 40) + block("ROSCOMMAND_OP extra", 64) + block("", 21);
    for (int step : {1, 7, 52, 1000}) {
        TPortalBlockReader r;
        const QByteArray logon = block("Chart", 172);
        ASSERT_EQ(r.Feed(logon.constData(), logon.size()).size(), 1u);
        const auto items = feedAll(r, stream, step);
        ASSERT_EQ(items.size(), 3u) << step;
        EXPECT_EQ(items[0].Text, QStringLiteral("MESSAGE_STATUS"));
        EXPECT_EQ(items[1].Text, QStringLiteral("ROSCOMMAND_OP"));
        EXPECT_EQ(items[2].kind, TPortalBlockReader::Kind::Command);
        EXPECT_EQ(items[2].Text, QString());
        EXPECT_EQ(r.Buffered(), 0);
    }
}

TEST(PortalBlockReader, MalformedSizesDropWhatIsBuffered)
{
    struct Case {
        const char* what;
        QByteArray stream;
        size_t goodItems;
    } cases[] = {
        {"size below 21",
            block("MESSAGE_STATUS", 40) + block("MESSAGE_STATUS", 40).left(8) + QByteArray("\x14\x00", 2)
                + QByteArray(30, 'y'),
            1},
        {"size 0", QByteArray(40, '\0'), 0},
    };
    for (const Case& c : cases) {
        TPortalBlockReader r;
        const QByteArray logon = block("Test", 172);
        ASSERT_EQ(r.Feed(logon.constData(), logon.size()).size(), 1u);
        const auto items = r.Feed(c.stream.constData(), c.stream.size());
        ASSERT_EQ(items.size(), c.goodItems + 1) << c.what;
        EXPECT_EQ(items.back().kind, TPortalBlockReader::Kind::Malformed) << c.what;
        EXPECT_EQ(r.Buffered(), 0) << c.what;
    }
}

TEST(PortalBlockReader, WaitsForAWholeBlockAndBoundsTheWait)
{
    TPortalBlockReader r;
    const QByteArray logon = block("Chart", 172);
    EXPECT_EQ(r.Feed(logon.constData(), 172).size(), 1u);
    const QByteArray status = block("MESSAGE_STATUS", 40);
    // These 25 bytes already hold the size field but not the 40 bytes it announces, so nothing may
    // come out until the other 15 arrive.
    EXPECT_TRUE(r.Feed(status.constData(), 25).empty());
    EXPECT_EQ(r.Feed(status.constData() + 25, 15).size(), 1u);
    // A block that announces 65535 bytes is awaited; more than the bound is refused.
    QByteArray big = block("BIG", 65535);
    EXPECT_TRUE(r.Feed(big.constData(), 60000).empty());
    // The flood would also complete the announced block, yet one Malformed item is all that comes
    // out: the bound is applied before blocks are cut.
    const QByteArray flood(TPortalBlockReader::MaxBuffered, 'z');
    const auto items = r.Feed(flood.constData(), flood.size());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, TPortalBlockReader::Kind::Malformed);
    EXPECT_EQ(r.Buffered(), 0);
}
