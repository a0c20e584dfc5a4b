#pragma once
// History file imports: pure line parsers for the MetaStock, TradeStation, HyperTools and the
// program's own text formats, the range a file name asks to clear, and the import jobs that
// store one file's bars into the quote database a batch of lines at a time.
//
// A job never waits: its owner calls Step with a batch size from a deferred step or a timer
// and shows progress between steps; Cancel ends it at the next step with what it stored kept and
// saved. The store and the symbol lookup given to a job must outlive every call made to it.
#include "model/mn_DateTime.h"
#include "qbase/sr_QBaseObject.h"
#include "qbase/sr_QBaseRecords.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QString>
#include <functional>

/// One bar line of a history file: the symbol text as written (empty for formats without one),
/// the bar's end time and its four prices.
struct TImportBar {
    QString Ticker;
    TDateTime DT = 0;
    float O = 0, H = 0, L = 0, C = 0;
};

/// What a line turned out to be.
enum class TImportLine { Bar, Header, Empty, Bad };

/// Text of a line: UTF-8 when valid, else Windows-1251.
QString ImportLineText(const QByteArray& line);

/// MetaStock ASCII: ticker, [period,] YYYYMMDD, HHMM[SS], open, high, low, close[, ...]. A line
/// starting with "<" is a header (hasPer then tells whether it names "<PER>"). Bad: the reason
/// in error.
TImportLine ParseMetaStockLine(const QByteArray& line, bool hasPer, TImportBar& bar, QString& error);
/// Whether a header line names the period field.
bool MetaStockHeaderHasPer(const QByteArray& line);
/// TradeStation ASCII: M/D/Y, HHMM, open, high, low, close[, ...].
TImportLine ParseTradeStationLine(const QByteArray& line, TImportBar& bar, QString& error);
/// HyperTools ASCII: symbol, date, time, open, high, low, close[, ...]; the time is moved one
/// hour on and the symbol cut before " A0-FX". weekend tells a bar that then falls on a Saturday
/// or Sunday (not to be stored). The date and the time are read as the locale writes them.
TImportLine ParseHTLine(
    const QByteArray& line, TImportBar& bar, bool& weekend, QString& error, const QLocale& locale = QLocale());
/// A date in the order of the locale's short date format (day, month and year numbers with any
/// separators; a leading four-digit year reads year-month-day); two-digit years below 75 are 20yy.
bool ReadLocaleDate(const QString& text, const QLocale& locale, int& y, int& mo, int& d);
/// A time H:M[:S], with the locale's (or "AM"/"PM") marks of a 12-hour clock.
bool ReadLocaleTime(const QString& text, const QLocale& locale, int& h, int& mi);

/// The program's own text format, one line at a time: "L" names (first line), "S" name, "D" day,
/// or a bar line minute,open,high,low,close.
struct TMVZLine {
    enum Kind { List, Symbol, Day, Bar, Empty, Bad } kind = Empty;
    QStringList Names; ///< List: at most 999 names
    QString Name; ///< Symbol
    int DayNumber = 0; ///< Day: 36894..74825
    int Minute = 0; ///< Bar: 0..1440
    float O = 0, H = 0, L = 0, C = 0;
    QString Error;
};
TMVZLine ParseMVZLine(const QByteArray& line, bool firstLine);

/// The range of one-minute bar ends a MetaStock file's name asks to clear: ddmmyy.ext (the whole
/// day, 00:01 .. 24:00) or ddmmyy?hhmm?hhmm.ext (the bars ending after the first time up to the
/// second: the bar ending at the first time belongs to the block before). False for a
/// name that names no range (two-digit years of 75 and above included).
bool ImportClearRange(const QString& fileName, TDateTime& first, TDateTime& last);

/// Splits a file's bytes into lines ending CR LF, LF or CR; the offset moves past the line end.
/// False at the end of the data.
bool NextImportLine(const QByteArray& data, qsizetype& offset, QByteArray& line);

/// Finds a symbol for the text of a line (upper case): its ID or 0.
using TImportSymbolLookup = std::function<int(const QString& upperText)>;
/// The program's symbols: UpperName, then DMName, in SymbolList order.
int ImportFindSymbol(const QString& upperText);

/// Time of the last bar any MetaStock import stored (0 before the first).
TDateTime& LastImportBarDT();

/// One history file imported into a store, a batch of lines at a time: the frame the four
/// formats share. A bad line ends the file (Failed, with the reason and the line); the bars
/// stored before it stay. The job never touches the store after Finish or in its destructor, so
/// an owner that finds the store gone may simply drop it.
class TImportJob {
public:
    enum State { Running, Done, Failed, Cancelled };
    /// maxFileBytes bounds the file read.
    TImportJob(TQBase& store, const QString& fileName, qint64 maxFileBytes);
    virtual ~TImportJob() = default;
    TImportJob(const TImportJob&) = delete;
    TImportJob& operator=(const TImportJob&) = delete;

    /// Reads the file (a missing file is Done at once with nothing read).
    bool Open();
    /// Reads up to maxLines lines; the state afterwards. Bars are stored as they are read.
    State Step(int maxLines);
    /// Runs to the end.
    State Run();
    /// Ends at the next step; what was stored stays.
    void Cancel() { cancel_ = true; }
    /// Saves the store (no corrected-block file).
    void Finish();

    State state() const { return state_; }
    /// Open was called.
    bool IsOpen() const { return opened_; }
    const QString& FileName() const { return fileName_; }
    qint64 BytesRead() const { return offset_; }
    qint64 FileSize() const { return data_.size(); }
    int LinesRead() const { return lines_; }
    int BarsStored() const { return stored_; }
    /// Smallest and largest bar time of the bar lines read, stored or not (0 when none).
    TDateTime MinDT() const { return maxDT_ > 0 ? minDT_ : 0; }
    TDateTime MaxDT() const { return maxDT_; }
    /// The last bar this import stored (0 when none).
    TDateTime LastBarDT() const { return lastBar_; }
    /// The reason a Failed import stopped, and the bad line's text.
    QString Error() const { return error_; }
    QString BadLine() const { return badLine_; }
    /// The failure came from the store (the bar's day refused), not from the line's text.
    bool StoreFailed() const { return storeFailed_; }
    /// The text of the line read last.
    QString CurrentLine() const { return ImportLineText(current_.left(300)); }

protected:
    /// The file was read; false fails the job (error set).
    virtual bool opened() { return true; }
    /// One line after the first; false fails the job (through fail()).
    virtual bool line(const QByteArray& text) = 0;
    /// The first line: a header by default, dropped.
    virtual bool firstLine(const QByteArray&) { return true; }
    /// Fails the job at the current line.
    bool fail(const QString& why, const QByteArray& text);
    /// Widens the range of bar times read (times on days the store keeps no record of are left out).
    void widen(TDateTime dt)
    {
        int dno = 0, slot = 0;
        if (!QBaseMinuteSlot(dt, dno, slot) || dno < QBaseMinDay || dno > QBaseMaxDay)
            return;
        if (dt < minDT_)
            minDT_ = dt;
        if (dt > maxDT_)
            maxDT_ = dt;
    }
    /// Stores one bar of a symbol (the day found or made); false fails the job.
    bool storeBar(int id, TDateTime dt, float o, float h, float l, float c, const QByteArray& text);
    /// Forgets the cached day (after writing around it).
    void dropDay()
    {
        day_ = nullptr;
        dayNo_ = -1;
    }

    TQBase& store_;
    QString fileName_;
    QByteArray data_;
    qsizetype offset_ = 0;
    int lines_ = 0;

private:
    qint64 maxFileBytes_;
    State state_ = Running;
    bool cancel_ = false;
    bool first_ = true;
    bool opened_ = false;
    bool storeFailed_ = false;
    QByteArray current_;
    PldDay day_ = nullptr;
    int dayNo_ = -1;
    int dayID_ = 0;
    int stored_ = 0;
    TDateTime minDT_ = 100000, maxDT_ = 0, lastBar_ = 0;
    QString error_, badLine_;
};

/// The error log lines of a failed import: the file and the reason after a prefix telling where it
/// failed (MetaStock: "Импорт (str): " reading the line, "Импорт (QBase.Put): " storing it; the
/// other formats: "Импорт: "), then "Строка: " and the line.
QStringList ImportFailureLines(const TImportJob& job, bool metaStock);

/// One MetaStock file: symbols matched by the lookup; with clearData the range the file's name
/// names is emptied once per symbol and file before its first bar is stored. Every stored bar also
/// sets LastImportBarDT().
class TMetaStockImport : public TImportJob {
public:
    TMetaStockImport(TQBase& store, TImportSymbolLookup lookup, const QString& fileName, bool clearData,
        qint64 maxFileBytes = 1024LL * 1024 * 1024);

protected:
    bool opened() override;
    bool firstLine(const QByteArray& text) override;
    bool line(const QByteArray& text) override;

private:
    void clearSymbol(int id);

    TImportSymbolLookup lookup_;
    bool clearData_;
    bool hasPer_ = false;
    bool haveRange_ = false;
    TDateTime clearFirst_ = 0, clearLast_ = 0;
    QSet<int> cleared_;
    QString lastTicker_;
    int lastID_ = 0;
};

/// One TradeStation file: every bar belongs to the one symbol the user chose.
class TTradeStationImport : public TImportJob {
public:
    TTradeStationImport(
        TQBase& store, int symbolID, const QString& fileName, qint64 maxFileBytes = 1024LL * 1024 * 1024);

protected:
    bool firstLine(const QByteArray& text) override;
    bool line(const QByteArray& text) override;

private:
    int symbolID_;
};

/// One HyperTools file: symbols matched by the lookup; bars that fall on a weekend after the
/// hour's shift are read (they widen the range) but not stored.
class THTImport : public TImportJob {
public:
    THTImport(
        TQBase& store, TImportSymbolLookup lookup, const QString& fileName, qint64 maxFileBytes = 1024LL * 1024 * 1024);

protected:
    bool firstLine(const QByteArray& text) override;
    bool line(const QByteArray& text) override;

private:
    TImportSymbolLookup lookup_;
    QString lastTicker_;
    int lastID_ = 0;
    /// The date and time format of the system, taken when the import begins.
    QLocale locale_;
};

/// One file of the program's own format. Open reads the "L" line (Names); the owner then says
/// which names to import (Choose) before the first Step. An S line selects its symbol when the
/// name was chosen and the lookup knows it; the range is that of the D lines.
class TMVZImport : public TImportJob {
public:
    /// lookup: a symbol ID for a name as written (0 unknown).
    TMVZImport(TQBase& store, std::function<int(const QString& name)> lookup, const QString& fileName,
        qint64 maxFileBytes = 1024LL * 1024 * 1024);
    /// The names of the file's list line.
    const QStringList& Names() const { return names_; }
    /// The names to import (case as written in the list).
    void Choose(const QStringList& names);

protected:
    bool opened() override;
    bool firstLine(const QByteArray&) override { return true; }
    bool line(const QByteArray& text) override;

private:
    std::function<int(const QString&)> lookup_;
    QStringList names_;
    QSet<QString> chosen_;
    int symbolID_ = 0;
    int day_ = 0;
};
