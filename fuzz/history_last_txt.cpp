// Feeds arbitrary bodies to the reader of the history server's "last.txt": three names of the
// part-day form or nothing, never a crash.
#include "model/mn_HistoryFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    QString names[3];
    if (ParseLastTxt(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), names))
        for (const QString& n : names)
            if (n.size() != 16 || n.contains(QLatin1Char('/')) || n.contains(QLatin1Char('\\')))
                std::abort();
    return 0;
}
