// Feeds arbitrary lines to the TradeStation and HyperTools line parsers (HyperTools with the
// system's and with a month-first date format).
#include "qbase/sr_QBaseImport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype off = 0;
    QByteArray line;
    while (NextImportLine(bytes, off, line)) {
        TImportBar bar;
        QString err;
        bool weekend = false;
        if (ParseTradeStationLine(line, bar, err) == TImportLine::Bar
            && (!IsValidDateTime(bar.DT) || !std::isfinite(bar.C)))
            std::abort();
        // the system's order of day and month, and a month-first one
        static const QLocale monthFirst(QLocale::English, QLocale::UnitedStates);
        for (const QLocale& locale : {QLocale(), monthFirst})
            if (ParseHTLine(line, bar, weekend, err, locale) == TImportLine::Bar
                && (!IsValidDateTime(bar.DT) || !std::isfinite(bar.C)))
                std::abort();
    }
    return 0;
}
