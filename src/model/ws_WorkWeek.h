#pragma once
// The trading week: its settings in [Main], whether now lies in it, the week numbering, the
// day-close hour, and the trading-day arithmetic.
#include "model/mn_Time.h"

class TIniFile;

/// Reads ConfAutoWeek, WeekStart, WeekEnd, WeekStartTime and WeekEndTime from [Main] with the
/// key table's defaults and ranges; an edge time that is no date is logged and taken as 23:00.
void LoadWeekSettings(const TIniFile& ini);
/// Writes the default week (23:00 Sunday to 23:00 Friday, server time) converted to local time
/// into the state and [Main], when ConfAutoWeek is set or on a first run that has not written it.
void InitWorkWeek(TIniFile& ini);
/// Decides whether now (local) lies in the trading week, runs the open and close hooks once per
/// change, sets InWorkWeekMargin, and leaves InWorkWeek true.
void WorkWeekCheck();
/// Recomputes the offsets (at most once a minute; the main timer calls it on every pass). When
/// they changed (a zone switched to or from daylight time) they are stored and, with an INI
/// file given, InitWorkWeek runs again. True when the offsets changed.
bool RefreshTimeOffsets(TIniFile* mainIni);

/// Week number of x counted from WeekNumBase; kind tells which rule gave it (0 on failure).
int WeekNum(int& kind, TDateTime x);
int WeekNumOf(TDateTime x);
/// The trading day's close as a time of day, and its hour, for the rule type (2, 3, other).
TDateTime GetDayCloseTime(int& hour, int type, TDateTime x);
TDateTime DayCloseTime(int type, TDateTime x);
int DayCloseHour(int type, TDateTime x);
/// Moves a moment of the weekend back to Friday's close; true when x is unchanged.
bool CutToWorkWeek(TDateTime& x);
/// The day reached after count trading days back from the day of x (that day included when it
/// is a weekday); the day after x for a count of 0 or less.
TDateTime TradeDays(int count, TDateTime x);
