// LZH coder: the exact bit stream for known inputs, round trips, and damaged streams.
#include "netclient/lzh.h"

#include "../../bench/LzhufClassic.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The generator the expected streams were made from: x = x * 1103515245 + 12345, top byte.
class Lcg {
public:
    explicit Lcg(uint32_t seed)
        : x_(seed)
    {
    }
    uint8_t Next()
    {
        x_ = x_ * 1103515245u + 12345u;
        return uint8_t(x_ >> 24);
    }

private:
    uint32_t x_;
};

Bytes RandomBytes(uint32_t seed, size_t n)
{
    Lcg g(seed);
    Bytes b(n);
    for (auto& v : b)
        v = g.Next();
    return b;
}

// Bytes of a small alphabet: long and short matches mixed with literals.
Bytes SkewedBytes(uint32_t seed, size_t n)
{
    Lcg g(seed);
    Bytes b(n);
    for (auto& v : b)
        v = uint8_t("abcdefgh"[g.Next() % 8]);
    return b;
}

// Words and line breaks, like the text of a news item.
Bytes TextBytes(uint32_t seed, size_t n)
{
    static const char* const words[] = {"quote", "server", "bid", "ask", "frame", "symbol", "EURUSD", "1.0842",
        "history", "bar", "minute", "day", "week", "stream", "news", "the", "of", "and", "to"};
    Lcg g(seed);
    std::string s;
    while (s.size() < n) {
        s += words[g.Next() % std::size(words)];
        s += g.Next() % 11 == 0 ? "\r\n" : " ";
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes FromHex(const char* hex)
{
    return [](QByteArray b) { return Bytes(b.begin(), b.end()); }(QByteArray::fromHex(hex));
}

Bytes ReadData(const char* name)
{
    QFile f(QStringLiteral(MARROWIND_SOURCE_DIR "/tests/netclient/data/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

struct GoldenCase {
    const char* name;
    Bytes input;
    Bytes packed;
};

std::vector<GoldenCase> GoldenCases()
{
    return {
        // about 70,000 symbols: the tree is rebuilt three times
        {"random70k", RandomBytes(2, 70000), ReadData("lzh_random70k.bin")},
        {"empty", {}, FromHex("00000000")},
        {"abc", {'a', 'b', 'c'}, FromHex("03000000f6fbbde0")},
        {"run1000", Bytes(1000, 'x'),
            FromHex("e80300000404006200308030802f005e00c0018002c00b002e00b802e00b802e00b8030000")},
        {"text", TextBytes(7, 12000), ReadData("lzh_text.bin")},
        {"random4k", RandomBytes(1, 4096), ReadData("lzh_random4k.bin")},
        {"skewed70k", SkewedBytes(3, 70000), ReadData("lzh_skewed70k.bin")},
    };
}

} // namespace

// One coder object packs and unpacks all cases in turn, so state left by a large job (a rebuilt
// tree, a full ring) must not leak into the next one.
TEST(Lzh, PacksAndUnpacksTheKnownStreamsByteForByte)
{
    TLZH lzh;
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.packed.empty());
        Bytes packed;
        lzh.LZHPackStream(c.input, packed);
        EXPECT_EQ(packed, c.packed);

        Bytes unpacked;
        lzh.LZHUnpackStream(c.packed, unpacked, int(c.input.size()));
        EXPECT_EQ(unpacked, c.input);
    }
}

TEST(Lzh, SizePrefixAndPlainStream)
{
    TLZH lzh;
    Bytes out;
    const Bytes abc{'a', 'b', 'c'};
    EXPECT_EQ(lzh.LZHPack(abc, out), 3);
    EXPECT_EQ(out, FromHex("f6fbbde0"));
    out.clear();
    EXPECT_EQ(lzh.LZHPack({}, out), 0);
    EXPECT_TRUE(out.empty());
    lzh.LZHUnpack(0, {}, out, 0);
    EXPECT_TRUE(out.empty());
    // output is appended to what the vector holds
    out = {9};
    lzh.LZHUnpack(3, FromHex("f6fbbde0"), out, 3);
    EXPECT_EQ(out, (Bytes{9, 'a', 'b', 'c'}));
}

TEST(Lzh, RoundTripsRandomInputs)
{
    std::mt19937 rng(12345);
    TLZH lzh;
    for (int round = 0; round < 60; ++round) {
        const size_t size = std::uniform_int_distribution<size_t>(0, round % 10 == 0 ? 90000 : 6000)(rng);
        const int alphabet = std::uniform_int_distribution<int>(1, 256)(rng);
        Bytes input(size);
        for (auto& b : input)
            b = uint8_t(std::uniform_int_distribution<int>(0, alphabet - 1)(rng) + (alphabet == 1 ? ' ' : 0));
        // stretches copied from earlier input give long and far matches
        for (size_t i = 1000; i + 200 < size; i += 3000)
            std::copy_n(input.begin() + long(i - 1000 + rng() % 900), 150, input.begin() + long(i));
        SCOPED_TRACE(testing::Message() << "round " << round << " size " << size << " alphabet " << alphabet);
        Bytes packed;
        lzh.LZHPackStream(input, packed);
        Bytes unpacked;
        lzh.LZHUnpackStream(packed, unpacked, int(size));
        ASSERT_EQ(unpacked, input);
    }
}

// A stream that ends before its announced size is refused, however it was cut, and the output
// keeps what it held; the complete stream still decodes.
TEST(Lzh, TruncatedStreamsAreRefused)
{
    struct Case {
        const char* name;
        Bytes input;
    };
    const Case cases[] = {
        {"text", TextBytes(11, 20000)}, {"random", RandomBytes(5, 20000)},
        {"run", Bytes(20000, 'x')}, // 60-byte matches: the most bytes per bit
    };
    TLZH lzh;
    for (const Case& c : cases) {
        const Bytes packed = LZHPackStream(c.input);
        for (size_t cut : {size_t(4), size_t(5), size_t(20), packed.size() / 2, packed.size() - 1}) {
            SCOPED_TRACE(testing::Message() << c.name << " cut at " << cut << " of " << packed.size());
            Bytes out = {7};
            EXPECT_THROW(lzh.LZHUnpackStream(std::span<const uint8_t>(packed).first(cut), out, 20000), ElzhException);
            EXPECT_EQ(out, Bytes{7});
        }
        // the same stream announcing more than it holds
        Bytes longer = packed;
        longer[0] = uint8_t(longer[0] + 100);
        Bytes out;
        EXPECT_THROW(lzh.LZHUnpackStream(longer, out, 1 << 20), ElzhException) << c.name;
        lzh.LZHUnpackStream(packed, out, 20000);
        EXPECT_EQ(out, c.input) << c.name;
    }
    // 12 bytes of bits cannot hold 5 MB: refused before any decoding
    Bytes frame = FromHex("00005000");
    frame.resize(16, 0x5a);
    Bytes out;
    EXPECT_THROW(lzh.LZHUnpackStream(frame, out, 6 << 20), ElzhException);
    EXPECT_TRUE(out.empty());
}

TEST(Lzh, DamagedStreamsDecodeWithinTheLimitOrAreRefused)
{
    const Bytes input = TextBytes(11, 20000);
    const Bytes packed = LZHPackStream(input);
    TLZH lzh;
    std::mt19937 rng(7);
    int decoded = 0;
    for (int round = 0; round < 50; ++round) {
        Bytes bad = packed;
        for (int k = 0; k < 1 + round % 5; ++k)
            bad[4 + rng() % (bad.size() - 4)] ^= uint8_t(1 + rng() % 255);
        Bytes out;
        try {
            lzh.LZHUnpackStream(bad, out, 20000);
        } catch (const ElzhException&) {
            EXPECT_TRUE(out.empty()); // ran out of bits
            continue;
        }
        EXPECT_EQ(out.size(), input.size()); // a match is cut at the announced size
        ++decoded;
    }
    EXPECT_GT(decoded, 0);
    Bytes noise = RandomBytes(99, 3000);
    Bytes out;
    lzh.LZHUnpack(5000, noise, out, 5000);
    EXPECT_EQ(out.size(), 5000u);
}

TEST(Lzh, RefusesSizesOutsideTheLimit)
{
    TLZH lzh;
    Bytes out;
    const Bytes abc = LZHPackStream(Bytes{'a', 'b', 'c'});
    auto message = [&](auto&& f) {
        try {
            f();
        } catch (const ElzhException& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { lzh.LZHUnpackStream(abc, out, 2); }), "LgzLimit error");
    EXPECT_EQ(message([&] { lzh.LZHUnpack(-1, abc, out, 100); }), "LgzLimit error");
    EXPECT_EQ(message([&] { lzh.LZHUnpackStream(FromHex("ffffffff00"), out, 100); }), "LgzLimit error");
    EXPECT_NE(message([&] { lzh.LZHUnpackStream(FromHex("030000"), out, 100); }), "no error");
    EXPECT_TRUE(out.empty());
    lzh.LZHUnpackStream(abc, out, 3);
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));
}

// The stream is the classic coder's for inputs shaped to reach every path of the match search:
// deep trees (counters, ramps), strings that repeat a node in full (runs), a period just around
// the ring size, a tiny alphabet. One coder object packs them all in turn.
TEST(Lzh, PacksAsTheClassicCoderOnShapedInputs)
{
    struct Case {
        const char* name;
        Bytes input;
    };
    std::vector<Case> cases;
    {
        Bytes b(60000);
        uint32_t c = 0x01020304;
        for (size_t i = 0; i + 4 <= b.size(); i += 4, ++c)
            std::memcpy(&b[i], &c, 4);
        cases.push_back({"counters", b});
    }
    {
        Bytes b(50000);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t((i * 3) >> 4);
        cases.push_back({"ramp", b});
    }
    {
        Bytes b(30000, ' ');
        for (size_t i = 7000; i < 9000; ++i)
            b[i] = 0;
        cases.push_back({"runs", b});
    }
    for (size_t period : {4090, 4096, 4101}) {
        const Bytes pattern = RandomBytes(uint32_t(period), period);
        Bytes b(3 * period + 500);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = pattern[i % period];
        b[period + 17] ^= 1;
        cases.push_back({"ring period", b});
    }
    cases.push_back({"two letters", SkewedBytes(5, 40000)});
    for (auto& b : cases.back().input)
        b = uint8_t('a' + (b & 1));
    {
        Bytes b = TextBytes(11, 40000);
        for (size_t i = 0; i < b.size(); i += 97)
            b[i] = uint8_t(i >> 7);
        cases.push_back({"text", b});
    }

    TLZH lzh;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed;
        lzh.LZHPackStream(c.input, packed);
        lzhuf_classic::Coder classic;
        EXPECT_EQ(packed, classic.Encode(c.input));
    }
}
