#include "netclient/lzh.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

static_assert(std::endian::native == std::endian::little, "the ring is compared eight bytes at a time");

namespace {

constexpr int N = 4096; // ring size
constexpr int F = 60; // look-ahead
constexpr int THRESHOLD = 2; // matches up to this length go out as literals
constexpr int NIL = N; // end of a search tree
constexpr int N_CHAR = 256 - THRESHOLD + F; // 256 literals and the match lengths 3..60
constexpr int T = N_CHAR * 2 - 1; // nodes of the Huffman tree
constexpr int R = T - 1; // its root
constexpr unsigned MAX_FREQ = 0x8000; // root frequency that triggers a rebuild
constexpr int RING_FILL = N - F; // ring bytes pre-filled with spaces

// Prefix code of the upper six bits of a match position: code length and code.
constexpr std::array<uint8_t, 64> p_len = {0x03, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08,
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
constexpr std::array<uint8_t, 64> p_code = {0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88,
    0x90, 0x94, 0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC,
    0xCE, 0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE, 0xF0, 0xF1,
    0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

// Their decoding inverse, indexed by the next eight bits of the stream: the upper six position
// bits and the length of their code.
constexpr std::array<uint8_t, 256> d_code
    = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, //
        0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, //
        0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, //
        0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, //
        0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, //
        0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, //
        0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, //
        0x0C, 0x0C, 0x0C, 0x0C, 0x0D, 0x0D, 0x0D, 0x0D, 0x0E, 0x0E, 0x0E, 0x0E, 0x0F, 0x0F, 0x0F, 0x0F, //
        0x10, 0x10, 0x10, 0x10, 0x11, 0x11, 0x11, 0x11, 0x12, 0x12, 0x12, 0x12, 0x13, 0x13, 0x13, 0x13, //
        0x14, 0x14, 0x14, 0x14, 0x15, 0x15, 0x15, 0x15, 0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17, //
        0x18, 0x18, 0x19, 0x19, 0x1A, 0x1A, 0x1B, 0x1B, 0x1C, 0x1C, 0x1D, 0x1D, 0x1E, 0x1E, 0x1F, 0x1F, //
        0x20, 0x20, 0x21, 0x21, 0x22, 0x22, 0x23, 0x23, 0x24, 0x24, 0x25, 0x25, 0x26, 0x26, 0x27, 0x27, //
        0x28, 0x28, 0x29, 0x29, 0x2A, 0x2A, 0x2B, 0x2B, 0x2C, 0x2C, 0x2D, 0x2D, 0x2E, 0x2E, 0x2F, 0x2F, //
        0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr std::array<uint8_t, 256> d_len
    = {0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, //
        0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, //
        0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, //
        0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, //
        0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, //
        0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, //
        0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, //
        0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, //
        0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, //
        0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, //
        0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, //
        0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, //
        0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, //
        0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, //
        0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, //
        0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

inline uint16_t W(uint32_t v)
{
    return static_cast<uint16_t>(v);
}

// Index of the first of bytes 1..F-1 where a and b differ, F when they agree: eight bytes at a
// time (the ring is little-endian memory, so the lowest differing bit is the first byte).
inline int FirstMismatch(const uint8_t* a, const uint8_t* b)
{
    int i = 1;
    for (; i + 8 <= F; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return i + std::countr_zero(x ^ y) / 8;
    }
    while (i < F && a[i] == b[i])
        i++;
    return i;
}

} // namespace

// The coder's state and tables. Fields kept in 16 bits by the server's coder are uint16_t here
// and every shift or sum stored into them is truncated the same way.
struct TLZH::Tables {
    // bit output
    uint16_t putbuf = 0;
    uint8_t putlen = 0;
    std::vector<uint8_t>* out = nullptr;
    // bit input
    uint16_t getbuf = 0;
    uint8_t getlen = 0;
    const uint8_t* in = nullptr;
    size_t inSize = 0, inPos = 0;
    // match search
    int match_position = 0;
    int match_length = 0;
    std::array<uint8_t, N + F - 1> text_buf{};
    std::array<int16_t, N + 1> lson{}, dad{};
    std::array<int16_t, N + 257> rson{};
    // adaptive Huffman tree
    std::array<uint16_t, T + 1> freq{};
    std::array<int16_t, T + N_CHAR> prnt{};
    std::array<int16_t, T> son{};

    void Putcode(int l, uint16_t c);
    void EncodeEnd();
    void FillBits();
    unsigned GetBit();
    unsigned GetByte();
    void StartHuff();
    void reconst();
    void update(int c);
    void EncodeChar(unsigned c);
    void EncodePosition(unsigned c);
    unsigned DecodeChar();
    unsigned DecodePosition();
    void InitTree();
    void InsertNode(int r);
    void DeleteNode(int p);
    // A fresh ring: spaces, then zeros (the bytes a fresh coder holds before any input).
    void FillRing()
    {
        text_buf.fill(0);
        std::memset(text_buf.data(), ' ', RING_FILL);
    }
};

// Appends the l leading bits of c.
void TLZH::Tables::Putcode(int l, uint16_t c)
{
    putbuf = W(putbuf | (uint32_t(c) >> putlen));
    putlen = uint8_t(putlen + l);
    if (putlen >= 8) {
        out->push_back(uint8_t(putbuf >> 8));
        putlen = uint8_t(putlen - 8);
        if (putlen >= 8) {
            out->push_back(uint8_t(putbuf));
            putlen = uint8_t(putlen - 8);
            putbuf = W(uint32_t(c) << (l - putlen));
        } else {
            putbuf = W(uint32_t(putbuf) << 8);
        }
    }
}

void TLZH::Tables::EncodeEnd()
{
    if (putlen)
        out->push_back(uint8_t(putbuf >> 8));
}

// Bits are taken from the top of getbuf; a byte past the end of the input reads as 0.
void TLZH::Tables::FillBits()
{
    while (getlen <= 8) {
        const uint32_t b = inPos < inSize ? in[inPos++] : 0;
        getbuf = W(getbuf | (b << (8 - getlen)));
        getlen = uint8_t(getlen + 8);
    }
}

unsigned TLZH::Tables::GetBit()
{
    FillBits();
    const unsigned i = getbuf;
    getbuf = W(uint32_t(getbuf) << 1);
    getlen--;
    return (i & 0x8000) >> 15;
}

unsigned TLZH::Tables::GetByte()
{
    FillBits();
    const unsigned i = getbuf;
    getbuf = W(uint32_t(getbuf) << 8);
    getlen = uint8_t(getlen - 8);
    return (i & 0xff00) >> 8;
}

void TLZH::Tables::StartHuff()
{
    for (int i = 0; i < N_CHAR; i++) {
        freq[i] = 1;
        son[i] = int16_t(i + T);
        prnt[i + T] = int16_t(i);
    }
    for (int i = 0, j = N_CHAR; j <= R; i += 2, j++) {
        freq[j] = W(freq[i] + freq[i + 1]);
        son[j] = int16_t(i);
        prnt[i] = prnt[i + 1] = int16_t(j);
    }
    freq[T] = 0xFFFF; // guard
    prnt[R] = 0;
}

// Rebuilds the tree with halved frequencies once the root reaches MAX_FREQ.
void TLZH::Tables::reconst()
{
    // leaves first, in node order, frequencies halved rounding up
    int j = 0;
    for (int i = 0; i < T; i++) {
        if (son[i] >= T) {
            freq[j] = W((freq[i] + 1u) / 2);
            son[j] = son[i];
            j++;
        }
    }
    // inner nodes, each inserted after the last node of no greater frequency
    for (int i = 0, n = N_CHAR; n < T; i += 2, n++) {
        const uint16_t f = W(freq[i] + freq[i + 1]);
        freq[n] = f;
        int k = n - 1;
        while (f < freq[k])
            k--;
        k++;
        const int l = n - k;
        std::memmove(&freq[k + 1], &freq[k], size_t(l) * sizeof freq[0]);
        freq[k] = f;
        std::memmove(&son[k + 1], &son[k], size_t(l) * sizeof son[0]);
        son[k] = int16_t(i);
    }
    for (int i = 0; i < T; i++) {
        const int k = son[i];
        if (k >= T) {
            prnt[k] = int16_t(i);
        } else {
            prnt[k] = prnt[k + 1] = int16_t(i);
        }
    }
}

// Counts symbol c and restores the order of frequencies on the way to the root.
void TLZH::Tables::update(int c)
{
    if (freq[R] == MAX_FREQ)
        reconst();
    c = prnt[c + T];
    do {
        const uint16_t k = ++freq[c];
        if (k > freq[c + 1]) {
            // Frequencies rise in node order (the guard at T ends every run), so the last node
            // of the run of lower frequency is found by binary search.
            const int l = int(std::upper_bound(&freq[c + 1], &freq[T] + 1, uint16_t(k - 1)) - &freq[0]) - 1;
            freq[c] = freq[l];
            freq[l] = k;

            const int i = son[c];
            prnt[i] = int16_t(l);
            if (i < T)
                prnt[i + 1] = int16_t(l);

            const int j = son[l];
            son[l] = int16_t(i);

            prnt[j] = int16_t(c);
            if (j < T)
                prnt[j + 1] = int16_t(c);
            son[c] = int16_t(j);

            c = l;
        }
    } while ((c = prnt[c]) != 0);
}

void TLZH::Tables::EncodeChar(unsigned c)
{
    uint16_t code = 0;
    int len = 0;
    int k = prnt[c + T];
    // from the leaf to the root; an odd node is the right son (bit 1)
    do {
        code = W(code >> 1);
        if (k & 1)
            code = W(code + 0x8000u);
        len++;
    } while ((k = prnt[k]) != R);
    Putcode(len, code);
    update(int(c));
}

void TLZH::Tables::EncodePosition(unsigned c)
{
    const unsigned i = c >> 6;
    Putcode(p_len[i], W(uint32_t(p_code[i]) << 8));
    Putcode(6, W((c & 0x3f) << 10));
}

unsigned TLZH::Tables::DecodeChar()
{
    unsigned c = unsigned(son[R]);
    while (c < unsigned(T)) {
        c += GetBit();
        c = unsigned(son[c]);
    }
    c -= T;
    update(int(c));
    return c;
}

unsigned TLZH::Tables::DecodePosition()
{
    unsigned i = GetByte();
    const unsigned c = unsigned(d_code[i]) << 6;
    unsigned j = d_len[i] - 2u;
    while (j--)
        i = (i << 1) + GetBit();
    return c | (i & 0x3f);
}

void TLZH::Tables::InitTree()
{
    for (int i = N + 1; i <= N + 256; i++)
        rson[i] = NIL;
    for (int i = 0; i < N; i++)
        dad[i] = NIL;
}

// Inserts the string at r into the tree of its first byte and finds the longest match
// (the nearest one among equal lengths); a full match of F bytes replaces the old node.
void TLZH::Tables::InsertNode(int r)
{
    int cmp = 1;
    const uint8_t* key = &text_buf[r];
    int p = N + 1 + key[0];
    rson[r] = lson[r] = NIL;
    match_length = 0;
    for (;;) {
        if (cmp >= 0) {
            if (rson[p] != NIL) {
                p = rson[p];
            } else {
                rson[p] = int16_t(r);
                dad[r] = int16_t(p);
                return;
            }
        } else {
            if (lson[p] != NIL) {
                p = lson[p];
            } else {
                lson[p] = int16_t(r);
                dad[r] = int16_t(p);
                return;
            }
        }
        const int i = FirstMismatch(key, &text_buf[p]);
        cmp = i < F ? int(key[i]) - int(text_buf[p + i]) : 0;
        if (i > THRESHOLD) {
            const int pos = ((r - p) & (N - 1)) - 1;
            if (i > match_length) {
                match_position = pos;
                match_length = i;
                if (match_length >= F)
                    break;
            }
            if (i == match_length && unsigned(pos) < unsigned(match_position))
                match_position = pos;
        }
    }
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = int16_t(r);
    dad[rson[p]] = int16_t(r);
    if (rson[dad[p]] == p)
        rson[dad[p]] = int16_t(r);
    else
        lson[dad[p]] = int16_t(r);
    dad[p] = NIL;
}

void TLZH::Tables::DeleteNode(int p)
{
    if (dad[p] == NIL)
        return;
    int q;
    if (rson[p] == NIL) {
        q = lson[p];
    } else if (lson[p] == NIL) {
        q = rson[p];
    } else {
        q = lson[p];
        if (rson[q] != NIL) {
            do {
                q = rson[q];
            } while (rson[q] != NIL);
            rson[dad[q]] = lson[q];
            dad[lson[q]] = dad[q];
            lson[q] = lson[p];
            dad[lson[p]] = int16_t(q);
        }
        rson[q] = rson[p];
        dad[rson[p]] = int16_t(q);
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p)
        rson[dad[p]] = int16_t(q);
    else
        lson[dad[p]] = int16_t(q);
    dad[p] = NIL;
}

TLZH::TLZH()
    : t_(std::make_unique<Tables>())
{
}

TLZH::~TLZH() = default;

int TLZH::LZHPack(std::span<const uint8_t> input, std::vector<uint8_t>& output)
{
    if (input.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw ElzhException("LZH : input too large");
    if (input.empty())
        return 0;
    Tables& z = *t_;
    z.out = &output;
    z.putbuf = 0;
    z.putlen = 0;
    z.match_position = 0;
    z.match_length = 0;
    output.reserve(output.size() + input.size() / 2 + 16);
    z.StartHuff();
    z.InitTree();
    z.FillRing();
    size_t next = 0; // next input byte
    int s = 0;
    int r = RING_FILL;
    int len = 0;
    for (; len < F && next < input.size(); len++)
        z.text_buf[r + len] = input[next++];
    for (int i = 1; i <= F; i++)
        z.InsertNode(r - i);
    z.InsertNode(r);
    while (len > 0) {
        if (z.match_length > len)
            z.match_length = len;
        if (z.match_length <= THRESHOLD) {
            z.match_length = 1;
            z.EncodeChar(z.text_buf[r]);
        } else {
            z.EncodeChar(unsigned(255 - THRESHOLD + z.match_length));
            z.EncodePosition(unsigned(z.match_position));
        }
        const int last_match_length = z.match_length;
        int i = 0;
        for (; i < last_match_length && next < input.size(); i++) {
            const uint8_t c = input[next++];
            z.DeleteNode(s);
            z.text_buf[s] = c;
            if (s < F - 1)
                z.text_buf[s + N] = c;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            z.InsertNode(r);
        }
        while (i++ < last_match_length) {
            z.DeleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len)
                z.InsertNode(r);
        }
    }
    z.EncodeEnd();
    z.out = nullptr;
    return int(input.size());
}

void TLZH::LZHUnpack(int textSize, std::span<const uint8_t> input, std::vector<uint8_t>& output, int maxSize)
{
    if (textSize < 0 || textSize > maxSize)
        throw ElzhException("LgzLimit error");
    if (textSize == 0)
        return;
    Tables& z = *t_;
    z.in = input.data();
    z.inSize = input.size();
    z.inPos = 0;
    z.getbuf = 0;
    z.getlen = 0;
    z.StartHuff();
    z.FillRing();
    const size_t base = output.size();
    output.resize(base + size_t(textSize));
    uint8_t* dst = output.data() + base;
    int r = RING_FILL;
    int count = 0;
    while (count < textSize) {
        const unsigned c = z.DecodeChar();
        if (c < 256) {
            dst[count++] = uint8_t(c);
            z.text_buf[r] = uint8_t(c);
            r = (r + 1) & (N - 1);
        } else {
            const int i = (r - int(z.DecodePosition()) - 1) & (N - 1);
            // a match reaching past the announced size is cut there
            const int j = std::min(int(c) - 255 + THRESHOLD, textSize - count);
            for (int k = 0; k < j; k++) {
                const uint8_t b = z.text_buf[(i + k) & (N - 1)];
                dst[count++] = b;
                z.text_buf[r] = b;
                r = (r + 1) & (N - 1);
            }
        }
    }
    z.in = nullptr;
}

void TLZH::LZHPackStream(std::span<const uint8_t> input, std::vector<uint8_t>& output)
{
    if (input.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw ElzhException("LZH : input too large");
    const uint32_t size = uint32_t(input.size());
    for (int b = 0; b < 4; b++)
        output.push_back(uint8_t(size >> (8 * b)));
    LZHPack(input, output);
}

void TLZH::LZHUnpackStream(std::span<const uint8_t> input, std::vector<uint8_t>& output, int maxSize)
{
    if (input.size() < 4)
        throw ElzhException("LZH : stream shorter than its size field");
    const uint32_t raw
        = uint32_t(input[0]) | uint32_t(input[1]) << 8 | uint32_t(input[2]) << 16 | uint32_t(input[3]) << 24;
    LZHUnpack(static_cast<int32_t>(raw), input.subspan(4), output, maxSize);
}

std::vector<uint8_t> LZHPackStream(std::span<const uint8_t> input)
{
    std::vector<uint8_t> out;
    TLZH().LZHPackStream(input, out);
    return out;
}

std::vector<uint8_t> LZHUnpackStream(std::span<const uint8_t> input, int maxSize)
{
    std::vector<uint8_t> out;
    TLZH().LZHUnpackStream(input, out, maxSize);
    return out;
}
