/*
 * Runs scheduled, requested and week-close exports of bar history through one routine,
 * Export2text. It picks the due tasks, has historyReady make sure the history database is open,
 * and hands each task to exportTask, which works out the time window and has the MetaStock or
 * TradeStation files written. ExportStarted keeps runs from overlapping. The task list lives in
 * memory, is read from the ini section at creation and is saved after changes and at destruction.
 * A user's request made while the database is starting waits for its StartWaitChanged signal and
 * goes on in afterDatabaseStart.
 */
#include "qbase/sr_QBaseAscii.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "qbase/sr_QBase.h"
#include "qbase/sr_QBaseAsciiWriter.h"
#include "qbase/sr_QBaseObject.h"
#include "services/sr_Object.h"
#include "services/sr_ServerTime.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

namespace {
// Held in a QPointer, which turns null by itself when the service object is destroyed.
QPointer<TSrQBaseAscii>& instance()
{
    static QPointer<TSrQBaseAscii> p;
    return p;
}
} // namespace

TSrQBaseAscii* SrQBaseAscii()
{
    return instance().data();
}

TSrQBaseAscii::TSrQBaseAscii()
{
    try {
        ExportStarted = false;
        ErrMessage = false;
        instance() = this;
        QBaseHooks().AsciiExport = this;
        Default(QStringLiteral("DUNMEADE"), QString());
        MustClose = false;
        OnlyOne = true;
        NeedData = 0;
        NeedNews = false;
        ReadHTask();
        TIniFile& ini = Ini();
        // The default tasks are appended to the list just read, once per ini: the flag is written
        // as false before they are built, so a later creation leaves the user's list as it is.
        if (ini.ReadBool(Sini, QStringLiteral("FirstHTask"), true)) {
            ini.WriteBool(Sini, QStringLiteral("FirstHTask"), false);
            THTaskList defaults
                = DefaultHTasks(LastSymbolList(Services().Ini()), double(DayNumber(AppContext().Clock().NowLocal())));
            for (auto& t : defaults)
                HTaskList.push_back(std::move(t));
            SaveHTask();
        }
        svBool(&Old, QStringLiteral("Old"), false);
        // The export after the trading week closed: added to the week check's hook once per
        // time state; it finds the service again when the week closes.
        static TTimeState* hooked = nullptr;
        if (hooked != &TimeState()) {
            hooked = &TimeState();
            // The handler already in the hook is kept and called first, so whoever set it still
            // hears of the week close.
            std::function<void()> previous = TimeState().OnWeekClose;
            TimeState().OnWeekClose = [previous] {
                if (previous)
                    previous();
                if (TSrQBaseAscii* s = SrQBaseAscii())
                    s->WeekClosed();
            };
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create ") + whatText(e));
    }
}

TSrQBaseAscii::~TSrQBaseAscii()
{
    try {
        if (QBaseHooks().AsciiExport == this)
            QBaseHooks().AsciiExport = nullptr;
        // Reset only while it still names this object, so that a service registered later keeps
        // its place.
        if (instance() == this)
            instance() = nullptr;
        // Must come before the list is cleared, or a task count of 0 would be written over the
        // user's tasks.
        SaveHTask();
        HTaskList.clear();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Destroy: ") + whatText(e));
    }
}

// The timer exports only inside the working week, so the run after its close has to come from
// here. AllTask is false: a task takes part only when it is enabled and due.
void TSrQBaseAscii::WeekClosed()
{
    if (Status != 1)
        return;
    lgc(TrShown(QStringLiteral("Экспорт истории после окончания рабочей недели")));
    Export2text(false, 0, 0);
}

void TSrQBaseAscii::ReadHTask()
{
    HTaskList = ReadHTaskList(
        Ini(), Sini, [this](const QString& line) { Eo(Caption + QStringLiteral(".ReadHTask: ") + line); });
}

void TSrQBaseAscii::SaveHTask()
{
    try {
        SaveHTaskList(Ini(), Sini, HTaskList);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".SaveHTask: ") + whatText(e));
    }
}

void TSrQBaseAscii::Start()
{
    try {
        ExportStarted = false;
        const QString work = AppContext().WorkDir;
        QDir().mkpath(work + QStringLiteral("History/Ascii/"));
        SetTimerInterval(1000);
        NeedSaveDT = 0;
        TService::Start();
        gTimer.start();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + whatText(e));
    }
}

void TSrQBaseAscii::Stop()
{
    try {
        TService::Stop();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + whatText(e));
    }
}

void TSrQBaseAscii::Timer()
{
    gTimer.stop();
    try {
        if (Status == 1 && !ExportStarted) {
            const TDateTime now = AppContext().Clock().NowLocal();
            // LastExport starts at 0, so the first tick passes; after that the tasks are looked at
            // again only when more than 10 seconds have gone by. Export2text decides which of them
            // are due.
            if (DateTimeToMs(now) - DateTimeToMs(LastExport) > 10 * MSecsPerSec) {
                LastExport = now;
                if (TimeState().InWorkWeek)
                    Export2text(false, 0, 0);
            }
            // NeedSaveDT is cleared before the save, so one request gives one save even when
            // writing the ini fails.
            if (!ExportStarted && NeedSaveDT != 0 && DateTimeToMs(now) - DateTimeToMs(NeedSaveDT) > 3 * MSecsPerSec) {
                NeedSaveDT = 0;
                SaveHTask();
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Timer: ") + whatText(e));
    }
    TService::Timer();
}

// True when the database is open, starting it if needed. After a failed attempt scheduled runs do
// not try again for StartBackoffSeconds, measured on the monotonic clock so that a changed wall
// clock does not matter. A database that opens meanwhile is used at once, because the test for it
// comes before the wait is looked at.
bool TSrQBaseAscii::historyReady(bool scheduled)
{
    TSrQBase* hd = SrQBase();
    if (hd && hd->Status == 1 && hd->QBase())
        return true;
    const int64_t mono = AppContext().Clock().MonotonicMs();
    bool started = false;
    if (!scheduled || mono >= backoffUntilMs_) {
        started = StartHD();
        hd = SrQBase();
        started = started && hd && hd->QBase();
        if (!started)
            backoffUntilMs_ = mono + StartBackoffSeconds * MSecsPerSec;
    }
    // Said once, not on each timer run; Export2text clears ErrMessage when the database is there
    // again.
    if (!started && !ErrMessage) {
        ErrMessage = true;
        SetComment(QStringLiteral("Для работы сервиса требуется работающий сервис History Database."));
    }
    return started;
}

void TSrQBaseAscii::ExportAsked()
{
    try {
        if (waitLink_)
            return;
        TSrQBase* hd = SrQBase();
        if (hd && hd->Status != 1 && !hd->StartWait)
            StartHD();
        hd = SrQBase();
        // StartHD gives false both for a failure and for a start still in progress, so StartWait
        // tells whether there is an end to wait for.
        if (!hd || !hd->StartWait) {
            Export2text(false, 0, 0);
            return;
        }
        // The check of the start runs on a worker: the run comes once the start has ended, as
        // a step of its own after the start's last signal.
        waitLink_ = connect(hd, &TSrQBase::StartWaitChanged, this, [this](bool on) {
            if (on)
                return;
            // The link serves one start only. Emptying it also lets the next request past the test
            // at the top of ExportAsked.
            QObject::disconnect(waitLink_);
            waitLink_ = {};
            QTimer::singleShot(0, this, [this] { afterDatabaseStart(); });
        });
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Export2text: ") + whatText(e));
    }
}

void TSrQBaseAscii::afterDatabaseStart()
{
    TSrQBase* hd = SrQBase();
    if (hd && hd->Status == 1 && hd->QBase()) {
        Export2text(false, 0, 0);
        return;
    }
    // Not started again here: the start just ended without a working database.
    ErrMessage = true;
    // With ErrMessage set, historyReady does not replace this text with its own on the next timer
    // run.
    SetComment(QStringLiteral("Не удалось запустить сервис History Database."));
}

void TSrQBaseAscii::Export2text(bool AllTask, TDateTime dt1, TDateTime dt2)
{
    Q_UNUSED(dt2);
    if (ExportStarted)
        return;
    const TDateTime now = AppContext().Clock().NowLocal();
    // AllTask skips the schedule but not Enable. A NextStart of 0 means that the task has no
    // planned time yet and is due now.
    auto due = [&](const THTask& t) {
        return t.Enable && (AllTask || t.NextStart == 0 || DateTimeToMs(now) > DateTimeToMs(t.NextStart));
    };
    bool anyDue = false;
    for (const auto& t : HTaskList)
        anyDue = anyDue || due(*t);
    if (!anyDue)
        return;
    // Only a run for all tasks or one with a start date may try to start the database during the
    // wait after a failed start.
    if (!historyReady(!AllTask && dt1 == 0))
        return;
    ErrMessage = false;
    ExportStarted = true;
    try {
        lgd(TrShown(Old ? QStringLiteral("Старый алгоритм - через чтение файлов в память")
                        : QStringLiteral("Новый алгоритм - через FileStream")));
        // Tasks may be removed while a run is in progress (the window is not blocked): walk by
        // index and look the task up again after each step.
        for (size_t i = 0; i < HTaskList.size(); ++i) {
            THTask& t = *HTaskList[i];
            if (t.TextPath.trimmed().isEmpty())
                t.TextPath = DefaultAsciiPath();
            if (!due(t))
                continue;
            // Set before the export, so a task that fails waits for its next turn instead of being
            // repeated on the next run. With Refresh 20, a run at 10:07 sets 10:20.
            t.NextStart = NextStartAfter(now, t.Refresh);
            t.LastStart = now;
            exportTask(t, dt1);
            Q_EMIT TasksChanged();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Export2text: ") + whatText(e));
    }
    ExportStarted = false;
    RestoreUnloadDefaults();
    SetComment(QString());
}

void TSrQBaseAscii::exportTask(THTask& task, TDateTime dt1)
{
    TExportEnv env;
    env.hd = SrQBase();
    env.tz = &Services().Time();
    env.log = [this](const QString& s) { lgd(s); };
    env.status = [this](const QString& s) { SetComment(s); };
    env.error = [this](const QString& s) { Eo(Caption + QStringLiteral(".") + s); };
    env.old = Old;
    if (!QDir().mkpath(task.TextPath)) {
        Eo(Caption + QStringLiteral(".Export2text: cannot make the folder ") + task.TextPath);
        return;
    }
    const IServerTime& tz = Services().Time();
    const TDateTime localNow = AppContext().Clock().NowLocal();
    const TDateTime serverNow = LocalToServer(tz, localNow);
    // Midnight of the local day expressed in server time, which need not be midnight on the
    // server.
    const TDateTime serverToday = LocalToServer(tz, double(DayNumber(localNow)));
    const TDateTime windowStart = HistoryWindowStart(task, serverNow, serverToday);
    if (task.HistoryType == 0) {
        ExportMetaStockFile(task, windowStart, env);
        return;
    }
    for (const auto& s : AppContext().Symbols().SymbolList()) {
        if (!s || s->Deleted() || !SymbolListHas(task.SymbolList, s->ID))
            continue;
        // Caught per symbol, so one file that cannot be written does not keep the remaining
        // symbols from being exported.
        try {
            ExportTradeStationFile(task, *s, windowStart, dt1, env);
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".Export2text: ") + whatText(e));
        }
    }
}
