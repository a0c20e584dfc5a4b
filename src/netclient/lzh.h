#pragma once
// LZH compression of the quote-server frames: LZSS over a 4096-byte ring (look-ahead 60, matches
// of 3 bytes and more) whose literals and match lengths are coded with an adaptive Huffman tree
// and whose match positions use a fixed prefix code for the upper six bits. The bit stream is the
// one the quote server reads and writes, byte for byte: every field the coder keeps in 16 bits is
// truncated to 16 bits exactly as the server's coder does.
//
// A TLZH owns its tables (about 40 KB) for its whole life; one object packs and unpacks any
// number of buffers in turn. It is not thread-safe: give each user its own object.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

/// Failure of the coder: a limit exceeded or a size that cannot be coded.
class ElzhException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLZH {
public:
    TLZH();
    ~TLZH();
    TLZH(const TLZH&) = delete;
    TLZH& operator=(const TLZH&) = delete;

    /// Appends the bit stream of input to output (no size prefix) and returns the number of input
    /// bytes. An empty input appends nothing. Throws ElzhException when input exceeds 2^31 - 1.
    int LZHPack(std::span<const uint8_t> input, std::vector<uint8_t>& output);
    /// Decodes the bit stream in input and appends exactly textSize bytes to output. Throws
    /// ElzhException "LgzLimit error" when textSize is negative or above maxSize (the caller's bound
    /// on the output, always given), and ElzhException when the stream ends before textSize bytes
    /// are decoded (a truncated frame, or a size no stream of that length can hold); output is then
    /// left as it was. A damaged stream that is long enough yields garbage, never a fault.
    void LZHUnpack(int textSize, std::span<const uint8_t> input, std::vector<uint8_t>& output, int maxSize);

    /// The packed stream: the input's size as a little-endian 32-bit count, then LZHPack of it.
    void LZHPackStream(std::span<const uint8_t> input, std::vector<uint8_t>& output);
    /// Reads the 32-bit count from input and unpacks that many bytes, bounded by maxSize.
    /// Throws ElzhException for an input shorter than the count, a negative count or one above
    /// maxSize, and a bit stream that ends before the count.
    void LZHUnpackStream(std::span<const uint8_t> input, std::vector<uint8_t>& output, int maxSize);

private:
    struct Tables;
    std::unique_ptr<Tables> t_;
};

/// One-shot helpers (each builds a TLZH; keep an object for repeated use).
std::vector<uint8_t> LZHPackStream(std::span<const uint8_t> input);
std::vector<uint8_t> LZHUnpackStream(std::span<const uint8_t> input, int maxSize);
