/*
 * Converts TDateTime values to and from milliseconds, calendar fields and Qt types. DateTimeToMs
 * rounds once to whole milliseconds, and the day, time of day, weekday and calendar fields are
 * then taken from that integer, so they agree near midnight. Days are floored, so before the epoch
 * the time still counts forward from midnight: -0.25 is 1899-12-29 18:00.
 */
#include "model/mn_DateTime.h"

#include <cmath>

namespace {
// 0001-01-01 and 9999-12-31 23:59:59.999 as TDateTime.
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTime = 2958466.0;
} // namespace

bool IsValidDateTime(TDateTime dt)
{
    return std::isfinite(dt) && dt >= MinDateTime && dt < MaxDateTime;
}

// NaN and infinity give 0, which is also the valid date 1899-12-30; only IsValidDateTime tells
// them apart.
int64_t DateTimeToMs(TDateTime dt)
{
    if (!std::isfinite(dt))
        return 0;
    return std::llround(dt * double(MSecsPerDay));
}

TDateTime MsToDateTime(int64_t ms)
{
    return double(ms) / double(MSecsPerDay);
}

TDateTime RoundToMs(TDateTime dt)
{
    return MsToDateTime(DateTimeToMs(dt));
}

// C++ division truncates toward zero: for a = -1 ms and b = one day it gives 0. The correction
// makes that -1, so MsOfDay yields 86399999 and not a negative time.
static int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t DayNumber(TDateTime dt)
{
    return floorDiv(DateTimeToMs(dt), MSecsPerDay);
}

int64_t MsOfDay(TDateTime dt)
{
    const int64_t ms = DateTimeToMs(dt);
    return ms - floorDiv(ms, MSecsPerDay) * MSecsPerDay;
}

TDateTime DateOf(TDateTime dt)
{
    return double(DayNumber(dt));
}

TDateTime TimeOf(TDateTime dt)
{
    return MsToDateTime(MsOfDay(dt));
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    const QDate d(year, month, day);
    // QDate also accepts years outside 1..9999, negative ones too, so the range needs its own
    // test.
    if (!d.isValid() || year < 1 || year > 9999) {
        out = 0;
        return false;
    }
    out = double(d.toJulianDay() - DelphiEpochJulianDay);
    return true;
}

// An impossible date gives 0, the same as 1899-12-30; TryEncodeDate tells the two apart.
TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime out = 0;
    TryEncodeDate(year, month, day, out);
    return out;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    return MsToDateTime(hour * MSecsPerHour + minute * MSecsPerMinute + second * MSecsPerSec + msec);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const int64_t days = int64_t(EncodeDate(year, month, day));
    return MsToDateTime(
        days * MSecsPerDay + hour * MSecsPerHour + minute * MSecsPerMinute + second * MSecsPerSec + msec);
}

TDecodedDateTime DecodeDateTime(TDateTime dt)
{
    TDecodedDateTime r;
    const int64_t ms = DateTimeToMs(dt);
    const int64_t day = floorDiv(ms, MSecsPerDay);
    int64_t rest = ms - day * MSecsPerDay;
    const QDate d = QDate::fromJulianDay(day + DelphiEpochJulianDay);
    r.year = d.year();
    r.month = d.month();
    r.day = d.day();
    r.hour = int(rest / MSecsPerHour);
    rest %= MSecsPerHour;
    r.minute = int(rest / MSecsPerMinute);
    rest %= MSecsPerMinute;
    r.second = int(rest / MSecsPerSec);
    r.msec = int(rest % MSecsPerSec);
    return r;
}

int DayOfTheWeek(TDateTime dt)
{
    // Day 0 (1899-12-30) was a Saturday.
    const int64_t d = DayNumber(dt);
    // Day 0 gives 5, so 6 for Saturday; day -6 gives -1, lifted to 6, so 7 for Sunday.
    int64_t r = (d + 5) % 7;
    if (r < 0)
        r += 7;
    return int(r) + 1;
}

int DayOfWeek(TDateTime dt)
{
    return DayOfTheWeek(dt) % 7 + 1;
}

QDate DateTimeToQDate(TDateTime dt)
{
    return QDate::fromJulianDay(DayNumber(dt) + DelphiEpochJulianDay);
}

QDateTime DateTimeToQDateTime(TDateTime dt)
{
    const int64_t ms = MsOfDay(dt);
    // UTC has no daylight-saving gaps, so each clock time survives unchanged.
    return QDateTime(DateTimeToQDate(dt), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

TDateTime QDateToDateTime(const QDate& d)
{
    return double(d.toJulianDay() - DelphiEpochJulianDay);
}

TDateTime QDateTimeToDateTime(const QDateTime& qdt)
{
    const int64_t day = qdt.date().toJulianDay() - DelphiEpochJulianDay;
    return MsToDateTime(day * MSecsPerDay + qdt.time().msecsSinceStartOfDay());
}

QString FormatDateTime(const QString& pattern, TDateTime dt)
{
    if (!IsValidDateTime(dt))
        return QString();
    return DateTimeToQDateTime(dt).toString(pattern);
}
