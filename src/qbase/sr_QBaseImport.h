#pragma once
// History file imports: pure line parsers for the MetaStock, TradeStation, HyperTools and the
// program's own text formats, the range a file name asks to clear, and the MetaStock import job
// that stores one file's bars into the quote database a batch of lines at a time.
//
// The job never waits: its owner calls Step with a batch size from a deferred step or a timer
// and shows Progress between steps; Cancel ends it at the next step with what it stored kept and
// saved. The store and the symbol lookup given to the job must outlive it.
#include "model/mn_DateTime.h"
#include "qbase/sr_QBaseObject.h"

#include <QByteArray>
#include <QFile>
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
/// or Sunday (not to be stored). The date is D.M.Y or Y-M-D, the time H:M[:S].
TImportLine ParseHTLine(const QByteArray& line, TImportBar& bar, bool& weekend, QString& error);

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

/// One MetaStock file imported into a store, a batch of lines at a time.
class TMetaStockImport {
public:
    /// maxFileBytes bounds the file read.
    TMetaStockImport(TQBase& store, TImportSymbolLookup lookup, const QString& fileName, bool clearData,
        qint64 maxFileBytes = 1024LL * 1024 * 1024);

    enum State { Running, Done, Failed, Cancelled };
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
    qint64 BytesRead() const { return offset_; }
    qint64 FileSize() const { return data_.size(); }
    int LinesRead() const { return lines_; }
    int BarsStored() const { return stored_; }
    /// Smallest and largest bar time of the bar lines read (0 when none).
    TDateTime MinDT() const { return maxDT_ > 0 ? minDT_ : 0; }
    TDateTime MaxDT() const { return maxDT_; }
    /// The last bar this import stored (0 when none).
    TDateTime LastBarDT() const { return lastBar_; }
    /// The reason a Failed import stopped, and the bad line's text.
    QString Error() const { return error_; }
    QString BadLine() const { return badLine_; }

private:
    void clearSymbol(int id);

    TQBase& store_;
    TImportSymbolLookup lookup_;
    QString fileName_;
    bool clearData_;
    qint64 maxFileBytes_;
    QByteArray data_;
    qsizetype offset_ = 0;
    State state_ = Running;
    bool cancel_ = false;
    bool first_ = true;
    bool hasPer_ = false;
    bool haveRange_ = false;
    TDateTime clearFirst_ = 0, clearLast_ = 0;
    QSet<int> cleared_;
    QString lastTicker_;
    int lastID_ = 0;
    PldDay day_ = nullptr;
    int dayNo_ = -1;
    int dayID_ = 0;
    int lines_ = 0;
    int stored_ = 0;
    TDateTime minDT_ = 100000, maxDT_ = 0, lastBar_ = 0;
    QString error_, badLine_;
};
