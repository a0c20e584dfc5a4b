// Feeds arbitrary bytes to the frame codec and every complete frame to the quote-server message
// decoders: a bad frame or field is an ENetSender, never a crash, a read outside the frame or an
// allocation sized by an untrusted count.
#include "FuzzFrames.h"
#include "netclient/sr_NetMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FeedFrames(data, size, 1 << 16, [](ZorizaCustom& tul, uint16_t command) { DecodeAnyMessage(tul, command); });
    return 0;
}
