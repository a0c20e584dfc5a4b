#pragma once
// The database check on a worker thread. The check reads and writes only files; it runs on one
// worker thread of its own while the main thread stays responsive. Everything the user sees
// stays on the main thread: the worker reports log lines, progress and questions through queued
// signals, and the main thread writes Log/DatabaseCheck.log, drives the progress window, shows
// the dialogs and reads the cancel button.
//
// A question pauses the check as a state: the worker's slice of work ends, the main thread
// shows the dialog without waiting for it, and the answer starts the next slice. Nothing waits
// in a loop on either thread.
//
// Start() once; Finished(code) comes on the main thread when the check has ended (after the
// error dialog of results 304 and 305 has been answered). The job must outlive the check or be
// destroyed, which cancels the check and joins the worker.
#include "model/mn_Clock.h"
#include "qbase/sr_QBaseRecoverer.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

class IFreeSpace;
class TQBaseCheckWorker;

class TQBaseCheckJob : public QObject {
    Q_OBJECT
public:
    /// baseFileName: the data file, a path of this system. freeSpace: null for this system's.
    explicit TQBaseCheckJob(const QString& baseFileName, IFreeSpace* freeSpace = nullptr, QObject* parent = nullptr);
    ~TQBaseCheckJob() override;

    /// The upper-case names of the program's symbols, taken on the main thread before Start
    /// (TQBaseRecoverer::SetSymbolNames).
    void SetSymbolNames(const QSet<QString>& upperNames) { symbolNames_ = upperNames; }

    void Start();
    /// Asks the running step to stop (the program closes, the service stops): the check ends
    /// as cancelled by the user.
    void Cancel();
    bool Running() const { return running_; }
    /// The result once Finished was emitted, 0 before.
    int Result() const { return result_; }
    /// What a repair kept, dropped and backed up ("" when nothing was repaired).
    const QString& Summary() const { return summary_; }

Q_SIGNALS:
    void Finished(int code);

private:
    void onLog(const QString& text, bool separator);
    void onProgressOpen(const QString& caption, bool cancelAllowed);
    void onProgressStep(double partDone);
    void onProgressClose();
    void onWarn(const QString& text);
    void onQuestion(const QString& text, int type, unsigned buttons);
    void onDone(int code, const QString& finalMessage);
    void finish(int code);

    QString baseFileName_;
    std::optional<QSet<QString>> symbolNames_;
    std::unique_ptr<IFreeSpace> ownFreeSpace_;
    IFreeSpace* freeSpace_;
    QThread thread_;
    TQBaseCheckWorker* worker_ = nullptr; ///< lives on thread_, deleted when it ends
    std::shared_ptr<std::atomic_bool> cancel_;
    struct Progress;
    std::unique_ptr<Progress> progress_;
    bool running_ = false;
    int result_ = 0;
    int lang_ = 0;
    QString summary_;
};

/// The worker side: runs slices of the check on the worker thread.
class TQBaseCheckWorker : public QObject, public IQBaseRecovererHost {
    Q_OBJECT
public:
    /// clock is read on the worker thread for the progress throttle (MonotonicMs only); it must
    /// outlive the worker (the job passes the context's clock, which outlives every service).
    TQBaseCheckWorker(const QString& baseFileName, int lang, IFreeSpace& freeSpace,
        std::shared_ptr<std::atomic_bool> cancel, const IClock& clock);

    /// Before the worker moves to its thread.
    void SetSymbolNames(const QSet<QString>& upperNames) { machine_.SetSymbolNames(upperNames); }
    /// Runs the check until it needs an answer or ends (on the worker thread).
    void RunSlice();
    /// Hands the answer to the question over and runs the next slice.
    void Answer(int modalResult);

    void Log(const QString& text) override { Q_EMIT LogLine(text, false); }
    void LogSeparator() override { Q_EMIT LogLine(QString(), true); }
    void ProgressOpen(const QString& caption, bool cancelAllowed) override;
    void ProgressStep(double partDone) override;
    void ProgressClose() override;
    bool Cancelled() override { return cancel_->load(); }
    void Warn(const QString& text) override { Q_EMIT Warning(text); }
    IFreeSpace& FreeSpace() override { return freeSpace_; }
    void Summary(const QString& text) override { Q_EMIT Summarized(text); }

Q_SIGNALS:
    void LogLine(const QString& text, bool separator);
    void ProgressOpened(const QString& caption, bool cancelAllowed);
    void ProgressStepped(double partDone);
    void ProgressClosed();
    void Warning(const QString& text);
    void Summarized(const QString& text);
    void Question(const QString& text, int type, unsigned buttons);
    void Done(int code, const QString& finalMessage);

private:
    IFreeSpace& freeSpace_;
    std::shared_ptr<std::atomic_bool> cancel_;
    const IClock& clock_;
    TQBaseRecoverer machine_;
    bool progressOpen_ = false;
    int64_t lastStepMs_ = -1;
    double lastPart_ = -1;
};
