// Feeds arbitrary bytes to the frame codec, cut into socket reads of varying size, and reads every
// complete frame with the getters: failures are ENetSender, never a crash or a read outside the frame.
#include "FuzzFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FeedFrames(data, size, 1 << 16, [](ZorizaCustom& tul, uint16_t command) {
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
    });
    return 0;
}
