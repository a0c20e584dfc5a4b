#include "netclient/lzh.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "the ring is compared several bytes at a time");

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

// The bytes 1..8 after p as a big-endian number: their order is the order of the strings.
inline uint64_t Head(const uint8_t* p)
{
    uint64_t x;
    std::memcpy(&x, p + 1, 8);
    return __builtin_bswap64(x);
}

// Index of the first of bytes 9..F-1 (the eight before agree) where a and b differ, F when they agree, and through cmp
// the difference a[i] - b[i] there (0 when they agree).
inline int FirstMismatch(const uint8_t* a, const uint8_t* b, int& cmp)
{
    // bytes 1..8 are known equal; 9..56 eight at a time, then 52..59 (the last block overlaps the one before); the
    // difference is taken from the words already loaded
    static_assert(F == 60);
    for (int i : {9, 17, 25, 33, 41, 49, F - 8}) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            const int shift = std::countr_zero(x ^ y) & ~7;
            cmp = int((x >> shift) & 0xFF) - int((y >> shift) & 0xFF);
            return i + shift / 8;
        }
    }
    cmp = 0;
    return F;
}

// x > y ? a : b without a branch (the side a tree walk takes is not predictable, and a compiler
// may turn a plain conditional into a jump); the compare feeds the selection directly.
template <class V> inline V PickAbove(uint64_t x, uint64_t y, V a, V b)
{
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__("cmp %[y], %[x]\n\tcmova %[a], %[b]" : [b] "+r"(b) : [a] "r"(a), [x] "r"(x), [y] "r"(y) : "cc");
    return b;
#else
    return x > y ? a : b;
#endif
}

// c ? a : b without a branch.
template <class V> inline V Pick(bool c, V a, V b)
{
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__("test %[c], %[c]\n\tcmovne %[a], %[b]" : [b] "+r"(b) : [a] "r"(a), [c] "r"(c) : "cc");
    return b;
#else
    return c ? a : b;
#endif
}

} // namespace

// The coder's state and tables. Fields kept in 16 bits by the server's coder are uint16_t here
// and every shift or sum stored into them is truncated the same way.
struct TLZH::Tables {
    // bit output: the pending bits (fewer than eight) at the top of acc, nbits of them; every
    // full byte is written at once. A code longer than sixteen bits (a Huffman tree deeper than
    // the server's 16-bit code holds) is written by the server's own steps on its 16-bit buffer
    // (putbuf, putlen), and so is every code after it until that buffer holds a plain partial
    // byte again; putMax is then 0 instead of 16.
    uint64_t acc = 0;
    int nbits = 0;
    int putMax = 16;
    uint16_t putbuf = 0;
    uint8_t putlen = 0;
    std::vector<uint8_t>* out = nullptr;
    // the next byte of out to write and the end of its room (out is sized ahead and cut back
    // at the end)
    uint8_t* op = nullptr;
    uint8_t* oend = nullptr;
    // bit input: the next bits of the stream from the top of bits, count of them valid; the
    // stream is only ever read in order, so a wide buffer reads the same bits as the server's
    // 16-bit one. Past the end of the input zero bits are shifted in and counted in padBits.
    uint64_t bits = 0;
    int count = 0;
    int padBits = 0;
    const uint8_t* in = nullptr;
    size_t inSize = 0, inPos = 0;
    // match search
    int match_position = 0;
    int match_length = 0;
    std::array<uint8_t, N + F - 1> text_buf{};
    // the search trees: kid[2p] is the left son of node p, kid[2p + 1] the right son; the roots
    // N + 1 .. N + 256 use only their right son; rson(NIL) stays NIL
    std::array<uint16_t, 2 * (N + 257)> kid{};
    std::array<uint16_t, N + 1> dad{};
    // The start of the walk of the next string (r + 1), read by InsertNode(r) while its own walk
    // runs: the son of that string's root, its sons and its bytes. nextAt is the string it was
    // read for (NIL for none).
    size_t nextAt = NIL;
    size_t nextNode = NIL;
    uint32_t nextSons = 0;
    uint64_t nextHead = 0;
    // where a store that does not apply goes
    uint16_t sink = 0;
    // adaptive Huffman tree
    // node frequencies, the guard 0xFFFF at T and past it (the scans read up to seven beyond)
    std::array<uint16_t, T + 8> freq{};
    std::array<int32_t, T + N_CHAR> prnt{};
    std::array<int32_t, T> son{};

    inline void Putcode(int l, uint16_t c);
    void PutcodeServer(int l, uint16_t c);
    void Room();
    void EncodeEnd();
    void Refill();
    [[noreturn]] void Overrun();
    unsigned GetBits(int n);
    uint16_t& lson(size_t p) { return kid[2 * p]; }
    uint16_t& rson(size_t p) { return kid[2 * p + 1]; }
    /// Both sons of p: the left in the low half.
    uint32_t Sons(size_t p) const
    {
        uint32_t v;
        std::memcpy(&v, &kid[2 * p], sizeof v);
        return v;
    }
    void StartHuff();
    void reconst();
    inline int LastBelow(int l, unsigned k) const;
    inline void update(int c);
    inline int bump(int c);
    // the nodes from a leaf up to a son of the root, as EncodeChar walked them
    std::array<int32_t, T> path{};
    void EncodeChar(unsigned c);
    void EncodePosition(unsigned c);
    inline unsigned DecodeChar();
    unsigned DecodePosition();
    void InitTree();
    template <bool Track> void InsertNode(int r);
    void DeleteNode(int p);
    // A fresh ring: spaces, then zeros (the bytes a fresh coder holds before any input).
    void FillRing()
    {
        text_buf.fill(0);
        std::memset(text_buf.data(), ' ', RING_FILL);
    }
};

// Appends the l leading bits of c (the bits after them zero). Writes eight bytes at op: Room()
// keeps them in the buffer.
inline void TLZH::Tables::Putcode(int l, uint16_t c)
{
    if (l > putMax) [[unlikely]] {
        PutcodeServer(l, c);
        return;
    }
    // (the state is stored before the bytes: they could be taken for any of it)
    const uint64_t a = acc | uint64_t(c) << (48 - nbits);
    const int n = nbits + l;
    uint8_t* const o = op;
    op = o + (n >> 3);
    acc = a << (n & ~7);
    nbits = n & 7;
    const uint64_t be = __builtin_bswap64(a);
    std::memcpy(o, &be, 8);
}

// The server's steps for one code on its 16-bit buffer: bits of a code past sixteen are lost and
// a buffer left with eight bits or more takes the next code as the server's does.
void TLZH::Tables::PutcodeServer(int l, uint16_t c)
{
    if (putMax != 0) {
        putbuf = uint16_t(acc >> 48);
        putlen = uint8_t(nbits);
        putMax = 0;
    }
    putbuf = W(putbuf | (uint32_t(c) >> putlen));
    putlen = uint8_t(putlen + l);
    if (putlen >= 8) {
        *op++ = uint8_t(putbuf >> 8);
        putlen = uint8_t(putlen - 8);
        if (putlen >= 8) {
            *op++ = uint8_t(putbuf);
            putlen = uint8_t(putlen - 8);
            putbuf = W(uint32_t(c) << (l - putlen));
        } else {
            putbuf = W(uint32_t(putbuf) << 8);
        }
    }
    // back to the wide buffer once this one holds a partial byte and nothing after it
    if (putlen < 8 && W(uint32_t(putbuf) << putlen) == 0) {
        acc = uint64_t(putbuf) << 48;
        nbits = putlen;
        putMax = 16;
    }
}

// Room for the bytes of one more step (a symbol and a position: four bytes at most, and the eight
// that Putcode writes at once).
void TLZH::Tables::Room()
{
    if (oend - op >= 16)
        return;
    const size_t used = size_t(op - out->data());
    out->resize(std::max(out->size() * 2, used + 64));
    op = out->data() + used;
    oend = out->data() + out->size();
}

void TLZH::Tables::EncodeEnd()
{
    if (putMax == 0 ? putlen != 0 : nbits != 0)
        *op++ = uint8_t(putMax == 0 ? putbuf >> 8 : acc >> 56);
    out->resize(size_t(op - out->data()));
}

// Tops the bit buffer up to at least 57 bits. Once the input is used up, zero bits come in; a
// stream that needs any of them ends before its announced size and is refused.
void TLZH::Tables::Refill()
{
    if (inPos + 8 <= inSize) {
        uint64_t word;
        std::memcpy(&word, in + inPos, 8);
        word = __builtin_bswap64(word); // the stream's first byte on top
        const int took = (64 - count) >> 3;
        bits |= word >> count;
        inPos += size_t(took);
        count += took * 8;
        bits &= ~uint64_t(0) << (64 - count); // the bits of a byte not taken stay zero
        return;
    }
    while (count <= 56) {
        if (inPos < inSize) {
            bits |= uint64_t(in[inPos++]) << (56 - count);
        } else {
            if (padBits > count)
                Overrun();
            padBits += 8;
        }
        count += 8;
    }
}

void TLZH::Tables::Overrun()
{
    throw ElzhException("LZH : the stream ends before its announced size");
}

// The next n bits (1..16), first bit highest.
unsigned TLZH::Tables::GetBits(int n)
{
    if (count < n)
        Refill();
    const unsigned v = unsigned(bits >> (64 - n));
    bits <<= n;
    count -= n;
    return v;
}

void TLZH::Tables::StartHuff()
{
    for (int i = 0; i < N_CHAR; i++) {
        freq[i] = 1;
        son[i] = int32_t(i + T);
        prnt[i + T] = int32_t(i);
    }
    for (int i = 0, j = N_CHAR; j <= R; i += 2, j++) {
        freq[j] = W(freq[i] + freq[i + 1]);
        son[j] = int32_t(i);
        prnt[i] = prnt[i + 1] = int32_t(j);
    }
    std::fill(freq.begin() + T, freq.end(), uint16_t(0xFFFF)); // guard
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
        son[k] = int32_t(i);
    }
    for (int i = 0; i < T; i++) {
        const int k = son[i];
        if (k >= T) {
            prnt[k] = int32_t(i);
        } else {
            prnt[k] = prnt[k + 1] = int32_t(i);
        }
    }
}

// The first node from l on whose frequency is at least k. Frequencies rise in node order and
// the guard at T ends every run; the scan goes eight nodes at a time where it can.
inline int TLZH::Tables::LastBelow(int l, unsigned k) const
{
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi16(short(k));
    for (;;) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&freq[size_t(l)]));
        // k - f saturates to 0 exactly where f >= k
        const unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(key, f), _mm_setzero_si128())));
        if (m != 0)
            return l + std::countr_zero(m) / 2;
        l += 8;
    }
#else
    while (k > freq[size_t(l)])
        l++;
    return l;
#endif
}

// Counts symbol c and restores the order of frequencies on the way to the root.
// Counts one more at node c and, when that puts it above the node after it, swaps it with the
// last node of a lower frequency. Returns where the node counted now is.
inline int TLZH::Tables::bump(int c)
{
    const uint16_t k = ++freq[c];
    if (k > freq[c + 1]) {
        const int l = LastBelow(c + 2, k) - 1;
        freq[c] = freq[l];
        freq[l] = k;

        const int i = son[c];
        prnt[i] = int32_t(l);
        if (i < T)
            prnt[i + 1] = int32_t(l);

        const int j = son[l];
        son[l] = int32_t(i);

        prnt[j] = int32_t(c);
        if (j < T)
            prnt[j + 1] = int32_t(c);
        son[c] = int32_t(j);

        c = l;
    }
    return c;
}

// Counts symbol c and restores the order of frequencies on the way to the root.
inline void TLZH::Tables::update(int c)
{
    if (freq[R] == MAX_FREQ)
        reconst();
    c = prnt[c + T];
    do {
        c = bump(c);
    } while ((c = prnt[c]) != 0);
}

void TLZH::Tables::EncodeChar(unsigned c)
{
    uint16_t code = 0;
    int len = 0;
    int k = prnt[c + T];
    // from the leaf to the root; an odd node is the right son (bit 1)
    do {
        path[size_t(len)] = k;
        // (the side is not predictable: no branch on it)
        code = W((code >> 1) | (unsigned(k & 1) << 15));
        len++;
    } while ((k = prnt[k]) != R);
    Putcode(len, code);
    if (freq[R] == MAX_FREQ) {
        // the rebuild changes the tree: the walk of update
        update(int(c));
        return;
    }
    // The same counts as update: along the path just walked while no node moves (its parents
    // are known), from the first move on by the parent links.
    for (int j = 0; j < len; ++j) {
        const int node = path[size_t(j)];
        int at = bump(node);
        if (at != node) {
            while ((at = prnt[at]) != 0)
                at = bump(at);
            return;
        }
    }
    bump(R);
}

void TLZH::Tables::EncodePosition(unsigned c)
{
    // the code of the upper six bits and the lower six bits as they are, as one code
    const unsigned i = c >> 6;
    Putcode(p_len[i] + 6, W(uint32_t(p_code[i]) << 8 | (c & 0x3f) << (10 - p_len[i])));
}

inline unsigned TLZH::Tables::DecodeChar()
{
    unsigned c = unsigned(son[R]);
    while (c < unsigned(T)) {
        if (count < 1)
            Refill();
        c += unsigned(bits >> 63);
        bits <<= 1;
        count--;
        c = unsigned(son[c]);
    }
    c -= T;
    update(int(c));
    return c;
}

unsigned TLZH::Tables::DecodePosition()
{
    const unsigned i = GetBits(8);
    const unsigned c = unsigned(d_code[i]) << 6;
    const int more = d_len[i] - 2;
    // the byte read and the more bits after it; the low six bits are the position's
    const unsigned v = (i << more) | GetBits(more);
    return c | (v & 0x3f);
}

void TLZH::Tables::InitTree()
{
    for (int i = N + 1; i <= N + 256; i++)
        rson(i) = NIL;
    for (int i = 0; i < N; i++)
        dad[i] = NIL;
    nextAt = NIL;
    // the right son of NIL is NIL: a walk down right sons stays at NIL past the end (only read)
    rson(NIL) = NIL;
}

// Inserts the string at r into the tree of its first byte and finds the longest match
// (the nearest one among equal lengths); a full match of F bytes replaces the old node.
//
// The walk visits the same nodes as a byte-by-byte comparison would: the next eight bytes are
// compared as one big-endian number, whose order is the order of the bytes, so one comparison
// decides the direction and the length of a match shorter than nine bytes. While the direction
// at a node is being decided, the bytes and sons of both its sons are already read (an empty
// son reads the harmless entries at NIL), so the walk waits for one comparison per level, not
// for a load and a comparison.
//
// The best match so far is one number, (length - 1) * N + (N - 1 - position): the larger is
// the longer match, or the nearer of two as long, exactly the order of the byte-wise search.
// Track false inserts the string without keeping the match (it is not asked for: a string in
// the middle of a match); the tree comes out the same.
//
// The strings are inserted one after the other, and a walk cannot start before the son of its
// root and that son's sons are read. So each insert also reads them for the next string, in the
// shadow of its own walk, and the next insert starts from them at once. It first checks, beside
// its walk, that they still hold: the root still has that son and the son still those sons (the
// insert and the deletion between may have changed either). The bytes of a node do not change
// while it is in a tree (the ring is only written ahead of the last string inserted), so its head
// read then is its head now.
template <bool Track> void TLZH::Tables::InsertNode(int r)
{
    const uint8_t* key = &text_buf[size_t(r)];
    const uint64_t kh = Head(key);
    size_t p = size_t(N + 1 + key[0]);
    lson(size_t(r)) = rson(size_t(r)) = NIL;
    unsigned best = 0;
    int ml, mp;
    size_t q;
    uint32_t sons;
    uint64_t h;
    if (size_t(r) == nextAt) {
        q = nextNode;
        sons = nextSons;
        h = nextHead;
        if ((rson(p) != q) | (Sons(q) != sons)) [[unlikely]] {
            q = rson(p);
            sons = Sons(q);
            h = Head(&text_buf[q]);
        }
    } else {
        q = rson(p);
        sons = Sons(q);
        h = Head(&text_buf[q]);
    }
    // the next string's first bytes are this one's second and on
    nextAt = size_t(r + 1) & (N - 1);
    nextNode = rson(size_t(N + 1 + key[1]));
    nextSons = Sons(nextNode);
    nextHead = Head(&text_buf[nextNode]);
    if (q == NIL) {
        rson(p) = uint16_t(r);
        dad[size_t(r)] = uint16_t(p);
        if constexpr (Track)
            match_length = 0;
        return;
    }
    for (;;) {
        p = q;
        const size_t left = sons & 0xFFFF;
        const size_t rightSon = sons >> 16;
        // the next level, read before the direction is known
        const uint32_t sonsL = Sons(left), sonsR = Sons(rightSon);
        const uint64_t hL = Head(&text_buf[left]), hR = Head(&text_buf[rightSon]);
        const uint64_t x = kh ^ h;
        // the walk goes right when a > b (the compare feeds the selections directly)
        uint64_t a = kh, b = h;
        unsigned rank;
        if (x != 0) {
            rank = (unsigned(std::countl_zero(x)) >> 3) << 12;
        } else {
            int cmp;
            const int i = FirstMismatch(key, &text_buf[p], cmp);
            a = uint64_t(cmp >= 0);
            b = 0;
            if (i >= F) {
                ml = i;
                mp = int((size_t(r) - p) & (N - 1)) - 1;
                break;
            }
            rank = unsigned(i - 1) << 12;
        }
        if constexpr (Track) {
            rank |= unsigned((p - size_t(r)) & (N - 1));
            best = std::max(best, rank);
        }
        q = PickAbove(a, b, rightSon, left);
        if (q == NIL) {
            kid[2 * p + size_t(a > b)] = uint16_t(r);
            dad[size_t(r)] = uint16_t(p);
            if constexpr (Track) {
                ml = int(best >> 12) + 1;
                match_length = ml > THRESHOLD ? ml : 0;
                match_position = int(N - 1 - (best & (N - 1)));
            }
            return;
        }
        sons = PickAbove(a, b, sonsR, sonsL);
        h = PickAbove(a, b, hR, hL);
    }
    if constexpr (Track) {
        match_length = ml;
        match_position = mp;
    }
    const size_t d = dad[p];
    dad[size_t(r)] = uint16_t(d);
    lson(size_t(r)) = lson(p);
    rson(size_t(r)) = rson(p);
    dad[lson(p)] = uint16_t(r);
    dad[rson(p)] = uint16_t(r);
    kid[2 * d + size_t(rson(d) == p)] = uint16_t(r);
    dad[p] = NIL;
}

void TLZH::Tables::DeleteNode(int node)
{
    const size_t p = size_t(node);
    const size_t d = dad[p];
    if (d == NIL)
        return;
    const uint32_t sons = Sons(p);
    const size_t l = sons & 0xFFFF, rr = sons >> 16;
    const bool both = (l != NIL) & (rr != NIL);
    // With both sons, the node that takes p's place is the rightmost of the left subtree (q, its
    // parent dq); otherwise the one son there is, or NIL. The cases are not predictable: the
    // first steps down are taken by selection, and every store goes to a place that is harmless
    // when its case does not hold (dad[NIL], or sink). The right sons down from l (n1, n2, n;
    // rson(NIL) is NIL, so past the end they stay NIL) are each read as soon as the one before is
    // known, and the left sons of the first two beside them.
    const size_t n1 = Pick(both, size_t(rson(l)), size_t(NIL));
    const size_t n2 = rson(n1);
    size_t n = rson(n2);
    const size_t l1 = lson(n1), l2 = lson(n2);
    const bool deep = n1 != NIL; // q lies below l
    size_t q = Pick(both, l, l ^ rr ^ NIL);
    q = Pick(deep, n1, q);
    size_t dq = l;
    size_t lq = l1;
    const bool deeper = n2 != NIL;
    q = Pick(deeper, n2, q);
    dq = Pick(deeper, n1, dq);
    lq = Pick(deeper, l2, lq);
    if (n != NIL) {
        while (n != NIL) {
            dq = q;
            q = n;
            n = rson(q);
        }
        lq = lson(q);
    }
    *Pick(deep, &kid[2 * dq + 1], &sink) = uint16_t(lq);
    dad[Pick(deep, lq, size_t(NIL))] = uint16_t(dq);
    *Pick(deep, &kid[2 * q], &sink) = uint16_t(l);
    dad[l] = uint16_t(q); // (l alone or l == q: rewritten below)
    *Pick(both, &kid[2 * q + 1], &sink) = uint16_t(rr);
    dad[rr] = uint16_t(q); // (rr alone: rewritten below)
    dad[q] = uint16_t(d);
    // the son of d that p was
    kid[2 * d + size_t(rson(d) == p)] = uint16_t(q);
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
    z.acc = 0;
    z.nbits = 0;
    z.putMax = 16;
    z.putbuf = 0;
    z.putlen = 0;
    z.match_position = 0;
    z.match_length = 0;
    const size_t base = output.size();
    output.resize(base + input.size() / 2 + 64);
    z.op = output.data() + base;
    z.oend = output.data() + output.size();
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
        z.InsertNode<false>(r - i);
    z.InsertNode<true>(r);
    while (len > 0) {
        if (z.match_length > len)
            z.match_length = len;
        z.Room();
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
            // only the last string inserted gives the next match
            if (i + 1 == last_match_length || next == input.size())
                z.InsertNode<true>(r);
            else
                z.InsertNode<false>(r);
        }
        while (i++ < last_match_length) {
            z.DeleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len)
                z.InsertNode<true>(r);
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
    // Every symbol takes at least one bit and a match of at most F bytes at least ten, so no
    // stream yields more than F / 10 bytes per bit: a larger size cannot be in the input.
    if (uint64_t(textSize) > uint64_t(input.size()) * 8 * F / 10)
        throw ElzhException("LZH : the stream ends before its announced size");
    Tables& z = *t_;
    z.in = input.data();
    z.inSize = input.size();
    z.inPos = 0;
    z.bits = 0;
    z.count = 0;
    z.padBits = 0;
    z.StartHuff();
    z.FillRing();
    const size_t base = output.size();
    output.resize(base + size_t(textSize));
    uint8_t* dst = output.data() + base;
    int r = RING_FILL;
    int count = 0;
    try {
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
        // the last symbol may have used zero bits of the padding
        if (z.padBits > z.count)
            z.Overrun();
    } catch (...) {
        output.resize(base);
        z.in = nullptr;
        throw;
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
