// Feeds arbitrary lines to the MetaStock line parser: a bar has a valid time and finite prices.
#include "qbase/sr_QBaseImport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Splits the input into lines and parses each, carrying the flag taken from the latest header to
// the lines after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype off = 0;
    QByteArray line;
    bool per = false;
    while (NextImportLine(bytes, off, line)) {
        // Fresh for each line, so an error text left by an earlier line cannot satisfy the check
        // on a Bad one.
        TImportBar bar;
        QString err;
        const TImportLine k = ParseMetaStockLine(line, per, bar, err);
        if (k == TImportLine::Header)
            per = MetaStockHeaderHasPer(line);
        // isfinite turns down infinities as well as NaN.
        if (k == TImportLine::Bar
            && (!IsValidDateTime(bar.DT) || !std::isfinite(bar.O) || !std::isfinite(bar.H) || !std::isfinite(bar.L)
                || !std::isfinite(bar.C)))
            std::abort();
        if (k == TImportLine::Bad && err.isEmpty())
            std::abort();
    }
    return 0;
}
