#pragma once
// Power events: the event texts by number, the suspend and resume handling that restarts the
// history downloads after a sleep (AfterSleep), and a detector of a sleep that no one announced:
// the boot-time clock runs on during a suspend while the monotonic clock stands still.
#include "model/mn_DateTime.h"

#include <QString>
#include <cstdint>
#include <functional>

/// Event numbers (the power broadcast's event codes).
enum TPowerEvent {
    pbtQuerySuspend = 0,
    pbtQueryStandBy = 1,
    pbtQuerySuspendFailed = 2,
    pbtQueryStandByFailed = 3,
    pbtSuspend = 4,
    pbtStandBy = 5,
    pbtResumeCritical = 6,
    pbtResumeSuspend = 7,
    pbtResumeStandBy = 8,
    pbtBatteryLow = 9,
    pbtPowerStatusChange = 10,
    pbtOemEvent = 11,
    pbtResumeAutomatic = 18,
};

/// The log text of an event; a resume event with failed = 1 gets the failed-suspend note.
QString PowerEventString(int event, int failed = 0);
/// Whether an event is one of the resume events (6, 7, 8, 11, 18).
bool IsResumeEvent(int event);

class TPowerEvents {
public:
    /// Runs the history download service's AfterSleep (set by the window).
    std::function<void()> AfterSleep;
    /// Set on suspend and stand-by; cleared when AfterSleep is called or a resume failed.
    bool SleepPending = false;
    /// Local time of the last AfterSleep call (0 before any).
    TDateTime ResumeTime = 0;
    /// Handles one event (failed is the event's parameter: 1 when the suspend failed).
    void Handle(int event, int failed = 0);
};

/// Finds sleeps in two clock readings: the boot-time clock counts a suspend, the monotonic clock
/// does not. The first reading only sets the origin.
class TSleepDetector {
public:
    /// Boot-time lead of more than this (milliseconds) counts as a sleep.
    static constexpr int64_t ThresholdMs = 3000;
    /// Returns the milliseconds slept since the last reading, 0 when none.
    int64_t Check(int64_t monotonicMs, int64_t bootMs);

private:
    bool started_ = false;
    int64_t lead_ = 0;
};
