/*
 * Holds the rules of an export task: how it is stored, checked, scheduled and turned into file
 * names and bar times. Tasks come from the ini through ReadHTaskList, from DefaultHTasks or from
 * the user's input, which goes through ValidateTaskInput and then ApplyTaskInput. Out-of-range
 * values are replaced on the way in, so one bad entry does not cost the whole list. Interval is
 * above 0 for minutes and negative for day, week and month, and many of the rules turn on that
 * sign. Apart from the ini, the clock and the working folder, the functions depend on their
 * arguments only.
 */
#include "qbase/sr_QBaseAsciiTask.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Tools.h"
#include "model/ws_WorkWeek.h"
#include "qbase/sr_QBase.h"
#include "services/sr_ServerTime.h"

#include <QDir>
#include <QRegularExpression>
#include <cmath>

namespace {

// Tasks are numbered from 1 in the ini: the interval of the third one is under HTask3_Interval.
QString key(int n, const char* name)
{
    return QStringLiteral("HTask%1_%2").arg(n).arg(QLatin1String(name));
}

// 0 and values below -3 are refused here, since GetHistory would quietly take them as one minute.
bool validInterval(int v)
{
    return (v >= 1 && v <= MaxTaskMinutes) || v == HistoryDay || v == HistoryWeek || v == HistoryMonth;
}

// The first day at 00:00 of a date in range, or def.
TDateTime saneDate(TDateTime v, TDateTime def)
{
    if (!IsValidDateTime(v) || v < 1 || v > 109574) // up to 2199-12-31
        return def;
    return double(DayNumber(v));
}

} // namespace

QString DefaultAsciiPath()
{
    return IncludeTrailingBackSlashCheck(AppContext().WorkDir) + QStringLiteral("History/Ascii/");
}

QString LastSymbolList(const TIniFile& ini)
{
    QString s
        = ini.ReadString(QStringLiteral("AsciiMaker"), QStringLiteral("LastSymbol"), QStringLiteral(",2,9,15,20,"));
    // A list that is too long is replaced whole, because cutting it could split an ID into a
    // different, valid-looking number.
    if (s.size() > MaxSymbolListChars)
        s = QStringLiteral(",2,9,15,20,");
    return s;
}

THTaskList ReadHTaskList(const TIniFile& ini, const QString& section, const std::function<void(const QString&)>& report)
{
    THTaskList out;
    auto bad = [&](const QString& k, const QString& why) {
        if (report)
            report(QStringLiteral("[%1] %2: %3").arg(section, k, why));
    };
    int count = ini.ReadInteger(section, QStringLiteral("HTaskCount"), 0);
    if (count < 0 || count > MaxHTaskCount) {
        bad(QStringLiteral("HTaskCount"),
            QStringLiteral("out of range, %1 tasks read").arg(count < 0 ? 0 : MaxHTaskCount));
        // A negative count reads no tasks; one above the limit still reads the first
        // MaxHTaskCount.
        count = count < 0 ? 0 : MaxHTaskCount;
    }
    const TDateTime today = double(DayNumber(AppContext().Clock().NowLocal()));
    // Gives the stored value when ok accepts it, else reports it and gives def. Each field falls
    // back on its own, so the rest of the task is kept.
    auto readInt = [&](int n, const char* name, int def, const std::function<bool(int)>& ok) {
        const int v = ini.ReadInteger(section, key(n, name), def);
        if (ok(v))
            return v;
        bad(key(n, name), QStringLiteral("value %1 out of range, %2 taken").arg(v).arg(def));
        return def;
    };
    for (int n = 1; n <= count; ++n) {
        auto t = std::make_unique<THTask>();
        t->Enable = ini.ReadBool(section, key(n, "Enable"), true);
        t->HistoryType = readInt(n, "HistoryType", 0, [](int v) { return v == 0 || v == 1; });
        t->Interval = readInt(n, "Interval", 1, validInterval);
        t->HistoryLen = readInt(n, "HistoryLen", 1, [](int v) { return v >= 1 && v <= MaxHistoryLen; });
        const int refresh = ini.ReadInteger(section, key(n, "Refresh"), 20);
        // Clamped to the nearest limit, not reset to the default: a stored 0 becomes 1, not 20.
        t->Refresh = std::clamp(refresh, 1, MaxTaskMinutes);
        if (t->Refresh != refresh)
            bad(key(n, "Refresh"), QStringLiteral("value %1 out of range, %2 taken").arg(refresh).arg(t->Refresh));
        t->AppendOpen = ini.ReadBool(section, key(n, "AppendOpen"), false);
        QString list = ini.ReadString(section, key(n, "SymbolList"), QString());
        if (list.size() > MaxSymbolListChars) {
            bad(key(n, "SymbolList"), QStringLiteral("longer than %1 characters, ignored").arg(MaxSymbolListChars));
            list.clear();
        }
        t->SymbolList = list;
        t->TextPath
            = CheckRelativPath_read(ini.ReadString(section, key(n, "TextPath"), QString()), DefaultAsciiPath(), true);
        if (!t->TextPath.isEmpty())
            t->TextPath = IncludeTrailingBackSlashCheck(t->TextPath);
        t->TimeType = readInt(n, "TimeType", 1, [](int v) { return v == 0 || v == 1; });
        t->IntervalType = readInt(n, "IntervalType", 0, [](int v) { return v == 0 || v == 1; });
        const TDateTime sd = ini.ReadDateTime(section, key(n, "StartDate"), today);
        t->StartDate = saneDate(sd, today);
        // saneDate also drops the time of day, which is no error: a stored 45000.75 becomes 45000,
        // differs by less than a day and is not reported.
        if (t->StartDate != sd && IsValidDateTime(sd) && std::abs(sd - t->StartDate) >= 1)
            bad(key(n, "StartDate"), QStringLiteral("not a date in range, today taken"));
        t->WeekEnd = ini.ReadBool(section, key(n, "WeekEnd"), false);
        out.push_back(std::move(t));
    }
    return out;
}

// Writes the tasks under consecutive numbers from 1, as ReadHTaskList expects them. Keys left from
// a longer list are not removed; they do no harm because reading stops at HTaskCount. LastStart
// and NextStart are not stored, so the schedule does not outlive the program.
void SaveHTaskList(TIniFile& ini, const QString& section, const THTaskList& tasks)
{
    TIniBatch batch(ini);
    ini.WriteInteger(section, QStringLiteral("HTaskCount"), int(tasks.size()));
    int n = 0;
    for (const auto& t : tasks) {
        ++n;
        ini.WriteBool(section, key(n, "Enable"), t->Enable);
        ini.WriteInteger(section, key(n, "HistoryType"), t->HistoryType);
        ini.WriteInteger(section, key(n, "Interval"), t->Interval);
        ini.WriteInteger(section, key(n, "HistoryLen"), t->HistoryLen);
        ini.WriteInteger(section, key(n, "Refresh"), t->Refresh);
        ini.WriteBool(section, key(n, "AppendOpen"), t->AppendOpen);
        ini.WriteString(section, key(n, "SymbolList"), t->SymbolList);
        ini.WriteString(section, key(n, "TextPath"), CheckRelativPath_write(t->TextPath, true));
        ini.WriteInteger(section, key(n, "TimeType"), t->TimeType);
        ini.WriteInteger(section, key(n, "IntervalType"), t->IntervalType);
        ini.WriteDateTime(section, key(n, "StartDate"), t->StartDate);
        ini.WriteBool(section, key(n, "WeekEnd"), t->WeekEnd);
    }
    batch.Commit();
}

// Three MetaStock tasks (type 0) and six TradeStation tasks (type 1), all disabled, so no file is
// written until the user enables one.
THTaskList DefaultHTasks(const QString& symbolList, TDateTime today)
{
    struct Row {
        int type, interval, len, refresh;
    };
    static const Row rows[9] = {{0, 5, 2, 5}, {0, 60, 2, 60}, {0, -1, 2, 60}, {1, 5, 300, 5}, {1, 60, 300, 60},
        {1, 240, 300, 60}, {1, -1, 2000, 60}, {1, -2, 2000, 60}, {1, -3, 2000, 60}};
    THTaskList out;
    for (const Row& r : rows) {
        auto t = std::make_unique<THTask>();
        t->Enable = false;
        t->HistoryType = r.type;
        t->Interval = r.interval;
        t->HistoryLen = r.len;
        t->Refresh = r.refresh;
        t->SymbolList = symbolList;
        t->TextPath = DefaultAsciiPath();
        t->StartDate = double(DayNumber(today));
        t->IntervalType = 0;
        t->WeekEnd = false;
        t->AppendOpen = false;
        t->TimeType = 0;
        out.push_back(std::move(t));
    }
    return out;
}

// The comma that opens a list gives an empty first part, which is skipped; the next empty part
// ends the list. So ",2,9," gives 2 and 9, while ",2,,9," gives only 2.
std::vector<int> SymbolListIDs(const QString& symbolList)
{
    std::vector<int> ids;
    const QStringList parts = symbolList.left(MaxSymbolListChars).split(QLatin1Char(','));
    for (int i = 0; i < parts.size() && i < MaxSymbolListEntries; ++i) {
        const QString p = parts[i].trimmed();
        if (p.isEmpty()) {
            if (i == 0)
                continue;
            break;
        }
        ids.push_back(StrToIntSafe(p));
    }
    return ids;
}

// The commas on both sides keep 5 from being found in ",15,". The list must therefore begin and
// end with a comma, as ApplyTaskInput writes it: in "2,9" neither ID is found.
bool SymbolListHas(const QString& symbolList, int id)
{
    return symbolList.contains(QStringLiteral(",%1,").arg(id));
}

// The next multiple of refresh minutes counted from local midnight, strictly after localNow. With
// 20 minutes, 10:07 is minute 607, which holds 30 whole steps, so the result is minute 620, or
// 10:20; at exactly 10:20 it is 10:40. The count begins anew each midnight: with 50 minutes, 23:50
// gives 00:10, but the steps of the new day start from 00:00 again.
TDateTime NextStartAfter(TDateTime localNow, int refresh)
{
    const int64_t step = int64_t(std::clamp(refresh, 1, MaxTaskMinutes)) * MSecsPerMinute;
    const int64_t now = DateTimeToMs(localNow);
    const int64_t midnight = DayNumber(localNow) * MSecsPerDay;
    const int64_t steps = (now - midnight) / step;
    return MsToDateTime(midnight + (steps + 1) * step);
}

TDateTime HistoryWindowStart(const THTask& task, TDateTime serverNow, TDateTime serverTodayStart)
{
    if (task.IntervalType == 1)
        return double(DayNumber(task.StartDate));
    // TradeStation bars of a day or longer are counted back from the start of today, so their
    // window does not move with the time of day; other tasks count back from the current moment.
    const TDateTime x = (task.HistoryType == 1 && task.Interval < 0) ? serverTodayStart : serverNow;
    return TradeDays(task.HistoryLen, x);
}

// 5 gives "5-min"; day, week and month take their English period text.
QString MetaStockFileBase(int interval)
{
    if (interval > 0)
        return QString::number(interval) + QStringLiteral("-min");
    return PeriodTextEn(interval);
}

QString MetaStockPeriod(int interval)
{
    switch (interval) {
    case HistoryDay:
        return QStringLiteral("D");
    case HistoryWeek:
        return QStringLiteral("W");
    case HistoryMonth:
        return QStringLiteral("M");
    default:
        return QString::number(interval);
    }
}

QString TradeStationFileName(const QString& upperName, int interval)
{
    // The name becomes part of a path: only letters, digits and a few signs are kept.
    QString base;
    for (QChar c : upperName) {
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')
            || c == QLatin1Char('#') || c == QLatin1Char('&'))
            base += c;
    }
    // Done after the filter, which can itself bring a dot to the front: "/.A" becomes ".A" and
    // then "A".
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    base = base.left(64);
    // An empty result means that no sign of the name could be kept, and the caller has no file to
    // write.
    if (base.isEmpty())
        return QString();
    return base + QLatin1Char('-') + PeriodTextEn(interval) + QStringLiteral(".txt");
}

// %Symbol% stays in the text as a placeholder for the symbol's name, since a TradeStation task
// writes one file per symbol.
QString ExportFileNamePattern(int historyType, int interval)
{
    if (historyType == 1)
        return QStringLiteral("%Symbol%-") + PeriodTextEn(interval) + QStringLiteral(".txt");
    return MetaStockFileBase(interval) + QStringLiteral(".txt");
}

// Gives the time under which a bar is written, and false when the bar is to be left out. Bars
// carry the end of their interval, so one that closes a day is stamped 00:00 of the next; two
// minutes less puts it back into its own day. A daily bar stamped 00:00 on the 10th becomes 23:58
// on the 9th, while a 5-minute MetaStock bar keeps 00:00.
bool MovedBarTime(TDateTime dt, int interval, bool tradeStation, bool weekEnd, TDateTime& moved)
{
    int64_t ms = DateTimeToMs(dt);
    const bool midnight = ms % MSecsPerDay == 0;
    if (midnight && (interval < 0 || (tradeStation && interval >= 5)))
        ms -= 2 * MSecsPerMinute;
    moved = MsToDateTime(ms);
    // Tested on the moved time, so a bar shifted back over midnight is judged by the day it
    // belongs to. moved is set even when the bar is refused.
    if (!weekEnd && DayOfWeek(moved) == 1)
        return false;
    return true;
}

// The same interval condition as MovedBarTime has for TradeStation, so the two must change
// together: intervals of 1 to 4 minutes are not shifted there and get nothing added here.
bool ReadBackAddsTwoMinutes(int interval)
{
    return interval < 0 || interval >= 5;
}

// The interval is tested as well as the setting, because DefaultHTasks and the ini can hold
// TimeType 0 for a daily task; its bars still keep server time.
bool WritesLocalTime(int timeType, int interval)
{
    return timeType == 0 && interval > 0;
}

// Goes through GMT. Times are fractions of a day, and rounding to whole milliseconds removes what
// the additions leave, so that midnight still compares as midnight.
TDateTime ServerToLocal(const IServerTime& tz, TDateTime server)
{
    return RoundToMs(tz.GmtToLocal(tz.Gmt1ToGmt(server)));
}

TDateTime LocalToServer(const IServerTime& tz, TDateTime local)
{
    return RoundToMs(tz.GmtToGmt1(tz.LocalToGmt(local)));
}

// Accepts plain digits only: no sign, space or leading zero, so "05" is refused. At most nine
// digits get through, which always fit an int. value is untouched when the pattern fails but holds
// the number when it is merely above maxValue, so callers must go by the result.
bool PlainPositiveInt(const QString& text, int& value, int maxValue)
{
    static const QRegularExpression re(QStringLiteral("^[1-9][0-9]{0,8}$"));
    if (!re.match(text).hasMatch())
        return false;
    value = text.toInt();
    return value >= 1 && value <= maxValue;
}

// Reports the first field that fails, in the order tested. The type, folder and dates are not
// checked here, because ApplyTaskInput replaces unusable ones itself.
TTaskField ValidateTaskInput(const TTaskInput& in, QString& message)
{
    message.clear();
    const int period = StrToPeriod(in.Interval);
    // The text must come back unchanged from the conversion to a period and back, so only the
    // program's own spelling of an interval passes.
    if (in.Interval != PeriodText(period) || period > MaxTaskMinutes) {
        message = QStringLiteral("Проверьте правильность заполнения поля \"Период данных\".");
        return TTaskField::Interval;
    }
    int v = 0;
    if (!PlainPositiveInt(in.HistoryLen, v, MaxHistoryLen)) {
        message = QStringLiteral("Проверьте правильность заполнения поля \"Длина истории\".");
        return TTaskField::HistoryLen;
    }
    if (!PlainPositiveInt(in.Refresh, v, MaxTaskMinutes)) {
        message = QStringLiteral("Проверьте правильность заполнения поля \"Частота экспорта\".");
        return TTaskField::Refresh;
    }
    if (in.Checked.empty()) {
        message = QStringLiteral("Не выбран ни один символ.");
        return TTaskField::Symbols;
    }
    return TTaskField::None;
}

// Meant to follow a successful ValidateTaskInput, yet unusable numbers still get a value: 1 for
// the history length and 20 for the refresh.
void ApplyTaskInput(const TTaskInput& in, THTask& task)
{
    task.HistoryType = in.HistoryType == 0 ? 0 : 1;
    task.Interval = StrToPeriod(in.Interval);
    int v = 1;
    task.HistoryLen = PlainPositiveInt(in.HistoryLen, v, MaxHistoryLen) ? v : 1;
    task.Refresh = PlainPositiveInt(in.Refresh, v, MaxTaskMinutes) ? v : 20;
    task.LastStart = 0;
    // Checked IDs 2 and 9 give ",2,9,", the form SymbolListHas needs.
    QString list = QStringLiteral(",");
    for (int id : in.Checked)
        list += QString::number(id) + QLatin1Char(',');
    task.SymbolList = list;
    // Intervals of a day or longer are set to server time whatever was chosen, in line with
    // WritesLocalTime.
    task.TimeType = task.Interval < 0 ? 1 : (in.TimeType == 0 ? 0 : 1);
    task.IntervalType = in.IntervalType == 1 ? 1 : 0;
    task.TextPath
        = in.TextPath.trimmed().isEmpty() ? DefaultAsciiPath() : IncludeTrailingBackSlashCheck(in.TextPath.trimmed());
    task.StartDate = saneDate(in.StartDate, double(DayNumber(AppContext().Clock().NowLocal())));
    task.WeekEnd = in.WeekEnd;
}

// True for day, week and month, the intervals for which ApplyTaskInput overrides the time choice.
bool IntervalLocksServerTime(const QString& intervalText)
{
    return StrToPeriod(intervalText) < 0;
}
