// Feeds arbitrary lines to the tick-file line reader: false, or a valid time and a finite,
// non-negative price; never a crash.
#include "feeds/sr_TSRecords.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2048)
        return 0;
    TTickLine t;
    if (ParseTickLine(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), t)) {
        if (!IsValidDateTime(t.DT) || !std::isfinite(t.Price) || t.Price < 0)
            std::abort();
    }
    if (size >= TsHistoryRequestSize) {
        const SHistoryRequest r = ParseHistoryRequest(data);
        if (HistoryRequestBytes(r) != QByteArray(reinterpret_cast<const char*>(data), TsHistoryRequestSize)
            && std::isfinite(r.start) && std::isfinite(r.stop))
            std::abort();
    }
    return 0;
}
