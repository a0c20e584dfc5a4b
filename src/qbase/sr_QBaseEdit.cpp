/*
 * Turns typed text into one-minute bars, stores or erases them in the open history store, and
 * deletes bars over a time range. A bar is keyed by the minute it ends, and four zero prices mean
 * an empty minute, so erasing is a write of zeros. Bars typed into the editor pass CheckBarText,
 * then write() puts them, reads them back, saves, and queues a text export from the earliest
 * changed minute. PostEditedBar and DeleteEditedBar call the store's Put without those later
 * steps. Range deletion is a chain of event loop steps: the first lists day records, the later
 * ones take one list entry each.
 */
#include "qbase/sr_QBaseEdit.h"

#include "model/mn_AppContext.h"
#include "model/mn_Const.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"
#include "qbase/sr_QBase.h"
#include "qbase/sr_QBaseAscii.h"
#include "qbase/sr_QBaseObject.h"
#include "qbase/sr_QBaseRecords.h"
#include "services/sr_QBaseHooks.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {
// Null when the service does not exist or its Status is not 1. Callers fetch the pointer for one
// operation and do not keep it across event loop turns.
TQBase* openStore()
{
    TSrQBase* s = SrQBase();
    return s && s->Status == 1 ? s->QBase() : nullptr;
}
QString dayText(int day)
{
    return day > 0 ? FormatDateTime(QStringLiteral("dd.MM.yy"), double(day)) : QStringLiteral("-");
}
bool finiteAll(double a, double b, double c, double d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// A typed price: a finite number above 0 of at most 32 characters.
bool parsePrice(const QString& text, double& v)
{
    QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 32)
        return false;
    // "1,5" reads as 1.5. A thousands separator is not supported: "1,234.5" becomes "1.234.5" and
    // is refused, while "1,234" reads as 1.234.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    v = t.toDouble(&ok);
    return ok && std::isfinite(v) && v > 0;
}

// A typed time on the day: "HH:mm", or a date and time that must name the day itself.
bool parseBarTime(const QString& text, TDateTime day, TDateTime& out)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 32)
        return false;
    const QTime hm = QTime::fromString(t, QStringLiteral("H:mm"));
    if (hm.isValid()) {
        // A time alone is placed on the editor's day. Adding whole milliseconds to the day's
        // midnight keeps the result on an exact minute, which CheckBarText tests.
        out = MsToDateTime(int64_t(DayNumber(day)) * MSecsPerDay + hm.msecsSinceStartOfDay());
        return true;
    }
    // Date and time are read apart: a bar time is server time, so a local clock change (an hour
    // that does not exist here) must not refuse it.
    const QStringList parts = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return false;
    const QTime time = QTime::fromString(parts[1], QStringLiteral("H:mm"));
    if (!time.isValid())
        return false;
    for (const QString& f : {QStringLiteral("dd.MM.yyyy"), QStringLiteral("dd.MM.yy")}) {
        QDate d = QDate::fromString(parts[0], f);
        if (!d.isValid())
            continue;
        // Qt reads a two-digit year as 19yy. The eight-character format is the two-digit one:
        // "05.03.24" gives 1924 and becomes 2024, while "05.03.68" stays 1968.
        if (f.size() == 8 && d.year() < 1950)
            d = d.addYears(100);
        out = EncodeDate(d.year(), d.month(), d.day()) + double(time.msecsSinceStartOfDay()) / MSecsPerDay;
        // Fractions of a day such as 1/1440 have no exact double. The trip through milliseconds
        // brings this branch to the same form as the "HH:mm" branch.
        out = MsToDateTime(DateTimeToMs(out));
        return IsValidDateTime(out);
    }
    return false;
}

// The stored bar ending at dt, or all zeros when there is none.
RdbBar storedBar(TQBase& q, int symbolID, TDateTime dt)
{
    // The slot's day can differ from the calendar day of dt: a bar ending at 00:00 is kept in the
    // record of the day before. The record is therefore looked up by the day QBaseMinuteSlot
    // returns, at noon, well away from either midnight.
    int day = 0, slot = 0;
    if (!QBaseMinuteSlot(dt, day, slot) || slot < 0 || slot >= 1440)
        return RdbBar{0, 0, 0, 0};
    PldDay p = nullptr;
    const TDateTime noon = MsToDateTime(int64_t(day) * MSecsPerDay + 12 * MSecsPerHour);
    if (!q.FindDay(symbolID, noon, false, p, true, true) || !p || !p->Data)
        return RdbBar{0, 0, 0, 0};
    return p->Data->m1[slot];
}

// The returned verdict carries a default, all-zero Bar, so callers must test Ok() before using it.
TBarVerdict refuse(TBarField field, const char* message)
{
    TBarVerdict v;
    v.Field = field;
    v.Message = QString::fromUtf8(message);
    return v;
}
} // namespace

TBarVerdict CheckBarText(const TBarText& in, TDateTime day)
{
    TDateTime dt = 0;
    if (!IsValidDateTime(day) || !parseBarTime(in.Time, day, dt))
        return refuse(TBarField::DTime, "Не правильно заполнено поле Дата/Время.");
    const int64_t d0 = int64_t(DayNumber(day)) * MSecsPerDay;
    const int64_t end = DateTimeToMs(dt);
    // The parser accepts a date other than the editor's day; it is refused here. With d0 at
    // midnight, 00:00 (d0) and 23:59 (d0 + 86,340,000 ms) pass, and the next midnight (d0 +
    // 86,400,000 ms) belongs to the next day's view.
    if (end % MSecsPerMinute != 0 || end < d0 || end > d0 + (23 * 60 + 59) * MSecsPerMinute)
        return refuse(TBarField::DTime, "Время бара должно лежать внутри выбранного дня.");
    double p[4] = {0, 0, 0, 0};
    const QString* texts[4] = {&in.Open, &in.High, &in.Low, &in.Close};
    const TBarField fields[4] = {TBarField::Open, TBarField::High, TBarField::Low, TBarField::Close};
    const char* messages[4] = {"Не правильно заполнено поле Open.", "Не правильно заполнено поле High.",
        "Не правильно заполнено поле Low.", "Не правильно заполнено поле Close."};
    for (int i = 0; i < 4; ++i) {
        if (!parsePrice(*texts[i], p[i]))
            return refuse(fields[i], messages[i]);
    }
    // The comparisons below use the floats that will be stored, not the typed doubles. Two prices
    // that differ only beyond float precision count as equal.
    const float o = float(p[0]), h = float(p[1]), l = float(p[2]), c = float(p[3]);
    if (l > h)
        return refuse(TBarField::High, "Не правильно заполнены поля High, Low: High < Low.");
    if (o > h || o < l)
        return refuse(TBarField::Open, "Значение Open должно лежать между Low и High.");
    if (c > h || c < l)
        return refuse(TBarField::Close, "Значение Close должно лежать между Low и High.");
    // This failure concerns the four prices together; it is reported on Open so that the caller
    // still has one field to point at.
    if (!CheckBarValues(o, h, l, c, false))
        return refuse(TBarField::Open, "Не правильно заполнены поля Open, High, Low, Close.");
    TBarVerdict v;
    v.Bar = TEditBar{dt, o, h, l, c};
    return v;
}

TDateTime ProposedBarTime(TDateTime selBarDT, TDateTime day)
{
    const int64_t d0 = int64_t(DayNumber(day)) * MSecsPerDay;
    const int64_t last = d0 + (23 * 60 + 59) * MSecsPerMinute;
    // A selected bar at 10:00 proposes 10:01, and no selection proposes 00:01. After 23:59 the sum
    // is the next midnight, which the clamp takes back to 23:59; a selection from another day
    // lands on the nearer end of this one.
    int64_t t = selBarDT > 0 && IsValidDateTime(selBarDT) ? DateTimeToMs(RoundUpToMinute(selBarDT)) + MSecsPerMinute
                                                          : d0 + MSecsPerMinute;
    t = std::clamp(t, d0, last);
    return MsToDateTime(t);
}

int CandleNotAfter(const std::vector<TDateTime>& ends, TDateTime t)
{
    if (!std::isfinite(t))
        return -1;
    const int64_t ms = DateTimeToMs(t);
    // upper_bound finds the first end later than t, and the index before it is the answer. With
    // ends 10:00, 10:01 and 10:02, a t of 10:01:30 finds index 2 and returns 1; a t before 10:00
    // finds index 0 and returns -1. Comparing in milliseconds keeps tiny differences between
    // doubles from moving the result.
    const auto it
        = std::upper_bound(ends.begin(), ends.end(), ms, [](int64_t v, TDateTime e) { return v < DateTimeToMs(e); });
    return int(it - ends.begin()) - 1;
}

TQBaseBarEditor::TQBaseBarEditor(QObject* parent)
    : QObject(parent)
{
}

TBarVerdict TQBaseBarEditor::AddBar(int symbolID, TDateTime day, const TBarText& in)
{
    TBarVerdict v = CheckBarText(in, day);
    if (!v.Ok())
        return v;
    TQBase* q = openStore();
    if (!q)
        return refuse(TBarField::DTime, "База данных не открыта.");
    // One non-zero price is enough to count the minute as taken. The check comes before write(),
    // which would replace the stored bar.
    const RdbBar old = storedBar(*q, symbolID, v.Bar.DTime);
    if (old.O != 0 || old.H != 0 || old.L != 0 || old.C != 0)
        return refuse(TBarField::DTime, "Бар с этим временем уже есть: измените его строку.");
    if (!write(symbolID, v.Bar.DTime, v.Bar.O, v.Bar.H, v.Bar.L, v.Bar.C))
        return refuse(TBarField::DTime, "База данных не приняла бар.");
    return v;
}

TBarVerdict TQBaseBarEditor::ChangeBar(int symbolID, TDateTime dt, const TBarText& in)
{
    TBarText t = in;
    // The time text is rebuilt from dt, so whatever in.Time holds has no effect. The date is
    // included because CheckBarText then confirms it against the same day.
    t.Time = FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm"), RoundUpToMinute(dt));
    // A price left as the editor shows it keeps the stored value exactly: the shown text is
    // rounded to the symbol's decimals and must not round the bar.
    if (TQBase* q = openStore()) {
        const RdbBar old = storedBar(*q, symbolID, RoundUpToMinute(dt));
        const TSymbolBasic* s = SymbolByID(symbolID);
        const int decimals = s ? s->Decimals() : 4;
        const std::pair<QString*, float> fields[4]
            = {{&t.Open, old.O}, {&t.High, old.H}, {&t.Low, old.L}, {&t.Close, old.C}};
        for (const auto& [text, stored] : fields) {
            // With four decimals a stored 1.23456 is shown as "1.2346". If that text comes back
            // unchanged, it is replaced by "1.23456001", which converts to the stored float again.
            // An empty minute has stored prices of 0 and keeps the typed text.
            if (stored != 0 && std::isfinite(stored) && text->trimmed() == EditorPrice(decimals, stored))
                *text = QString::number(double(stored), 'g', 9); // nine digits read back as the same float
        }
    }
    // A bar ending at 00:00 is shown on the day it ends.
    TBarVerdict v = CheckBarText(t, double(DayNumber(RoundUpToMinute(dt))));
    if (!v.Ok())
        return v;
    // The store is tested after the text, so a mistyped field is reported first even when the
    // store is closed.
    if (!openStore())
        return refuse(TBarField::DTime, "База данных не открыта.");
    if (!write(symbolID, v.Bar.DTime, v.Bar.O, v.Bar.H, v.Bar.L, v.Bar.C))
        return refuse(TBarField::DTime, "База данных не приняла бар.");
    return v;
}

// Erasing takes the same path as an edit, including the read-back, the save and the export.
// Erasing a minute that is already empty also succeeds, because the read-back finds the zeros it
// expects.
bool TQBaseBarEditor::DeleteBar(int symbolID, TDateTime dt)
{
    if (!IsValidDateTime(dt) || dt <= 0)
        return false;
    return write(symbolID, RoundUpToMinute(dt), 0, 0, 0, 0);
}

bool TQBaseBarEditor::write(int symbolID, TDateTime dt, float o, float h, float l, float c)
{
    TQBase* q = openStore();
    if (!q)
        return false;
    q->Put(symbolID, dt, o, h, l, c);
    // The read-back decides whether the store took the bar. Exact float comparison is right here,
    // as the same values are expected back with no arithmetic in between. On a mismatch nothing is
    // saved and the export is not told.
    const RdbBar now = storedBar(*q, symbolID, dt);
    if (now.O != o || now.H != h || now.L != l || now.C != c)
        return false;
    q->SaveData(false);
    tellExport(dt);
    return true;
}

void TQBaseBarEditor::tellExport(TDateTime dt)
{
    // Pending is read before exportFrom_ changes, because a non-zero exportFrom_ is itself the
    // sign that a run is queued. Edits at 10:05, 10:02 and 10:30 in one event loop turn queue a
    // single run starting from 10:02.
    const bool pending = exportFrom_ > 0;
    if (!pending || DateTimeToMs(dt) < DateTimeToMs(exportFrom_))
        exportFrom_ = dt;
    if (pending)
        return;
    // With this as the timer's context, the queued run is dropped if the editor is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        const TDateTime from = exportFrom_;
        // Cleared before the export starts, so that an edit arriving during the run queues a new
        // one. It is cleared even when the export service is not working, and that change is then
        // not exported from here.
        exportFrom_ = 0;
        TSrQBaseAscii* ascii = SrQBaseAscii();
        if (from > 0 && ascii && ascii->Status == 1)
            AsciiExport2text(true, from, from);
    });
}

std::vector<TEditBar> ReadEditorDay(int symbolID, TDateTime day)
{
    std::vector<TEditBar> out;
    TQBase* q = openStore();
    if (!q || !IsValidDateTime(day))
        return out;
    const TDateTime d0 = double(DayNumber(day));
    QGet g;
    if (!q->GetRequest(symbolID, d0, MsToDateTime(DateTimeToMs(d0) + (23 * 60 + 59) * MSecsPerMinute), 1, g))
        return out;
    while (q->Get(g, true)) {
        const int64_t end = DateTimeToMs(g.BarDT);
        // The day shown runs from 00:00 to 23:59, while a stored day runs from 00:01 to the next
        // 00:00. Bars outside the shown day are skipped, so the list holds just the times
        // CheckBarText accepts.
        if (end < DateTimeToMs(d0) || end > DateTimeToMs(d0) + (23 * 60 + 59) * MSecsPerMinute)
            continue;
        out.push_back(TEditBar{g.BarDT, g.o, g.h, g.l, g.c});
    }
    return out;
}

QString SymListRow(const TSymbolBasic& symbol)
{
    int lo = 0, hi = 0;
    if (TQBase* q = openStore()) {
        lo = q->QBaseMin(symbol.ID);
        hi = q->QBaseMax(symbol.ID);
    }
    // Also reached when the store is closed, since both bounds then keep their initial 0.
    if (lo <= 0 || hi <= 0)
        return symbol.Name() + QStringLiteral(";-;-");
    return symbol.Name() + QLatin1Char(';') + dayText(lo) + QLatin1Char(';') + dayText(hi);
}

// ChangeBar compares typed text with this result to recognise an untouched price, so the editor
// must show prices through this same function.
QString EditorPrice(int decimals, float value)
{
    return f2s(ClampDecimals(decimals), value);
}

// Requires finite, non-zero prices and Low not above High. Unlike CheckBarText, it does not
// compare Open and Close with that range.
QString CheckEditedBar(bool haveTime, double O, double H, double L, double C)
{
    if (!haveTime)
        return QStringLiteral("Не правильно заполнено поле Дата/Время.");
    if (!std::isfinite(O) || O == 0)
        return QStringLiteral("Не правильно заполнено поле Open.");
    if (!std::isfinite(H) || H == 0)
        return QStringLiteral("Не правильно заполнено поле High.");
    if (!std::isfinite(L) || L == 0)
        return QStringLiteral("Не правильно заполнено поле Low.");
    if (!std::isfinite(C) || C == 0)
        return QStringLiteral("Не правильно заполнено поле Close.");
    if (L > H)
        return QStringLiteral("Не правильно заполнены поля High, Low: High < Low.");
    return QString();
}

bool PostEditedBar(int symbolID, TDateTime dt, double O, double H, double L, double C, QString& message)
{
    message = CheckEditedBar(IsValidDateTime(dt) && dt > 0, O, H, L, C);
    if (!message.isEmpty())
        return false;
    TQBase* q = openStore();
    if (!q) {
        message = QStringLiteral("База данных не открыта.");
        return false;
    }
    // The values are narrowed to float before the check, so the test applies to what Put will
    // receive.
    if (!finiteAll(O, H, L, C) || !CheckBarValues(float(O), float(H), float(L), float(C), false)) {
        message = QStringLiteral("Не правильно заполнены поля Open, High, Low, Close.");
        return false;
    }
    // The result of Put is not examined: true means that the bar passed the checks and was handed
    // to the store.
    q->Put(symbolID, RoundUpToMinute(dt), float(O), float(H), float(L), float(C));
    return true;
}

bool DeleteEditedBar(int symbolID, TDateTime dt)
{
    TQBase* q = openStore();
    if (!q || !IsValidDateTime(dt))
        return false;
    q->Put(symbolID, RoundUpToMinute(dt), 0, 0, 0, 0);
    return true;
}

TDateTime RoundUpToMinute(TDateTime x)
{
    int64_t ms = DateTimeToMs(x);
    // In C++ the remainder of a negative number is negative; adding a minute and taking the
    // remainder again makes it positive, so times before day zero also round up. For 10:00:01 the
    // remainder is 1,000 ms and 59,000 ms are added, giving 10:01. A whole minute is left alone,
    // so rounding twice is harmless.
    if (ms % MSecsPerMinute)
        ms += MSecsPerMinute - ((ms % MSecsPerMinute) + MSecsPerMinute) % MSecsPerMinute;
    return MsToDateTime(ms);
}

QString CheckDeleteRange(int tickedSymbols, TDateTime start, TDateTime end)
{
    if (tickedSymbols <= 0)
        return QStringLiteral("Нельзя удалить данные: ни один символ не выбран.");
    // Written as a negation so that a NaN date is refused as well.
    if (!(start < end))
        return QStringLiteral("Нельзя удалить данные: начальная дата больше или равна конечной.");
    if (DateTimeToMs(end) - DateTimeToMs(start) < MSecsPerMinute)
        return QStringLiteral("Нельзя удалить данные: выбранный интервал времени меньше одной минуты.");
    // Both limits are themselves allowed.
    if (start < 24002 || end < 24002 || start > 74825 || end > 74825)
        return QStringLiteral("Нельзя удалить данные: даты выходят за допустимые пределы (1968-2104 гг).");
    return QString();
}

int64_t DeletePasses(TDateTime start, TDateTime end)
{
    // Counting in tenths keeps the 1.1 factor in integers. Five minutes give 55 tenths: 5 is odd
    // with a remainder of 5, so the result is 6. Fifteen minutes give 165 tenths: 16 is even, so
    // it stays 16.
    const int64_t tenths = std::llabs(DateTimeToMs(end) - DateTimeToMs(start)) / MSecsPerMinute * 11;
    int64_t passes = tenths / 10;
    if (tenths % 10 > 5 || (tenths % 10 == 5 && passes % 2 == 1))
        ++passes;
    return passes;
}

// Both bounds are rounded here, so the minute loop in step() starts on whole minutes and can
// include the end itself.
TQBaseDeleteJob::TQBaseDeleteJob(std::vector<int> symbolIDs, TDateTime start, TDateTime end, QObject* parent)
    : QObject(parent)
    , symbols_(std::move(symbolIDs))
    , start_(RoundUpToMinute(start))
    , end_(RoundUpToMinute(end))
{
}

// A call during a run is ignored. The work list, the position in it and the totals are not reset,
// so each deletion needs its own object.
void TQBaseDeleteJob::Start()
{
    if (running_)
        return;
    running_ = true;
    AddMainLog(QString());
    AddMainLog(QStringLiteral("Удаление данных... "));
    AddMainLog(TrShown(QStringLiteral("Выбран(о) %1 символ(а/ов). Начальная дата: %2 . Конечная дата: %3"))
                   .arg(symbols_.size())
                   .arg(FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm"), start_),
                       FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm"), end_)));
    AddMainLog(QStringLiteral("Предполагаемое количество удаляемых баров: ")
        + QString::number(int64_t(symbols_.size()) * DeletePasses(start_, end_)));
    scheduleNext();
}

void TQBaseDeleteJob::scheduleNext()
{
    QTimer::singleShot(0, this, [this] {
        // RunToEnd may have finished the job while this call was queued.
        if (!running_)
            return;
        if (step())
            scheduleNext();
    });
}

// Works with or without a prior Start(); without it the heading lines are not logged.
void TQBaseDeleteJob::RunToEnd()
{
    if (!running_) {
        running_ = true;
    }
    while (running_ && step()) { }
}

// Does one unit of work and returns false once the job has ended. A store that closes between
// steps ends the job as not completed, and the bars erased so far stay erased.
bool TQBaseDeleteJob::step()
{
    TQBase* q = openStore();
    if (!q) {
        LogError(TrShown(QStringLiteral("Удаление данных: база данных не открыта.")));
        finish(false);
        return false;
    }
    if (!listed_) {
        // The existing day records of the range: a bar ending 00:00 belongs to the day before.
        listed_ = true;
        // A start of 00:00 on day D selects a bar kept in record D-1, hence the minute taken off.
        // An end of 00:00 on day E still lists record E, but its minutes begin at 00:01, so the
        // loop below finds nothing to erase there.
        const int d1 = int(DayNumber(MsToDateTime(DateTimeToMs(start_) - MSecsPerMinute)));
        const int d2 = int(DayNumber(end_));
        for (size_t i = 0; i < symbols_.size(); ++i) {
            const size_t before = days_.size();
            // Clamping to the symbol's stored days keeps a very wide range from probing days that
            // cannot hold a record.
            const int lo = std::max(d1, q->QBaseMin(symbols_[i]));
            const int hi = std::min(d2, q->QBaseMax(symbols_[i]));
            for (int d = lo; d <= hi && lo > 0; ++d)
                if (q->DayRecord(symbols_[i], d))
                    days_.emplace_back(int(i), d);
            // a ticked symbol without stored days in the range is still named in the log
            if (days_.size() == before)
                days_.emplace_back(int(i), 0);
        }
        return true;
    }
    // Tested between entries, so a cancel never leaves a day half processed. A cancel set before
    // the first step still lets the list be built.
    if (cancel_) {
        finish(false);
        return false;
    }
    if (next_ >= days_.size()) {
        finish(true);
        return false;
    }
    const auto [si, day] = days_[next_++];
    const int sym = symbols_[size_t(si)];
    // Entries are grouped by symbol, so a new index means the previous symbol is done and its
    // closing line can be logged. The last symbol has no successor; finish() logs its line.
    if (si != lastSymbol_) {
        if (lastSymbol_ >= 0)
            AddMainLog(QStringLiteral("Удаление данных ")
                + (SymbolByID(symbols_[size_t(lastSymbol_)]) ? SymbolByID(symbols_[size_t(lastSymbol_)])->Name()
                                                             : QString())
                + QStringLiteral(" завершено. Удалено баров: ") + QString::number(symbolCount_));
        lastSymbol_ = si;
        symbolCount_ = 0;
        AddMainLog(QString());
        AddMainLog(QStringLiteral("Удаление данных ") + (SymbolByID(sym) ? SymbolByID(sym)->Name() : QString())
            + QStringLiteral("..."));
    }
    // Day 0 is the placeholder for a symbol without records in the range: it gets its heading and
    // counts in the progress, but nothing is looked up.
    if (day <= 0) {
        Q_EMIT Progress(int(next_), int(days_.size()));
        return true;
    }
    PldDay p = nullptr;
    const TDateTime noon = MsToDateTime(int64_t(day) * MSecsPerDay + 12 * MSecsPerHour);
    if (q->FindDay(sym, noon, false, p, true, false) && p && p->Data) {
        // A record covers the ends from 00:01 to the next midnight. For a range from the 5th 10:00
        // to the 6th 09:00, the record of the 5th is cleared from 10:00 through 00:00 of the 6th,
        // and the next one from 00:01 through 09:00.
        const int64_t from = std::max(DateTimeToMs(start_), int64_t(day) * MSecsPerDay + MSecsPerMinute);
        const int64_t to = std::min(DateTimeToMs(end_), int64_t(day + 1) * MSecsPerDay);
        for (int64_t t = from; t <= to; t += MSecsPerMinute) {
            int d = 0, slot = 0;
            if (!QBaseMinuteSlot(MsToDateTime(t), d, slot) || d != day || slot < 0 || slot >= 1440)
                continue;
            const RdbBar& b = p->Data->m1[slot];
            // Empty minutes are passed over, so the counters hold the bars really erased, unlike
            // the estimate logged at the start.
            if (b.O == 0 && b.H == 0 && b.L == 0 && b.C == 0)
                continue;
            q->PutDay(p, MsToDateTime(t), 0, 0, 0, 0);
            ++symbolCount_;
            ++total_;
        }
    }
    Q_EMIT Progress(int(next_), int(days_.size()));
    return true;
}

void TQBaseDeleteJob::finish(bool completed)
{
    if (!running_)
        return;
    // Cleared before Finished is emitted, so a receiver sees Running() as false, and a second call
    // returns at the guard above.
    running_ = false;
    if (lastSymbol_ >= 0)
        AddMainLog(QStringLiteral("Удаление данных ")
            + (SymbolByID(symbols_[size_t(lastSymbol_)]) ? SymbolByID(symbols_[size_t(lastSymbol_)])->Name()
                                                         : QString())
            + QStringLiteral(" завершено. Удалено баров: ") + QString::number(symbolCount_));
    AddMainLog(QString());
    AddMainLog(QStringLiteral("Всего удалено баров: ") + QString::number(total_));
    // The interruption is a line of our own, in the interface language.
    AddMainLog(completed ? QStringLiteral("Удаление данных завершено.")
                         : TrShown(QStringLiteral("Удаление данных прервано.")));
    Q_EMIT Finished(total_, completed);
}
