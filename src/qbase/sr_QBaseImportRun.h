#pragma once
// The database window's import command as the core runs it: the History Database's history file
// imports (MetaStock, TradeStation, HyperTools and the program's own format) for a list of files,
// one file after another, a batch of lines per deferred step, with the plain progress window and
// its cancel button. The TradeStation symbol and the own format's names are asked for through the
// symbol pickers, whose answers arrive later: the run waits in a state meanwhile. After each file
// the store is saved, the ASCII export re-exports from the earliest bar read and the database
// window is refreshed.
//
// A child of its History Database service (made by the composition root); it is the service's
// IHistoryImport while it exists. It never touches a store that is gone: before each step it
// checks that its service still holds the store the file began with.
#include "qbase/sr_QBaseImport.h"
#include "services/sr_QBaseHooks.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

class TSrQBase;
class TService;
class IProgressView;

/// The end of every history import (the database window's and the download service's): the
/// re-export line in the service's log, the ASCII export asked to export the imported range again
/// when reexport is set (it runs only while the export works), and the database window refreshed.
void ImportEndSteps(TService& service, TDateTime minDT, TDateTime maxDT, bool reexport);

class TQBaseImportRun : public QObject, public IHistoryImport {
    Q_OBJECT
public:
    enum TFormat { fmtMetaStock = 0, fmtTradeStation = 1, fmtHyperTools = 2, fmtOwn = 3 };

    /// Becomes QBaseHooks().HistoryImport; a child of service.
    explicit TQBaseImportRun(TSrQBase& service);
    ~TQBaseImportRun() override;

    QStringList ImportFormats() const override;
    QString ImportFolder(int formatIndex) const override;
    void RememberImportFolder(int formatIndex, const QString& chosenFile) override;
    bool Importing() const override { return running_; }
    void StartForImport(std::function<void()> ready) override;
    void Import(int formatIndex, const QStringList& files, bool progress) override;

    /// Lines read per deferred step.
    int LinesPerStep = 200;
    /// The symbol of a MetaStock or HyperTools line's text (the program's symbols).
    TImportSymbolLookup Lookup = ImportFindSymbol;

    /// What became of one file of the last run.
    struct TFileResult {
        QString File;
        /// Done, Failed, Cancelled; Cancelled also when the user declined the symbol choice.
        TImportJob::State State = TImportJob::Done;
        bool Chosen = true; ///< false: the user declined the symbol choice
        int Bars = 0;
        TDateTime MinDT = 0, MaxDT = 0;
        QString Error;
    };
    const std::vector<TFileResult>& Results() const { return results_; }

Q_SIGNALS:
    /// A step of the current file is done: the bytes read of its size.
    void Progress(qint64 bytesRead, qint64 fileSize);
    /// The run is over.
    void Finished();

private:
    void importNow(int formatIndex, const QStringList& files, bool progress);
    /// Whether the service works with its store; else the error dialog tells the user.
    bool workingOrTold();
    void nextFile();
    void begin(std::unique_ptr<TImportJob> job);
    void step();
    void endFile(bool reexport);
    void declined();
    void finish();
    bool storeAlive() const;
    bool stopAsked() const;
    void closeProgress();
    /// An exception in a file's import, logged with the prefix of its format.
    void reportException(const TImportJob& job, const QString& what);

    TSrQBase& service_;
    bool running_ = false;
    int format_ = 0;
    QStringList files_;
    int index_ = -1;
    bool progress_ = false;
    bool clearData_ = true;
    /// Changes with every file, so that a late answer of a picker for an earlier file is ignored.
    quint64 ticket_ = 0;
    TQBase* store_ = nullptr;
    std::unique_ptr<TImportJob> job_;
    IProgressView* view_ = nullptr;
    std::vector<TFileResult> results_;
    QMetaObject::Connection waitLink_;
    /// What runs once the start asked for by StartForImport has ended.
    std::function<void()> readyAfterStart_;
    QMetaObject::Connection readyLink_;
};
