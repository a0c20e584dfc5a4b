#pragma once
// TsrTS, the "TradeStation" service: makes the program a data source of TradeStation through
// the SDK library in the work folder.
//
// The SDK calls six callbacks on its own thread; they only store the request in the shared
// store (TTsRequests, under its lock) and return. Two 50 ms timers of the service answer the
// stored requests on the user-interface thread: TimerData the snapshots, symbol lists and
// exchange lists, TimerHist the history requests (bars from the History Database through
// IHistorySource, ticks from the per-year tick file). QuoteProcess sends the real-time
// updates of the subscribed symbols, found through the store's index by name. Every call into
// the SDK happens on the user-interface thread, outside the store's lock.
//
// The platform parts (the SDK library, the registry, the process list and the program
// starter) are interfaces that tests replace. Starting TradeStation asks first through
// PromptHandler, which the window part installs to show the start dialog.
#include "feeds/sr_TSMaps.h"
#include "services/sr_HistorySource.h"
#include "services/sr_Object.h"

#include <QPointer>
#include <QTimer>
#include <deque>
#include <memory>

class ITsSdk;
class IRegistry;
class IProcessList;
class IServerTime;
class TSymbolBasic;
class TLargeBuffer;

/// The tick file lines read at most for one request.
constexpr int MaxTickAnswer = 2000000;
/// The longest line of a tick file that is read.
constexpr int MaxTickLineBytes = 1024;

class TsrTS : public TService {
    Q_OBJECT
public:
    TsrTS();
    ~TsrTS() override;

    // ---- Fields (names as stored) ----
    bool isInitialized = false;
    bool DataSrc = true;
    bool DebugSDK = false;
    bool RunTS = true;
    bool RunTSReq = true;
    int SVer = 1;
    bool Port = false;
    /// "/TSPORT" was given: Port is forced on.
    bool PortForced = false;
    QString SDK_DLL;
    QString SDK_Activator;
    QString SDKKey;
    bool TMSShift = false;
    int TMS = 2;
    TDateTime TMSL = 0;
    TDateTime TMSZ = 0;
    bool NoSpread = false;
    QString TSParam;

    /// The stored requests (shared with the SDK's thread).
    TTsRequests Requests;
    QTimer TimerData;
    QTimer TimerHist;

    // ---- Platform (replaced by tests) ----
    std::unique_ptr<ITsSdk> Sdk;
    std::unique_ptr<IRegistry> Registry;
    std::unique_ptr<IProcessList> ProcessList;
    /// The Windows system folder ("" where there is none).
    QString SystemFolder;
    /// Whether TradeStation can run on this system (TradeStationRunsHere()).
    bool TradeStationSupported = false;
    /// Whether the SDK needs the Microsoft C++ runtime (Windows only).
    bool RuntimeNeeded = false;
    /// The program's own executable path (written for the SDK's autostart).
    QString ExePath;
    /// The history source (the program's one unless a test sets its own).
    std::function<IHistorySource*()> History;

    // ---- Running ----
    void Start() override;
    void Stop() override;
    void QuoteProcess(std::unique_ptr<TQuote>& PQuote) override;
    /// Loads and initialises the SDK and registers the callbacks; true when initialised.
    bool Start_SDK();
    /// Forgets every stored request and subscription.
    void ResetData();
    /// A service log line written only while DebugSDK is on.
    void lgx(const QString& s);
    /// The runtime check: "OK" in msg and true, or false with the reason. Only with
    /// mayInstall is the runtime installer run.
    bool CheckVC(QString& msg, bool mayInstall);

    /// One pass of each timer (their timeouts run them).
    void TimerDataPass();
    void TimerHistPass();
    /// A tick file is read in steps of this many bytes, each ending with the progress text; the
    /// event loop runs between two steps (the window paints, Stop can end the read).
    static constexpr qint64 TickStepBytes = 1 << 20;
    /// A tick file is being read; the history requests behind it wait.
    bool TickReadRunning() const { return tickRead_ != nullptr; }

    // ---- Starting TradeStation ----
    /// Starts TradeStation unless it runs, asking first (PromptHandler) with RunTSReq.
    void StartTS();
    /// Starts TradeStation unless it runs, without asking.
    void StartTS1();
    /// Said where the feed cannot work here: in its window, as its status text, in its log and
    /// at "Start TradeStation" (Russian; the windows translate it).
    static QString NotAvailableText() { return QStringLiteral("Сервис TradeStation на этой системе недоступен"); }
    /// Whether the feed can work on this system: a portable TradeStation, an installed one whose
    /// version can be read, or a system TradeStation runs on.
    bool AvailableHere() const;
    /// Shows the start dialog for a service (the window part installs it; without it StartTS
    /// only logs that it cannot ask).
    static std::function<void(TsrTS&)>& PromptHandler();
    /// Sets RunTSReq and writes it to the section at once (the dialog's check box).
    void SetRunTSReq(bool value);
    /// OrPlat.exe's path from the registry, "" when the key is missing.
    QString OrPlatPath() const;
    /// The work area file under TradeStation's root (the parent of OrPlat.exe's folder).
    static QString WorkAreaPath(const QString& orPlatPath);

    // ---- Window commands ----
    /// Ctrl+X: toggles DebugSDK and stores it as [Main] DebugSDK.
    void ToggleDebugSDK();
    /// Apply while stopped: keeps or ends the SDK activation as DataSrc says.
    void ApplyActivation();

    /// The memory of the records of the last history answer, kept for the next answer (a long
    /// answer then packs into it instead of into fresh memory); released after RecordsIdleMs
    /// without a history answer and on Stop.
    size_t HistoryRecordsCapacity() const;
    static constexpr int64_t RecordsIdleMs = 60000;

    /// The packed 48-byte bars of a history answer: times turned from server time to GMT minus
    /// one minute, prices plus s. False when the memory for them cannot be had.
    static bool PackHistoryBars(
        TLargeBuffer& out, const std::vector<TSourceBar>& bars, const IServerTime& time, double s);
    /// The nine field entries of a real-time update.
    static void PackRealTime(QByteArray& out, const TQuote& q, const TSymbolBasic& sym, double s);
    /// The snapshot's eight field entries.
    static void PackSnapshot(QByteArray& out, TDateTime gmt, const TSymbolBasic& sym, double s);
    /// The symbol list answer's records for a requested name (all symbols, at most 200, when
    /// the name is unknown).
    QByteArray SymbolListRecords(const QString& name, int& count);

    /// Half the spread to remove for a symbol's bid and ask (NoSpread).
    double HalfSpread(const TSymbolBasic& sym, double bid, double ask) const;

Q_SIGNALS:
    /// RunTSReq changed outside the settings window.
    void RunTSReqChanged(bool value);
    /// The settings window should show its log tab.
    void ShowLogTab();
    /// TradeStation is missing: the main window shows its set-up link (WatchTsSetupLink).
    void SetupLinkRequested();

private:
    void answerSnapshot(const TMapDwordToString::Entry& e);
    void answerSymbolList(const TMapDwordToString::Entry& e);
    void answerExchangeList(const TMapDwordToString::Entry& e);
    void answerHistory(const TMapDwordToHistoryRequestItem& item);
    bool answerTicks(const TMapDwordToHistoryRequestItem& item, const TSymbolBasic& sym);
    /// Answers the queued history requests in order until one starts a tick file read.
    void answerQueuedHistory();
    /// Reads the tick file up to its next progress point; true when the reading is over.
    bool tickStep();
    /// Answers the request with the ticks kept and ends the read.
    void tickFinish();
    /// The next step of the tick read, after the event loop ran.
    void tickContinue();
    void tickAbandon();
    struct TTickRead;
    std::unique_ptr<TTickRead> tickRead_;
    std::deque<TMapDwordToHistoryRequestItem> histQueue_;
    /// Requests.Resets() when histQueue_ was filled: a later reset drops it and the tick read.
    uint64_t resetsSeen_ = 0;
    void flushCallbackLog();
    void runActivator(const QString& args, const char* errorName);
    bool startProgram(const QString& program, const QStringList& args, const QString& dir, QString& error);
    IHistorySource* history() const;
    int64_t monotonicMs() const;
    std::unique_ptr<TLargeBuffer> records_;
    int64_t recordsUsedMs_ = 0;
    QByteArray rtFields_;
    std::vector<uint32_t> rtIds_;
};

/// The TradeStation service while it exists.
TsrTS* srTS();

/// The start dialog's countdown: Tag 6, one step a second; the yes button reads "Да (n)" while
/// the count is above 0, and "Да" with the yes action at 0.
struct TTsStartCountdown {
    int Tag = 6;
    /// One step: the yes button's text; true when the yes action is due now.
    bool Step(QString& yesText);
};

/// The start dialog's place: the saved one, unless it reaches past the screen's right or
/// bottom edge (or was never saved, -1); then centred horizontally and one window height above
/// the vertical centre.
QPoint TsStartPlacement(const QSize& screen, const QSize& window, int savedLeft, int savedTop);
