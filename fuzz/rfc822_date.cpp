// Feeds arbitrary header texts to the RFC 822 date parser: it may refuse them, never crash,
// and a date it accepts is a valid one.
#include "model/mn_HttpDate.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    for (const QString& in : {QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)),
             QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size))}) {
        QString text = in;
        TDateTime dt = -1;
        const bool ok = ParseRFC822Date(text, dt);
        if (ok ? !IsValidDateTime(dt) : dt != 0)
            std::abort();
        if (!ok && text != in)
            std::abort();
    }
    return 0;
}
