/*
 * Keeps the trading week in the shared time state and does the calendar arithmetic around it.
 * LoadWeekSettings fills the state and must run before InitWorkWeek, which consults ConfAutoWeek
 * there and may replace the edges. WorkWeekCheck compares the clock with those edges and calls the
 * hooks on a change, while RefreshTimeOffsets derives the edges again when the zone offsets move.
 * The week numbers, close times and trading days below depend on their arguments and fixed dates,
 * not on that state.
 */
#include "model/ws_WorkWeek.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "model/mn_ShownText.h"

#include <cmath>
#include <exception>
#include <stdexcept>

namespace {
constexpr int64_t MSecsPerWeek = 7 * MSecsPerDay;
// The stored week edges are moved 1e-7 day (about 9 ms) later, so that a check at the whole
// second of the edge still counts the edge as inside.
const int64_t EdgeNudgeMs = std::llround(1e-7 * double(MSecsPerDay));

// Day boundaries of the week numbering and of the switch to the 23:00 close.
constexpr int64_t WeekNumBaseMs = 24002 * MSecsPerDay + 22 * MSecsPerHour;
constexpr int64_t Close22LastMs = 42426 * MSecsPerDay + 22 * MSecsPerHour; // 2016-02-26 22:00
constexpr int64_t SwitchWeekMs = 42433 * MSecsPerDay + 22 * MSecsPerHour; // 2016-03-04 22:00
constexpr int64_t SwitchEndMs = 42433 * MSecsPerDay + 23 * MSecsPerHour; // 2016-03-04 23:00
// The two moments lie 18431 days apart, exactly 2633 weeks, so the division drops nothing.
constexpr int SwitchWeekNumber = int((SwitchWeekMs - WeekNumBaseMs) / MSecsPerWeek); // 2633
constexpr int64_t SwitchDay = 42433;

bool isWeekday(int64_t day)
{
    return DayOfTheWeek(double(day)) <= 5;
}

// Converts a week edge given in server time (day 0 Monday .. 6 Sunday, time of day in ms) to
// local time.
void edgeToLocal(int& day, int64_t& timeMs, int64_t localToGmt1Ms)
{
    // The 100 days keep the sum positive, so a shift over midnight shows as day 99 or 101. With an
    // offset of -2 h, Sunday 23:00 becomes day 101, 01:00: day 6 turns into 0 (Monday). The added
    // 7 in the modulo turns Monday minus one day into 6, not -1.
    const int64_t a = timeMs + 100 * MSecsPerDay - localToGmt1Ms + EdgeNudgeMs;
    const int64_t d = DayNumber(MsToDateTime(a));
    if (d != 100)
        day = int((((day + d - 100) % 7) + 7) % 7);
    timeMs = a - d * MSecsPerDay;
}

// A week edge's time of day; a value that is no date (edited by hand) gives 23:00.
TDateTime readWeekTime(const TIniFile& ini, const QString& key)
{
    const TDateTime v = ReadMainDateTime(ini, key);
    if (IsValidDateTime(v))
        return TimeOf(v);
    LogError(QStringLiteral("LoadWeekSettings: ") + ini.FileName() + QStringLiteral(" [Main] ") + key
        + TrShown(QStringLiteral(" - не время; используется 23:00")));
    return DefWeekStartTime;
}
} // namespace

void LoadWeekSettings(const TIniFile& ini)
{
    try {
        TTimeState& st = TimeState();
        st.ConfAutoWeek = ReadMainBool(ini, QStringLiteral("ConfAutoWeek"));
        st.WeekStart = ReadMainInt(ini, QStringLiteral("WeekStart"));
        st.WeekEnd = ReadMainInt(ini, QStringLiteral("WeekEnd"));
        st.WeekStartTime = readWeekTime(ini, QStringLiteral("WeekStartTime"));
        st.WeekEndTime = readWeekTime(ini, QStringLiteral("WeekEndTime"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadWeekSettings: ") + whatText(e));
    }
}

void InitWorkWeek(TIniFile& ini)
{
    try {
        TTimeState& st = TimeState();
        const bool firstRun = ReadMainBool(ini, QStringLiteral("FirstRun"));
        const bool written = ReadMainBool(ini, QStringLiteral("WorkWeekGMT"));
        // With ConfAutoWeek off, the week is written at most on the first run; afterwards the
        // stored edges stay as the user set them, even when the offsets change.
        if (!((firstRun && !written) || st.ConfAutoWeek))
            return;
        const int64_t offset = DateTimeToMs(st.LocalToGmt1Offset);
        // Days count from Monday as 0, so 6 is Sunday and 4 is Friday. Both edges are converted in
        // locals first, so an exception there leaves the old week whole.
        int startDay = 6, endDay = 4;
        int64_t startMs = DateTimeToMs(DefWeekStartTime), endMs = DateTimeToMs(DefWeekEndTime);
        edgeToLocal(startDay, startMs, offset);
        edgeToLocal(endDay, endMs, offset);
        st.WeekStart = startDay;
        st.WeekEnd = endDay;
        st.WeekStartTime = MsToDateTime(startMs);
        st.WeekEndTime = MsToDateTime(endMs);

        TIniBatch batch(ini);
        ini.WriteBool(MainSection, QStringLiteral("WorkWeekGMT"), true);
        ini.WriteInteger(MainSection, QStringLiteral("WeekStart"), st.WeekStart);
        ini.WriteInteger(MainSection, QStringLiteral("WeekEnd"), st.WeekEnd);
        ini.WriteDateTime(MainSection, QStringLiteral("WeekStartTime"), st.WeekStartTime);
        ini.WriteDateTime(MainSection, QStringLiteral("WeekEndTime"), st.WeekEndTime);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitWorkWeek: ") + whatText(e));
    }
}

void WorkWeekCheck()
{
    TTimeState& st = TimeState();
    // InWorkWeek is left true by every check, so the last real result has to come from
    // WeekComputed.
    st.InWorkWeek = st.WeekComputed;
    // Whatever happens below, the rest of the program sees InWorkWeek as true.
    struct TRestore {
        TTimeState& s;
        ~TRestore() { s.InWorkWeek = true; }
    } restore{st};
    try {
        const int64_t now = DateTimeToMs(AppContext().Clock().NowLocal());
        const int64_t today = DayNumber(MsToDateTime(now));
        const int n = DayOfTheWeek(double(today)) - 1;
        // Both edges are placed in the Monday-based week of today. On a Wednesday (n = 2) with
        // days 6 and 4, the start falls on the coming Sunday and the end on this Friday; the start
        // lies after the end and is moved back to last Sunday.
        int64_t start = (today + st.WeekStart - n) * MSecsPerDay + DateTimeToMs(st.WeekStartTime);
        const int64_t end = (today + st.WeekEnd - n) * MSecsPerDay + DateTimeToMs(st.WeekEndTime);
        if (start > end)
            start -= MSecsPerWeek;
        // The second window is needed late on Sunday: at 23:30 the first one ended on Friday, and
        // only the one a week later, opened at 23:00 today, holds now.
        const bool inWeek = (start <= now && now <= end) || (start + MSecsPerWeek <= now && now <= end + MSecsPerWeek);
        // The margin opens one hour before the week does; the closing edge gets none.
        st.InWorkWeekMargin = inWeek || (start - MSecsPerHour <= now && now <= end)
            || (start + MSecsPerWeek - MSecsPerHour <= now && now <= end + MSecsPerWeek);
        if (inWeek != st.InWorkWeek) {
            // Stored before the actions run, so that a failing action does not run twice.
            st.InWorkWeek = inWeek;
            st.WeekComputed = inWeek;
            // While the hook runs, InWorkWeek holds the real answer; it turns true only when the
            // function is left.
            const auto& hook = inWeek ? st.OnWeekOpen : st.OnWeekClose;
            if (hook)
                hook();
        }
        // A hook may have changed InWorkWeek; the value it leaves is what the next check compares
        // with.
        st.WeekComputed = st.InWorkWeek;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("WorkWeekCheck: ") + whatText(e));
    }
}

bool RefreshTimeOffsets(TIniFile* mainIni)
{
    TTimeState& st = TimeState();
    const int64_t mono = AppContext().Clock().MonotonicMs();
    if (st.Refreshed && mono - st.LastRefreshMs < MSecsPerMinute)
        return false;
    // Stamped before the work, so a failed attempt also waits a minute. The monotonic clock keeps
    // the interval independent of changes to the wall clock.
    st.Refreshed = true;
    st.LastRefreshMs = mono;
    try {
        // An unknown computer zone was reported by InitTime; it is not reported every minute.
        if (!st.LocalZone().IsValid())
            return false;
        const TTimeOffsets o = ComputeTimeOffsets(0);
        if (o == st.Offsets())
            return false;
        st.SetOffsets(o);
        AddMainLog(TrShown(QStringLiteral("Смещения времени пересчитаны: GMT %1 мин, сервер %2 мин, сервер-GMT %3 мин"))
                       .arg(o.localToGmtMs / MSecsPerMinute)
                       .arg(o.localToGmt1Ms / MSecsPerMinute)
                       .arg(o.gmtToGmt1Ms / MSecsPerMinute));
        // Runs after SetOffsets because InitWorkWeek converts the edges with the offset held in
        // the state.
        if (mainIni)
            InitWorkWeek(*mainIni);
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("RefreshTimeOffsets: ") + whatText(e));
        return false;
    }
}

int WeekNum(int& kind, TDateTime x)
{
    kind = 0;
    try {
        if (!IsValidDateTime(x))
            throw std::invalid_argument("not a date");
        const int64_t ms = DateTimeToMs(x);
        // The base moment itself is refused. The first week after it also has number 0, so only
        // kind (1 against 0) tells it from a failure.
        if (ms <= WeekNumBaseMs) {
            LogError(QStringLiteral("WeekNum: ") + TrShown(QStringLiteral("Неверный вызов функции."))
                + QStringLiteral(" DT <= ") + FormatDateTime(QStringLiteral("dd.MM.yyyy"), WeekNumBase));
            return 0;
        }
        if (ms <= Close22LastMs) {
            kind = 1;
            return int((ms - WeekNumBaseMs) / MSecsPerWeek);
        }
        if (ms <= SwitchWeekMs) {
            kind = 2;
            return int((ms - WeekNumBaseMs) / MSecsPerWeek);
        }
        if (ms <= SwitchEndMs) {
            kind = 3;
            return SwitchWeekNumber;
        }
        // From Friday 2016-03-04 23:00 on, weeks run from Friday 23:00.
        kind = 4;
        // Counting from a week before the switch makes the quotient start at 1: just after 23:00
        // the number is 2634, and 2635 begins on 2016-03-11 at 23:00.
        return SwitchWeekNumber + int((ms - (SwitchEndMs - MSecsPerWeek)) / MSecsPerWeek);
    } catch (const std::exception& e) {
        kind = 0;
        LogError(QStringLiteral("WeekNum: ") + whatText(e));
        return 0;
    }
}

int WeekNumOf(TDateTime x)
{
    int kind = 0;
    return WeekNum(kind, x);
}

TDateTime GetDayCloseTime(int& hour, int type, TDateTime x)
{
    hour = 23;
    // Type 2 switches by calendar day, so 2016-03-04 already closes at 23:00; type 3 switches by
    // week number. Other types give 23 for every date.
    if (type == 2 && DateOnly(x) < SwitchDay)
        hour = 22;
    else if (type == 3 && WeekNumOf(x) < WeekNumSwitch)
        hour = 22;
    return MsToDateTime(hour * MSecsPerHour);
}

TDateTime DayCloseTime(int type, TDateTime x)
{
    int hour = 0;
    return GetDayCloseTime(hour, type, x);
}

int DayCloseHour(int type, TDateTime x)
{
    int hour = 0;
    GetDayCloseTime(hour, type, x);
    return hour;
}

bool CutToWorkWeek(TDateTime& x)
{
    try {
        if (!IsValidDateTime(x))
            return true;
        int h = 0;
        // The hour found for x also fits the Friday before it: SwitchDay is a Friday, so a weekend
        // and its Friday lie on the same side of the switch.
        const int64_t close = DateTimeToMs(GetDayCloseTime(h, 2, x));
        const int64_t ms = DateTimeToMs(x);
        const int64_t day = DayNumber(x);
        const int64_t tod = ms - day * MSecsPerDay;
        int64_t cut = ms;
        switch (DayOfTheWeek(x)) {
        case 5: // Friday
            // The exact close still belongs to the week; one millisecond later is cut back to it.
            if (tod / MSecsPerHour > h || (tod / MSecsPerHour == h && tod % MSecsPerHour != 0))
                cut = day * MSecsPerDay + close;
            break;
        case 6: // Saturday
            cut = (day - 1) * MSecsPerDay + close;
            break;
        case 7: // Sunday before the week opens
            // Sunday from 23:00 on belongs to the new week and stays, also for dates with a 22:00
            // close.
            if (tod < 23 * MSecsPerHour)
                cut = (day - 2) * MSecsPerDay + close;
            break;
        default:
            break;
        }
        if (cut == ms)
            return true;
        x = MsToDateTime(cut);
        return false;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CutToWorkWeek: ") + whatText(e));
        return true;
    }
}

TDateTime TradeDays(int count, TDateTime x)
{
    try {
        if (!IsValidDateTime(x))
            throw std::invalid_argument("not a date");
        int64_t day = DayNumber(x);
        if (count <= 0)
            return double(day + 1);
        // The first trading day counted is x's own day or the Friday before its weekend.
        const int dow = DayOfTheWeek(double(day));
        if (dow > 5)
            day -= dow - 5;
        int64_t rest = count - 1;
        // Five trading days are one calendar week, so whole weeks are jumped and the weekday is
        // kept. From a Wednesday with count 8, rest is 7: one week back, then two single steps to
        // Monday. Holidays are not considered.
        day -= rest / 5 * 7;
        rest %= 5;
        while (rest > 0) {
            --day;
            if (isWeekday(day))
                --rest;
        }
        return double(day);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TradeDays: ") + whatText(e));
        return 0;
    }
}
