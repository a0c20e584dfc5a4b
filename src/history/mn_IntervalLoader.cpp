/*
 * Runs one panel's interval download as a two-state machine, idle and running, with all state in
 * TIHLData. A start checks the controls, stores the dates and has the host queue files, which
 * raises Count and fills PendingDays. Each finished file then lowers CountCurr and may move DTCurr
 * forward. When the count reaches zero, or on a stop, the start date moves past the finished days,
 * leftover files are removed and the panel returns to idle. Texts go through the translator before
 * they reach the view or the log.
 */
#include "history/mn_IntervalLoader.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_Time.h"

#include <cmath>

// Declared early because the helpers below call it, while its definition needs IntervalTranslator.
static QString intervalTr(const QString& text);

namespace {

QString day(TDateTime dt)
{
    return FormatDateTime(QStringLiteral("dd.MM.yyyy"), dt);
}

// Numbers 200 to 205 are the hints for check codes 0 to 5, found as 200 + code, so a new code
// needs a text here as well as a branch in caption. An unknown number gives an empty string.
QString rawText(int n)
{
    switch (n) {
    case 10:
        return QStringLiteral("Загрузка начата.\nИнтервал c %1 по %2, всего %3 Мб.");
    case 11:
        return QStringLiteral("Загрузка остановлена.\nЗагружено %1%%2.\n");
    case 13:
        return QStringLiteral("Загрузка завершена.\n");
    case 14:
        return QStringLiteral("Нет данных для загрузки с %1 по %2 или эти данные уже включены в очередь.\n");
    case 20:
        return QStringLiteral("по");
    case 21:
        return QStringLiteral("Ошибка:");
    case 22:
        return QStringLiteral("не запущен сервис %1");
    case 100:
        return QStringLiteral("3aгpyжeно %1%2% из %3 Мб");
    case 200:
        return QStringLiteral("Примерный объем данных к загрузке");
    case 201:
        return QStringLiteral("Установите хотя бы один флажок GlobalServer");
    case 202:
        return QStringLiteral("Установите флажок Текст (ASCII)");
    case 203:
        return QStringLiteral("Задайте интервал правильно");
    case 204:
    case 205:
        return QStringLiteral("Запустите сервис %1");
    case 300:
        return QStringLiteral("Загрузить");
    case 301:
        return QStringLiteral("Запустить загрузку истории");
    case 302:
        return QStringLiteral("Остановить");
    case 303:
        return QStringLiteral("Остановить загрузку истории");
    default:
        return {};
    }
}

QString mb(double v)
{
    return QString::number(v, 'f', 1);
}

// The panel's line carries the time and the host's line carries the panel prefix instead. Without
// an application context the time is 0.
void log(const QString& text, TIHLData& d, IIntervalHost& host)
{
    const TDateTime now = HasAppContext() ? AppContext().Clock().NowLocal() : 0;
    if (d.View)
        d.View->AppendLog(FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), now) + QStringLiteral("  ") + text);
    host.Log(d.LogPrefix + text);
}

/// A service's name as texts 104 and 105 give it: its caption cut to the length of the download
/// service's type name, or the fallback when it has none.
QString serviceName(const QString& caption, const QString& fallback)
{
    return caption.isEmpty() ? fallback : caption.left(int(QStringLiteral("Dunmeade History Server").size()));
}

QString databaseCaption(IIntervalHost& host)
{
    const QString c = host.DatabaseCaption();
    return c.isEmpty() ? QStringLiteral("History Database") : c;
}

QString caption(int code, const TIHLData& d, IIntervalHost& host)
{
    switch (code) {
    case 0: {
        // The date part ends in its own comma and space, so the text still reads correctly when
        // DTCurr is 0 and the part is empty.
        const QString date
            = d.DTCurr == 0 ? QString() : IntervalText(20) + QLatin1Char(' ') + day(d.DTCurr) + QStringLiteral(", ");
        return IntervalText(100).arg(date).arg(CalculatePercent(d.CountCurr, d.Count)).arg(mb(d.Size));
    }
    case 1:
    case 2:
        return IntervalText(21) + QLatin1Char(' ') + intervalTr(QStringLiteral("не выбран тип истории"));
    case 3:
        return IntervalText(21) + QLatin1Char(' ') + intervalTr(QStringLiteral("начальная дата больше конечной"));
    case 4:
        return IntervalText(21) + QLatin1Char(' ')
            + IntervalText(22).arg(
                serviceName(host.HistoryServiceCaption(), QStringLiteral("Dunmeade History Server")));
    default:
        return IntervalText(21) + QLatin1Char(' ')
            + IntervalText(22).arg(serviceName(host.DatabaseCaption(), QStringLiteral("History Database")));
    }
}

void updateCaption(const TIHLData& d, int code, IIntervalHost& host)
{
    if (!d.View)
        return;
    // Only hints 204 and 205 have a place for a service name, so arg is applied to those two
    // alone.
    QString hint = IntervalText(200 + code);
    if (code == 4)
        hint = hint.arg(host.HistoryServiceCaption());
    else if (code == 5)
        hint = hint.arg(databaseCaption(host));
    d.View->ShowCaption(caption(code, d, host), hint, code == 0);
}

void updateControls(const TIHLData& d)
{
    if (d.View)
        d.View->ShowMode(d.Mode == 2, IntervalText(d.Mode == 2 ? 302 : 300), IntervalText(d.Mode == 2 ? 303 : 301));
}

TDateTime historyStartLocal()
{
    return HasAppContext() ? Gmt1ToLocal(36894) : 36894;
}

// The 0 returned without an application context makes ClampIntervalDate leave out its upper limit.
TDateTime nowLocal()
{
    return HasAppContext() ? AppContext().Clock().NowLocal() : 0;
}

// Clamping comes before writing, so the stored and shown dates agree. It also pulls back a start
// date that stop has moved to tomorrow after today was finished.
void storeDates(TIHLData& d, IIntervalHost& host)
{
    d.DT1 = ClampIntervalDate(d.DT1, nowLocal(), historyStartLocal());
    d.DT2 = ClampIntervalDate(d.DT2, nowLocal(), historyStartLocal());
    host.WriteDate(d.IniKeyDT1, d.DT1);
    host.WriteDate(d.IniKeyDT2, d.DT2);
    if (d.View)
        d.View->ShowDates(d.DT1, d.DT2);
}

// Clears the run's counters and DTCurr, so a caller that still needs them must use them first.
// Without a view both boxes count as unchecked, and the result is code 1 or 2, never 0.
int getControls(TIHLData& d, IIntervalHost& host)
{
    d.DTCurr = 0;
    d.Count = d.CountCurr = 0;
    d.Size = d.AvgSize = 0;
    const bool c1 = d.View && d.View->Checked1();
    const bool c2 = d.View && d.View->Checked2() && d.FileType2 != 0;
    if (d.View) {
        d.DT1 = ClampIntervalDate(d.View->EditDT1(), nowLocal(), historyStartLocal());
        d.DT2 = ClampIntervalDate(d.View->EditDT2(), nowLocal(), historyStartLocal());
    }
    const double avg = (c1 ? d.AvgSize1 : 0) + (c2 ? d.AvgSize2 : 0);
    int code = 0;
    // The first failed check decides the code, so a missing file type hides a reversed range, and
    // that hides a stopped service. The database is required only for the text panel.
    if (!c1 && !c2)
        code = d.Xpo ? 1 : 2;
    else if (d.DT1 > d.DT2)
        code = 3;
    else if (!host.HistoryServiceWorking())
        code = 4;
    else if (!d.Xpo && !host.DatabaseWorking())
        code = 5;
    if (code == 0) {
        d.AvgSize = avg;
        // Both end days count, hence the + 1. The estimate leaves out two days for every full
        // seven: 10 days at 0.6 give 0.6 * (10 - 2) = 4.8.
        const double days = LocalToGmt1IntervaliDate(false, d.DT2) - LocalToGmt1IntervaliDate(true, d.DT1) + 1;
        d.Size = CalculateIntervalSize(7, 2, d.AvgSize, days);
    }
    updateCaption(d, code, host);
    return code;
}

void start(TIHLData& d, IIntervalHost& host)
{
    if (getControls(d, host) != 0) {
        d.Mode = 1;
        return;
    }
    storeDates(d, host);
    // Both sets must be emptied before the lists are made, because IntervalFileQueued fills
    // PendingDays as files are accepted.
    d.DoneDays.clear();
    d.PendingDays.clear();
    const bool c1 = d.View && d.View->Checked1();
    const bool c2 = d.View && d.View->Checked2() && d.FileType2 != 0;
    if (c1)
        host.MakeIntervalList(d.FileType1);
    // Count was zeroed by getControls and grows with each list, so a is the number of files of the
    // first type and b - a that of the second.
    const int a = d.Count;
    if (c2)
        host.MakeIntervalList(d.FileType2);
    const int b = d.Count;
    if (b > 0) {
        d.CountCurr = b;
        // The estimate now rests on queued files rather than days, leaving out one in every full
        // six: 12 files at 0.3 give 0.3 * (12 - 2) = 3.0.
        d.Size = CalculateIntervalSize(6, 1, d.AvgSize1, a) + CalculateIntervalSize(6, 1, d.AvgSize2, b - a);
        d.Mode = 2;
        updateCaption(d, 0, host);
        log(IntervalText(10).arg(day(d.DT1), day(d.DT2), mb(d.Size)), d, host);
    } else {
        d.Mode = 1;
        log(IntervalText(14).arg(day(d.DT1), day(d.DT2)), d, host);
    }
}

/// DTCurr: the last day of the run before which every queued day is done.
void advanceCurrent(TIHLData& d)
{
    // With nothing pending the limit is INT32_MAX, so the last done day wins. With days 100, 101
    // and 103 done and 102 pending, the result is 101.
    int firstPending = d.PendingDays.empty() ? INT32_MAX : *d.PendingDays.begin();
    TDateTime best = 0;
    for (int done : d.DoneDays) {
        // The comparison includes equality because a day with one file done and another to come is
        // in both sets and must not count as finished.
        if (done >= firstPending)
            break;
        best = done;
    }
    d.DTCurr = best;
}

// Handles both one finished file (action 4) and a stop. A finished file returns early while others
// remain; the last one goes on to the same closing steps as a stop.
void stop(TIHLData& d, int action, IIntervalHost& host, TDateTime doneDay, bool fetched)
{
    if (action == 4) {
        --d.CountCurr;
        const int local = int(DayNumber(doneDay));
        // one file of the day is done; a file given up is not fetched: the range keeps its day
        if (fetched) {
            // Erasing through the iterator removes a single entry. Erasing by value would drop
            // every entry of the day and count it as finished while its second file is still to
            // come.
            const auto one = d.PendingDays.find(local);
            if (one != d.PendingDays.end())
                d.PendingDays.erase(one);
            d.DoneDays.insert(local);
        }
        advanceCurrent(d);
        if (d.CountCurr > 0) {
            updateCaption(d, 0, host);
            return;
        }
        log(IntervalText(13), d, host);
    } else {
        const QString at
            = d.DTCurr > 0 ? QLatin1Char(' ') + IntervalText(20) + QLatin1Char(' ') + day(d.DTCurr) : QString();
        log(IntervalText(11).arg(CalculatePercent(d.CountCurr, d.Count)).arg(at), d, host);
    }
    // This must precede getControls, which zeroes Count and DTCurr and reads the dates back from
    // the view. A range of 45000 to 45009 finished up to 45004 restarts at 45005. If no day was
    // finished, the range stays as it was.
    if (d.Count > 0 && d.DTCurr > 0) {
        d.DT1 = d.DTCurr + 1;
        if (d.DT2 < d.DT1)
            d.DT2 = d.DT1;
        storeDates(d, host);
    }
    host.ClearInterval(d.FileType1);
    const TDateTime dt1 = d.DT1, dt2 = d.DT2;
    getControls(d, host);
    if (!d.View) {
        d.DT1 = dt1;
        d.DT2 = dt2;
    }
    d.Mode = 1;
    d.DoneDays.clear();
    d.PendingDays.clear();
}

} // namespace

// Returns a reference to one shared function object, so assigning to the result installs the
// translator for all texts.
std::function<QString(const QString&)>& IntervalTranslator()
{
    static std::function<QString(const QString&)> tr;
    return tr;
}

static QString intervalTr(const QString& text)
{
    return IntervalTranslator() ? IntervalTranslator()(text) : text;
}

QString IntervalText(int n)
{
    return intervalTr(rawText(n));
}

// Multiplies the unit size c by the count d, less b units for every full a. Counts below a are not
// reduced and counts below 1 give 0. Rounding d first keeps a value such as 13.9999 from losing
// its second group of seven.
double CalculateIntervalSize(int a, int b, double c, double d)
{
    if (d < 1 - 1e-7 || a <= 0)
        return 0;
    if (d < a)
        return c * d;
    return c * (d - double((int(std::lround(d)) / a) * b));
}

// Takes the number still to come, not the number done: 10 left of 40 gives 75. A zero count or a
// left value out of range gives 0, which also avoids a division by zero.
int CalculatePercent(int left, int count)
{
    if (left < 0 || left > count || count <= 0)
        return 0;
    return int(std::lround((count - left) * 100.0 / count));
}

// The time of day is cut off, and an invalid date becomes today. The upper limit is applied last,
// so it wins if the history start lies after now.
TDateTime ClampIntervalDate(TDateTime dt, TDateTime nowLocal, TDateTime historyStartLocal)
{
    if (!IsValidDateTime(dt))
        return DateOf(nowLocal);
    TDateTime v = DateOf(dt);
    if (v < DateOf(historyStartLocal))
        v = DateOf(historyStartLocal);
    if (nowLocal > 0 && v > DateOf(nowLocal))
        v = DateOf(nowLocal);
    return v;
}

// Resets the whole record, View included, so the view has to be attached afterwards. A FileType2
// of 0 makes the text panel ignore its second box.
void IntervalInitIHLData(TIHLData& data, bool xpo, TDateTime dt1, TDateTime dt2)
{
    data = TIHLData();
    data.Mode = 1;
    data.Xpo = xpo;
    data.IniKeyDT1 = xpo ? QStringLiteral("XpoIntervalDT1") : QStringLiteral("TxtIntervalDT1");
    data.IniKeyDT2 = xpo ? QStringLiteral("XpoIntervalDT2") : QStringLiteral("TxtIntervalDT2");
    data.LogPrefix = xpo ? QStringLiteral("XPO: ") : QStringLiteral("TXT: ");
    data.AvgSize1 = 0.3;
    data.AvgSize2 = xpo ? 0.3 : 0;
    data.FileType1 = xpo ? 1 : 3;
    data.FileType2 = xpo ? 2 : 0;
    data.DT1 = dt1;
    data.DT2 = dt2;
}

// Adds one entry per file, not per day. The day must be the same local day that is later reported
// with action 4, or the entry stays pending and holds DTCurr back.
void IntervalFileQueued(TIHLData& data, TDateTime localDay)
{
    data.PendingDays.insert(int(DayNumber(localDay)));
}

void IntervalHistoryLoader(TIHLData& data, int action, IIntervalHost& host, TDateTime doneLocalDay, bool fetched)
{
    try {
        // While idle, any action other than 2 is a refresh, so a late report of a finished file
        // changes no counters. While running, actions 1 and 2 only update the button.
        if (data.Mode == 1) {
            if (action == 2)
                start(data, host);
            else {
                // Works on a copy because getControls overwrites dates and counters. The copy
                // shares the View pointer, so the caption is still refreshed.
                TIHLData copy = data;
                getControls(copy, host);
            }
        } else if (action == 3 || action == 4) {
            stop(data, action, host, doneLocalDay, fetched);
        }
        updateControls(data);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("IntervalHistoryLoader: ") + whatText(e));
    }
}
