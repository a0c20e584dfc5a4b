// Feeds arbitrary bytes as a control file: accepted only with a consistent header and sums, and
// then every block record is a valid one.
#include "qbase/sr_SSMCFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 200000)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // small inputs are padded to the smallest size a file may have, so the reader goes past its
    // size check
    if (bytes.size() < SSMCMinSize)
        bytes.append(QByteArray(SSMCMinSize - bytes.size(), '\0'));
    const TSSMCReadResult r = ReadSSMC(bytes);
    if (r.Accepted)
        for (const TBlockData& b : r.SpikeList)
            if (!CheckBlockData(b))
                std::abort();
    if (!r.Accepted && !r.SpikeList.empty())
        std::abort();
    return 0;
}
