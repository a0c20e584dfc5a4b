// Feeds arbitrary bytes to the frame codec, cut into socket reads of varying size, and reads every
// complete frame with the getters: failures are ENetSender, never a crash or a read outside the frame.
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
                // read fields in an order chosen by the command until the frame runs out
                for (unsigned step = command; tul.Remaining() > 0; step = step * 5 + 1) {
                    float f;
                    TDateTime d;
                    switch (step % 8) {
                    case 0:
                        tul.GetByte();
                        break;
                    case 1:
                        tul.GetWord();
                        break;
                    case 2:
                        tul.GetLong();
                        break;
                    case 3:
                        (void)tul.TryGetSingle(f);
                        break;
                    case 4:
                        (void)tul.TryGetDate(d);
                        break;
                    case 5:
                        (void)tul.GetStr();
                        break;
                    case 6:
                        (void)tul.GetBuf(int(step % 17));
                        break;
                    default:
                        (void)tul.GetSingle();
                        break;
                    }
                }
            }
        } catch (const ENetSender&) {
            // a bad frame: the owner would restart the connection; the codec starts afresh
        }
    }
    return 0;
}
