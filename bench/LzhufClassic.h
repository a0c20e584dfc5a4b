/*
 * Compresses a byte buffer into a bit stream and restores it, all in memory. Encode slides a
 * 4096-byte ring buffer over the input, looks up the longest earlier match in the search trees,
 * and sends either one byte or a length and a position as bits. Decode reads the same symbols back
 * and rebuilds the same ring buffer. Both sides call update after each symbol, so their Huffman
 * trees stay equal without being sent. Both work on the same members, so one Coder can run only
 * one call at a time.
 */
#pragma once
// The classic LZHUF coder of 1988 (Haruyasu Yoshizaki's adaptive Huffman coding on top of Haruhiko
// Okumura's LZSS with binary search trees; N 4096, F 60, THRESHOLD 2), written out as published,
// as the baseline our own coder is measured against. Only the file I/O differs: getc and putc
// become reads and writes of memory buffers (as cheap as the buffered getc/putc macros of the
// time), and the integers the original keeps in 16-bit `unsigned` are uint16_t here so the bit
// stream is the original one on a 32-bit machine too. Not used by the program.
#include <cstdint>
#include <cstring>
#include <vector>

namespace lzhuf_classic {

// The decoding tables of the original, written as the runs they are made of.
struct DTables {
    // Both arrays are indexed by the next eight bits of the stream: code gives the upper six bits
    // of a match position, len the length of the prefix code.
    uint8_t code[256];
    uint8_t len[256];
    constexpr DTables()
        : code()
        , len()
    {
        int b = 0;
        // runs of (count of position values, bytes per value, code length)
        const int runs[][3] = {{1, 32, 3}, {3, 16, 4}, {8, 8, 5}, {12, 4, 6}, {24, 2, 7}, {16, 1, 8}};
        // A code of n bits leaves 8 - n bits free and so owns 2^(8-n) entries: value 0 with length
        // 3 gets bytes 0 to 31, value 1 with length 4 gets 32 to 47. The runs add up to 64 values
        // and 256 bytes.
        int v = 0;
        for (const auto& run : runs)
            for (int k = 0; k < run[0]; k++, v++)
                for (int m = 0; m < run[1]; m++, b++) {
                    code[b] = uint8_t(v);
                    len[b] = uint8_t(run[2]);
                }
    }
};
inline constexpr DTables d_{};

class Coder {
public:
    /// Packs input: a 32-bit little-endian size, then the bit stream.
    std::vector<uint8_t> Encode(const std::vector<uint8_t>& input)
    {
        in_ = input.data();
        inSize_ = input.size();
        inPos_ = 0;
        out_.clear();
        out_.reserve(input.size() / 2 + 16);
        putbuf = 0;
        putlen = 0;
        match_position = match_length = 0;
        // InsertNode compares F bytes even when the input is shorter, so bytes left from an
        // earlier call could change the matches found.
        std::memset(text_buf, 0, sizeof text_buf);

        long textsize = long(inSize_);
        for (int b = 0; b < 4; b++)
            putc(int(uint32_t(textsize) >> (8 * b)) & 0xff);
        if (textsize == 0)
            return out_;
        textsize = 0;
        StartHuff();
        InitTree();
        int i, c, len, r, s, last_match_length;
        s = 0;
        // The lookahead starts at r = 4036, the next slot to overwrite at s = 0. Both advance
        // together, so s stays F slots ahead of r, modulo N.
        r = N - F;
        for (i = s; i < r; i++)
            text_buf[i] = ' ';
        for (len = 0; len < F && (c = getc()) != EOF_; len++)
            text_buf[r + len] = (unsigned char)c;
        textsize = len;
        // Enters the 60 strings that begin in the spaces before the data, so leading spaces can
        // match at once. The string at r comes last, because match_length and match_position must
        // describe that one.
        for (i = 1; i <= F; i++)
            InsertNode(r - i);
        InsertNode(r);
        do {
            // Near the end the lookahead holds fewer than F real bytes, and a match must not run
            // past them.
            if (match_length > len)
                match_length = len;
            // Up to two matching bytes are sent as one literal. Longer matches use the symbols
            // above the bytes: length 3 gives 255 - 2 + 3 = 256, length 60 gives 313.
            if (match_length <= THRESHOLD) {
                match_length = 1;
                EncodeChar(text_buf[r]);
            } else {
                EncodeChar(255 - THRESHOLD + match_length);
                EncodePosition(match_position);
            }
            last_match_length = match_length;
            for (i = 0; i < last_match_length && (c = getc()) != EOF_; i++) {
                // The string at s must leave its tree before its byte is overwritten, since its
                // place there depends on the old text.
                DeleteNode(s);
                text_buf[s] = (unsigned char)c;
                // Repeats the first F - 1 bytes behind the ring, so a comparison starting near its
                // end need not wrap.
                if (s < F - 1)
                    text_buf[s + N] = (unsigned char)c;
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                InsertNode(r);
            }
            textsize += i;
            // The input is used up: the lookahead now shrinks, and an empty one gets no node. i
            // runs on from the loop above, so the two loops together make last_match_length steps.
            while (i++ < last_match_length) {
                DeleteNode(s);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                if (--len)
                    InsertNode(r);
            }
        } while (len > 0);
        EncodeEnd();
        return out_;
    }

    /// Unpacks a stream made by Encode.
    std::vector<uint8_t> Decode(const std::vector<uint8_t>& input)
    {
        in_ = input.data();
        inSize_ = input.size();
        inPos_ = 0;
        out_.clear();
        getbuf = 0;
        getlen = 0;
        std::memset(text_buf, 0, sizeof text_buf);
        unsigned long textsize = 0;
        for (int b = 0; b < 4; b++) {
            const int c = getc();
            if (c == EOF_)
                return out_;
            textsize |= (unsigned long)c << (8 * b);
        }
        if (textsize == 0)
            return out_;
        out_.reserve(textsize);
        int i, j, k, r, c;
        unsigned long count;
        StartHuff();
        for (i = 0; i < N - F; i++)
            text_buf[i] = ' ';
        r = N - F;
        // The stream has no end symbol; the size from the header stops the loop.
        for (count = 0; count < textsize;) {
            c = DecodeChar();
            if (c < 256) {
                putc(c);
                text_buf[r++] = (unsigned char)c;
                r &= (N - 1);
                count++;
            } else {
                // Positions count back from the byte before r: with r = 10, position 0 means slot
                // 9.
                i = (r - DecodePosition() - 1) & (N - 1);
                j = c - 255 + THRESHOLD;
                // Copying byte by byte lets a match overlap its own output: position 0 with length
                // 5 repeats the last byte five times.
                for (k = 0; k < j; k++) {
                    c = text_buf[(i + k) & (N - 1)];
                    putc(c);
                    text_buf[r++] = (unsigned char)c;
                    r &= (N - 1);
                    count++;
                }
            }
        }
        return out_;
    }

private:
    static constexpr int N = 4096;
    static constexpr int F = 60;
    static constexpr int THRESHOLD = 2;
    // NIL is also used as an index: the tree code writes dad[NIL] without a test, so dad needs its
    // N + 1 entries.
    static constexpr int NIL = N;
    static constexpr int N_CHAR = 256 - THRESHOLD + F;
    // A binary tree with 314 leaves has 627 nodes; the root R is the last, 626.
    static constexpr int T = N_CHAR * 2 - 1;
    static constexpr int R = T - 1;
    static constexpr unsigned MAX_FREQ = 0x8000;
    static constexpr int EOF_ = -1;

    // memory in place of the files
    const uint8_t* in_ = nullptr;
    size_t inSize_ = 0, inPos_ = 0;
    std::vector<uint8_t> out_;
    int getc() { return inPos_ < inSize_ ? in_[inPos_++] : EOF_; }
    void putc(int c) { out_.push_back(uint8_t(c)); }

    unsigned char text_buf[N + F - 1];
    // The 256 extra entries of rson are the tree roots, one per first byte. A string with dad
    // equal to NIL is in no tree.
    int match_position, match_length, lson[N + 1], rson[N + 257], dad[N + 1];

    void InitTree()
    {
        int i;
        for (i = N + 1; i <= N + 256; i++)
            rson[i] = NIL;
        for (i = 0; i < N; i++)
            dad[i] = NIL;
    }

    // Adds the string at r to its tree and records the longest match met on the way down. At equal
    // length the smaller position wins, since its code is never longer.
    void InsertNode(int r)
    {
        int i, p, cmp;
        unsigned char* key;
        unsigned c;

        // Sends the first step to the right, the only child a root has.
        cmp = 1;
        key = &text_buf[r];
        p = N + 1 + key[0];
        rson[r] = lson[r] = NIL;
        match_length = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson[p] != NIL)
                    p = rson[p];
                else {
                    rson[p] = r;
                    dad[r] = p;
                    return;
                }
            } else {
                if (lson[p] != NIL)
                    p = lson[p];
                else {
                    lson[p] = r;
                    dad[r] = p;
                    return;
                }
            }
            for (i = 1; i < F; i++)
                if ((cmp = key[i] - text_buf[p + i]) != 0)
                    break;
            if (i > THRESHOLD) {
                if (i > match_length) {
                    match_position = ((r - p) & (N - 1)) - 1;
                    // With all F bytes equal, r takes the place of p in the tree below, so the
                    // nearer copy is kept and the older one dropped.
                    if ((match_length = i) >= F)
                        break;
                }
                if (i == match_length) {
                    if ((c = ((r - p) & (N - 1)) - 1) < unsigned(match_position)) {
                        match_position = int(c);
                    }
                }
            }
        }
        dad[r] = dad[p];
        lson[r] = lson[p];
        rson[r] = rson[p];
        dad[lson[p]] = r;
        dad[rson[p]] = r;
        if (rson[dad[p]] == p)
            rson[dad[p]] = r;
        else
            lson[dad[p]] = r;
        dad[p] = NIL;
    }

    // Unlinks p if it is in a tree. With two children, its place goes to the largest string of its
    // left subtree, which has no right child and is easy to take out.
    void DeleteNode(int p)
    {
        int q;
        if (dad[p] == NIL)
            return;
        if (rson[p] == NIL)
            q = lson[p];
        else if (lson[p] == NIL)
            q = rson[p];
        else {
            q = lson[p];
            if (rson[q] != NIL) {
                do {
                    q = rson[q];
                } while (rson[q] != NIL);
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = q;
            }
            rson[q] = rson[p];
            dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        if (rson[dad[p]] == p)
            rson[dad[p]] = q;
        else
            lson[dad[p]] = q;
        dad[p] = NIL;
    }

    // Huffman coding tables
    static constexpr uint8_t p_len[64] = {0x03, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06,
        0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
        0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x08,
        0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
    static constexpr uint8_t p_code[64] = {0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90,
        0x94, 0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC,
        0xCE, 0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE, 0xF0,
        0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

    // Nodes 0 to R stay in order of rising frequency, with siblings next to each other and the
    // even index first. update and reconst both preserve this.
    uint16_t freq[T + 1];
    // Entries below T give a node's parent; entry T + c gives the node that is the leaf of symbol
    // c.
    int prnt[T + N_CHAR];
    // The first of two neighbouring children, or T plus the symbol for a leaf.
    int son[T];

    uint16_t getbuf = 0;
    uint8_t getlen = 0;

    // Refills until at least 9 bits are held, placing each byte just below the getlen bits already
    // there. Past the end of the input it feeds zeros.
    int GetBit()
    {
        unsigned i;
        while (getlen <= 8) {
            int c = getc();
            if (c < 0)
                c = 0;
            getbuf = uint16_t(getbuf | (unsigned(c) << (8 - getlen)));
            getlen += 8;
        }
        i = getbuf;
        getbuf = uint16_t(getbuf << 1);
        getlen--;
        return int((i & 0x8000) >> 15);
    }

    int GetByte()
    {
        unsigned i;
        while (getlen <= 8) {
            int c = getc();
            if (c < 0)
                c = 0;
            getbuf = uint16_t(getbuf | (unsigned(c) << (8 - getlen)));
            getlen += 8;
        }
        i = getbuf;
        getbuf = uint16_t(getbuf << 8);
        getlen -= 8;
        return int((i & 0xff00) >> 8);
    }

    uint16_t putbuf = 0;
    uint8_t putlen = 0;

    // The l bits of c are left-aligned, and putlen is below 8 on entry. With putlen 5 and l 13 the
    // total is 18: two bytes go out, putlen becomes 2, and c << 11 puts the last two bits on top.
    void Putcode(int l, uint16_t c)
    {
        putbuf = uint16_t(putbuf | (c >> putlen));
        if ((putlen += l) >= 8) {
            putc(putbuf >> 8);
            if ((putlen -= 8) >= 8) {
                putc(putbuf & 0xff);
                putlen -= 8;
                putbuf = uint16_t(unsigned(c) << (l - putlen));
            } else {
                putbuf = uint16_t(putbuf << 8);
            }
        }
    }

    void StartHuff()
    {
        int i, j;
        for (i = 0; i < N_CHAR; i++) {
            freq[i] = 1;
            son[i] = i + T;
            prnt[i + T] = i;
        }
        i = 0;
        j = N_CHAR;
        while (j <= R) {
            freq[j] = uint16_t(freq[i] + freq[i + 1]);
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
            i += 2;
            j++;
        }
        // This sentinel stops the search in update at the root. The root's parent 0 ends the
        // climb; no other node has it, since parents lie above their children.
        freq[T] = 0xffff;
        prnt[R] = 0;
    }

    // Halves the leaf frequencies and rebuilds the tree over them. Rounding up keeps a 1 at 1, so
    // no symbol falls to zero.
    void reconst()
    {
        int i, j, k;
        unsigned f, l;
        j = 0;
        for (i = 0; i < T; i++) {
            if (son[i] >= T) {
                freq[j] = uint16_t((freq[i] + 1) / 2);
                son[j] = son[i];
                j++;
            }
        }
        for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
            k = i + 1;
            f = freq[j] = uint16_t(freq[i] + freq[k]);
            // Finds the last node not larger than the new parent, which is then slid in behind it
            // to keep the order. prnt is refilled at the end because these moves shift indexes.
            for (k = j - 1; f < freq[k]; k--)
                ;
            k++;
            l = unsigned(j - k);
            std::memmove(&freq[k + 1], &freq[k], l * sizeof freq[0]);
            freq[k] = uint16_t(f);
            std::memmove(&son[k + 1], &son[k], l * sizeof son[0]);
            son[k] = i;
        }
        for (i = 0; i < T; i++) {
            if ((k = son[i]) >= T) {
                prnt[k] = i;
            } else {
                prnt[k] = prnt[k + 1] = i;
            }
        }
    }

    void update(int c)
    {
        int i, j, l;
        unsigned k;
        // The root counts symbols from 314 up, so the first rebuild comes after 32,454 of them.
        if (freq[R] == MAX_FREQ)
            reconst();
        c = prnt[c + T];
        do {
            k = ++freq[c];
            // Swaps the node with the last one of smaller frequency: in 3 3 3 5, raising the first
            // to 4 gives 3 3 4 5. Its children move along, and the climb goes on from the new
            // place.
            if (k > freq[l = c + 1]) {
                while (k > freq[++l])
                    ;
                l--;
                freq[c] = freq[l];
                freq[l] = uint16_t(k);

                i = son[c];
                prnt[i] = l;
                if (i < T)
                    prnt[i + 1] = l;

                j = son[l];
                son[l] = i;

                prnt[j] = c;
                if (j < T)
                    prnt[j + 1] = c;
                son[c] = j;

                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }

    // Climbs from leaf to root, so the bits arrive in reverse; shifting right leaves the one
    // nearest the root on top. An odd index means a second child and gives a 1.
    void EncodeChar(unsigned c)
    {
        uint16_t i;
        int j, k;
        i = 0;
        j = 0;
        k = prnt[c + T];
        do {
            i = uint16_t(i >> 1);
            if (k & 1)
                i = uint16_t(i + 0x8000);
            j++;
        } while ((k = prnt[k]) != R);
        Putcode(j, i);
        update(int(c));
    }

    // The upper six bits go through the prefix code, the lower six as they are: position 100 gives
    // i = 1 and low bits 36.
    void EncodePosition(unsigned c)
    {
        unsigned i = c >> 6;
        Putcode(p_len[i], uint16_t(unsigned(p_code[i]) << 8));
        Putcode(6, uint16_t((c & 0x3f) << 10));
    }

    void EncodeEnd()
    {
        if (putlen)
            putc(putbuf >> 8);
    }

    int DecodeChar()
    {
        unsigned c = unsigned(son[R]);
        while (c < unsigned(T)) {
            c += unsigned(GetBit());
            c = unsigned(son[c]);
        }
        c -= T;
        update(int(c));
        return int(c);
    }

    // The first byte holds a code of j bits and 8 - j of the six low bits, so j - 2 more are read.
    // With j = 3 the byte supplies five and one follows.
    int DecodePosition()
    {
        unsigned i, j, c;
        i = unsigned(GetByte());
        c = unsigned(d_.code[i]) << 6;
        j = d_.len[i];
        j -= 2;
        while (j--)
            i = (i << 1) + unsigned(GetBit());
        return int(c | (i & 0x3f));
    }
};

} // namespace lzhuf_classic
