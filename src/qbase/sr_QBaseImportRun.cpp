/*
 * Imports a list of history files one after another without holding the event loop. Import goes
 * through importNow to nextFile, which creates a job for the format and asks for symbols where
 * that format needs them; begin opens the job, step reads it in batches by zero timers, and
 * endFile closes it and returns to nextFile, until finish ends the run. job_, view_ and the last
 * entry of results_ belong to the current file, while running_ spans the whole run. Control
 * returns to the event loop between steps, so each continuation checks again that its job, ticket
 * or store still holds.
 */
#include "qbase/sr_QBaseImportRun.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_Progress.h"
#include "model/mn_Prompt.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "qbase/sr_QBase.h"
#include "services/sr_HistoryLinks.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

// Indexed by TFormat, so the order must follow the enum: entry 2 is the HyperTools folder.
const char* const FolderKeys[] = {"ImportPath", "ImportPath2", "ImportPath3", "ImportPath4"};

// Keeps an index within FolderKeys and the formats nextFile handles: 3 stays 3, while -1 and 4
// both become 0, MetaStock.
int clampFormat(int f)
{
    return f < 0 || f > 3 ? 0 : f;
}

QString stamp(TDateTime dt)
{
    return FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm"), dt);
}

/// A symbol of the own format's S line: the name as the program knows it.
int findByName(const QString& name)
{
    TSymbolBasic* s = nullptr;
    // Both the return value and the pointer must report a find; otherwise the result is 0. The
    // name is trimmed and upper-cased first, so " abc " is looked up as "ABC".
    if (FindSymbol(nullptr, s, name.trimmed().toUpper()) && s)
        return s->ID;
    return 0;
}

} // namespace

TQBaseImportRun::TQBaseImportRun(TSrQBase& service)
    : QObject(&service)
    , service_(service)
{
    QBaseHooks().HistoryImport = this;
}

TQBaseImportRun::~TQBaseImportRun()
{
    if (QBaseHooks().HistoryImport == this)
        QBaseHooks().HistoryImport = nullptr;
    // the job may refer to a store already freed: it is dropped without a word to it
    job_.reset();
    closeProgress();
}

QStringList TQBaseImportRun::ImportFormats() const
{
    return {QStringLiteral("MetaStock ASCII (*.txt)"), QStringLiteral("TradeStation ASCII (*.txt)"),
        QStringLiteral("HyperTools ASCII (*.txt)"), QStringLiteral("Marrowind ASCII (*.txt)")};
}

QString TQBaseImportRun::ImportFolder(int formatIndex) const
{
    const int f = clampFormat(formatIndex);
    const QString def
        = AppContext().WorkDir + (f == fmtMetaStock ? QStringLiteral("History/Import/") : QStringLiteral("History/"));
    const QString stored = service_.Ini().ReadString(service_.Sini, QLatin1String(FolderKeys[f]), QString());
    return CheckRelativPath_read(stored, def, true);
}

void TQBaseImportRun::RememberImportFolder(int formatIndex, const QString& chosenFile)
{
    if (chosenFile.isEmpty())
        return;
    // absolutePath gives no trailing slash, so one is added: for /data/in/a.txt the folder is
    // /data/in/.
    const QString folder = QFileInfo(chosenFile).absolutePath() + QLatin1Char('/');
    service_.Ini().WriteString(
        service_.Sini, QLatin1String(FolderKeys[clampFormat(formatIndex)]), CheckRelativPath_write(folder, true));
}

bool TQBaseImportRun::storeAlive() const
{
    // Comparing the pointer with the service's present store catches a service that now holds
    // another store. A null store_, as between runs, counts as not alive.
    return SrQBase() == &service_ && service_.Status == 1 && store_ && service_.QBase() == store_;
}

bool TQBaseImportRun::stopAsked() const
{
    return AppContext().Windows.ProgressCancelled || (view_ && view_->CancelByUser());
}

void TQBaseImportRun::Import(int formatIndex, const QStringList& files, bool progress)
{
    if (running_) {
        service_.lgc(QStringLiteral("Импорт данных уже идёт."));
        return;
    }
    if (service_.Status != 1 && !service_.StartWait)
        service_.Start();
    if (service_.StartWait) {
        // the database check of the start runs: the import goes on when it has ended
        running_ = true;
        waitLink_
            = connect(&service_, &TSrQBase::StartWaitChanged, this, [this, formatIndex, files, progress](bool on) {
                  if (on)
                      return;
                  // One start gives one import: without this, each later start of the service
                  // would run it again.
                  disconnect(waitLink_);
                  QTimer::singleShot(0, this, [this, formatIndex, files, progress] {
                      // importNow returns early when the start failed, so the flag must be down by
                      // then; on success importNow raises it again.
                      running_ = false;
                      importNow(formatIndex, files, progress);
                  });
              });
        return;
    }
    importNow(formatIndex, files, progress);
}

bool TQBaseImportRun::workingOrTold()
{
    if (service_.Status == 1 && service_.QBase())
        return true;
    MessageDlg2Modal(TrShown(QStringLiteral("Перед импортом данных необходимо запустить сервис")) + QLatin1Char(' ')
            + service_.Caption,
        mtError, mbOKOnly, QString(), {});
    return false;
}

void TQBaseImportRun::StartForImport(std::function<void()> ready)
{
    if (running_)
        return;
    if (service_.Status != 1 && !service_.StartWait)
        service_.Start();
    if (!service_.StartWait) {
        if (workingOrTold())
            ready();
        return;
    }
    // the database check of the start runs: the files are asked for once it has ended (a second
    // click meanwhile asks once)
    const bool waiting = static_cast<bool>(readyAfterStart_);
    readyAfterStart_ = std::move(ready);
    if (waiting)
        return;
    readyLink_ = connect(&service_, &TSrQBase::StartWaitChanged, this, [this](bool on) {
        if (on)
            return;
        disconnect(readyLink_);
        QTimer::singleShot(0, this, [this] {
            // Emptied before the call, since an empty readyAfterStart_ means that no wait is
            // pending and go may itself call StartForImport. An import begun meanwhile drops the
            // request without a dialog, as running_ is tested first.
            auto go = std::move(readyAfterStart_);
            readyAfterStart_ = nullptr;
            if (go && !running_ && workingOrTold())
                go();
        });
    });
}

void TQBaseImportRun::importNow(int formatIndex, const QStringList& files, bool progress)
{
    if (!workingOrTold())
        return;
    service_.SetComment(QStringLiteral("Импорт данных."));
    const IHistoryDownload* dl = AppContext().HistoryDownload;
    // Of the four jobs only the MetaStock one takes this flag. It is false in one case: a download
    // service is working, its ReplaceOnImport() is false and ConfAutoDownloadData is off.
    clearData_ = !dl || !dl->Working() || dl->ReplaceOnImport() || AppContext().Config().ConfAutoDownloadData;
    running_ = true;
    format_ = clampFormat(formatIndex);
    files_ = files;
    index_ = -1;
    progress_ = progress;
    results_.clear();
    AppContext().Windows.ProgressCancelled = false;
    nextFile();
}

void TQBaseImportRun::nextFile()
{
    job_.reset();
    ++ticket_;
    ++index_;
    // A cancel ends the whole list, not just its file: stopped in file 2 of 5, the run leaves
    // files 3 to 5 without an entry in results_. An empty list ends here at once.
    if (index_ >= files_.size() || AppContext().Windows.ProgressCancelled || AppContext().AppClosing) {
        finish();
        return;
    }
    if (SrQBase() != &service_ || service_.Status != 1 || !service_.QBase()) {
        finish();
        return;
    }
    // Taken anew for each file, so a store replaced between two files is used from the next one
    // on.
    store_ = service_.QBase();
    const QString file = files_[index_];
    service_.SetComment(
        QStringLiteral("Импорт данных. Файл %1 из %2 : %3").arg(index_ + 1).arg(files_.size()).arg(file));
    // The entry is added before the job exists, so results_.back() is the current file wherever
    // the run ends it.
    TFileResult result;
    result.File = file;
    results_.push_back(std::move(result));
    const quint64 ticket = ticket_;
    QPointer<TQBaseImportRun> self(this);
    switch (format_) {
    case fmtMetaStock:
        begin(std::make_unique<TMetaStockImport>(*store_, Lookup, file, clearData_));
        return;
    case fmtHyperTools:
        begin(std::make_unique<THTImport>(*store_, Lookup, file));
        return;
    case fmtTradeStation:
        SelectSymbol([self, ticket](std::optional<int> id) {
            if (!self || self->ticket_ != ticket || !self->running_)
                return;
            // the answer may come inside the call that asked: go on from a fresh step
            QTimer::singleShot(0, self, [self, ticket, id] {
                if (!self || self->ticket_ != ticket)
                    return;
                ++self->ticket_; // one answer per question: a second one finds a stale ticket
                if (!id || !self->storeAlive()) {
                    self->declined();
                    return;
                }
                self->begin(std::make_unique<TTradeStationImport>(*self->store_, *id, self->files_[self->index_]));
            });
        });
        return;
    case fmtOwn: {
        auto job = std::make_unique<TMVZImport>(*store_, findByName, file);
        if (!QFileInfo::exists(file)) {
            job->Open();
            job_ = std::move(job);
            endFile(true);
            return;
        }
        if (!job->Open()) {
            job_ = std::move(job);
            endFile(false);
            return;
        }
        const QStringList names = job->Names();
        job_ = std::move(job);
        SelectNames(QStringLiteral("Выбор символов"), names, true, [self, ticket](std::optional<QStringList> chosen) {
            if (!self || self->ticket_ != ticket || !self->running_)
                return;
            QTimer::singleShot(0, self, [self, ticket, chosen] {
                if (!self || self->ticket_ != ticket)
                    return;
                ++self->ticket_; // one answer per question: a second one finds a stale ticket
                if (!chosen || !self->storeAlive()) {
                    self->declined();
                    return;
                }
                // begin assigns job_ itself, so the job is moved out first. The cast holds because
                // the matching ticket shows that job_ is still the one stored above.
                auto own = std::unique_ptr<TImportJob>(std::move(self->job_));
                static_cast<TMVZImport&>(*own).Choose(*chosen);
                self->begin(std::move(own));
            });
        });
        return;
    }
    }
}

// Unlike a cancel during reading, a declined choice skips just this file, since it leaves
// ProgressCancelled unset.
void TQBaseImportRun::declined()
{
    // nothing was read: the store is saved and the next file comes
    TFileResult& r = results_.back();
    r.State = TImportJob::Cancelled;
    r.Chosen = false;
    if (storeAlive())
        store_->SaveData(false);
    job_.reset();
    nextFile();
}

void TQBaseImportRun::begin(std::unique_ptr<TImportJob> job)
{
    job_ = std::move(job);
    // an own-format job was opened before its names were asked for
    if (!job_->IsOpen())
        job_->Open();
    // A job that is not running after Open goes straight to its end steps. Re-export is asked for
    // unless the job failed before reading a line: Failed with 0 lines gives false, Failed with 3
    // lines gives true.
    if (job_->state() != TImportJob::Running) {
        endFile(job_->state() != TImportJob::Failed || job_->LinesRead() > 0);
        return;
    }
    if (progress_) {
        view_ = &PlainProgress();
        view_->SetCaption(QStringLiteral("Подождите"));
        view_->SetText(TrShown(QStringLiteral("Импорт")) + QLatin1Char(' ') + job_->FileName());
        // Counted in units of 1024 bytes and capped, as the range is an int: a file of 5242880
        // bytes gives 5120.
        view_->SetRange(0, int(std::min<qint64>(job_->FileSize() / 1024, INT_MAX)));
        view_->SetPosition(0);
        view_->SetCancelVisible(true);
        view_->SetCancelEnabled(true);
        view_->ShowAt(TProgressPlace::User);
    }
    QTimer::singleShot(0, this, &TQBaseImportRun::step);
}

void TQBaseImportRun::step()
{
    if (!job_)
        return;
    // Ends through finish and not endFile, which would log, export and go on to the next file.
    if (!storeAlive() || AppContext().AppClosing) {
        // the store went (or the program closes): nothing more is written, read or exported
        if (storeAlive())
            job_->Finish();
        job_.reset();
        closeProgress();
        results_.back().State = TImportJob::Cancelled;
        results_.back().Error = QStringLiteral("the store went away");
        finish();
        return;
    }
    if (stopAsked())
        job_->Cancel();
    TImportJob::State st = TImportJob::Running;
    try {
        // Step is asked for at least one line, even when LinesPerStep is 0 or negative.
        st = job_->Step(std::max(1, LinesPerStep));
    } catch (const std::exception& e) {
        // an unforeseen failure: told, then the file's end steps run with what was stored
        reportException(*job_, whatText(e));
        endFile(true);
        return;
    }
    if (view_)
        view_->SetPosition(int(std::min<qint64>(job_->BytesRead() / 1024, INT_MAX)));
    // A slot of Progress may destroy this run or end its job, so both are checked before members
    // are used again.
    QPointer<TQBaseImportRun> self(this);
    Q_EMIT Progress(job_->BytesRead(), job_->FileSize());
    if (!self || !job_)
        return;
    if (st == TImportJob::Running) {
        QTimer::singleShot(0, this, &TQBaseImportRun::step);
        return;
    }
    if (st == TImportJob::Cancelled)
        AppContext().Windows.ProgressCancelled = true;
    endFile(true);
}

void TQBaseImportRun::endFile(bool reexport)
{
    TImportJob& job = *job_;
    TFileResult& r = results_.back();
    // a job left running stopped on an exception
    r.State = job.state() == TImportJob::Running ? TImportJob::Failed : job.state();
    r.Bars = job.BarsStored();
    r.MinDT = job.MinDT();
    r.MaxDT = job.MaxDT();
    r.Error = job.Error();
    // A thrown exception leaves the job Running and is logged by reportException, so it is not
    // reported here a second time.
    if (job.state() == TImportJob::Failed) {
        for (const QString& line : ImportFailureLines(job, format_ == fmtMetaStock))
            service_.Eo(line);
    }
    // Re-export needs at least one bar, that is a MaxDT other than 0, except for TradeStation,
    // where reexport alone decides. An exception here is logged and the next file still follows.
    try {
        if (storeAlive())
            job.Finish();
        // the bars read before a bad line are stored and exported as well
        ImportEndSteps(
            service_, job.MinDT(), job.MaxDT(), reexport && (job.MaxDT() != 0 || format_ == fmtTradeStation));
    } catch (const std::exception& e) {
        reportException(job, whatText(e));
    }
    closeProgress();
    Q_EMIT service_.SymListRefresh();
    job_.reset();
    nextFile();
}

void ImportEndSteps(TService& service, TDateTime minDT, TDateTime maxDT, bool reexport)
{
    service.lgd(TrShown(QStringLiteral("Обновление графиков, реэкспорт истории ASCII Maker: ")) + stamp(minDT)
        + QStringLiteral(" - ") + stamp(maxDT));
    if (reexport)
        AsciiExport2text(true, minDT, maxDT);
    QBaseWindowRefresh();
}

void TQBaseImportRun::reportException(const TImportJob& job, const QString& what)
{
    // MetaStock and the own format share the default branch, which adds the file name and, once a
    // line was read, its text.
    switch (format_) {
    case fmtTradeStation:
        service_.Eo(QStringLiteral("TSImport: ") + what);
        return;
    case fmtHyperTools:
        service_.Eo(QStringLiteral("HTImport: ") + what);
        return;
    default:
        service_.Eo(QStringLiteral("Импорт (0): ") + job.FileName() + QLatin1Char(' ') + what);
        if (job.LinesRead() > 0)
            service_.Eo(QStringLiteral("Строка: ") + job.CurrentLine());
    }
}

void TQBaseImportRun::closeProgress()
{
    // view_ is cleared before Close, so a nested call finds nothing left to close. The window is
    // closed but not deleted here.
    if (view_) {
        IProgressView* v = view_;
        view_ = nullptr;
        v->Close();
    }
}

void TQBaseImportRun::finish()
{
    job_.reset();
    closeProgress();
    AppContext().Windows.ProgressCancelled = false;
    running_ = false;
    store_ = nullptr;
    if (SrQBase() == &service_)
        service_.SetComment(QStringLiteral("Импорт данных завершен."));
    // Emitted last, with running_ already false, so a slot may start the next import at once.
    Q_EMIT Finished();
}
