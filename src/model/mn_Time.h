#pragma once
// The three clocks of the program (local time, GMT, server time) and the offsets between them,
// the conversion routines, and the process-wide time and trading-week state.
#include "model/mn_DateTime.h"
#include "model/mn_TimeZone.h"

#include <QString>
#include <functional>
#include <memory>

class IRegistry;

constexpr double DefWeekStartTime = 23.0 / 24.0;
constexpr double DefWeekEndTime = 23.0 / 24.0;
constexpr double DayClose22 = 22.0 / 24.0;
/// 1965-09-17 22:00, a Friday: the origin of the week numbering.
constexpr double WeekNumBase = 24002.0 + 22.0 / 24.0;
/// The week from which the day closes at 23:00 (2016-03-04 lies in it).
constexpr int WeekNumSwitch = 2632;
/// Server times from the network outside this range of days are refused.
constexpr double MinServerTime = 24002.0;
constexpr double MaxServerTime = 73051.0;

/// The offsets, in whole milliseconds.
struct TTimeOffsets {
    int64_t localToGmtMs = 0;
    int64_t localToGmt1Ms = MSecsPerHour;
    int64_t gmtToGmt1Ms = MSecsPerHour;
    bool operator==(const TTimeOffsets&) const = default;
};

/// Process-wide time values; the application context owns one.
class TTimeState {
public:
    TTimeState();
    ~TTimeState();

    /// GMT minus local time, server time minus local time, server time minus GMT (days).
    double LocalToGmtOffset = 0;
    double LocalToGmt1Offset = OneHour;
    double GmtToGmt1Offset = OneHour;

    // The trading week in local time (0 Monday .. 6 Sunday).
    int WeekStart = 6;
    int WeekEnd = 4;
    TDateTime WeekStartTime = DefWeekStartTime;
    TDateTime WeekEndTime = DefWeekEndTime;
    bool ConfAutoWeek = true;

    /// True outside WorkWeekCheck; the computed value only while the check (and what it runs) works.
    bool InWorkWeek = true;
    /// The last computed value of the week.
    bool WeekComputed = true;
    /// The computed week widened by one hour before it opens.
    bool InWorkWeekMargin = true;

    /// Run by WorkWeekCheck while InWorkWeek holds the new value: the week has opened / closed.
    std::function<void()> OnWeekOpen;
    std::function<void()> OnWeekClose;
    /// Shows the time-zone failure to the user (the error dialog); may be empty.
    std::function<void(const QString&)> OnZoneError;

    /// Replaces the zones (tests; a null zone is left as it is).
    void SetZones(std::unique_ptr<ITimeZone> local, std::unique_ptr<ITimeZone> server);
    /// The computer's zone and the server zone (from the registry override, if given).
    void UseSystemZones(const IRegistry* registry);
    const ITimeZone& LocalZone();
    const ITimeZone& ServerZone();

    TTimeOffsets Offsets() const;
    void SetOffsets(const TTimeOffsets& o);

    /// Monotonic time of the last offset refresh (RefreshTimeOffsets).
    int64_t LastRefreshMs = 0;
    bool Refreshed = false;

private:
    std::unique_ptr<ITimeZone> local_;
    std::unique_ptr<ITimeZone> server_;
};

/// The time state of the current application context.
TTimeState& TimeState();

TDateTime LocalToGmt(TDateTime x);
TDateTime GmtToLocal(TDateTime x);
TDateTime LocalToGmt1(TDateTime x);
TDateTime Gmt1ToLocal(TDateTime x);
TDateTime GmtToGmt1(TDateTime x);
TDateTime Gmt1ToGmt(TDateTime x);

/// The calendar day of x.
int DateOnly(TDateTime x);
/// x <= 0 becomes 0; otherwise x is cut to its minute, plus a minute when anything was cut.
void RoundUpMinute(TDateTime& x);

/// The offsets at the current moment from the zones. dtServerGMT (the server's GMT time, when
/// within MinServerTime..MaxServerTime) fixes the server offset at that moment instead.
/// Throws when the computer's zone is unknown.
TTimeOffsets ComputeTimeOffsets(TDateTime dtServerGMT);
/// Computes the offsets (at start with 0; with the server's GMT time when the quote server
/// reports it). A server time outside the sane range is refused and logged. On failure the
/// offsets are 0, one hour, one hour, the failure is logged and, with fShowErrDlg, shown.
bool InitTime(TDateTime dtServerGMT, bool fShowErrDlg);

/// The server-time day of the local day of x, at its first moment (fStart) or its last second.
TDateTime LocalToGmt1IntervaliDate(bool fStart, TDateTime x);
/// Maps a server-time day d back to the local day of an interval given in local time.
TDateTime Gmt1ToLocalIntervaliDate(TDateTime d, TDateTime localStart, TDateTime localEnd);
