#pragma once
// TSrQBase, the "History Database" service: the one client service of the quote road that turns
// live quotes into one-minute bars and keeps them in the quote database (TQBase), and the way
// every other part of the program reads bars of any interval (GetHistory).
//
// The service owns the open store from a successful Start to Stop, and the open one-minute bars
// (TOpenBarCache). Finished minute bars reach the store from the cache's MakeBar (the next
// minute's first quote) or from the 20 ms service timer once the minute has passed; a late
// quote of a written minute writes the whole bar again. The store is unloaded and saved every
// UnloadInterval seconds.
//
// There is at most one instance. SrQBase() gives it while it exists (null otherwise, also after
// it has been destroyed); every caller checks it. While the store is not open (before the first
// start, after a failed start, after Stop) GetHistory returns no history.
//
// One process per database: Start takes the database's lock before the check; when another
// copy of the program holds it the service stays stopped and its status text says so.
//
// A full disk is said once (status text and alert); the store keeps the unsaved bars in memory
// and the next save that succeeds writes them, which is said too. "Сохранено минутных баров"
// is logged only after a save that wrote everything.
//
// The database check runs before the store opens. By default it runs on a worker thread
// (TQBaseCheckJob) and Start completes when it reports back: StartWait is set meanwhile and a
// second Start returns at once. A test may install a check that answers at once (SetStartCheck).
//
// The history download service is reached through IHistoryDownload (the context's
// HistoryDownload while that service exists); without it the missed-history trigger only keeps
// its states.
#include "model/mn_DateTime.h"
#include "qbase/sr_OpenBarCache.h"
#include "qbase/sr_QBaseObject.h"
#include "services/sr_HistoryLinks.h"
#include "services/sr_Object.h"

#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TSymbolBasic;
class TQBaseCheckJob;
class TQBaseLock;

/// One bar of a history list. Prices are all 0 in an empty bar.
struct THistoryBar {
    /// The requested symbol (owned by the symbol model, which outlives every list).
    const TSymbolBasic* Symbol = nullptr;
    /// The end boundary of the bar's interval (server time).
    TDateTime DT = 0;
    float O = 0, H = 0, L = 0, C = 0;
};
using THistoryList = std::vector<THistoryBar>;

/// Interval kinds of GetHistory: above 0 a number of minutes.
constexpr int HistoryDay = -1;
constexpr int HistoryWeek = -2;
constexpr int HistoryMonth = -3;
/// The most bars one request returns; a longer walk is cut there and logged.
constexpr size_t MaxHistoryBars = 4000000;

/// The program's symbols as the store sees them (the symbol model of the current context).
class TQBaseModelSymbols : public IQBaseSymbols {
public:
    bool SymbolExists(int symbolID) const override;
    QString UpperName(int symbolID) const override;
    QString Name(int symbolID) const override;
    QString DMName(int symbolID) const override;
    int FRound(int symbolID) const override;
    int FindSymbol(const QString& upperName) const override;
    /// The upper-case names of the symbols FindSymbol finds (the database check's list).
    QSet<QString> UpperNames() const;
};

/// Runs the database check of a start and reports its result (300..305, as for TQBaseCheckFn)
/// through done, now or later on the main thread; 0 asks the store to make missing files without
/// a check.
using TQBaseStartCheck = std::function<void(const QString& baseFileName, std::function<void(int code)> done)>;

class TSrQBase : public TService, public IBarSink {
    Q_OBJECT
public:
    /// Takes Services().NewServiceID like every service; becomes SrQBase().
    TSrQBase();
    ~TSrQBase() override;

    // ---- Fields ----
    /// Full path of the store's data file (.q1), resolved at creation.
    QString BaseFile;
    /// The missed-history trigger fired for the current run of quotes.
    bool flSaveStart = false;
    /// It fired while the history download service was there: the pause watch is active.
    bool flSaveEnd = false;
    /// Local time of the quote that fired the trigger, and of the last heartbeat.
    TDateTime FirstQuoteDT = 0;
    TDateTime LastQuoteDT = 0;
    /// GMT time of the last quote processed.
    TDateTime QuoteDTOld = 0;
    /// A start is in progress (the database check runs).
    bool StartWait = false;

    /// The open store while the service works; null otherwise.
    TQBase* QBase() const { return qbase_.get(); }
    /// The open one-minute bars built from the quotes received.
    TOpenBarCache& OpenBars() { return openBars_; }

    // ---- Service ----
    void Start() override;
    void Stop() override;
    void Timer() override;
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override;

    /// Asks for the first-run history download (UnconditionalDownload) or opens the history
    /// download settings.
    void HistParam(bool UnconditionalDownload);

    /// Replaces how a start checks the database (tests; empty restores the worker-thread check).
    void SetStartCheck(TQBaseStartCheck check) { startCheck_ = std::move(check); }

    // ---- History ----
    /// Bars of one symbol from DT1 to DT2 (server time; DT2 below 1e-7 means now) at an interval
    /// of Interval minutes (> 0) or a day, week or month (-1, -2, -3; 0 and below -3 mean one
    /// minute), stamped with the end of their interval, in ascending order. With AddNull an
    /// interval without bars gives an empty bar. LastBarDT: the end of the last interval when
    /// the list ends with its bar, else its start. Empty when the symbol or the store is missing
    /// or the range is reversed (LastBarDT is then left alone).
    THistoryList GetHistory(
        int Interval, int SymbolID, TDateTime& LastBarDT, TDateTime DT1, TDateTime DT2, bool AddNull);
    /// The same, in the callers' form: true with bars in hList, or false with hList empty.
    bool GetHistory(THistoryList& hList, int Interval, int SymbolID, TDateTime& LastBarDT, TDateTime DT1, TDateTime DT2,
        bool AddNull);
    /// The same, built straight into the caller's list (its memory is reused: cleared first).
    void GetHistoryInto(THistoryList& list, int Interval, int SymbolID, TDateTime& LastBarDT, TDateTime DT1,
        TDateTime DT2, bool AddNull);
    /// Releases a list's bars and memory; an empty list is allowed. The memory of a long list
    /// goes back to the History Database (HistorySpare) for the next request.
    static void FreeHistory(THistoryList& hList);
    /// The memory kept from the last long list given back: lists of the next requests are built
    /// in it, so a long request does not take fresh memory (and its page faults) every time. It
    /// is released after SpareIdleMs without a request.
    size_t HistorySpareCapacity() const { return spare_.capacity(); }
    void ReleaseHistorySpare() { THistoryList().swap(spare_); }
    static constexpr int64_t SpareIdleMs = 60000;
    /// Lists shorter than this are not kept.
    static constexpr size_t SpareMinBars = 4096;

    /// The current server time, never before 2016-09-30 00:00.
    static TDateTime NowServerTime();

    // ---- IBarSink ----
    bool BarSinkReady() const override;
    void PutBar(int symbolID, TDateTime endServer, float open, float high, float low, float close) override;

    /// The interval boundaries of one step of a history walk (exposed for tests): minutes,
    /// day, week or month after (DTn_Last, DTn]. monthEnd gets, for months, the last calendar
    /// day of the month stepped from.
    static void GetNextBarDT(int64_t& DTn, int64_t& DTn_Last, int Interval, int64_t* monthEnd = nullptr);

Q_SIGNALS:
    /// The database window refreshes its symbol list.
    void SymListRefresh();
    /// A start began (true) or ended (false): the main window is disabled meanwhile.
    void StartWaitChanged(bool waiting);
    /// The store opened: the floating chart reloads its ticks from the database.
    void DatabaseStarted();

private:
    class THost;
    struct THistoryWalk;
    // The phases of GetHistory.
    bool historyRange(THistoryWalk& w, int Interval, int SymbolID, TDateTime DT1, TDateTime DT2, bool AddNull);
    void historyBaseBarType(THistoryWalk& w) const;
    void historyWalk(THistoryWalk& w, THistoryList& list);
    void historyLiveMerge(THistoryWalk& w, THistoryList& list);
    void finishStart(const QString& baseName, int code);
    void missedHistoryTrigger();
    QString resolveBaseFile(const QString& stored);
    void endStartWait();

    std::unique_ptr<THost> host_;
    TOpenBarCache openBars_{*this};
    TQBaseModelSymbols symbols_;
    std::unique_ptr<TQBase> qbase_;
    std::unique_ptr<TQBaseCheckJob> checkJob_;
    /// The database's lock, taken before the check and handed to the store it opens.
    std::unique_ptr<TQBaseLock> lock_;
    /// The user was told that the disk is full (once, until a save succeeds again).
    bool diskFullTold_ = false;
    void watchDisk();
    TQBaseStartCheck startCheck_;
    /// Monotonic milliseconds of the last periodic save and the last symbol-list refresh.
    int64_t lastUnloadMs_ = 0;
    bool unloadDue_ = true;
    int64_t lastSymRefMs_ = 0;
    // Bars handed to the store since the last report line, and when that line was written.
    int64_t barsSinceReport_ = 0;
    int64_t lastBarReportMs_ = 0;
    /// Counts starts, so that a check that reports after a Stop or a later Start is ignored.
    int startSerial_ = 0;
    /// See HistorySpareCapacity.
    THistoryList spare_;
    int64_t spareUsedMs_ = 0;
    /// Builds into the spare memory when the list has less.
    void takeSpare(THistoryList& list);
    void keepSpare(THistoryList& list);
};

/// The History Database service while it exists; null otherwise.
TSrQBase* SrQBase();
/// Starts the History Database service when it exists, is not starting and is stopped; whether
/// it works afterwards. False while no service exists or a start is in progress.
bool StartHD();
