#include "qbase/sr_QBase.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "platform/pl_LargeBuffer.h"
#include "qbase/sr_QBaseLock.h"
#include "qbase/sr_QBaseRecovererJob.h"
#include "services/sr_ServerTime.h"
#include "services/sr_Watchdog.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/mman.h>

namespace {

/// Requests end at the latest here, a year after the last day the store accepts.
constexpr TDateTime HistoryLastDay = QBaseMaxDay + 366;
/// Server time is never earlier than this (2016-09-30 00:00).
constexpr TDateTime ServerTimeFloor = 42643;
/// The default data file, relative to the work folder.
const char* const DefaultBaseFile = "DataBase\\Database.q1";

int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t ceilDiv(int64_t a, int64_t b)
{
    return -floorDiv(-a, b);
}

int64_t dayOf(int64_t ms)
{
    return floorDiv(ms, MSecsPerDay);
}

int64_t roundUpMinuteMs(int64_t ms)
{
    return ceilDiv(ms, MSecsPerMinute) * MSecsPerMinute;
}

/// 1 Monday .. 7 Sunday of a day number.
int dayOfTheWeek(int64_t day)
{
    return DayOfTheWeek(double(day));
}

/// The day number of the last calendar day of a month.
int64_t lastDayOfMonth(int year, int month)
{
    const int ny = month == 12 ? year + 1 : year;
    const int nm = month == 12 ? 1 : month + 1;
    return DayNumber(EncodeDate(ny, nm, 1)) - 1;
}

/// The day number of the day after the last weekday (Monday to Friday) of a month.
int64_t dayAfterLastWeekday(int year, int month)
{
    const int64_t last = lastDayOfMonth(year, month);
    switch (dayOfTheWeek(last)) {
    case 6:
        return last; // Saturday: Friday was the last weekday
    case 7:
        return last - 1; // Sunday
    default:
        return last + 1;
    }
}

/// How many bars a request will give at most, to reserve the list once: every interval with
/// AddNull, else at most the intervals of the days that have stored bars (minDay..maxDay).
size_t expectedBars(int interval, int64_t dt1, int64_t dt2, bool addNull, int64_t minDay, int64_t maxDay)
{
    const int64_t span = std::max<int64_t>(0, dt2 - dt1);
    int64_t intervals = 0;
    int64_t perDay = 1;
    if (interval > 0) {
        const int64_t len = int64_t(interval) * MSecsPerMinute;
        intervals = ceilDiv(span, len) + 2;
        perDay = ceilDiv(MSecsPerDay, len) + 1;
    } else {
        intervals = span / MSecsPerDay + 3;
    }
    if (!addNull) {
        const int64_t days = std::min(dayOf(dt2), maxDay) - std::max(dayOf(dt1) - 1, minDay) + 1;
        intervals = std::min(intervals, std::max<int64_t>(days, 0) * perDay + 2);
    }
    return size_t(std::clamp<int64_t>(intervals, 0, int64_t(MaxHistoryBars)));
}

QString dtText(TDateTime dt)
{
    return FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), dt);
}

QString dtTextMs(int64_t ms)
{
    return dtText(MsToDateTime(ms));
}

/// Fresh memory of a long list is faulted in by one call, on large pages where the system gives
/// them, rather than a page fault per 4 KB page as the walk writes it (memory already in use
/// costs next to nothing here).
void prefaultList(const THistoryList& list)
{
    PrefaultLargeRange(const_cast<THistoryBar*>(list.data()), list.capacity() * sizeof(THistoryBar));
}

/// Merges one bar into a result bar: a fresh bar takes its open, high and low, otherwise the
/// high and low are widened; the close is the merged bar's.
void mergeBar(THistoryBar& b, bool fresh, float o, float h, float l, float c)
{
    if (fresh) {
        b.O = o;
        b.H = h;
        b.L = l;
    } else {
        b.H = std::max(b.H, h);
        b.L = std::min(b.L, l);
    }
    b.C = c;
}

/// Merges the open minute into a result bar; an empty bar (open 0) takes its open.
void mergeLive(THistoryBar& b, const TOpenBar& live)
{
    mergeBar(b, b.O == 0, live.Open, live.High, live.Low, live.Close);
}

} // namespace

// ---- Symbols of the store ----

bool TQBaseModelSymbols::SymbolExists(int symbolID) const
{
    return AppContext().Symbols().SymbolByID(symbolID) != nullptr;
}

QString TQBaseModelSymbols::UpperName(int symbolID) const
{
    const TSymbolBasic* s = AppContext().Symbols().SymbolByID(symbolID);
    return s ? s->UpperName() : QString();
}

QString TQBaseModelSymbols::Name(int symbolID) const
{
    const TSymbolBasic* s = AppContext().Symbols().SymbolByID(symbolID);
    return s ? s->Name() : QString();
}

QString TQBaseModelSymbols::DMName(int symbolID) const
{
    const TSymbolBasic* s = AppContext().Symbols().SymbolByID(symbolID);
    return s ? s->DMName : QString();
}

int TQBaseModelSymbols::FRound(int symbolID) const
{
    const TSymbolBasic* s = AppContext().Symbols().SymbolByID(symbolID);
    return s ? s->Decimals() : 4;
}

QSet<QString> TQBaseModelSymbols::UpperNames() const
{
    QSet<QString> names;
    for (const auto& s : AppContext().Symbols().SymbolList())
        if (!s->Deleted() && !s->UpperName().isEmpty())
            names.insert(s->UpperName());
    return names;
}

int TQBaseModelSymbols::FindSymbol(const QString& upperName) const
{
    TSymbolBasic* s = nullptr;
    if (AppContext().Symbols().FindSymbol(nullptr, s, upperName) && s)
        return s->ID;
    return 0;
}

// ---- The store's owner ----

class TSrQBase::THost : public IQBaseHost {
public:
    explicit THost(TSrQBase& service)
        : s_(service)
    {
    }
    void lg(const QString& text) override { s_.lg(text); }
    void lgd(const QString& text) override { s_.lgd(text); }
    void lgcd(const QString& text) override { s_.lgcd(text); }
    void Eo(const QString& text) override { s_.Eo(text); }
    int TickCounter() const override { return int(AppContext().Clock().MonotonicMs() / MSecsPerSec); }
    TDateTime NowLocal() const override { return AppContext().Clock().NowLocal(); }

private:
    TSrQBase& s_;
};

// ---- Life cycle ----

TSrQBase::TSrQBase()
    : host_(std::make_unique<THost>(*this))
{
    try {
        StartWait = false;
        AppContext().SrQBase = this;
        Services().BarSink = this;
        Default(QStringLiteral("DUNMEADE"), QString());
        MustClose = false;
        OnlyOne = true;
        NeedData = 1;
        NeedNews = false;
        TIniFile& ini = Ini();
        if (ini.ReadBool(Sini, QStringLiteral("FirstCreate"), true)) {
            TIniBatch batch(ini);
            ini.WriteBool(Sini, QStringLiteral("FirstCreate"), false);
            AutoStart = true;
            ini.WriteBool(Sini, QStringLiteral("AutoStart"), true);
            TService* dm = Services().srNetClientDM;
            if (dm && dm != this) {
                ini.WriteInteger(Sini, QStringLiteral("Client1"), dm->ID);
                ini.WriteInteger(Sini, QStringLiteral("ClientCount"), 1);
                dm->AddClient(this);
            }
            batch.Commit();
        }
        svStr(&BaseFile, QStringLiteral("BaseFile"), QString());
        BaseFile = resolveBaseFile(BaseFile);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create ") + whatText(e));
    }
}

TSrQBase::~TSrQBase()
{
    try {
        checkJob_.reset();
        if (Services().BarSink == this)
            Services().BarSink = nullptr;
        if (AppContext().SrQBase == this)
            AppContext().SrQBase = nullptr;
        // The store saves what changed when it is freed.
        qbase_.reset();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Destroy: ") + whatText(e));
    }
}

QString TSrQBase::resolveBaseFile(const QString& stored)
{
    const QString def = LocalPath(QString::fromLatin1(DefaultBaseFile));
    const QString value = stored.trimmed();
    const QString path = CheckRelativPath_read(value, def, false);
    if (!value.isEmpty() && IsAbsoluteStoredPath(value) && path == def) {
        // A configured database that is not there is worth an alert: the default one is
        // opened instead, and the user may be looking for bars stored in the other.
        const QString text = QStringLiteral("Файл базы данных не найден: ") + value
            + QStringLiteral(". Используется файл по умолчанию: ") + def;
        lg(Caption + QStringLiteral(".Create: ") + text);
        ServiceAlerts().Raise(this, text);
    }
    return path;
}

void TSrQBase::Start()
{
    if (StartWait)
        return;
    try {
        qbase_.reset();
    } catch (...) {
        // Freeing the previous store is allowed to fail.
    }
    try {
        StartWait = true;
        Q_EMIT StartWaitChanged(true);
        ServiceAlerts().StartWait(this, true);
        const int serial = ++startSerial_;
        lastSymRefMs_ = AppContext().Clock().MonotonicMs();
        const QString work = AppContext().WorkDir;
        for (const char* dir : {"History/", "History/Import/", "History/Download/"})
            CheckDir(work + QLatin1String(dir), 0, true);
        const QString baseName = QBaseResolveFileName(BaseFile);
        // One process per database: the lock comes before the check touches any file.
        QString error;
        bool inUse = false;
        lock_ = TQBaseLock::Take(baseName, error, &inUse);
        if (!lock_) {
            lgc(inUse ? QBaseInUseText(baseName) : error);
            if (!inUse)
                Eo(Caption + QStringLiteral(".Start ") + error);
            endStartWait();
            return;
        }
        QPointer<TSrQBase> self(this);
        auto done = [self, serial, baseName](int code) {
            if (self && self->startSerial_ == serial && self->StartWait)
                self->finishStart(baseName, code);
        };
        if (startCheck_) {
            startCheck_(baseName, done);
        } else {
            checkJob_ = std::make_unique<TQBaseCheckJob>(baseName);
            checkJob_->SetSymbolNames(symbols_.UpperNames());
            QObject::connect(checkJob_.get(), &TQBaseCheckJob::Finished, this, [done](int code) { done(code); });
            checkJob_->Start();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + whatText(e));
        endStartWait();
    }
}

void TSrQBase::finishStart(const QString& baseName, int code)
{
    bool started = false;
    try {
        if (checkJob_) {
            // What a repair kept and dropped reaches the log panel and the services grid.
            const QString summary = checkJob_->Summary();
            if (!summary.isEmpty())
                lgc(summary);
            // Finished is being delivered by the job: it goes after this pass.
            checkJob_.release()->deleteLater();
        }
        auto store = std::make_unique<TQBase>(*host_, symbols_);
        if (lock_)
            store->AdoptLock(std::move(lock_));
        TQBaseCheckFn check;
        if (code != 0)
            check = [code](const QString&) { return code; };
        store->Create(baseName, check);
        if (!store->Started()) {
            // The service stays stopped and nothing can reach the unopened store.
            lgc(store->InUse() ? QBaseInUseText(baseName)
                               : QStringLiteral("База данных не загружена, сервис не запущен"));
        } else {
            qbase_ = std::move(store);
            TService::Start();
            unloadDue_ = true;
            SetTimerInterval(20);
            gTimer.start();
            flSaveStart = false;
            flSaveEnd = false;
            LastQuoteDT = 0;
            FirstQuoteDT = 0;
            QuoteDTOld = 0;
            if (fm)
                Q_EMIT SymListRefresh();
            started = true;
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + whatText(e));
    }
    endStartWait();
    if (!started)
        return;
    try {
        Q_EMIT DatabaseStarted();
        IHistoryDownload* hd = AppContext().HistoryDownload;
        if (hd && SrQBase()) {
            TIniFile& ini = Ini();
            if (ini.ReadBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), true)) {
                ini.WriteBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), false);
                HistParam(true);
            }
            hd->RefreshIntervalPanels();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + whatText(e));
    }
}

void TSrQBase::endStartWait()
{
    if (!StartWait)
        return;
    StartWait = false;
    Q_EMIT StartWaitChanged(false);
    ServiceAlerts().StartWait(this, false);
}

void TSrQBase::Stop()
{
    try {
        ++startSerial_;
        // A running check is cancelled; its report is ignored.
        checkJob_.reset();
        lock_.reset();
        endStartWait();
        if (qbase_) {
            if (qbase_->Started()) {
                // The open minutes are written too, so that no quote received is lost with the
                // program's end; a later quote of the same minute writes the bar again.
                openBars_.WriteUnwritten(*this);
                qbase_->Unload();
                qbase_->SaveData(true);
            }
            qbase_.reset();
        }
        TService::Stop();
        if (IHistoryDownload* hd = AppContext().HistoryDownload)
            hd->RefreshIntervalPanels();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + whatText(e));
    }
}

// ---- Quotes and timer ----

bool TSrQBase::BarSinkReady() const
{
    return qbase_ && qbase_->Started() && Status == 1 && !fDestroy;
}

void TSrQBase::PutBar(int symbolID, TDateTime endServer, float open, float high, float low, float close)
{
    if (qbase_) {
        qbase_->Put(symbolID, endServer, open, high, low, close);
        ++barsSinceReport_;
    }
}

void TSrQBase::QuoteProcess(std::unique_ptr<TQuote>& PQuote)
{
    if (!PQuote)
        return;
    try {
        openBars_.MakeBar(*PQuote);
        QuoteDTOld = PQuote->DT;
        missedHistoryTrigger();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + whatText(e));
    }
}

void TSrQBase::missedHistoryTrigger()
{
    try {
        IHistoryDownload* hd = AppContext().HistoryDownload;
        const TDateTime now = AppContext().Clock().NowLocal();
        if (!flSaveStart) {
            flSaveStart = true;
            if (hd) {
                hd->SetFirstQText(now);
                if (hd->Working()) {
                    hd->lgc(TrShown(QStringLiteral(
                        "Загрузка пропущенной истории после отсутствия котировок (History Database: TXT)")));
                    hd->DownloadTXT();
                }
                flSaveEnd = true;
                FirstQuoteDT = now;
                LastQuoteDT = now;
            }
        }
        if (flSaveEnd && hd) {
            const int64_t noData = hd->NoDataTime();
            if (noData > 0) {
                const int64_t since = DateTimeToMs(now) - DateTimeToMs(LastQuoteDT);
                if (since >= noData * MSecsPerMinute) {
                    // A pause: the next quote asks for the missed history again.
                    flSaveEnd = false;
                    flSaveStart = false;
                } else if (since > MSecsPerMinute) {
                    LastQuoteDT = now;
                    if (DateTimeToMs(hd->HistTextDT()) >= DateTimeToMs(FirstQuoteDT))
                        hd->SetHistTextDT(now);
                }
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QuoteLastTime: ") + whatText(e));
    }
}

void TSrQBase::Timer()
{
    gTimer.stop();
    try {
        if (BarSinkReady()) {
            const IServerTime& tz = Services().Time();
            openBars_.FlushOpenBars(tz.LocalToGmt(AppContext().Clock().NowLocal()));
        }
        const int64_t mono = AppContext().Clock().MonotonicMs();
        const double interval = double(AppContext().UnloadInterval) * MSecsPerSec;
        if (unloadDue_ || double(mono - lastUnloadMs_) > interval) {
            unloadDue_ = false;
            lastUnloadMs_ = mono;
            if (qbase_ && qbase_->Started()) {
                qbase_->Unload();
                qbase_->SaveData(false);
                // One line a minute at most says that bars were stored (only after a save that
                // wrote everything).
                if (qbase_->LastSaveOk() && barsSinceReport_ > 0 && mono - lastBarReportMs_ >= MSecsPerMinute) {
                    lg(TrShown(QStringLiteral("Сохранено минутных баров: %1")).arg(barsSinceReport_));
                    barsSinceReport_ = 0;
                    lastBarReportMs_ = mono;
                }
            }
        }
        watchDisk();
        if (spare_.capacity() > 0 && mono - spareUsedMs_ > SpareIdleMs)
            ReleaseHistorySpare();
        if (fm && mono - lastSymRefMs_ > 10 * MSecsPerSec) {
            lastSymRefMs_ = mono;
            Q_EMIT SymListRefresh();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Timer: ") + whatText(e));
    }
    TService::Timer();
}

void TSrQBase::watchDisk()
{
    if (!qbase_)
        return;
    if (qbase_->DiskFull() && !diskFullTold_) {
        diskFullTold_ = true;
        const QString text = QStringLiteral(
            "Нет места на диске для базы данных: минутные бары хранятся в памяти и будут сохранены, когда место "
            "освободится");
        lgc(text);
        ServiceAlerts().Raise(this, text);
    } else if (!qbase_->DiskFull() && diskFullTold_ && qbase_->LastSaveOk()) {
        diskFullTold_ = false;
        lgc(QStringLiteral("Место на диске освободилось: минутные бары сохранены"));
    }
}

void TSrQBase::HistParam(bool UnconditionalDownload)
{
    try {
        IHistoryDownload* hd = AppContext().HistoryDownload;
        if (hd) {
            if (UnconditionalDownload) {
                if (hd->Working()) {
                    hd->lgc(TrShown(QStringLiteral("Загрузка %1 истории при первом запуске программы"))
                                .arg(QStringLiteral("TXT")));
                    hd->DownloadTXT();
                }
            } else {
                hd->ShowSettings();
            }
        } else if (!UnconditionalDownload) {
            MessageDlg2Modal(
                QStringLiteral("Для задания параметров загрузки истории необходим сервис Dunmeade History Server."),
                mtError, mbOKOnly, QString(), {});
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".HistParam: ") + whatText(e));
    }
}

TDateTime TSrQBase::NowServerTime()
{
    try {
        const IServerTime& tz = Services().Time();
        const TDateTime v = tz.GmtToGmt1(tz.LocalToGmt(AppContext().Clock().NowLocal()));
        if (!IsValidDateTime(v) || v < ServerTimeFloor)
            return ServerTimeFloor;
        return v;
    } catch (...) {
        return ServerTimeFloor;
    }
}

// ---- History ----

void TSrQBase::GetNextBarDT(int64_t& DTn, int64_t& DTn_Last, int Interval, int64_t* monthEnd)
{
    try {
        if (Interval > 0) {
            DTn_Last = DTn;
            DTn += int64_t(Interval) * MSecsPerMinute;
        } else if (Interval == HistoryDay) {
            // No interval ends on Sunday 00:00: Saturday's and Sunday's bars go to Monday's.
            do {
                if (dayOfTheWeek(dayOf(DTn)) != 7)
                    DTn_Last = DTn;
                DTn = (dayOf(DTn) + 1) * MSecsPerDay;
            } while (dayOfTheWeek(dayOf(DTn)) == 7);
        } else if (Interval == HistoryWeek) {
            DTn_Last = DTn;
            DTn += 7 * MSecsPerDay;
        } else {
            const TDecodedDateTime m = DecodeDateTime(MsToDateTime(DTn - MSecsPerDay));
            const int64_t last = lastDayOfMonth(m.year, m.month);
            // The next month's window starts after this month's last weekday when that comes
            // earlier, so that a Saturday closing the month is in the next month's bar.
            DTn_Last = std::min(last, dayAfterLastWeekday(m.year, m.month)) * MSecsPerDay;
            const int ny = m.month == 12 ? m.year + 1 : m.year;
            const int nm = m.month == 12 ? 1 : m.month + 1;
            DTn = dayAfterLastWeekday(ny, nm) * MSecsPerDay;
            if (monthEnd)
                *monthEnd = last * MSecsPerDay;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("GetHistory.GetNextBarDT: ") + whatText(e));
    }
}

bool TSrQBase::GetHistory(
    THistoryList& hList, int Interval, int SymbolID, TDateTime& LastBarDT, TDateTime DT1, TDateTime DT2, bool AddNull)
{
    takeSpare(hList);
    GetHistoryInto(hList, Interval, SymbolID, LastBarDT, DT1, DT2, AddNull);
    return !hList.empty();
}

void TSrQBase::FreeHistory(THistoryList& hList)
{
    try {
        if (TSrQBase* q = SrQBase())
            q->keepSpare(hList);
        THistoryList().swap(hList);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FreeHistory: ") + whatText(e));
    }
}

// GetHistory works in four phases: the range and the first interval (historyRange), the kind of
// stored bar the intervals are built from (historyBaseBarType), the walk over the intervals
// (historyWalk, with a direct path where every stored bar is one result bar) and the merge of
// the minute still being built (historyLiveMerge).

/// The state of one history request between its phases. Times are integer milliseconds.
struct TSrQBase::THistoryWalk {
    const TSymbolBasic* Symbol = nullptr;
    int SymbolID = 0;
    int Interval = 1;
    bool AddNull = false;
    int64_t Dt1 = 0, Dt2 = 0; ///< the range as the intervals see it
    int64_t DTn = 0, DTn_Last = 0; ///< the current interval (DTn_Last, DTn]
    int64_t MonthEnd = 0; ///< months: the last calendar day of the month stepped from
    int64_t LastBar = 0; ///< the end of the last interval walked
    int64_t Saved = 0; ///< the start of the last interval walked
    int BarType = 1;
    bool Cut = false; ///< the walk stopped at MaxHistoryBars
};

namespace {

/// The stored bars of one symbol and kind, in time order, from the slot of lo to the slot of hi
/// (the store's reading cursor, without its per-bar lookups): days come from the store's day
/// list, their bars from memory or straight from the data file's map.
class TStoredBars {
public:
    /// No store (q null) gives no bar.
    TStoredBars(TQBase* q, int symbolID, int barType, int64_t lo, int64_t hi)
        : q_(q)
        , barType_(barType)
        , last_(QBaseLastSlot(barType))
    {
        const int minDay = q ? q->QBaseMin(symbolID) : 0;
        if (minDay == 0)
            return;
        auto split = [&](int64_t ms, int& day, int& slot) {
            const int64_t d = dayOf(ms);
            day = int(d);
            slot = QBaseSlotOfType(int((ms - d * MSecsPerDay) / MSecsPerMinute), barType);
        };
        split(lo, d1_, m1_);
        split(hi, d2_, m2_);
        if (d1_ < minDay) {
            d1_ = minDay;
            m1_ = 0;
        }
        const int maxDay = q->QBaseMax(symbolID);
        if (d2_ > maxDay) {
            d2_ = maxDay;
            m2_ = last_;
        }
        if (d1_ <= d2_) {
            q->DaysInRange(symbolID, d1_, d2_, days_);
            if (barType != 4)
                q->PrefetchRecords(days_, barType);
        }
        slotLen_ = barType == 1 ? MSecsPerMinute : barType == 2 ? 5 * MSecsPerMinute : MSecsPerHour;
        startDay();
    }

    /// The next present bar: its end (for day bars the day at 00:00) and prices.
    bool Next(int64_t& end, float& o, float& h, float& l, float& c)
    {
        for (;;) {
            if (dayIdx_ >= days_.size())
                return false;
            if (slot_ > slotEnd_) {
                ++dayIdx_;
                startDay();
                continue;
            }
            RdbBar b;
            if (barType_ == 4)
                b = RdbBar{days_[dayIdx_]->Day.O, days_[dayIdx_]->Day.H, days_[dayIdx_]->Day.L, days_[dayIdx_]->Day.C};
            else
                b = bars_[slot_];
            const int slot = slot_++;
            // A damaged value (NaN, infinity) is never handed out as a bar.
            if (b.O == 0 || !std::isfinite(b.O) || !std::isfinite(b.H) || !std::isfinite(b.L) || !std::isfinite(b.C))
                continue;
            const int64_t day = days_[dayIdx_]->Day.Day;
            end = barType_ == 4 ? day * MSecsPerDay : day * MSecsPerDay + int64_t(slot + 1) * slotLen_;
            o = b.O;
            h = b.H;
            l = b.L;
            c = b.C;
            return true;
        }
    }

    /// The present bars of the current day, handed to f(end, bar) in order, then the next day;
    /// a faster form of Next for the direct path. f returns false to stop.
    template <class F> void ForEach(F&& f)
    {
        for (; dayIdx_ < days_.size(); ++dayIdx_, startDay()) {
            const int64_t base = int64_t(days_[dayIdx_]->Day.Day) * MSecsPerDay;
            for (; slot_ <= slotEnd_; ++slot_) {
                const RdbBar& b = bars_[slot_];
                if (b.O == 0 || !std::isfinite(b.O) || !std::isfinite(b.H) || !std::isfinite(b.L)
                    || !std::isfinite(b.C))
                    continue;
                if (!f(base + int64_t(slot_ + 1) * slotLen_, b))
                    return;
            }
        }
    }

private:
    void startDay()
    {
        bars_ = nullptr;
        while (dayIdx_ < days_.size()) {
            PldDay p = days_[dayIdx_];
            slot_ = p->Day.Day == d1_ ? m1_ : 0;
            slotEnd_ = p->Day.Day == d2_ ? m2_ : last_;
            if (barType_ == 4)
                return;
            bars_ = q_->ReadBars(p, barType_);
            if (bars_)
                return;
            ++dayIdx_; // a record that cannot be read gives no bar
        }
    }

    TQBase* q_;
    int barType_;
    int last_;
    int d1_ = 1, m1_ = 0, d2_ = 0, m2_ = 0;
    int64_t slotLen_ = MSecsPerMinute;
    std::vector<PldDay> days_;
    size_t dayIdx_ = 0;
    int slot_ = 0;
    int slotEnd_ = -1;
    const RdbBar* bars_ = nullptr;
};

} // namespace

void TSrQBase::takeSpare(THistoryList& list)
{
    spareUsedMs_ = AppContext().Clock().MonotonicMs();
    if (list.capacity() < spare_.capacity())
        list.swap(spare_);
}

void TSrQBase::keepSpare(THistoryList& list)
{
    if (list.capacity() < SpareMinBars || list.capacity() <= spare_.capacity())
        return;
    list.clear();
    spare_.swap(list);
    spareUsedMs_ = AppContext().Clock().MonotonicMs();
}

THistoryList TSrQBase::GetHistory(
    int Interval, int SymbolID, TDateTime& LastBarDT, TDateTime DT1, TDateTime DT2, bool AddNull)
{
    THistoryList list;
    takeSpare(list);
    GetHistoryInto(list, Interval, SymbolID, LastBarDT, DT1, DT2, AddNull);
    return list;
}

void TSrQBase::GetHistoryInto(
    THistoryList& list, int Interval, int SymbolID, TDateTime& LastBarDT, TDateTime DT1, TDateTime DT2, bool AddNull)
{
    list.clear();
    try {
        THistoryWalk w;
        if (!historyRange(w, Interval, SymbolID, DT1, DT2, AddNull))
            return;
        historyBaseBarType(w);
        historyWalk(w, list);
        historyLiveMerge(w, list);
        LastBarDT = MsToDateTime(w.LastBar);
        if (list.empty()) {
            LastBarDT = MsToDateTime(w.Saved);
        } else if (!AddNull && w.LastBar != DateTimeToMs(list.back().DT)) {
            LastBarDT = MsToDateTime(w.Saved);
        }
        lgd(QStringLiteral("LastBarDT ") + dtText(LastBarDT));
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".GetHistory: ") + whatText(e));
    }
}

bool TSrQBase::historyRange(THistoryWalk& w, int Interval, int SymbolID, TDateTime DT1, TDateTime DT2, bool AddNull)
{
    w.Symbol = AppContext().Symbols().SymbolByID(SymbolID);
    // While the check runs there is no store yet: the intervals are still walked (empty bars,
    // the open minute from the cache). A service that did not start serves nothing.
    const bool open = qbase_ && qbase_->Started();
    if (!w.Symbol || !(open || StartWait))
        return false;
    if (!IsValidDateTime(DT1) || !IsValidDateTime(DT2)) {
        lgd(TrShown(QStringLiteral("Запрос истории: неверный интервал времени")));
        return false;
    }
    if (Interval == 0 || Interval < HistoryMonth)
        Interval = 1;
    if (DT2 < 1e-7)
        DT2 = NowServerTime();
    // Nothing is stored outside the store's days: the range is kept within them (with a year
    // to spare for week and month boundaries).
    if (DT1 < 0)
        DT1 = 0;
    if (DT2 > HistoryLastDay)
        DT2 = HistoryLastDay;
    int64_t dt1 = DateTimeToMs(DT1);
    int64_t dt2 = DateTimeToMs(DT2);
    if (dt1 > dt2)
        return false;
    w.SymbolID = SymbolID;
    w.Interval = Interval;
    w.AddNull = AddNull;

    // The first interval (DTn_Last, DTn].
    if (Interval > 0) {
        dt1 = floorDiv(dt1, MSecsPerMinute) * MSecsPerMinute;
        w.DTn = dt1;
        GetNextBarDT(w.DTn, w.DTn_Last, Interval);
    } else if (Interval == HistoryDay) {
        dt1 = (dayOf(dt1) + 1) * MSecsPerDay;
        dt2 = (dayOf(dt2) + 1) * MSecsPerDay;
        w.DTn = dt1;
        w.DTn_Last = dt1 - MSecsPerDay;
    } else if (Interval == HistoryWeek) {
        const int64_t d1 = dayOf(dt1);
        const int64_t d2 = dayOf(dt2);
        dt1 = (d1 - DayOfWeek(double(d1))) * MSecsPerDay;
        dt2 = (d2 - DayOfWeek(double(d2)) + 7) * MSecsPerDay;
        w.DTn = dt1;
        GetNextBarDT(w.DTn, w.DTn_Last, Interval);
    } else {
        const TDecodedDateTime a = DecodeDateTime(MsToDateTime(dt1));
        const TDecodedDateTime b = DecodeDateTime(MsToDateTime(dt2));
        dt1 = (DayNumber(EncodeDate(a.year, a.month, 1)) - 1) * MSecsPerDay;
        dt2 = lastDayOfMonth(b.year, b.month) * MSecsPerDay;
        w.DTn = dt1;
        GetNextBarDT(w.DTn, w.DTn_Last, Interval, &w.MonthEnd);
    }
    w.Dt1 = roundUpMinuteMs(dt1);
    w.Dt2 = roundUpMinuteMs(dt2);
    w.LastBar = w.DTn;
    w.Saved = w.DTn_Last;
    return true;
}

void TSrQBase::historyBaseBarType(THistoryWalk& w) const
{
    // The grid is anchored at DT1, so five-minute or hourly bars are used only when DT1 lies
    // on their own grid.
    const int64_t anchorMinute = floorDiv(w.Dt1, MSecsPerMinute);
    w.BarType = 1;
    if (w.Interval < 1)
        w.BarType = 4;
    else if (w.Interval >= 60 && w.Interval % 60 == 0 && anchorMinute % 60 == 0)
        w.BarType = 3;
    else if (w.Interval >= 5 && w.Interval % 5 == 0 && anchorMinute % 5 == 0)
        w.BarType = 2;
}

void TSrQBase::historyWalk(THistoryWalk& w, THistoryList& list)
{
    lgd(TrShown(QStringLiteral("Запрос истории: ")) + dtTextMs(w.Dt1) + QStringLiteral(" - ") + dtTextMs(w.Dt2)
        + QStringLiteral("  ") + QStringLiteral("DTn_Last ") + dtTextMs(w.DTn_Last) + QStringLiteral(" DTn ")
        + dtTextMs(w.DTn));
    const int64_t barLen = w.BarType == 1 ? MSecsPerMinute
        : w.BarType == 2                  ? 5 * MSecsPerMinute
        : w.BarType == 3                  ? MSecsPerHour
                                          : 0;
    // The stored bars, from the bar that ends at DT1 to the one that ends a minute after DT2.
    TQBase* store = qbase_ && qbase_->Started() ? qbase_.get() : nullptr;
    TStoredBars bars(store, w.SymbolID, w.BarType, w.Dt1 - MSecsPerMinute, w.Dt2);
    list.reserve(list.size()
        + expectedBars(w.Interval, w.Dt1, w.Dt2, w.AddNull, store ? store->QBaseMin(w.SymbolID) : 0,
            store ? store->QBaseMax(w.SymbolID) : 0));
    prefaultList(list);

    if (!w.AddNull && w.Interval > 0 && int64_t(w.Interval) * MSecsPerMinute == barLen) {
        // Every stored bar is one result bar: those that end in (DT1, end of the last interval].
        const int64_t kLast = std::max<int64_t>(1, ceilDiv(w.Dt2 - w.Dt1, barLen));
        w.LastBar = w.Dt1 + kLast * barLen;
        w.Saved = w.LastBar - barLen;
        w.DTn_Last = w.LastBar;
        const TSymbolBasic* symbol = w.Symbol;
        const int64_t lo = w.Dt1, hi = w.LastBar;
        bars.ForEach([&](int64_t end, const RdbBar& b) {
            if (end <= lo)
                return true;
            if (end > hi)
                return false;
            list.push_back(THistoryBar{symbol, MsToDateTime(end), b.O, b.H, b.L, b.C});
            if (list.size() < MaxHistoryBars)
                return true;
            w.Cut = true;
            return false;
        });
        if (w.Cut)
            Eo(Caption + QStringLiteral(".GetHistory: ") + QStringLiteral("слишком много баров, запрос обрезан: ")
                + QString::number(list.size()));
        return;
    }

    struct {
        bool has = false;
        int64_t dt = 0;
        float o = 0, h = 0, l = 0, c = 0;
    } pending;
    bool barsDone = false;
    const int64_t addDay = w.Interval < 1 ? MSecsPerDay : 0;
    for (;;) {
        w.LastBar = w.DTn;
        w.Saved = w.DTn_Last;
        bool have = false;
        THistoryBar cur;
        cur.Symbol = w.Symbol;
        cur.DT = MsToDateTime(w.DTn);
        for (;;) {
            if (!pending.has) {
                if (barsDone)
                    break;
                int64_t end = 0;
                if (!bars.Next(end, pending.o, pending.h, pending.l, pending.c)) {
                    barsDone = true;
                    break;
                }
                pending.has = true;
                pending.dt = roundUpMinuteMs(end) + addDay;
            }
            if (pending.dt > w.DTn)
                break; // a later interval's bar
            if (pending.dt > w.DTn_Last) {
                mergeBar(cur, !have, pending.o, pending.h, pending.l, pending.c);
                have = true;
            }
            pending.has = false;
        }
        // Without a stored bar cur is the empty bar of the interval.
        if (have || w.AddNull)
            list.push_back(cur);
        if (list.size() >= MaxHistoryBars) {
            Eo(Caption + QStringLiteral(".GetHistory: ") + QStringLiteral("слишком много баров, запрос обрезан: ")
                + QString::number(list.size()));
            w.Cut = true;
            break;
        }
        const int64_t before = w.DTn;
        GetNextBarDT(w.DTn, w.DTn_Last, w.Interval, &w.MonthEnd);
        w.DTn = roundUpMinuteMs(w.DTn);
        w.DTn_Last = roundUpMinuteMs(w.DTn_Last);
        if (w.DTn <= before)
            break; // a step that does not move ends the walk
        if (w.Interval > 0 && !w.AddNull && w.DTn < w.Dt2) {
            // Intervals without bars give nothing: go straight to the one of the next stored
            // bar, or to the last one when no bar is left.
            const int64_t len = int64_t(w.Interval) * MSecsPerMinute;
            const int64_t kLast = std::max<int64_t>(1, ceilDiv(w.Dt2 - w.Dt1, len));
            int64_t k = kLast;
            if (pending.has)
                k = std::min(k, ceilDiv(pending.dt - w.Dt1, len));
            else if (!barsDone)
                k = 0;
            if (w.Dt1 + k * len > w.DTn) {
                w.DTn = w.Dt1 + k * len;
                w.DTn_Last = w.DTn - len;
            }
        }
        // For months the walk ends as it would with the window starting at the month's last
        // calendar day.
        const int64_t start = w.Interval == HistoryMonth ? w.MonthEnd : w.DTn_Last;
        if (!(start < w.Dt2 || w.DTn < w.Dt2))
            break;
    }
}

void TSrQBase::historyLiveMerge(THistoryWalk& w, THistoryList& list)
{
    const TOpenBar* live = w.Cut ? nullptr : openBars_.Get(w.SymbolID);
    if (!live)
        return;
    const int64_t end = w.DTn_Last;
    // Months: the live minute counts up to the end of the last month's last calendar day; a bar
    // made for it is stamped like the month's bar.
    const int64_t liveEnd = w.Interval == HistoryMonth ? w.MonthEnd + MSecsPerDay : end;
    const int64_t stamp = w.Interval == HistoryMonth ? w.LastBar : end;
    const int64_t cT = DateTimeToMs(Services().Time().GmtToGmt1(live->LastDT));
    lgd(TrShown(QStringLiteral("Последний бар интервала: %1,  №%2")).arg(dtTextMs(cT)).arg(list.size()));
    if (!(w.Saved < cT && cT <= liveEnd))
        return;
    auto inLast = [&](const THistoryBar& b) {
        const int64_t t = DateTimeToMs(b.DT);
        return w.Saved < t && t <= liveEnd;
    };
    auto appendEmpty = [&]() -> THistoryBar& {
        THistoryBar b;
        b.Symbol = w.Symbol;
        b.DT = MsToDateTime(stamp);
        list.push_back(b);
        return list.back();
    };
    bool used = false;
    if (!list.empty()) {
        lgd(TrShown(QStringLiteral("Время текущего бара real-time: ")) + dtText(list.back().DT));
        if (inLast(list.back())) {
            mergeLive(list.back(), *live);
            used = true;
        } else if (!w.AddNull) {
            mergeLive(appendEmpty(), *live);
            used = true;
        }
    } else if (!w.AddNull) {
        mergeLive(appendEmpty(), *live);
        used = true;
    }
    if (used)
        lgd(TrShown(QStringLiteral("Использован кэш котировок")));
}

// ---- Free routines ----

TSrQBase* SrQBase()
{
    if (!HasAppContext())
        return nullptr;
    TSrQBase* s = AppContext().SrQBase;
    return s && !s->fDestroy ? s : nullptr;
}

bool StartHD()
{
    try {
        TSrQBase* s = SrQBase();
        if (!s || s->StartWait)
            return false;
        if (s->Status != 1)
            s->Start();
        return s->Status == 1;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("StartHD: ") + whatText(e));
        return false;
    }
}
