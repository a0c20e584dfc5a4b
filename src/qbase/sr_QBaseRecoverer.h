#pragma once
// The database check and repair (QBaseCheckRecover), run before the store opens a database.
//
// The check gathers the facts of the four files (.q1, .i1, .s1, .c1), decides whether they are
// sound and repairs what is damaged: a new empty database (method 1), a new index from the data
// records (method 3), a full rebuild of data and index (method 4), a cut of a partial record at
// the end of the data file (method 5), a new corrected-block file (method 6). Rebuilt files are
// written beside the old ones (or in the temporary folder) and moved over them; the old files
// are kept as "<name>.bak". A manual mode runs chosen steps: [Start] ForceMethod of the .s1 file
// or the script DBRScript.dbr in the database folder. Every step is written to
// Log/DatabaseCheck.log.
//
// TQBaseRecoverer is the check as a resumable state machine: Run() works until the check needs
// the user's answer (the confirmation before a full rebuild) or ends; the caller asks the
// question wherever its dialogs live, hands the answer to Answer() and calls Run() again. The
// machine only touches files and talks to the outside through IQBaseRecovererHost, so it can
// run on a worker thread (sr_QBaseRecovererJob) while the main thread stays responsive.
//
// Decisions beyond the plain rules:
// - A data file of 0 bytes is an empty database: sound with an empty or missing index and any
//   .s1 file (nothing refers to a base ID), so an empty database is not made new at every
//   opening.
// - Backups are never replaced: a file is renamed to the first free of "<name>.bak",
//   "<name>.bak.2", ... and the log names the backup. Only a file that holds nothing (0 bytes,
//   a .c1 file of no block) is deleted instead. Method 1 gives up instead of emptying a file it
//   could not back up.
// - The index scan compares every entry with its record's header (no sampling): the same files
//   give the same verdict at every opening, and a disagreement rebuilds the index from the
//   records. The new index takes a record whose header is damaged back from its index entry
//   when that entry is sound.
// - Records whose base ID has no name in the .s1 file are never dropped by a repair: the base
//   ID gets the name a backup of the .s1 file gives it (the newest that holds it), else
//   "#<base ID>", and the log and the summary say so.
// - A name of the .s1 file that cannot be read or names no symbol of the program's list is
//   taken back from the sound copy of the file or its numbered backups (sr_QBaseNames); the
//   damaged file is kept as a numbered backup. A check that ends sound renews the sound copy.
// - Method 1 and method 6 write the .c1 default header (32 bytes).
// - The full rebuild is O(n log n): equal addresses count once, only addresses of valid
//   headers compete for room, and a place whose entry cannot be used falls back to the record
//   at its own place when that record is valid and claimed by no other entry
//   (QBaseRebuildPlan).
// - A temporary folder in memory (tmpfs) has no room for a rebuild.
// - After a manual mode that failed, the automatic check measures the files again.
// - The script's Count is capped at QBaseScriptMaxCount; percentages of an empty file are 0.
#include "model/mn_DateTime.h"
#include "model/mn_Prompt.h"
#include "qbase/sr_QBaseNames.h"
#include "qbase/sr_QBaseRecords.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

class IFreeSpace;

/// Results of QBaseCheckRecover.
enum : int {
    QBaseCheckOk = 300, ///< sound, or repaired
    QBaseCheckSuspended = 301, ///< the user postponed the repair (the store loads unrepaired)
    QBaseCheckManual = 302, ///< manual mode ran (the store does not load)
    QBaseCheckCancelled = 303, ///< the user cancelled
    QBaseCheckGaveUp = 304, ///< the check gave up with a message
    QBaseCheckError = 305 ///< an unexpected error
};

/// Step codes of the manual mode (also the values of [Start] ForceMethod).
enum : int {
    fmIgnoreScriptFile = 2147483645,
    fmNoCheck = 2147483646,
    fmNone = 2147483647,
};

/// The steps of the check, by their codes (the keywords of the script and the values of
/// [Start] ForceMethod).
enum TQBaseStepCode : int {
    fmDoRecoverMethod1 = 1, ///< new empty database
    fmDoRecoverMethod2 = 2, ///< nothing
    fmDoRecoverMethod3 = 3, ///< new index from the data records
    fmDoRecoverMethod4 = 4, ///< full rebuild of data and index
    fmDoRecoverMethod5 = 5, ///< cut a partial record at the end of the data file
    fmDoRecoverMethod6 = 6, ///< new corrected-block file
    fmScanBaseIDFile = 1001,
    fmScanIndexFile = 1002,
    fmCheckFreeSpace = 1003,
    fmReplaceOldFiles = 1004,
    fmScanCorrectedFile = 1005,
    fmGetBaseFilesData = 1100, ///< + the mask of the files (1 data, 2 index, 4 .s1, 8 .c1)
    fmGetBaseFilesDataBase = 1101,
    fmGetBaseFilesDataIndex = 1102,
    fmGetBaseFilesDataBaseIndex = 1103,
    fmGetBaseFilesDataBaseID = 1104,
    fmGetBaseFilesDataCorrected = 1108,
    fmGetBaseFilesDataAll = 1115,
    fmNeededSpaceOnlyIndexTrue = 2001,
    fmNeededSpaceOnlyIndexFalse = 2002,
    fmNewIndexCall = 10003, ///< free space, method 3, replace
    fmFullRebuildCall = 10004, ///< free space, method 4, replace
    fmCutAndNewIndexCall = 10005, ///< method 5, free space, method 3, replace
};

/// Limits of the automatic decision: more wrong days than this, or a larger part of the
/// database in percent, ask for a full rebuild.
constexpr int QBaseWrongDaysLimit = 560;
constexpr int QBaseWrongDaysPartLimit = 25;
/// Numbered backups of one file ("<name>.bak", "<name>.bak.2", ...) at most.
constexpr int QBaseMaxBackups = 999;

/// Lines of DBRScript.dbr that run at most (a file of 8,010 bytes cannot name more).
constexpr int QBaseScriptMaxCount = 4000;
/// Size limits of DBRScript.dbr.
constexpr int64_t QBaseScriptMin = 15;
constexpr int64_t QBaseScriptMax = 8010;

/// The user postponed the rebuild.
class ESuspendedByUserException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
/// The user cancelled a running rebuild or file move.
class ECancelByUserException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
/// The check gives up; the message is shown to the user.
class ECancelByRecovererException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Where a rebuild writes.
enum TFreeSpaceVariant : int {
    fsUndefined = 0,
    fsNoOne = 1,
    fsMVDrive = 101,
    fsMVDriveNoOld = 102,
    fsTmpDrive = 201,
    fsTmpDriveNoOld = 202
};
QString FreeSpaceVariantName(int variant);

/// One candidate place for the rebuild.
struct TDriveFreeSpace {
    QString TmpPathName; ///< the folder, with a trailing "/"
    int64_t FreeSpaceSize = 0; ///< free bytes; -1 when unknown
    int64_t FileSizeOld = 0; ///< "*.?1.bak" and "*.?1.tmp" files in the folder
    bool FreeSpaceOK = false;
    bool FreeSpaceNoOldOK = false;
    int fsDriveOfs = 0; ///< 100 the database folder, 200 the temporary folder
};

/// The facts of one check.
struct TQBaseRecovererData {
    QString BaseFileName;
    int64_t BaseFileSize = 0;
    int BaseDayCount = 0;
    int BaseRemainder = 0;
    bool BaseFileExist = false, BaseFileSizeTooSmall = false, BaseFileSizeTooLarge = false,
         BaseFileSizeTooLargeD5 = false;
    QString IndexFileName;
    int64_t IndexFileSize = 0;
    int IndexDayCount = 0;
    int IndexRemainder = 0;
    bool IndexFileExist = false, IndexFileSizeTooSmall = false, IndexFileSizeTooLarge = false,
         IndexFileSizeTooLargeD5 = false;
    QString BaseIDFileName;
    int64_t BaseIDFileSize = 0;
    bool BaseIDFileExist = false, BaseIDFileSizeTooSmall = false, BaseIDFileSizeTooLarge = false,
         BaseIDFileSizeTooLargeD5 = false;
    QString CorrectedFileName;
    int64_t CorrectedFileSize = 0;
    bool CorrectedFileExist = false, CorrectedFileSizeTooSmall = false, CorrectedFileSizeTooLarge = false,
         CorrectedFileSizeTooLargeD5 = false;
    int BaseIDCount = 0;
    int ForceMethod = 0;
    int AddrErrCount = 0;
    int DataConformityErrCount = 0;
    int AddrMultiplicityErrCount = 0;
    int IndexBaseID0Count = 0;
    int IndexErrDataCount = 0;
    int IndexWrongDaysCount = 0;
    int IndexWrongDaysPart = 0;
    int64_t NeededSpace = 0;
    bool NeededSpaceOnlyIndex = false;
    bool BaseAndTempOnSameDrive = false;
    int FreeSpaceVariant = fsUndefined;
    QString BaseFileNameTmp, IndexFileNameTmp;
    TDriveFreeSpace MVDriveFreeSpace, TmpDriveFreeSpace;
    bool CorrectedVersionErr = false, CorrectedCountErr = false, CorrectedSizeErr = false;
    int CorrectedErrDataCount = 0;
    bool CorrectedSumErr = false, CorrectedConformityErr = false;
    int64_t BaseFileSizeTmp = 0, IndexFileSizeTmp = 0;
    int BaseWrongDaysCount = 0;
    int BaseWrongDaysPart = 0;
};

/// The text of a check message in the interface language (0 Russian, 1 English); "%d" is
/// filled with the method number (code div 10).
QString RecovererMessage(int code, int lang);

/// The step code of a script keyword (compared in lower case); fmNone for an unknown one.
int QBaseScriptKeywordCode(const QString& keyword);
/// Whether [Start] ForceMethod holds a step: 0 or a step code of the script's keywords (fmNone,
/// which does nothing and keeps the store closed, is none).
bool QBaseIsForceMethod(int code);
/// The step codes of a DBRScript.dbr file: [Script] Count (capped at QBaseScriptMaxCount, at
/// least 0) and the keywords of keys 1 to Count (missing keys are fmNone).
std::vector<int> ParseDBRScript(const QByteArray& bytes);

/// The place of the record each data record place copies in a full rebuild, or -1 when the
/// place yields nothing. entryAddr[d] is the index entry's Addr for place d (d × 28,056 when
/// the index has no entry d); validAt(addr) tells whether the header at addr is valid in the
/// strict form (called only for addresses of whole records inside the data file).
/// Rules: an address outside the file is discarded; equal addresses count once; of the valid
/// addresses, one that overlaps another is discarded; in place order, a place takes its entry's
/// address when it is kept and not yet taken, else its own place when that record is valid,
/// overlaps no kept address and is not yet taken. No record is taken twice.
std::vector<int64_t> QBaseRebuildPlan(
    const std::vector<int64_t>& entryAddr, int64_t baseFileSize, const std::function<bool(int64_t)>& validAt);

/// What the check needs of the outside while it runs (on the thread that runs it).
class IQBaseRecovererHost {
public:
    virtual ~IQBaseRecovererHost() = default;
    /// One line of Log/DatabaseCheck.log (the host adds the date and time).
    virtual void Log(const QString& text) = 0;
    /// The separator block that starts a check in the log.
    virtual void LogSeparator() = 0;
    virtual void ProgressOpen(const QString& caption, bool cancelAllowed) = 0;
    /// partDone: 0 .. 1.
    virtual void ProgressStep(double partDone) = 0;
    virtual void ProgressClose() = 0;
    /// Whether the user (or the program's close) asked the running step to stop.
    virtual bool Cancelled() = 0;
    /// Shows a warning without waiting for it.
    virtual void Warn(const QString& text) = 0;
    virtual IFreeSpace& FreeSpace() = 0;
    /// What a repair kept, dropped and backed up, in one text for the user (once per check
    /// that repaired something).
    virtual void Summary(const QString& text) { (void)text; }
};

class TQBaseRecoverer {
public:
    enum class TState { Running, NeedAnswer, Done };

    /// baseFileName: the data file, a path of this system. lang: 0 Russian, 1 English.
    TQBaseRecoverer(const QString& baseFileName, IQBaseRecovererHost& host, int lang);

    /// The upper-case names of the program's symbols, before Run(). Without them only names
    /// that cannot be read count as damaged, and the sound copy is renewed only while it
    /// agrees with the names file.
    void SetSymbolNames(const QSet<QString>& upperNames) { symbolNames_ = upperNames; }

    /// Works until the check needs an answer or ends.
    TState Run();
    /// The question to ask (state NeedAnswer): a modal confirmation with Yes and No.
    const TPromptRequest& Question() const { return question_; }
    /// The modal result of the question; Run() goes on from there.
    void Answer(int modalResult);
    /// The result code (state Done).
    int Result() const { return result_; }
    /// The error dialog to show at the end (results 304 and 305), "" for none.
    const QString& FinalMessage() const { return finalMessage_; }
    const TQBaseRecovererData& Data() const { return d_; }
    TState State() const { return state_; }

private:
    struct TStep {
        int Code;
        bool Manual; ///< a step of the manual mode: announced in the log before it runs
    };
    enum : int {
        stStart = -1,
        stAutoCorrected = -2,
        stAutoMain = -3,
        stAutoIndex = -4,
        stAutoAfterCut = -5,
        stAutoEnd = -6,
        stOnlyIndexTrue = -7,
        stManualEnd = -8,
        stRemeasure = -9,
    };

    /// A record whose header and index entry are both valid but name another day or symbol.
    struct THeaderConflict {
        int64_t Place; ///< the record's number (in the new files)
        RdbDay Record; ///< its header
        RdbDay Entry; ///< its entry's copy
        RdbDay Chosen; ///< what the rest of the store supports
    };

    bool runStep(const TStep& step);
    void announceManual(int code);
    // the automatic decision, one named step each
    void stepStart();
    void stepRemeasure();
    void stepAutoCorrected();
    void stepAutoMain();
    void stepAutoIndex();
    void stepAutoAfterCut();
    void stepManualEnd();
    bool runMethod(int code, bool manual);
    void pushFront(std::initializer_list<int> codes, bool manual = false);
    void expandComposite(int code, bool manual);
    void finish(int result);
    void onException(const std::exception* e, int kind);

    QString msg(int code) const { return RecovererMessage(code, lang_); }
    void log(const QString& text) { host_.Log(text); }

    // the steps
    void getBaseFilesData(int mask);
    void checkForceMethod();
    void scanBaseIDFile();
    void scanIndexFile();
    void scanCorrectedFile();
    void checkFreeSpace();
    void method1();
    void method3();
    bool method4();
    void method5();
    void method6();
    void replaceOldFiles();
    /// The rebuilt files of the temporary folder moved in while the old ones are kept: cancel
    /// and failure leave the old files whole.
    void moveInFromTemp(const QStringList& olds, const QStringList& tmps);
    /// MoveFileCheck with the progress window (and its cancel button when cancelAllowed).
    int moveWithProgress(const QString& from, const QString& to, bool cancelAllowed);

    void measureDrive(TDriveFreeSpace& place, const QString& folder, int ofs);
    int backupFile(const QString& name, bool logIt);
    /// Whether a header counts in a repair: valid in the strict form, or valid in the plain
    /// form with a base ID that has no name (collected in unnamed_; it gets one afterwards).
    bool acceptHeader(const RdbDay& day);
    /// Gives every base ID of unnamed_ a name in the .s1 file. With the program's list: the
    /// name the damaged file still held, the sound copy's or a backup's when it is a symbol of
    /// the list that no other base ID carries (QBaseChooseNames). Otherwise, as before: the
    /// name the damaged file still held, the newest earlier version's (copy, then backups),
    /// else "#<base ID>"; a name another base ID carries is not given twice.
    void adoptUnnamed();
    /// The names of the .s1 file that cannot be read, or (with the program's list) name no
    /// symbol of it, are taken back from the sound copy or the backups (QBaseChooseNames); the
    /// damaged file is kept as a numbered backup and the repaired one written over it.
    void restoreNames();
    void restoreNamesFromCopies();
    /// Keeps the .s1 file as it is now as a numbered backup, once per check (a hard link, so
    /// the file stays in place until the repaired one is renamed over it).
    void keepDamagedNames();
    /// Logs the names taken back ("<ID>: <damaged> → <name>, from <copy>") and the names no
    /// copy could give.
    void logNameChoices(const TQBaseNameChoices& choices);
    /// The sound copy of the .s1 file is renewed when the file is sound (sr_QBaseNames).
    void keepNamesCopy();
    /// Whether an upper-case name is a symbol of the program's list (false without the list).
    bool listed(const QString& upperName) const { return symbolNames_ && symbolNames_->contains(upperName); }
    /// Whether a name of a copy may be given back: a symbol of the list, or any readable name
    /// without the list.
    bool givable(const QString& upperName) const
    {
        return symbolNames_ ? symbolNames_->contains(upperName) : QBaseNameReadable(upperName);
    }
    /// The .s1 file names nothing while the data file's records can be read: the damaged file
    /// goes to a backup, a new one keeps its [Start] keys, and every base ID of the records gets
    /// its name again (adoptUnnamed: the names the damaged file still holds, the backups', else
    /// "#<base ID>"). The user is warned; the data are kept.
    void rebuildNames();
    /// Decides each field of the conflicting headers by what the other records support (a day
    /// the symbol does not have yet and not after tomorrow, a base ID with a name or other
    /// records, the order of the symbol's days, the day bar of the record's hourly bars); writes
    /// the decided header into the record and into the new index.
    /// Place is the record's number in dataName and in the new index.
    void decideHeaders(std::vector<THeaderConflict>& conflicts, const QString& dataName);
    /// Logs every decided day by symbol name and date.
    void logDecidedHeaders(const std::vector<THeaderConflict>& conflicts);
    void reportSummary();
    /// After the data or index file changed size: a sound .c1 file records the new sizes, so
    /// that the next check does not take it for damaged.
    void refreshCorrectedSizes();
    void deleteTemp(const QString& name);
    int percentOfDays(int count) const;
    bool checkHeader(const RdbDay& day) const { return CheckDayHeader(day, &known_); }
    QString dumpFiles(int mask) const;
    QString dumpIndex() const;
    QString dumpCorrected() const;
    QString dumpFreeSpace() const;
    QString dumpRebuild(bool withData) const;

    QString givenName_;
    IQBaseRecovererHost& host_;
    int lang_;
    TQBaseRecovererData d_;
    TKnownBaseIDs known_;
    std::deque<TStep> queue_;
    bool manual_ = false;
    bool manualScript_ = false;
    bool manualRan_ = false;
    TState state_ = TState::Running;
    TPromptRequest question_;
    int answer_ = -1; ///< the answer to the question, -1 while none
    std::set<int> unnamed_; ///< base IDs of valid records without a name in the .s1 file
    QMap<int, QString> salvaged_; ///< names that a damaged .s1 file still held
    std::optional<QSet<QString>> symbolNames_; ///< the program's symbols, when given
    bool namesKept_ = false; ///< the damaged .s1 file has its backup (keepDamagedNames)
    QStringList restored_; ///< "<base ID>=<name>" taken back from a copy, for the summary
    // what the repairs did, for the summary
    bool repaired_ = false;
    int keptDays_ = -1;
    int droppedDays_ = 0;
    int64_t droppedBars_ = 0;
    int restoredHeaders_ = 0;
    int decidedHeaders_ = 0; ///< records whose date or symbol the repair changed
    QStringList adopted_; ///< "<base ID>=<name>" given by adoptUnnamed
    QStringList backups_; ///< backups made
    int result_ = 0;
    QString finalMessage_;
};

/// Runs a whole check on the calling thread, asking through ask (tests, tools, fuzzing; the
/// program runs it through TQBaseCheckJob). The final error dialog is asked too.
/// symbolNames: the upper-case names of the program's symbols (SetSymbolNames), null for none.
int QBaseCheckRecoverWith(const QString& baseFileName, IQBaseRecovererHost& host, int lang,
    const std::function<int(const TPromptRequest&)>& ask, const QSet<QString>* symbolNames = nullptr);

/// A host that writes the log and drives the progress windows and dialogs of the current
/// context directly, on the thread that owns them.
class TDirectRecovererHost : public IQBaseRecovererHost {
public:
    explicit TDirectRecovererHost(IFreeSpace& freeSpace);
    ~TDirectRecovererHost() override;
    void Log(const QString& text) override;
    void LogSeparator() override;
    void ProgressOpen(const QString& caption, bool cancelAllowed) override;
    void ProgressStep(double partDone) override;
    void ProgressClose() override;
    bool Cancelled() override { return cancelled_; }
    void Warn(const QString& text) override;
    IFreeSpace& FreeSpace() override { return freeSpace_; }

private:
    IFreeSpace& freeSpace_;
    struct Progress;
    std::unique_ptr<Progress> progress_;
    bool cancelled_ = false;
};

/// Writes one line (or the separator) of Log/DatabaseCheck.log, stamped with the local date and
/// time of the context's clock.
void WriteRecovererLog(const QString& text, bool separator);
