/*
 * Closes the program as a state machine on the event loop. Request or SessionEnd leads through the
 * optional questions to begin and formClose; from there step picks the work for state_, and each
 * stage sets the next state before it schedules the next step. Stages run in the order save, stop,
 * free, end, because services must be stopped before they are freed and their order saved while
 * the list is still full. Errors are caught and logged inside each stage, so a failing part does
 * not leave the program half closed. Dialog answers and deferred steps hold a QPointer, since they
 * can arrive after this object is gone.
 */
#include "shell/mn_CloseSequence.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_Progress.h"
#include "model/mn_Prompt.h"
#include "services/sr_Object.h"
#include "shell/mn_Lang.h"
#include "shell/mn_MainControl.h"

#include <QFile>
#include <QTimer>
#include <exception>

namespace {
// Lets a hook stay unset: invoking an empty std::function would throw std::bad_function_call and
// cut off the rest of the stage.
template <class F> void call(const F& f)
{
    if (f)
        f();
}

void logFileOnly(const QString& text)
{
    AddMainLog(text, true, false);
}
} // namespace

TCloseSequence::TCloseSequence(TIniFile& ini, TMainControl& main, QObject* parent)
    : QObject(parent)
    , ini_(ini)
    , main_(main)
{
    // A log-off that came during the start-up is carried out when the start-up ends.
    connect(&main_, &TMainControl::Started, this, [this] {
        // The flag is cleared before the request, so one log-off is replayed once; if StartingUp
        // were still set, Request would put the flag back.
        if (pendingLogoff_) {
            pendingLogoff_ = false;
            Request();
        }
    });
}

// Defined here because the header only forward-declares IProgressView, and the unique_ptr needs
// the full type to delete it.
TCloseSequence::~TCloseSequence() = default;

void TCloseSequence::SessionEnd()
{
    // Set before the request, which reads it to skip the questions or to remember the log-off
    // during start-up. Nothing in this class clears it again.
    AppContext().WindowsLogoff = true;
    Request();
}

bool TCloseSequence::Request()
{
    TAppContext& ctx = AppContext();
    // A repeated request starts nothing: it returns true while the steps run and false once they
    // have ended.
    if (state_ != sIdle)
        return state_ != sDone;
    if (main_.StartingUp) {
        // Closing now would end a window that is still being built.
        if (ctx.WindowsLogoff)
            pendingLogoff_ = true;
        return false;
    }
    // A second close while a question is open is dropped, so two dialogs never stack up.
    if (asking_ && !ctx.WindowsLogoff)
        return false;
    // An end from outside while the close question is open: the close runs now; the answer that
    // may still come finds it running and is ignored.
    try {
        const bool confClose = ctx.Config().ConfClose;
        if (!confClose || ctx.WindowsLogoff || UpdateClose || (Hooks.RestartRequested && Hooks.RestartRequested())) {
            afterQuestion();
            // Can still be false here: afterQuestion may have opened its own warning instead of
            // starting the close.
            return Running();
        }
        asking_ = true;
        QPointer<TCloseSequence> self(this);
        MessageDlg2Modal(IvTranslateString(QStringLiteral("Вы действительно хотите закрыть программу?")),
            mtConfirmation, mbYesNo, QString(), [self](int answer) {
                if (!self)
                    return;
                self->asking_ = false;
                // The state is tested again because a log-off may have started the close while the
                // dialog was open; a late yes must not start it twice.
                if (answer == mrYes && self->state_ == sIdle)
                    self->afterQuestion();
            });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("frmMain.FormCloseQuery: ") + whatText(e));
    }
    return Running();
}

void TCloseSequence::afterQuestion()
{
    try {
        // Only a log-off skips this warning; a close for an update or a restart can still get it.
        // The process lookup comes last, so it runs only when the feed is working.
        const bool ask = !AppContext().WindowsLogoff && Hooks.TradeStationWorking && Hooks.TradeStationWorking()
            && Hooks.ProcessRunning && Hooks.ProcessRunning(QStringLiteral("ORPLAT.EXE"));
        if (ask) {
            asking_ = true;
            QPointer<TCloseSequence> self(this);
            MessageDlg2Modal(
                QStringLiteral("Перед закрытие Marrowind желательно закрыть TradeStation. Продолжить закрытие "
                               "Marrowind?"),
                mtWarning, mbYesNo, QString(), [self](int answer) {
                    if (!self)
                        return;
                    self->asking_ = false;
                    if (answer == mrYes && self->state_ == sIdle)
                        self->begin();
                });
            return;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("frmMain.FormCloseQuery: ") + whatText(e));
    }
    // Also reached when the check above throws: a failed check does not block a close already
    // agreed to.
    begin();
}

void TCloseSequence::begin()
{
    // Tested once more because the answer to a dialog can come much later than the request that
    // opened it.
    if (state_ != sIdle || main_.StartingUp)
        return;
    try {
        progress_ = AppContext().Windows.ProgressWindows().CreateProgress();
        if (progress_) {
            progress_->SetRange(0, 4);
            progress_->SetPosition(0);
            progress_->SetCancelVisible(true);
            progress_->SetCancelEnabled(false);
            progress_->SetText(IvTranslateString(QStringLiteral("Сохранение настроек")));
            progress_->ShowAt(TProgressPlace::ScreenCenter);
        }
        main_.SaveSettingsNow();
        logFileOnly(QString());
        call(Hooks.HideWindow);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("frmMain.FormCloseQuery: ") + whatText(e));
    }
    // Outside the try, so the close goes on even when the settings could not be saved or the
    // progress window failed.
    formClose();
}

void TCloseSequence::formClose()
{
    // The sequence runs once; AppClosing is set first so that timers, hooks and grids stand still.
    AppContext().AppClosing = true;
    state_ = sSave;
    if (Hooks.EnableWindow)
        Hooks.EnableWindow(false);
    // The first step runs after the events already queued (the window's hide, a pending paint).
    schedule(0);
}

void TCloseSequence::schedule(int delayMs)
{
    // A Defer hook knows nothing of this object's lifetime, so the step itself checks that the
    // object is alive. The timer path is also dropped by Qt when its context object is destroyed.
    QPointer<TCloseSequence> self(this);
    auto next = [self] {
        if (self)
            self->step();
    };
    if (Hooks.Defer)
        Hooks.Defer(delayMs, next);
    else
        QTimer::singleShot(delayMs, this, next);
}

void TCloseSequence::step()
{
    switch (state_) {
    case sSave:
        saveStep();
        break;
    case sStop:
    // Both stop states share one handler, which uses the difference to tell a fresh service from
    // one it is waiting for.
    case sStopWait:
        stopStep();
        break;
    case sFree:
        freeStep();
        break;
    case sTimers:
        endStep();
        break;
    case sIdle:
    case sDone:
        break;
    }
}

void TCloseSequence::progressText(const QString& text)
{
    if (!progress_)
        return;
    // Progress is only cosmetic: an exception from the view is swallowed so that it cannot
    // interrupt the stage that reports it.
    try {
        progress_->SetText(text);
        progress_->SetPosition(progress_->Position() + 1);
    } catch (...) {
    }
}

void TCloseSequence::saveStep()
{
    TAppContext& ctx = AppContext();
    try {
        call(Hooks.SaveDayData);
        call(Hooks.CloseFloating);
        TIniBatch batch(ini_);
        const TServiceList& list = ctx.Services().ServiceList;
        // Stores the list order as position to ID: services with IDs 7 and 3 give Count=2, 0=7,
        // 1=3. An empty list writes nothing and leaves the stored order alone.
        if (!list.empty()) {
            ini_.WriteInteger(QStringLiteral("SlSort"), QStringLiteral("Count"), static_cast<int>(list.size()));
            for (size_t i = 0; i < list.size(); ++i)
                ini_.WriteInteger(QStringLiteral("SLSort"), QString::number(i), list[i]->ID);
        }
        if (Hooks.WriteWindowKeys)
            Hooks.WriteWindowKeys(ini_);
        batch.Commit();
        call(Hooks.SaveSSMC);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MCSS: ") + whatText(e));
    }
    // The services to stop: every working one, in list order.
    try {
        // A separate try, so that a failed save above still lets the services be collected and
        // stopped.
        call(Hooks.StopTimers);
        progressText(IvTranslateString(QStringLiteral("Остановка сервисов")));
        if (ctx.LogMode >= 2)
            AddMainLog(QStringLiteral("Остановка сервисов"), true, false);
        // Holds QPointers, not raw pointers: a service freed during the pauses between steps turns
        // null instead of dangling.
        toStop_.clear();
        for (TService* s : ctx.Services().ServiceList)
            if (ServiceWorking(s))
                toStop_.emplace_back(s);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MCSS0: ") + whatText(e));
    }
    stopIndex_ = 0;
    state_ = sStop;
    schedule(0);
}

void TCloseSequence::stopStep()
{
    try {
        const int64_t now = AppContext().Clock().MonotonicMs();
        // Judges the previous stop call. Whichever limit comes first ends the wait: if Stop itself
        // takes 200 ms, each round lasts about 250 ms, so the 5000 ms bound ends it after some 20
        // calls, well before 100. A service given up on keeps Stopped false in its report and is
        // still freed later.
        if (state_ == sStopWait) {
            TService* s = toStop_[stopIndex_];
            if (!ServiceWorking(s)) {
                reports_.back().Stopped = true;
                state_ = sStop;
                ++stopIndex_;
            } else if (stopCalls_ >= MaxStopCalls || now - stopStartMs_ >= StopBoundMs) {
                LogError(QStringLiteral("Сервис ") + s->Caption + QStringLiteral(" не остановлен!"));
                state_ = sStop;
                ++stopIndex_;
            } else {
                callStop();
                // callStop has already scheduled the next look. The two branches above fall
                // through instead, so the next service starts in this same step.
                return;
            }
        }
        // The next working service; one freed meanwhile (by its own window) is passed over.
        while (stopIndex_ < toStop_.size() && !ServiceWorking(toStop_[stopIndex_]))
            ++stopIndex_;
        if (stopIndex_ >= toStop_.size()) {
            AddMainLog(QStringLiteral("Сервисы остановлены"), true, false);
            call(Hooks.GridDrawingOff);
            state_ = sFree;
            progressText(IvTranslateString(QStringLiteral("Удаление сервисов")));
            schedule(0);
            return;
        }
        TService* s = toStop_[stopIndex_];
        AddMainLog(QStringLiteral("Остановка сервиса ") + s->Caption, true, false);
        reports_.push_back({s->Caption, 0, false});
        stopCalls_ = 0;
        stopStartMs_ = now;
        // Set before the call, because the step that callStop schedules reads the state to know it
        // is waiting.
        state_ = sStopWait;
        callStop();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MCSS0: ") + whatText(e));
        // An unexpected error gives up the remaining stops and goes on to freeing, so the chain
        // cannot stall here.
        state_ = sFree;
        schedule(0);
    }
}

void TCloseSequence::callStop()
{
    TService* s = toStop_[stopIndex_];
    // Counted before the call, so a Stop that throws still uses up one of the allowed calls.
    ++stopCalls_;
    ++reports_.back().Calls;
    try {
        s->Stop();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MCSS1") + whatText(e));
    }
    // A stop may need the event loop (a socket closing): look again after a pause.
    schedule(ServiceWorking(toStop_[stopIndex_]) ? StopRetryMs : 0);
}

void TCloseSequence::freeStep()
{
    TServiceGlobals& services = AppContext().Services();
    try {
        // Takes the front each time rather than iterating, because every pass shortens the list;
        // the loop ends only if each pass removes its service.
        while (!services.ServiceList.empty()) {
            TService* s = services.ServiceList.front();
            // Copied first, because the error line below needs the name when the service may
            // already be gone.
            const QString caption = s->Caption;
            try {
                s->MustClose = true;
                AddMainLog(caption + QStringLiteral(".Free"), true, false);
                // Unlinked from the grid and the windows first, then from the framework's lists,
                // then freed.
                if (Hooks.Unlink)
                    Hooks.Unlink(s);
                services.Delete(s);
            } catch (const std::exception& e) {
                LogError(caption + QStringLiteral(".MCSF1 ") + whatText(e));
                // Never loop on a service that cannot be removed: out of the list, freed.
                services.Take(s);
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MCSF0: ") + whatText(e));
    }
    toStop_.clear();
    try {
        if (progress_) {
            progress_->Close();
            // With the view released, later progressText calls return at once.
            progress_.reset();
        }
        AddMainLog(QStringLiteral("Освобождение ресурсов таймера"), true, false);
        // Second call of this hook, after the one in saveStep, so it must tolerate timers that are
        // already off.
        call(Hooks.StopTimers);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MCTF: ") + whatText(e));
    }
    state_ = sTimers;
    schedule(0);
}

void TCloseSequence::endStep()
{
    try {
        AddMainLog(QStringLiteral("Освобождение списков"), true, false);
        call(Hooks.LogPanelGone);
        if (Hooks.EnableWindow)
            Hooks.EnableWindow(true);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MCSD: ") + whatText(e));
    }
    // Set before the hook, so that Done() is already true when the window acts on Finished.
    state_ = sDone;
    // Must stay last: the hook may let the window go, and this object with it, so no member is
    // touched afterwards.
    call(Hooks.Finished);
}

void FormDestroyActions()
{
    try {
        TAppContext& ctx = AppContext();
        logFileOnly(QStringLiteral("FormDestroy start"));
        // A missing flag file is no error: the remove just returns false, and the result is
        // ignored.
        QFile::remove(ctx.WorkDir + QStringLiteral("Restart.flag"));
        if (ctx.LogMode >= 2)
            logFileOnly(QStringLiteral("MDCTF"));
        logFileOnly(QStringLiteral("FormDestroy KILL"));
        // The other copies are not killed here: the exit actions after the loop ask them to end
        // (KillOnExit, /EXT) and wait while each runs its own close; a copy that was itself
        // ended from outside asks nobody (shell/mn_Startup.h, TOtherCopiesEnder).
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main.Destroy ") + whatText(e));
    }
}
