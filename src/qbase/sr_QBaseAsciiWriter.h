#pragma once
// The export file writers of the ASCII export: the MetaStock file (all symbols of a task, written
// anew beside the old one and renamed over it) and the TradeStation files (one per symbol, kept
// up to date in place: only the end is read and rewritten, and TrimEdges cuts the start to the
// task's history window).
//
// A TradeStation file is untrusted (users edit them): its header is read within MaxTsHeaderBytes,
// its lines within MaxTsLineBytes, and a file whose end cannot be read is written anew. Bar times
// in a file written in local time are read back in server time, so the append point matches the
// stored bars whatever the offset.
#include "model/mn_DateTime.h"
#include "qbase/sr_QBaseAsciiTask.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class QIODevice;
class TSrQBase;
class TSymbolBasic;
class IServerTime;

constexpr qint64 MaxTsHeaderBytes = 1024;
constexpr qint64 MaxTsLineBytes = 4096;
/// Block size of the backward read of a file's end.
constexpr qint64 TsTailBlock = 4096;

/// What a writer needs around it. Must outlive the call.
struct TExportEnv {
    /// The history source (working History Database).
    TSrQBase* hd = nullptr;
    const IServerTime* tz = nullptr;
    /// Service log (lowest detail), status text, error log.
    std::function<void(const QString&)> log;
    std::function<void(const QString&)> status;
    std::function<void(const QString&)> error;
    /// Bytes read from existing TradeStation files during the call (tests and benchmarks).
    qint64 bytesRead = 0;
    /// The service's Old setting: TradeStation files whose folder holds a file "zz" get the
    /// volume column (AddVolumeColumn).
    bool old = false;
};

/// The time of a TradeStation line in server time. hasTime: the file has a time column;
/// localTime: the file is written in local time (tz then converts). With readBack, a 23:58 stamp
/// of an interval that moves midnight stands for the next 00:00. False for a line that does not
/// hold a readable bar time.
bool TsLineTime(const QByteArray& line, bool hasTime, int interval, bool localTime, const IServerTime* tz,
    bool readBack, TDateTime& out);

/// The append point of an existing TradeStation file.
struct TTsAppendPoint {
    /// The header was read (the file is not empty).
    bool header = false;
    /// The header has a time column.
    bool hasTime = false;
    /// An append point was found: keep the first keepBytes bytes, append bars after L.
    bool found = false;
    qint64 keepBytes = 0;
    TDateTime L = 0;
};
/// Reads the header and walks the file's end backwards (blocks of TsTailBlock): the last line is
/// dropped twice, then lines without a readable time and lines at or after dt1 (when not 0); the
/// first other line is dropped too and the next one gives L. bytesRead counts what was read.
TTsAppendPoint FindTsAppendPoint(QIODevice& file, int interval, TDateTime dt1, bool intraday, bool localTime,
    const IServerTime* tz, qint64* bytesRead = nullptr);

/// The first bar time (server time, moved as written) that an export from window start dt
/// writes to a TradeStation file: lines before it are outside the history window.
TDateTime TsFirstWrittenTime(TDateTime dt, int interval);

/// Cuts the start of an existing TradeStation file to the history window starting at dt: lines
/// before the window are dropped (the rest is written beside and renamed over); a file that
/// starts later than the window while the database holds bars for the gap is deleted, so the
/// export writes it anew. Reads only the start of a file that needs no change.
void TrimEdges(const QString& FileName, TDateTime Dt, const THTask& task, int SymID, TExportEnv& env);

/// One TradeStation file of a task: trims its start, finds the append point (dt1, when not 0,
/// rewrites from there) and appends the bars after it. windowStart: the history window's start.
void ExportTradeStationFile(
    const THTask& task, const TSymbolBasic& symbol, TDateTime windowStart, TDateTime dt1, TExportEnv& env);
/// The MetaStock file of a task; false when it could not be written (the old file is kept).
bool ExportMetaStockFile(const THTask& task, TDateTime windowStart, TExportEnv& env);

/// Largest TradeStation file the volume column of the Old setting takes into memory; a larger
/// one keeps its lines as they are (one error line).
constexpr qint64 MaxVolumeFileBytes = qint64(256) << 20;
/// The volume column of the Old setting on a file's lines (header first, line ends stripped),
/// when more than two lines are given: the header gets the word "V" (once); from the last line
/// but one back to the first bar line each line's V field (the field after C) is set to the
/// third field of the line after it with its "." removed, appended after a "," or replacing a
/// different V field, and the walk stops after 20 lines whose V field already held that value;
/// the last line's V field is set the same way from its own sixth field. A line with fewer
/// fields than come before V is passed over. True when a line changed.
bool AddVolumeColumn(QList<QByteArray>& lines);
/// AddVolumeColumn on a TradeStation file: read whole (up to MaxVolumeFileBytes), written beside
/// and renamed over when a line changed. Lines are written ended by CR LF.
void VolumeColumnFile(const QString& fileName, TExportEnv& env);

/// One line of a TradeStation file for a bar (written time, prices with decimals).
void AppendTsLine(QByteArray& out, TDateTime written, bool hasTime, int decimals, float o, float h, float l, float c);
/// The TradeStation header with or without the time column.
QByteArray TsHeader(bool hasTime);
