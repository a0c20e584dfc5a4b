#pragma once
// The watchdog of working services and their reserve services. The base service timer pass
// (TService::Timer) runs TService::WatchdogPass; the reserve operations are members of
// TService (sr_Object.h). Elapsed times are measured on the monotonic clock.
#include "model/mn_DateTime.h"

#include <cstdint>

/// Whole seconds elapsed from a monotonic clock reading to now.
int64_t ElapsedSeconds(int64_t sinceMs, int64_t nowMs);
/// Whether a local time of day lies in the daily window t1..t2 (edges inside). A window with
/// t1 > t2 crosses midnight.
bool InDailyWindow(TDateTime timeOfDay, TDateTime t1, TDateTime t2);
