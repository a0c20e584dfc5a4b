#pragma once
// The end of the main window's life without its widgets: the close request (its question and
// the TradeStation warning, both shown without waiting), then the close itself as a chain of
// deferred steps: settings and day values saved, every working service stopped with at most
// 100 stop calls and about 5 s per service, the services unlinked from every list and freed,
// the timers and the log panel let go. Nothing here waits or pumps the event loop: each wait is
// a state and the next step is scheduled through Defer.
//
// A log-off (the session ends, SIGTERM, SIGHUP) sets WindowsLogoff and closes without any
// question; one that arrives during the start-up is carried out as soon as the start-up ends.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TIniFile;
class TMainControl;
class TService;
class IProgressView;

struct TCloseHooks {
    /// Whether the TradeStation feed works.
    std::function<bool()> TradeStationWorking;
    /// Whether a restart of the program asked for the close (no question then).
    std::function<bool()> RestartRequested;
    /// Whether a process of this name (upper-cased) runs.
    std::function<bool(const QString& exeUpper)> ProcessRunning;
    /// The close was confirmed: the window hides (the tray icon too).
    std::function<void()> HideWindow;
    /// The window is disabled for the close and enabled again at its end.
    std::function<void(bool enabled)> EnableWindow;
    /// Saves the day values (Marrowind.sym).
    std::function<void()> SaveDayData;
    /// Closes and frees the floating window.
    std::function<void()> CloseFloating;
    /// Writes the window's own keys at close: [frmMain] LogSound and LogShow, the quote grid's
    /// rows and columns. Runs inside the close's settings batch.
    std::function<void(TIniFile& ini)> WriteWindowKeys;
    /// Saves the database control object's server date.
    std::function<void()> SaveSSMC;
    /// Switches the window's timers off (the main timer and the tick timer).
    std::function<void()> StopTimers;
    /// The services grid stops painting its data rows.
    std::function<void()> GridDrawingOff;
    /// Drops a service from every list outside the framework (grid rows, windows) before it is
    /// freed.
    std::function<void(TService* service)> Unlink;
    /// The log panel goes: later log lines go to the file only.
    std::function<void()> LogPanelGone;
    /// The sequence has ended: the window may go.
    std::function<void()> Finished;
    /// Runs step after delayMs on the event loop (a single-shot timer unless a test sets it).
    std::function<void(int delayMs, std::function<void()> step)> Defer;
};

class TCloseSequence : public QObject {
    Q_OBJECT
public:
    /// ini is Marrowind.ini and main the window's controller; both outlive the sequence.
    TCloseSequence(TIniFile& ini, TMainControl& main, QObject* parent = nullptr);
    ~TCloseSequence() override;

    TCloseHooks Hooks;
    /// Set when an update install asked for the close (no question then).
    bool UpdateClose = false;
    /// Most stop calls per service.
    static constexpr int MaxStopCalls = 100;
    /// Time bound of one service's stop, on the monotonic clock.
    int StopBoundMs = 5000;
    /// Pause between two stop calls (100 calls take about the time bound).
    int StopRetryMs = 50;

    /// The close request (FormCloseQuery). Refused while starting up (a log-off then waits for
    /// the end of the start-up). Returns true when the close sequence has started.
    bool Request();
    /// The session ends: no question, the close starts now or right after the start-up.
    void SessionEnd();

    /// The sequence runs (AppClosing is set).
    bool Running() const { return state_ != sIdle && state_ != sDone; }
    /// The sequence has ended; the window may be destroyed.
    bool Done() const { return state_ == sDone; }
    /// Stop calls made per service caption, in order (for the log and tests).
    struct TStopReport {
        QString Caption;
        int Calls = 0;
        bool Stopped = false;
    };
    const std::vector<TStopReport>& StopReports() const { return reports_; }

private:
    enum TState { sIdle, sSave, sStop, sStopWait, sFree, sTimers, sDone };

    void afterQuestion();
    void begin();
    void formClose();
    void schedule(int delayMs);
    void step();
    void saveStep();
    void stopStep();
    void callStop();
    void freeStep();
    void endStep();
    void progressText(const QString& text);

    TIniFile& ini_;
    TMainControl& main_;
    TState state_ = sIdle;
    bool asking_ = false;
    bool pendingLogoff_ = false;
    std::unique_ptr<IProgressView> progress_;
    std::vector<QPointer<TService>> toStop_;
    size_t stopIndex_ = 0;
    int stopCalls_ = 0;
    int64_t stopStartMs_ = 0;
    std::vector<TStopReport> reports_;
};

/// The window's destruction at process end: removes Restart.flag and writes the end lines of
/// the main log file. The other copies are ended by the exit actions after the loop, not here.
void FormDestroyActions();
