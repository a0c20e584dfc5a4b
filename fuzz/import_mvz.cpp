// Feeds arbitrary files to the own text format's line parser: days stay in the store's range, minutes in the day.
#include "qbase/sr_QBaseImport.h"
#include "qbase/sr_QBaseRecords.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype off = 0;
    QByteArray line;
    bool first = true;
    while (NextImportLine(bytes, off, line)) {
        const TMVZLine l = ParseMVZLine(line, first);
        first = false;
        if (l.kind == TMVZLine::Day && (l.DayNumber < QBaseMinDay || l.DayNumber > QBaseMaxDay))
            std::abort();
        if (l.kind == TMVZLine::Bar && (l.Minute < 0 || l.Minute > 1440 || !std::isfinite(l.O)))
            std::abort();
        if (l.kind == TMVZLine::List && l.Names.size() > 999)
            std::abort();
    }
    return 0;
}
