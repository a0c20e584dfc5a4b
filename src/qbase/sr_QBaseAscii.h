#pragma once
// TSrQBaseAscii, the "ASCII Maker" service: keeps a list of export tasks and, on a schedule,
// writes bars of the quote database (GetHistory of the History Database service) into text files
// that charting programs read: one MetaStock file holding all chosen symbols, or one TradeStation
// file per symbol kept up to date in place.
//
// There is at most one instance; SrQBaseAscii() gives it while it exists and is null once it is
// destroyed. While it exists it is the ASCII export of QBaseHooks() (the imports ask it to export
// what they stored). A run never nests: a request made while a run is in progress returns at once.
#include "model/mn_DateTime.h"
#include "qbase/sr_QBaseAsciiTask.h"
#include "services/sr_Object.h"
#include "services/sr_QBaseHooks.h"

class TSrQBaseAscii : public TService, public IAsciiExport {
    Q_OBJECT
public:
    TSrQBaseAscii();
    ~TSrQBaseAscii() override;

    /// The tasks, in order (owned).
    THTaskList HTaskList;
    /// Local time of the last scheduled run.
    TDateTime LastExport = 0;
    /// The missing History Database has been reported.
    bool ErrMessage = false;
    /// When not 0: the tasks are saved 3 s after this local time.
    TDateTime NeedSaveDT = 0;
    /// An export run is in progress.
    bool ExportStarted = false;
    /// Setting Old: the export files are the same, and TradeStation files in a folder holding a
    /// file "zz" get the volume column (AddVolumeColumn).
    bool Old = false;

    void Start() override;
    void Stop() override;
    void Timer() override;

    void Export2text(bool AllTask, TDateTime dt1, TDateTime dt2) override;
    /// A run the user asked for ("Экспорт активных заданий"): when the History Database is
    /// stopped it is started, and the run waits for the end of its start (the database check
    /// runs on a worker) instead of giving up at once: it runs when the database works, else
    /// the status text says that the database could not start. A second request while one
    /// waits is the same run.
    void ExportAsked();
    /// A run asked for by the user waits for the History Database's start.
    bool WaitsForDatabase() const { return static_cast<bool>(waitLink_); }
    /// Status 1: only a working export is asked to export what the imports stored.
    bool Working() const override { return Status == 1; }
    void ReadHTask();
    /// The trading week has just closed: one run while the service works.
    void WeekClosed();
    void SaveHTask();

    /// Seconds a scheduled run waits after the History Database failed to start.
    static constexpr int StartBackoffSeconds = 60;

Q_SIGNALS:
    /// A task ran or the list changed: the task list window redraws.
    void TasksChanged();

private:
    bool historyReady(bool scheduled);
    void exportTask(THTask& task, TDateTime dt1);
    void afterDatabaseStart();
    int64_t backoffUntilMs_ = 0;
    /// The wait of ExportAsked for the History Database's start.
    QMetaObject::Connection waitLink_;
};

/// The ASCII export service while it exists; null otherwise.
TSrQBaseAscii* SrQBaseAscii();
