// Feeds arbitrary packed streams (32-bit size, then bits) to the LZH decoder with a limit: it may
// refuse the size or a stream that ends early, but never crash, read outside its input or produce
// more than the limit. The long seeds decode more than 32,768 symbols, so the tree is rebuilt.
// The input is also packed as plain bytes: the packed bytes must be those of the classic LZHUF
// coder (the quote server's), and they must unpack to the input (the coder's match search and
// tree updates on any text).
#include "../bench/LzhufClassic.h"
#include "netclient/lzh.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int limit = 1 << 16;
    static TLZH lzh; // one object for all runs: reused tables must not carry state over
    std::vector<uint8_t> packed, back;
    lzh.LZHPackStream(std::span<const uint8_t>(data, size), packed);
    static lzhuf_classic::Coder classic;
    if (packed != classic.Encode(std::vector<uint8_t>(data, data + size)))
        std::abort();
    lzh.LZHUnpackStream(packed, back, int(size));
    if (back.size() != size || (size != 0 && std::memcmp(back.data(), data, size) != 0))
        std::abort();
    std::vector<uint8_t> out;
    try {
        lzh.LZHUnpackStream(std::span<const uint8_t>(data, size), out, limit);
    } catch (const ElzhException&) {
        return 0;
    }
    if (out.size() > size_t(limit))
        std::abort();
    return 0;
}
