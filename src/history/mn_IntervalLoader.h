#pragma once
// Interval history downloads: the two panels of the history download window (XPO files for
// GlobalServer, text files for the quote database) that queue the whole-day files of a range of
// dates, count them down as they are done and move the start of the range past what was fetched.
//
// The panel's state (TIHLData) lives in the service; its controls are reached through
// IIntervalView, which the window implements and tests fake. The service's side is
// IIntervalHost. IntervalHistoryLoader is the one entry point.
#include "model/mn_DateTime.h"

#include <QString>
#include <functional>
#include <set>

/// The controls of one panel.
class IIntervalView {
public:
    virtual ~IIntervalView() = default;
    virtual bool Checked1() const = 0;
    virtual bool Checked2() const = 0;
    virtual TDateTime EditDT1() const = 0;
    virtual TDateTime EditDT2() const = 0;
    virtual void ShowDates(TDateTime dt1, TDateTime dt2) = 0;
    /// The progress line, its hint, and whether the Download button is enabled.
    virtual void ShowCaption(const QString& text, const QString& hint, bool canStart) = 0;
    /// Idle (dates editable, "Загрузить") or running ("Остановить").
    virtual void ShowMode(bool running, const QString& buttonText, const QString& buttonHint) = 0;
    virtual void AppendLog(const QString& line) = 0;
};

/// The download service as a panel sees it.
class IIntervalHost {
public:
    virtual ~IIntervalHost() = default;
    virtual bool HistoryServiceWorking() const = 0;
    virtual QString HistoryServiceCaption() const = 0;
    virtual bool DatabaseWorking() const = 0;
    /// The History Database service's caption (empty when there is none).
    virtual QString DatabaseCaption() const { return {}; }
    /// Queues the interval files of a type (adding to the panel's Count).
    virtual void MakeIntervalList(int fileType) = 0;
    /// Removes the queued interval files of a type (1 also removes 2).
    virtual void ClearInterval(int fileType) = 0;
    /// Writes a date under a key of the service's section.
    virtual void WriteDate(const QString& key, TDateTime value) = 0;
    /// The service log.
    virtual void Log(const QString& line) = 0;
};

struct TIHLData {
    int Mode = 1; ///< 1 idle, 2 running
    QString IniKeyDT1, IniKeyDT2;
    QString LogPrefix;
    bool Xpo = false;
    TDateTime DT1 = 0, DT2 = 0;
    /// Local day up to which the run has every file done (0 none).
    TDateTime DTCurr = 0;
    int Count = 0;
    int CountCurr = 0;
    double Size = 0;
    double AvgSize = 0;
    double AvgSize1 = 0.3, AvgSize2 = 0;
    int FileType1 = 0, FileType2 = 0;
    /// Local days of the run whose files are done, and the local day of every file still to come
    /// (a day with a bid and a trade file is there twice).
    std::set<int> DoneDays;
    std::multiset<int> PendingDays;
    IIntervalView* View = nullptr;
};

/// Fills a panel's record: the XPO panel (bid and trade) or the text panel, with its range.
void IntervalInitIHLData(TIHLData& data, bool xpo, TDateTime dt1, TDateTime dt2);
/// 1 refresh, 2 start, 3 stop, 4 one file done (doneLocalDay: the file's local day; fetched: the
/// file arrived, not given up).
void IntervalHistoryLoader(
    TIHLData& data, int action, IIntervalHost& host, TDateTime doneLocalDay = 0, bool fetched = true);
/// Marks a queued interval file's local day as pending (called as the queue accepts it).
void IntervalFileQueued(TIHLData& data, TDateTime localDay);

/// Translates a shown text (the window part installs the dictionary's look-up; none: unchanged).
std::function<QString(const QString&)>& IntervalTranslator();
/// The panel texts by number (translated).
QString IntervalText(int n);
double CalculateIntervalSize(int a, int b, double c, double d);
int CalculatePercent(int left, int count);
/// Clamps a date to the history start .. now (local).
TDateTime ClampIntervalDate(TDateTime dt, TDateTime nowLocal, TDateTime historyStartLocal);
