/*
 * Reads Qt's UTC time and the steady clock, and builds local time from UTC plus a cached offset.
 */
#include "model/mn_Clock.h"

#include <QDateTime>
#include <chrono>

TDateTime TSystemClock::NowLocal() const
{
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const int64_t mono = MonotonicMs();
    // An offset read at 5000 ms serves until 5999 and is read again at 6000; the first call always
    // reads it.
    if (!offsetKnown_ || mono - offsetCheckedAt_ >= 1000 || mono < offsetCheckedAt_) {
        offsetMs_ = int64_t(utc.toLocalTime().offsetFromUtc()) * 1000;
        offsetCheckedAt_ = mono;
        offsetKnown_ = true;
    }
    return MsToDateTime(DateTimeToMs(QDateTimeToDateTime(utc)) + offsetMs_);
}

TDateTime TSystemClock::NowUtc() const
{
    return QDateTimeToDateTime(QDateTime::currentDateTimeUtc());
}

int64_t TSystemClock::MonotonicMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
