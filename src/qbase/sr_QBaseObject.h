#pragma once
// TQBase, the quote database store: opens the four database files, keeps the headers of all
// stored days in memory and the bars of the days in use, stores one-minute bars and rebuilds
// the five-minute, hourly and day bars from them, saves what changed, and hands out stored
// bars through a reading cursor (QGet).
//
// The store runs on the main thread only and never waits: a save called while a save runs
// returns at once and the running save makes one more pass. It reaches its owner (logs, the
// status text, the one-second tick counter, local time) through IQBaseHost and the program's
// symbols through IQBaseSymbols; both must outlive the store. Day records (PldDay) handed out
// by FindDay stay valid for the store's lifetime.
#include "model/mn_DateTime.h"
#include "qbase/sr_QBaseRecords.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <set>

class TIniFile;
class TQBaseLock;

/// What the store needs of the service that owns it.
class IQBaseHost {
public:
    virtual ~IQBaseHost() = default;
    /// The service log.
    virtual void lg(const QString& text) = 0;
    /// The service log when its debug output is on.
    virtual void lgd(const QString& text) = 0;
    /// The service's status text (and the log with debug output on).
    virtual void lgcd(const QString& text) = 0;
    /// The error log and the service log.
    virtual void Eo(const QString& text) = 0;
    /// The program's one-second tick counter.
    virtual int TickCounter() const = 0;
    /// Local wall-clock time.
    virtual TDateTime NowLocal() const = 0;
};

/// What the store needs of the program's symbols. IDs are the program's symbol IDs (>= 1).
class IQBaseSymbols {
public:
    virtual ~IQBaseSymbols() = default;
    virtual bool SymbolExists(int symbolID) const = 0;
    /// The symbol's upper-case name, the key of the .s1 file.
    virtual QString UpperName(int symbolID) const = 0;
    /// The symbol's name in log lines.
    virtual QString Name(int symbolID) const = 0;
    /// The symbol's display name and price decimals (lines of the full check).
    virtual QString DMName(int symbolID) const = 0;
    virtual int FRound(int symbolID) const = 0;
    /// The ID of the symbol with this upper-case name (no synonyms); 0 for none.
    virtual int FindSymbol(const QString& upperName) const = 0;
};

/// The database check run before the files are opened: 300 sound or repaired, 301 repair
/// postponed (load unrepaired), 302..305 do not load.
using TQBaseCheckFn = std::function<int(const QString& baseFileName)>;

/// A history file name taken apart: day since 2001-01-03, block kind, the time the file
/// reaches and whether it holds its block complete.
struct TDHSFileName {
    int Day = 0;
    int Kind = 0;
    TDateTime DT = 0;
    bool Complete = false;
};
using TDHSFileNameParser = std::function<bool(const QString& name, TDHSFileName& out)>;

/// One day of one symbol in memory.
struct RldDay {
    int64_t Addr = 0; ///< the record's byte offset in the data file
    int LastAccess = 0; ///< TickCounter at the last use
    bool Change = false; ///< the bars differ from the file
    RdbDay Day; ///< the header as loaded or last rebuilt
    std::unique_ptr<RdbData> Data; ///< the bars; null while only the header is in memory
    bool ReadOnly = false; ///< last opened for reading only
    int LocalID = 0; ///< the program's symbol ID
};
using PldDay = RldDay*;

/// A reading cursor over one symbol's bars of one kind. Day points into the store.
struct QGet {
    int SymbolID = 0;
    int CurrDay = 0;
    int CurrMin = 0;
    int d1 = 0, d2 = 0;
    int m1 = 0, m2 = 0;
    PldDay Day = nullptr;
    int BarType = 0; ///< 1 one-minute, 2 five-minute, 3 hourly, 4 day bars
    float o = 0, h = 0, l = 0, c = 0;
    TDateTime BarDT = 0; ///< the bar's end; for a day bar the day at 00:00
};

/// Whether a bar's four prices are sound: each above 1e-5 and below 1,000,000 with open and
/// close between low and high and low not above high (within 1e-7); or, when allowEmpty, all
/// four within 1e-7 of 0 (the empty bar that erases a minute).
bool CheckBarValues(float O, float H, float L, float C, bool allowEmpty);
/// Sets the store's tuning values (UnloadInterval, UnloadIdleLimit) back to 3 seconds.
void RestoreUnloadDefaults();
/// The data file's path: stored paths may hold backslashes and be relative to the work folder;
/// every folder on the way is found without regard to case, and a missing "DataBase" folder is
/// made as "Database".
QString QBaseResolveFileName(const QString& baseFile);
/// The name of a sibling file: the data file's name with another extension (".i1", ".s1", ".c1").
QString QBaseSiblingFileName(const QString& baseFileName, const QString& ext);

class TQBase {
public:
    TQBase(IQBaseHost& par, IQBaseSymbols& symbols);
    /// Saves (when started) and frees everything.
    ~TQBase();
    TQBase(const TQBase&) = delete;
    TQBase& operator=(const TQBase&) = delete;

    /// Checks, opens and loads the database whose data file is baseFile. Without a check
    /// routine, missing files are made as an empty database. Afterwards Started tells whether
    /// the store is usable.
    /// The database is opened by one process only: Create takes its lock (TQBaseLock) first,
    /// unless the owner handed one over with AdoptLock (taken before its own check ran). A
    /// database another holder has is not opened: Started stays false and InUse tells why.
    bool Create(const QString& baseFile, const TQBaseCheckFn& check = {});
    void AdoptLock(std::unique_ptr<TQBaseLock> lock);
    bool InUse() const { return inUse_; }
    bool Started() const { return started_; }
    QString BaseFileName() const { return baseFileName_; }

    /// Stores one one-minute bar ending at DT (server time) of a program symbol.
    void Put(int SymbolID, TDateTime DT, float O, float H, float L, float C);
    /// Stores one bar into a found day (moving to the day before for a bar ending 00:00).
    void PutDay(PldDay& Day, TDateTime DT, float O, float H, float L, float C);
    /// Finds (optionally creates and loads) the day record of a symbol for the day of DT. A day
    /// outside 24,002..74,825 or a symbol ID outside 1..5,000 is reported ("QBase.FindDay: ")
    /// and refused.
    bool FindDay(int SymbolID, TDateTime DT, bool flCreate, PldDay& ADay, bool fLoad, bool ReadOnly);
    PldDay CreateDay(int SymbolID, TDateTime DT);
    bool LoadData(PldDay& Day, bool ReadOnly);
    void ClearDay(PldDay Day);
    /// The base ID of a name in the .s1 file, or the next free one; -1 on failure.
    int GetFreeID(const QString& SymbolName);
    /// Writes every changed day, and the .c1 file when it changed or when asked to. While the
    /// disk is full (no space, or the allowed file size reached) the days stay changed in
    /// memory, the failure is reported once, and a later save writes them.
    void SaveData(bool fSaveCorrected);
    /// Whether the last save wrote everything it had to.
    bool LastSaveOk() const { return lastSaveOk_; }
    /// Whether the disk was full at the last write (cleared by a save that wrote everything).
    bool DiskFull() const { return diskFull_; }
    /// Releases the bars of idle, unchanged days (not today's).
    void Unload();
    bool GetRequest(int SymbolID, TDateTime DT1, TDateTime DT2, int BarType, QGet& Sym);
    bool Get(QGet& Sym, bool ReadOnly);
    /// Reads every stored record and corrects one-minute bars whose prices are out of order.
    void BaseCheck();
    /// Records that a history file was imported: marks the blocks of spikeList it covers.
    void CorrectedListUpdate(const QString& fFileName, TBlockList& spikeList, const TDHSFileNameParser& parse);

    /// The first and last day number with a record (0 and 0 for none).
    int QBaseMin(int SymbolID) const;
    int QBaseMax(int SymbolID) const;
    /// The day record of a symbol and day, or null (no loading).
    PldDay DayRecord(int SymbolID, int day) const;
    /// The day records of a symbol from day d1 to d2, in day order (appended to out).
    void DaysInRange(int SymbolID, int d1, int d2, std::vector<PldDay>& out) const;
    /// The bars of one kind (1 one-minute, 2 five-minute, 3 hourly) of a stored day, for reading
    /// without loading them: the bars in memory when the day is loaded, else the record itself
    /// through a read-only memory map of the data file (valid until the next write to the store
    /// or the next call). Null when the record cannot be read as the day's (logged).
    const RdbBar* ReadBars(PldDay day, int barType);
    /// Tells the store that ReadBars is about to read these days' bars of one kind: the parts
    /// of the data file's map they lie in are faulted in with one call (a new process otherwise
    /// pays a page fault per page as the walk reaches it). Only a span the records mostly fill
    /// is faulted in, so that a short walk through a large file touches no more than it reads.
    void PrefetchRecords(const std::vector<PldDay>& days, int barType);
    const TBlockList& CorrectedList() const { return correctedList_; }
    const TCorrectedHeader& CorrectedHeader() const { return correctedHeader_; }
    bool CorrectedChange() const { return correctedChange_; }
    /// Days changed since the last save.
    int DirtyCount() const { return int(dirty_.size()); }
    /// Days whose bars are in memory.
    int LoadedCount() const;
    /// Whether saves wait for the disk (fdatasync); on by default. Off only where durability
    /// against power loss does not matter (fuzzing).
    void SetSyncWrites(bool on) { syncWrites_ = on; }
    /// The base ID of a program symbol (0 when it has none yet).
    int BaseIDOf(int SymbolID) const { return localID_.value(SymbolID, 0); }

private:
    /// A symbol's days by day number; the map's nodes keep each day at one address. The nodes
    /// come from the store's pool (a million days load without a million calls of malloc).
    using TDayList = std::pmr::map<int, RldDay>;
    /// An index entry of a symbol whose day list is not built yet (its record is at
    /// Entry * QBaseRecordSize), chained to the symbol's next one.
    struct TPendingDay {
        RdbDay Day;
        uint32_t Entry = 0;
        uint32_t Next = 0; ///< the symbol's next pending entry + 1; 0 ends the chain
    };
    /// The first and last of a symbol's pending entries (+ 1).
    struct TPendingChain {
        uint32_t First = 0;
        uint32_t Last = 0;
    };
    /// The day list of a symbol, made (and filled from its pending entries) on first use.
    TDayList& daysOf(int SymbolID) const;
    /// The day list of a symbol, filled from its pending entries on first use; null when the
    /// symbol has no days.
    TDayList* findDays(int SymbolID) const;
    void buildDays(int SymbolID, TDayList& days, TPendingChain chain) const;

    bool usable(const char* method);
    bool makeMissingFiles();
    void closeFiles();
    void loadIndex();
    void loadCorrected();
    int symbolOfBaseID(int baseID, QSet<int>* misses);
    void markChanged(PldDay day);
    void savePass(bool fSaveCorrected);
    bool saveCorrected();
    void unloadDay(PldDay day);
    /// Reports a failed write: a full disk once until a save succeeds, other failures each time.
    void writeFailed(const QString& prefix, const std::exception& e);
    void writeNewEntry(PldDay day);
    QString dayText(int day) const;

    IQBaseHost& par_;
    IQBaseSymbols& symbols_;
    QString baseFileName_;
    int dataFd_ = -1;
    int indexFd_ = -1;
    int64_t dataSize_ = 0;
    int64_t indexSize_ = 0;
    std::unique_ptr<TIniFile> decodeIni_;
    /// Renews the sound copy of the .s1 file when the file, read back whole, is sound
    /// (sr_QBaseNames); a failure is logged and changes nothing else.
    void keepNamesCopy();
    TCorrectedHeader correctedHeader_;
    bool correctedChange_ = false;
    bool saveFlag_ = false;
    bool saveAgain_ = false;
    bool started_ = false;
    bool syncWrites_ = true;
    bool diskFull_ = false;
    bool lastSaveOk_ = true;
    bool inUse_ = false;
    // The data file mapped for reading (MAP_SHARED: writes through the file are seen at once).
    const uint8_t* map_ = nullptr;
    int64_t mapSize_ = 0;
    /// Spans of the map faulted in by PrefetchRecords (start -> end, disjoint).
    std::map<int64_t, int64_t> populated_;
    std::unique_ptr<RdbData> scratch_; ///< decoded bars where the file's byte order is not ours
    bool mapRecord(int64_t addr);
    void unmap();
    std::unique_ptr<TQBaseLock> lock_;
    int maxRecordBaseID_ = 0; ///< the highest base ID of an index entry with a valid header
    TBlockList correctedList_;
    QHash<int, int> baseID_; ///< base ID -> program symbol ID
    QHash<int, int> localID_; ///< program symbol ID -> base ID
    // A symbol's day list is built on its first use from the entries the index load left
    // pending (in file order): opening a large database does not order every symbol's days.
    // Days are never taken out of a list: the pool only grows until the lists are cleared.
    mutable std::pmr::monotonic_buffer_resource dayPool_; ///< the nodes of the day lists (declared before them)
    mutable std::map<int, TDayList> symbolsDays_; ///< program symbol ID -> its days by day number
    mutable std::vector<TPendingDay> pendingDays_; ///< index entries not in a day list yet, in file order
    mutable std::map<int, TPendingChain> pendingChains_; ///< program symbol ID -> its pending entries
    int loadTick_ = 0; ///< TickCounter at the index load (the pending days' last access)
    std::set<std::pair<int, int>> dirty_; ///< (symbol ID, day) of changed days
    std::set<PldDay> loaded_; ///< days whose bars are in memory
    QSet<QString> refusedNames_; ///< names already reported as over the base-ID limit
};
