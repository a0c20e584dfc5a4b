/*
 * Reads two system clocks in whole milliseconds and returns -1 when a clock cannot be read.
 */
#include "platform/mn_BootClock.h"

#include <ctime>

namespace {
int64_t clockMs(clockid_t id)
{
    timespec ts{};
    if (::clock_gettime(id, &ts) != 0)
        return -1;
    // 2 s and 345678901 ns give 2345, the remainder being cut off.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
} // namespace

int64_t BootTimeMs()
{
#ifdef CLOCK_BOOTTIME
    return clockMs(CLOCK_BOOTTIME);
#else
    return -1;
#endif
}

int64_t MonotonicNoSleepMs()
{
    return clockMs(CLOCK_MONOTONIC);
}
