// Feeds arbitrary program files to the version reader: a version or none, never a read past
// the bytes.
#include "platform/pl_FileVersion.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    uint64_t v = 0;
    if (!FileVersionFromBytes(bytes, v) && v != 0)
        std::abort();
    return 0;
}
