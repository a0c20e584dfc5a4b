/*
 * Runs a database check on a thread of its own and brings what it reports to the main thread. The
 * job creates the worker, moves it to the thread and queues its first slice; the worker drives the
 * check machine and acts as its host, turning callbacks into signals. A question ends the slice,
 * and the answer is queued back to the worker, which goes on from there. Both sides share one
 * atomic cancel flag, set by the job and polled by the worker. The thread is joined before the
 * result is announced.
 */
#include "qbase/sr_QBaseRecovererJob.h"

#include "model/mn_AppContext.h"
#include "model/mn_Progress.h"
#include "model/mn_Prompt.h"
#include "platform/mn_FreeSpace.h"

#include <QMetaObject>

namespace {
/// Progress reaches the main thread at most this often.
constexpr int64_t ProgressSignalMs = 100;
} // namespace

// ---- worker --------------------------------------------------------------------------------

TQBaseCheckWorker::TQBaseCheckWorker(const QString& baseFileName, int lang, IFreeSpace& freeSpace,
    std::shared_ptr<std::atomic_bool> cancel, const IClock& clock)
    : freeSpace_(freeSpace)
    , cancel_(std::move(cancel))
    , clock_(clock)
    , machine_(baseFileName, *this, lang)
{
}

void TQBaseCheckWorker::RunSlice()
{
    const TQBaseRecoverer::TState state = machine_.Run();
    if (state == TQBaseRecoverer::TState::NeedAnswer) {
        const TPromptRequest& q = machine_.Question();
        Q_EMIT Question(q.Text, int(q.Type), q.Buttons);
    } else if (state == TQBaseRecoverer::TState::Done) {
        Q_EMIT Done(machine_.Result(), machine_.FinalMessage());
    }
}

void TQBaseCheckWorker::Answer(int modalResult)
{
    machine_.Answer(modalResult);
    RunSlice();
}

void TQBaseCheckWorker::ProgressOpen(const QString& caption, bool cancelAllowed)
{
    progressOpen_ = true;
    // -1 means no step has been sent since the window opened, so the first step passes whatever
    // the clock reads.
    lastStepMs_ = -1;
    lastPart_ = -1;
    Q_EMIT ProgressOpened(caption, cancelAllowed);
}

void TQBaseCheckWorker::ProgressStep(double partDone)
{
    if (!progressOpen_)
        return;
    const int64_t now = clock_.MonotonicMs();
    // A step within 100 ms of the last one sent is dropped: after one at 1000, a step of 0.5 at
    // 1060 is lost and one at 1100 passes. The first step to reach 1.0 passes regardless, so the
    // window can show the full bar.
    if (lastStepMs_ >= 0 && now - lastStepMs_ < ProgressSignalMs && !(partDone >= 1.0 && lastPart_ < 1.0))
        return;
    lastStepMs_ = now;
    lastPart_ = partDone;
    Q_EMIT ProgressStepped(partDone);
}

void TQBaseCheckWorker::ProgressClose()
{
    if (!progressOpen_)
        return;
    progressOpen_ = false;
    Q_EMIT ProgressClosed();
}

// ---- job (main thread) ---------------------------------------------------------------------

struct TQBaseCheckJob::Progress {
    TProgressData Data;
    bool Open = false;
};

TQBaseCheckJob::TQBaseCheckJob(const QString& baseFileName, IFreeSpace* freeSpace, QObject* parent)
    : QObject(parent)
    , baseFileName_(baseFileName)
    , freeSpace_(freeSpace)
    , cancel_(std::make_shared<std::atomic_bool>(false))
    , progress_(std::make_unique<Progress>())
{
    if (!freeSpace_) {
        ownFreeSpace_ = std::make_unique<TLinuxFreeSpace>();
        // freeSpace_ is not null from here on, which Start relies on when it hands out a
        // reference. An object passed by the caller stays the caller's and must outlive the check.
        freeSpace_ = ownFreeSpace_.get();
    }
    thread_.setObjectName(QStringLiteral("QBaseCheck"));
}

TQBaseCheckJob::~TQBaseCheckJob()
{
    // The flag goes first so that a running slice can end early; quit() takes effect only once the
    // slice has returned to the event loop, and wait() blocks until then.
    cancel_->store(true);
    thread_.quit();
    thread_.wait();
    // A ProgressClosed still in the queue can't reach a job being destroyed, so the window is
    // closed here.
    onProgressClose();
}

void TQBaseCheckJob::Start()
{
    if (running_ || worker_)
        return;
    running_ = true;
    lang_ = HasAppContext() ? AppContext().ProgramLang : 0;
    worker_ = new TQBaseCheckWorker(baseFileName_, lang_, *freeSpace_, cancel_, AppContext().Clock());
    if (symbolNames_)
        worker_->SetSymbolNames(*symbolNames_);
    worker_->moveToThread(&thread_);
    // The worker is deleted as its thread ends, which is why finish() only clears the pointer.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // The signals are emitted on the worker thread and so arrive here queued, in the order sent:
    // onDone runs after the log lines that preceded it.
    connect(worker_, &TQBaseCheckWorker::LogLine, this, &TQBaseCheckJob::onLog);
    connect(worker_, &TQBaseCheckWorker::ProgressOpened, this, &TQBaseCheckJob::onProgressOpen);
    connect(worker_, &TQBaseCheckWorker::ProgressStepped, this, &TQBaseCheckJob::onProgressStep);
    connect(worker_, &TQBaseCheckWorker::ProgressClosed, this, &TQBaseCheckJob::onProgressClose);
    connect(worker_, &TQBaseCheckWorker::Warning, this, &TQBaseCheckJob::onWarn);
    connect(worker_, &TQBaseCheckWorker::Summarized, this, [this](const QString& text) { summary_ = text; });
    connect(worker_, &TQBaseCheckWorker::Question, this, &TQBaseCheckJob::onQuestion);
    connect(worker_, &TQBaseCheckWorker::Done, this, &TQBaseCheckJob::onDone);
    thread_.start();
    // Queued, so that the slice runs on the worker's thread; a direct call would run the check on
    // this one.
    QMetaObject::invokeMethod(worker_, &TQBaseCheckWorker::RunSlice, Qt::QueuedConnection);
}

void TQBaseCheckJob::Cancel()
{
    cancel_->store(true);
}

void TQBaseCheckJob::onLog(const QString& text, bool separator)
{
    WriteRecovererLog(text, separator);
}

void TQBaseCheckJob::onProgressOpen(const QString& caption, bool cancelAllowed)
{
    onProgressClose();
    ProgressOpen(progress_->Data, caption, cancelAllowed);
    progress_->Open = true;
}

void TQBaseCheckJob::onProgressStep(double partDone)
{
    if (!progress_->Open)
        return;
    progress_->Data.PartDone = float(partDone);
    // A true return sets the flag that the worker reads through Cancelled().
    if (ProgressStep(progress_->Data))
        cancel_->store(true);
}

void TQBaseCheckJob::onProgressClose()
{
    if (progress_ && progress_->Open) {
        ProgressClose(progress_->Data);
        progress_->Open = false;
    }
}

void TQBaseCheckJob::onWarn(const QString& text)
{
    MessageDlg2Show(text, mtWarning, mbOKOnly, QString(), {});
}

void TQBaseCheckJob::onQuestion(const QString& text, int type, unsigned buttons)
{
    if (cancel_->load()) {
        // Cancelled while the worker paused: the question counts as not answered Yes.
        QMetaObject::invokeMethod(
            worker_, [w = worker_] { w->Answer(mrCancel); }, Qt::QueuedConnection);
        return;
    }
    QPointer<TQBaseCheckJob> self(this);
    MessageDlg2Modal(text, TMsgDlgType(type), buttons, QString(), [self](int answer) {
        // The dialog may be answered after the job is gone or the check has finished; the answer
        // is then dropped.
        if (!self || !self->worker_)
            return;
        TQBaseCheckWorker* w = self->worker_;
        QMetaObject::invokeMethod(
            w, [w, answer] { w->Answer(answer); }, Qt::QueuedConnection);
    });
}

void TQBaseCheckJob::onDone(int code, const QString& finalMessage)
{
    onProgressClose();
    // The thread may end while the error dialog is still open, but running_ stays true until
    // finish().
    thread_.quit();
    if (finalMessage.isEmpty()) {
        finish(code);
        return;
    }
    QPointer<TQBaseCheckJob> self(this);
    MessageDlg2Show(finalMessage, mtError, mbOKOnly, QString(), [self, code](int) {
        if (self)
            self->finish(code);
    });
}

void TQBaseCheckJob::finish(int code)
{
    if (!running_)
        return;
    thread_.wait(); // the worker has returned from its last slice; this joins at once
    worker_ = nullptr;
    running_ = false;
    // The state is complete before the signal, so a slot of Finished already sees Running() false
    // and the final Result().
    result_ = code;
    Q_EMIT Finished(code);
}
