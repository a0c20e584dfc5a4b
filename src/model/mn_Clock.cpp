#include "model/mn_Clock.h"

#include <QDateTime>
#include <chrono>

TDateTime TSystemClock::NowLocal() const
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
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
