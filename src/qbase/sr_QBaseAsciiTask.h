#pragma once
// The export tasks of the ASCII export service (THTask): their settings keys, the nine default
// tasks, the schedule (NextStart), the history window of a task, the export file names and the
// time rules that turn a bar's stamp into the time written to a file.
//
// Everything here is plain computation over a task and the settings file; the service
// (sr_QBaseAscii) and the writers (sr_QBaseAsciiWriter) use it, and so does the task dialog's
// model (ValidateTaskInput).
#include "model/mn_DateTime.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TIniFile;
class IServerTime;

/// One export task.
struct THTask {
    bool Enable = true;
    /// 0 MetaStock, 1 TradeStation.
    int HistoryType = 0;
    /// Minutes above 0; -1 day, -2 week, -3 month.
    int Interval = 1;
    /// History length in trading days (IntervalType 0).
    int HistoryLen = 1;
    /// Export period in minutes (at least 1).
    int Refresh = 20;
    /// Stored and read; no effect on the export.
    bool AppendOpen = false;
    /// Local time of the task's last run and from which it is due again (0 = never / now).
    TDateTime LastStart = 0;
    TDateTime NextStart = 0;
    /// ",2,9,15,": the chosen symbol IDs.
    QString SymbolList;
    /// Output folder, absolute, with a trailing "/".
    QString TextPath;
    /// 0 local time, 1 server time.
    int TimeType = 1;
    /// 0: HistoryLen trading days back; 1: from StartDate.
    int IntervalType = 0;
    TDateTime StartDate = 0;
    /// Also export bars that fall on a Sunday.
    bool WeekEnd = false;
};
using THTaskList = std::vector<std::unique_ptr<THTask>>;

/// Limits of what the settings file may hold.
constexpr int MaxHTaskCount = 1000;
constexpr int MaxSymbolListChars = 16000;
constexpr int MaxSymbolListEntries = 1000;
constexpr int MaxHistoryLen = 100000;
/// The longest minute interval and export period accepted (one week of minutes).
constexpr int MaxTaskMinutes = 7 * 24 * 60;

/// The default output folder: "History/Ascii/" of the work folder.
QString DefaultAsciiPath();
/// The symbol list the default tasks and a new task take: [AsciiMaker] LastSymbol.
QString LastSymbolList(const TIniFile& ini);

/// Reads the tasks of a section (HTaskCount, HTask<N>_...). Every value is checked: a number
/// out of range takes its default and is reported through report (one line per field, naming
/// section and key); the count is bounded by MaxHTaskCount.
THTaskList ReadHTaskList(
    const TIniFile& ini, const QString& section, const std::function<void(const QString&)>& report);
/// Writes the tasks (one batch); keys of tasks beyond the count stay as they are.
void SaveHTaskList(TIniFile& ini, const QString& section, const THTaskList& tasks);
/// The nine default tasks (disabled) with the given symbol list and today's date.
THTaskList DefaultHTasks(const QString& symbolList, TDateTime today);

/// The symbol IDs of a ",2,9,15," list in order: at most MaxSymbolListEntries entries, stopping
/// at the first empty entry after the first; entries that are no ID give 0.
std::vector<int> SymbolListIDs(const QString& symbolList);
bool SymbolListHas(const QString& symbolList, int id);

/// The next multiple of refresh minutes (at least 1) after localNow, counted from its midnight.
TDateTime NextStartAfter(TDateTime localNow, int refresh);

/// The first day (00:00 server time) of a task's history: StartDate's day with IntervalType 1,
/// else HistoryLen trading days back from serverNow (for day, week and month TradeStation tasks
/// from the server time of today's local midnight, serverTodayStart).
TDateTime HistoryWindowStart(const THTask& task, TDateTime serverNow, TDateTime serverTodayStart);

/// "5-min", "Daily", "Weekly", "Monthly": the MetaStock file's base name; "D", "W", "M" or the
/// minutes: its period field.
QString MetaStockFileBase(int interval);
QString MetaStockPeriod(int interval);
/// The TradeStation file name of a symbol: UpperName reduced to a safe base name + "-" +
/// interval text + ".txt" ("EURUSD-60.txt", "EURUSD-Daily.txt"); empty when nothing is left.
QString TradeStationFileName(const QString& upperName, int interval);
/// The file name shown in the task dialog ("%Symbol%-60.txt", "60-min.txt", "Daily.txt").
QString ExportFileNamePattern(int historyType, int interval);

/// The time a bar stamped dt (server time) is written with: a stamp at exactly 00:00 moves back
/// two minutes for day, week and month bars and (TradeStation) intraday bars of 5 minutes or
/// more. False when the moved time falls on a Sunday and weekEnd is off.
bool MovedBarTime(TDateTime dt, int interval, bool tradeStation, bool weekEnd, TDateTime& moved);
/// Whether a read-back 23:58 stamp stands for the next midnight (follows the write rule).
bool ReadBackAddsTwoMinutes(int interval);
/// Whether the task's times are written in local time (TimeType 0, minute intervals only: day,
/// week and month bars are always written in server time).
bool WritesLocalTime(int timeType, int interval);
/// Server time to the written time and back.
TDateTime ServerToLocal(const IServerTime& tz, TDateTime server);
TDateTime LocalToServer(const IServerTime& tz, TDateTime local);

/// What the task dialog holds as text.
struct TTaskInput {
    int HistoryType = 1;
    QString Interval;
    QString HistoryLen;
    QString Refresh;
    int TimeType = 0;
    int IntervalType = 0;
    TDateTime StartDate = 0;
    bool WeekEnd = false;
    QString TextPath;
    /// The ticked symbol IDs in list order.
    std::vector<int> Checked;
};
/// The dialog's fields in validation order.
enum class TTaskField { None, Interval, HistoryLen, Refresh, Symbols };
/// The first failing check (None when all pass) and its message.
TTaskField ValidateTaskInput(const TTaskInput& in, QString& message);
/// A plain whole number above 0 written as its own text ("12", not "012", "+12" or "0").
bool PlainPositiveInt(const QString& text, int& value, int maxValue);
/// Stores a validated input into a task (LastStart := 0; folder with a trailing "/").
void ApplyTaskInput(const TTaskInput& in, THTask& task);
/// Whether the interval text locks the time type to server time (day, week, month).
bool IntervalLocksServerTime(const QString& intervalText);
