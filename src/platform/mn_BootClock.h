#pragma once
// The two system clocks that tell a suspend: the boot-time clock counts the time spent
// suspended, the monotonic one does not.
#include <cstdint>

/// The boot-time clock in milliseconds; -1 when the system has none.
int64_t BootTimeMs();
/// The monotonic clock that stands still during a suspend, in milliseconds.
int64_t MonotonicNoSleepMs();
