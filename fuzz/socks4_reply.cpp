// Feeds arbitrary bytes to the reader of a SOCKS 4 proxy's reply: only a full reply with the
// code 90 grants the request; a short one is never read past its end.
#include "netclient/sr_NetClient.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int code = 0;
    const bool granted = ParseSocks4Reply(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), code);
    if (size < size_t(Socks4ReplySize) ? (granted || code != -1) : (code != data[1] || granted != (data[1] == 90)))
        std::abort();
    return 0;
}
