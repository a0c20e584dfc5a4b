#pragma once
// The logic behind the database window (TfrmQBase): the editor's day of one-minute bars, the
// checks of an edited bar, the symbol list rows, and deleting the bars of chosen symbols in a
// time range. The window shows and forwards; everything here works on the History Database's
// open store, looked up again at every step (the service may stop meanwhile).
#include "model/mn_DateTime.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

class TQBase;
class TSymbolBasic;

/// One bar of the editor: its end and prices.
struct TEditBar {
    TDateTime DTime = 0;
    float O = 0, H = 0, L = 0, C = 0;
};

/// The one-minute bars of a symbol whose end lies on the day of day (00:00 to 23:59), in order;
/// empty when the store is not open.
std::vector<TEditBar> ReadEditorDay(int symbolID, TDateTime day);
/// The row of the editor's symbol list: name;first day;last day (dd.mm.yy, or "-" and "-").
QString SymListRow(const TSymbolBasic& symbol);
/// The price as the editor shows it: with the symbol's own decimals.
QString EditorPrice(int decimals, float value);

/// The checks of a posted bar in order; the message of the first failure, empty when it passes.
QString CheckEditedBar(bool haveTime, double O, double H, double L, double C);
/// Stores an edited bar (checked first); false with the message when refused or no store.
bool PostEditedBar(int symbolID, TDateTime dt, double O, double H, double L, double C, QString& message);
/// Erases the minute ending at dt (an empty bar).
bool DeleteEditedBar(int symbolID, TDateTime dt);

/// The fields of a bar in the editor (the grid's columns and the chart editor's boxes).
enum class TBarField { None, DTime, Open, High, Low, Close };

/// A bar as the user typed it. Time: "HH:mm" on the editor's day, or "dd.MM.yy HH:mm" /
/// "dd.MM.yyyy HH:mm"; prices with "." or "," as the decimal separator.
struct TBarText {
    QString Time, Open, High, Low, Close;
};

/// The verdict on a typed bar: the first refused field and its message (None when it passes)
/// and, when it passes, the bar.
struct TBarVerdict {
    TBarField Field = TBarField::None;
    QString Message;
    TEditBar Bar;
    bool Ok() const { return Field == TBarField::None; }
};

/// Checks a typed bar for the editor's day, in this order: the time (readable, then inside the
/// day: an end from 00:00 to 23:59, as the grid shows the day), Open, High, Low and Close
/// (numbers, finite, above 0), High < Low, Open and Close inside Low..High, and the store's
/// price range.
TBarVerdict CheckBarText(const TBarText& in, TDateTime day);
/// The end the new-record row proposes: the selected bar + one minute, or the day's first minute
/// when nothing is selected; kept inside the day.
TDateTime ProposedBarTime(TDateTime selBarDT, TDateTime day);

/// The candle the pointer is on: the index of the last bar end not after t (ends in order), -1
/// when none.
int CandleNotAfter(const std::vector<TDateTime>& ends, TDateTime t);

/// The editor's writes: one bar at a time, checked whole before the store is touched (nothing
/// is written when any field is refused), the store saved at once as an import saves it, and the
/// ASCII export told of the earliest changed minute (one deferred run for edits made together,
/// only while the export works). Works on the History Database's open store, looked up at each
/// call.
class TQBaseBarEditor : public QObject {
    Q_OBJECT
public:
    explicit TQBaseBarEditor(QObject* parent = nullptr);
    /// Stores a bar typed into the new-record row for the symbol and the day; refuses a minute
    /// that already holds a bar (its row edits it) and a closed store.
    TBarVerdict AddBar(int symbolID, TDateTime day, const TBarText& in);
    /// Replaces the prices of the bar ending at dt (its time stays; in.Time is not read). A price
    /// whose text is the stored one as EditorPrice shows it keeps the stored value exactly.
    TBarVerdict ChangeBar(int symbolID, TDateTime dt, const TBarText& in);
    /// Erases the minute ending at dt (an empty bar); false when the store is closed.
    bool DeleteBar(int symbolID, TDateTime dt);
    /// The earliest changed minute the pending export run starts from (0 none pending).
    TDateTime PendingExportFrom() const { return exportFrom_; }

private:
    bool write(int symbolID, TDateTime dt, float o, float h, float l, float c);
    void tellExport(TDateTime dt);
    TDateTime exportFrom_ = 0;
};

/// The checks of the delete page in order (start and end already rounded up to the minute);
/// the message of the first failure, empty when it may run.
QString CheckDeleteRange(int tickedSymbols, TDateTime start, TDateTime end);
/// A moment rounded up to its whole minute.
TDateTime RoundUpToMinute(TDateTime x);
/// The steps the delete page allows one symbol: a tenth more than the minutes between start
/// and end (rounded half to even); the log's estimate is the ticked symbols times this.
int64_t DeletePasses(TDateTime start, TDateTime end);

/// Deletes the bars of chosen symbols in [start, end], one existing day record per step, each
/// step deferred (the window stays live; progress and cancel). Lines go to the main log.
class TQBaseDeleteJob : public QObject {
    Q_OBJECT
public:
    TQBaseDeleteJob(std::vector<int> symbolIDs, TDateTime start, TDateTime end, QObject* parent = nullptr);
    /// Logs the heading and schedules the first step.
    void Start();
    /// Stops after the current step.
    void Cancel() { cancel_ = true; }
    bool Running() const { return running_; }
    int64_t Deleted() const { return total_; }
    /// Runs every remaining step at once (tests and small ranges).
    void RunToEnd();

Q_SIGNALS:
    void Progress(int done, int total);
    /// The job ended (completed, cancelled or the store closed); total bars erased.
    void Finished(qint64 total, bool completed);

private:
    bool step();
    void scheduleNext();
    void finish(bool completed);

    std::vector<int> symbols_;
    TDateTime start_, end_;
    // Work list: (symbol index, day number) of the existing day records in the range.
    std::vector<std::pair<int, int>> days_;
    size_t next_ = 0;
    int lastSymbol_ = -1;
    int64_t symbolCount_ = 0;
    int64_t total_ = 0;
    bool cancel_ = false;
    bool running_ = false;
    bool listed_ = false;
};
