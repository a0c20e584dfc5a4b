#pragma once
// The program's clocks. Wall-clock time is read through an IClock so that tests can set it;
// elapsed-time checks (watchdogs, throttles) use MonotonicMs, never the wall clock.
#include "model/mn_DateTime.h"

class IClock {
public:
    virtual ~IClock() = default;
    /// Local wall-clock time.
    virtual TDateTime NowLocal() const = 0;
    /// GMT wall-clock time.
    virtual TDateTime NowUtc() const = 0;
    /// Milliseconds on a clock that never goes back (arbitrary origin).
    virtual int64_t MonotonicMs() const = 0;
};

class TSystemClock : public IClock {
public:
    /// GMT plus the local offset, which is looked up again at most once a second: asking the
    /// C library for local time checks the zone file on every call, and quotes ask per quote.
    TDateTime NowLocal() const override;
    TDateTime NowUtc() const override;
    int64_t MonotonicMs() const override;

private:
    mutable int64_t offsetMs_ = 0;
    mutable int64_t offsetCheckedAt_ = 0;
    mutable bool offsetKnown_ = false;
};

/// A clock that stands still until told to move; used by tests and simulations.
class TManualClock : public IClock {
public:
    TDateTime NowLocal() const override { return local_; }
    TDateTime NowUtc() const override { return utc_; }
    int64_t MonotonicMs() const override { return mono_; }

    /// Sets local time; GMT follows at the given offset (local minus GMT, in minutes).
    void SetLocal(TDateTime local, int offsetMinutes = 0)
    {
        local_ = local;
        utc_ = MsToDateTime(DateTimeToMs(local) - offsetMinutes * MSecsPerMinute);
    }
    /// Moves every clock forward by ms.
    void Advance(int64_t ms)
    {
        local_ = MsToDateTime(DateTimeToMs(local_) + ms);
        utc_ = MsToDateTime(DateTimeToMs(utc_) + ms);
        mono_ += ms;
    }

private:
    TDateTime local_ = 0;
    TDateTime utc_ = 0;
    int64_t mono_ = 1000000;
};
