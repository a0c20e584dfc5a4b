// Feeds arbitrary files to the own text format's line parser: days and minutes stay in range.
#include "qbase/sr_QBaseImport.h"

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
        if (l.kind == TMVZLine::Day && (l.DayNumber < 36894 || l.DayNumber > 74825))
            std::abort();
        if (l.kind == TMVZLine::Bar && (l.Minute < 0 || l.Minute > 1440 || !std::isfinite(l.O)))
            std::abort();
        if (l.kind == TMVZLine::List && l.Names.size() > 999)
            std::abort();
    }
    return 0;
}
