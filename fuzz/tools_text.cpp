// Feeds arbitrary text to the routines that read numbers, periods, versions, record fields and
// stored paths out of settings files and records: none may crash, trap or return out of range.
#include "model/Utf8.h"
#include "model/mn_FileOperations.h"
#include "model/mn_Tools.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = Utf8ToWide(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        const float f = s2f(text);
        if (!std::isfinite(f))
            std::abort();
        (void)f2s(int(size % 8), f);
    } catch (const EConvertError&) {
    }
    const int period = StrToPeriod(text);
    if (period == 0 || period < -3)
        std::abort();
    (void)StrToVersion64(text);
    (void)StrToIntSafe(text);
    for (int n = 0; n < 4; ++n)
        (void)GIP(text, n);
    (void)PosFrom(qsizetype(size % 7), text, QStringLiteral("^"));
    (void)ws_ReplaceChar(text, QStringLiteral("^\\/"), QChar());
    // Stored paths against a base that does not exist: nothing outside it is touched.
    const QString local = LocalPath(text, QStringLiteral("/nonexistent-marrowind-base/"));
    if (!local.isEmpty() && !local.startsWith('/'))
        std::abort();
    return 0;
}
