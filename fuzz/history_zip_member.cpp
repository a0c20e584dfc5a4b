// Feeds arbitrary bytes as a downloaded zip: the member comes out within the cap or not at all.
#include "model/mn_HistoryFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    QByteArray out;
    QString error;
    const qint64 cap = 1 << 16;
    if (ExtractZipMember(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("010322.txt"),
            cap, out, error)) {
        if (out.size() > cap)
            std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }
    return 0;
}
