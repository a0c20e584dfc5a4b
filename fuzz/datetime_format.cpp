// Feeds arbitrary doubles to the date decoder and formatter: neither may crash or trap.
#include "model/mn_DateTime.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(double))
        return 0;
    double v;
    std::memcpy(&v, data, sizeof v);
    if (IsValidDateTime(v)) {
        (void)DecodeDateTime(v);
        (void)FormatDateTime("dd.MM.yyyy HH:mm:ss.zzz", v);
        (void)DayOfTheWeek(v);
    }
    return 0;
}
