#pragma once
// The history download queue: wanted files (TFileGet), the rules that keep one item per file
// and one "last.txt" item per type, and MakeListItems, which turns a range of server time or a
// list of corrected blocks into queued items. Pure: times come in as arguments.
#include "model/mn_DateTime.h"
#include "services/sr_HistoryLinks.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

/// One wanted file.
struct TFileGet {
    TDateTime Dt = 0; ///< server time up to which the file carries history
    QString FileName; ///< cache name (backslashes), or "last.txt"
    QString Url; ///< path below the history root
    int FileType = 0; ///< 1 bid XPO, 2 trade XPO, 3 text zip
    TDateTime TryDT = 0; ///< last try (0 never); may lie ahead to postpone
    int TryCount = 0;
    bool Last = false; ///< follows "today/last.txt"
    QString Target;
    bool Loaded = false; ///< done: loaded, or given up
    int MakeListMode = 0; ///< 0 missed history, 1 interval, 3 block
    bool Interval = false; ///< counted by an interval panel
    bool Fetched = false; ///< loaded and handled (not given up)
    /// Fetched from the server and kept in History/Import/ while its import waits for the
    /// History Database: the next try imports that file instead of asking the server again.
    bool Stored = false;
};

/// The queue; owns its items. Lookups by name go through an index, so building a long list
/// stays linear.
class THistoryQueue {
public:
    /// Adds an item unless one of its name and type (or, for a Last item, a Last item of its type)
    /// is queued; a duplicate from a block list turns the queued item's origin to 3. In mode 1 a
    /// Last item, a "today" item or one whose day (Dt - 1) is not before currentServerDay is
    /// dropped. Returns the item added, or null.
    TFileGet* Add(std::unique_ptr<TFileGet> item, int currentServerDay);
    /// Frees an item (the caller clears its references first).
    void Remove(TFileGet* item);
    /// The Last item's name changed.
    void Renamed(TFileGet* item, const QString& oldName);
    void Clear();
    bool Contains(const TFileGet* item) const;
    int IndexOf(const TFileGet* item) const;
    int Count() const { return int(items_.size()); }
    TFileGet* At(int i) const { return items_[size_t(i)].get(); }
    const std::vector<std::unique_ptr<TFileGet>>& Items() const { return items_; }
    void Reserve(size_t n) { items_.reserve(n); }

private:
    static QString key(int type, const QString& name) { return QChar(u'0' + type) + name; }
    std::vector<std::unique_ptr<TFileGet>> items_;
    QHash<QString, TFileGet*> byName_;
    TFileGet* last_[4] = {nullptr, nullptr, nullptr, nullptr};
};

/// What MakeListItems needs. Times are server time.
struct TMakeListRequest {
    int GetType = 0;
    int Mode = 0; ///< 0 missed history, 1 interval, 3 block list
    TDateTime From = 0; ///< modes 0 and 1
    TDateTime To = 0;
    TDateTime Now = 0; ///< server now
    const THistBlockList* Blocks = nullptr; ///< mode 3
    /// The trading day's close hour of To (Friday's close ends the week before 2018).
    int DayCloseHour = 23;
};
/// Called with each item made, in queue order; returns whether it was queued.
using TMakeListSink = std::function<void(std::unique_ptr<TFileGet>)>;
/// Makes the items of a request (without queueing rules). Returns false with a reason when the
/// range is reversed.
bool MakeListItems(const TMakeListRequest& req, const TMakeListSink& sink, QString* reason = nullptr);
/// The whole-day item of a server day for a file type (Dt = the day after).
std::unique_ptr<TFileGet> WholeDayItem(int day, int fileType);
