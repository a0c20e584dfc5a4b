// Feeds arbitrary bytes to the frame codec and every complete frame to the quote-server message
// decoders: a bad frame or field is an ENetSender, never a crash, a read outside the frame or an
// allocation sized by an untrusted count.
#include "netclient/sr_NetMessages.h"
#include "netclient/sr_NetZorizaW.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Zoriza tul(nullptr, nullptr);
    tul.Limit = 1 << 16;
    auto channel = std::make_unique<TMemoryChannel>();
    TMemoryChannel* net = channel.get();
    tul.Net = std::move(channel);
    const size_t chunk = 1 + data[0] % 64; // bytes per socket event
    size_t pos = 1;
    while (pos < size) {
        const size_t n = std::min(chunk, size - pos);
        net->Feed(QByteArray(reinterpret_cast<const char*>(data + pos), qsizetype(n)));
        pos += n;
        try {
            while (tul.LoadData()) {
                const uint16_t command = tul.GetWord();
                DecodeAnyMessage(tul, command);
            }
        } catch (const ENetSender&) {
            // the client restarts the connection; a new connection starts a new frame
            tul.Loaded = true;
        }
    }
    return 0;
}
