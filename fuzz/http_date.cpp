// Feeds arbitrary header texts to the HTTP date parser: 0 or a valid date, never a crash.
#include "model/mn_HttpDate.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const TDateTime dt = ParseHTTPDate(text, 2025);
    if (dt != 0 && !IsValidDateTime(dt))
        std::abort();
    return 0;
}
