/*
 * Builds download items from a span of server time or a list of blocks, and keeps queued items
 * free of duplicates. MakeListItems hands each new item, with its ownership, to a sink; it filters
 * no duplicates itself, that is the work of THistoryQueue::Add. The vector owns the items, while
 * byName_ and last_ hold plain pointers to them, so adding, removing and clearing must keep all
 * three in step. The Last flag decides which of the two indexes an item is entered in.
 */
#include "history/mn_HistoryQueue.h"

#include "model/mn_HistoryFiles.h"

#include <QDate>
#include <algorithm>

namespace {
/// Day number of 2018-01-01: before it the server kept no weekend files.
constexpr int Weekend2018 = 43101;
constexpr TDateTime HistoryStart = 36894; // 2001-01-03
} // namespace

TFileGet* THistoryQueue::Add(std::unique_ptr<TFileGet> item, int currentServerDay)
{
    // The range check also keeps FileType a valid index into last_, whose slot 0 stays null.
    if (!item || item->FileType < 1 || item->FileType > 3)
        return nullptr;
    // A whole-day item has Dt one day after its day, hence Dt - 1. With currentServerDay 45000,
    // the item for day 44999 (Dt 45000) passes and the one for day 45000 (Dt 45001) is dropped.
    if (item->MakeListMode == 1
        && (item->Last || item->FileName.contains(QLatin1String("today"), Qt::CaseInsensitive)
            || int(DayNumber(item->Dt - 1)) >= currentServerDay))
        return nullptr;
    TFileGet* existing = item->Last ? last_[item->FileType] : byName_.value(key(item->FileType, item->FileName));
    // Null is returned for a duplicate too, so it does not mean that the file is absent from the
    // queue. The new item is freed on return, and the queued one keeps its tries and state.
    if (existing) {
        if (item->MakeListMode == 3)
            existing->MakeListMode = 3;
        return nullptr;
    }
    // The pointer is taken before the move empties item. It stays valid when the vector grows,
    // since only the unique_ptr is relocated.
    TFileGet* p = item.get();
    items_.push_back(std::move(item));
    if (p->Last)
        last_[p->FileType] = p;
    else
        byName_.insert(key(p->FileType, p->FileName), p);
    return p;
}

void THistoryQueue::Remove(TFileGet* item)
{
    // The search compares addresses only, so a pointer that is not queued is never read through.
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& u) { return u.get() == item; });
    if (it == items_.end())
        return;
    if (item->Last) {
        if (last_[item->FileType] == item)
            last_[item->FileType] = nullptr;
    } else {
        // The key is rebuilt from the item's present type and name. Neither may change while a
        // named item is queued, or the index would keep a pointer to a freed item.
        byName_.remove(key(item->FileType, item->FileName));
    }
    items_.erase(it);
}

void THistoryQueue::Renamed(TFileGet*, const QString&)
{
    // Last items are found by type, not by name.
}

void THistoryQueue::Clear()
{
    items_.clear();
    byName_.clear();
    std::fill(std::begin(last_), std::end(last_), nullptr);
}

bool THistoryQueue::Contains(const TFileGet* item) const
{
    return item && IndexOf(item) >= 0;
}

int THistoryQueue::IndexOf(const TFileGet* item) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return int(i);
    return -1;
}

// The 14 characters have no terminator, so their length is passed explicitly. Day 43101 gives the
// Url stem 2018/01/010118, the same stem with backslashes as FileName, and Dt 43102.
std::unique_ptr<TFileGet> WholeDayItem(int day, int fileType)
{
    auto f = std::make_unique<TFileGet>();
    const QDate d = DateTimeToQDate(TDateTime(day));
    // yyyy/mm/ddmmyy written by hand: this runs for every day since 2001
    char buf[16];
    const int y = d.year(), m = d.month(), dd = d.day();
    buf[0] = char('0' + y / 1000 % 10);
    buf[1] = char('0' + y / 100 % 10);
    buf[2] = char('0' + y / 10 % 10);
    buf[3] = char('0' + y % 10);
    buf[4] = '/';
    buf[5] = char('0' + m / 10);
    buf[6] = char('0' + m % 10);
    buf[7] = '/';
    buf[8] = char('0' + dd / 10);
    buf[9] = char('0' + dd % 10);
    buf[10] = buf[5];
    buf[11] = buf[6];
    buf[12] = buf[2];
    buf[13] = buf[3];
    f->Url = QString::fromLatin1(buf, 14) + HistFileExt(fileType);
    buf[4] = buf[7] = '\\';
    f->FileName = QString::fromLatin1(buf, 14) + HistFileExt(fileType);
    f->Dt = TDateTime(day + 1);
    f->FileType = fileType;
    return f;
}

bool MakeListItems(const TMakeListRequest& req, const TMakeListSink& sink, QString* reason)
{
    if (req.GetType < 1 || req.GetType > 3)
        return false;
    const int type = req.GetType;
    auto partDay = [&](const QString& name, TDateTime dt) {
        auto f = std::make_unique<TFileGet>();
        f->Dt = dt;
        f->FileName = QStringLiteral("today\\") + name + HistFileExt(type);
        f->Url = QStringLiteral("today/") + name + HistFileExt(type);
        f->FileType = type;
        f->MakeListMode = req.Mode;
        sink(std::move(f));
    };
    if (req.Mode == 3) {
        if (!req.Blocks || req.Blocks->empty())
            return false;
        // Block days count from HistoryStart, so Day 0 is day 36894. Blocks with another kind, a
        // day out of range or no file name are skipped, and the result is true even if nothing was
        // made.
        for (const THistBlock& b : *req.Blocks) {
            if (b.Kind != 1 && b.Kind != 2 && b.Kind != 4 && b.Kind != 8)
                continue;
            if (b.Day < 0 || b.Day > 74825 - 36894)
                continue;
            const int day = b.Day + int(HistoryStart);
            if (b.Kind == 8) {
                auto f = WholeDayItem(day, type);
                f->MakeListMode = 3;
                sink(std::move(f));
            } else {
                const QString name = DateTimeToDHSFileName(b.Kind, b.DT);
                if (!name.isEmpty())
                    partDay(name, b.DT);
            }
        }
        return true;
    }
    if (req.Mode != 0 && req.Mode != 1)
        return false;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when Now lies before HistoryStart.
    TDateTime r = std::clamp(req.From, HistoryStart, std::max(req.Now, HistoryStart));
    TDateTime q = std::clamp(req.To, HistoryStart, std::max(req.Now, HistoryStart));
    if (!IsValidDateTime(r) || !IsValidDateTime(q))
        return false;
    // The tolerance, about 9 ms as a fraction of a day, lets rounding noise in equal times pass.
    if (q < r - 1e-7) {
        if (reason)
            *reason = QStringLiteral("d2<d1");
        return false;
    }
    const int dayQ = int(DayNumber(q));
    const int dayR = int(DayNumber(r));
    const int h = int(MsOfDay(q) / MSecsPerHour);
    const int dow = DayOfTheWeek(q);
    // Before 2018 a range ending on Friday after the close, or on Saturday, has its week complete.
    // The loop below may then include Friday's whole-day file; Saturday itself is skipped there.
    // Otherwise the loop stops at the day before To: 45000 to 45003 makes 45000, 45001 and 45002.
    const bool closedWeekend = ((dow == 5 && h >= req.DayCloseHour) || dow == 6) && dayQ < Weekend2018;
    if (dayR < dayQ) {
        const int lastDay = closedWeekend ? dayQ : dayQ - 1;
        for (int d = dayR; d <= lastDay; ++d) {
            if (d < Weekend2018 && DayOfTheWeek(TDateTime(d)) == 6)
                continue;
            auto f = WholeDayItem(d, type);
            f->MakeListMode = req.Mode;
            sink(std::move(f));
        }
    }
    if (req.Mode == 0 && !closedWeekend) {
        const bool sundayOk = dow != 7 || dayQ >= Weekend2018;
        const QString day = DDMMYY(TDateTime(dayQ));
        // A part file is requested only once its block has ended, so its Dt never lies after To.
        if (h >= DHSBlockHour1 && sundayOk)
            partDay(day + QStringLiteral("-0000-0600"),
                MsToDateTime(int64_t(dayQ) * MSecsPerDay + DHSBlockHour1 * MSecsPerHour));
        if (h >= DHSBlockHour2 && sundayOk)
            partDay(day + QStringLiteral("-0600-1900"),
                MsToDateTime(int64_t(dayQ) * MSecsPerDay + DHSBlockHour2 * MSecsPerHour));
        // This item is made even on a Sunday before 2018, when the part files are not.
        auto f = std::make_unique<TFileGet>();
        f->FileName = QStringLiteral("last.txt");
        f->Url = QStringLiteral("today/last.txt");
        f->Dt = MsToDateTime(DateTimeToMs(q) + MSecsPerMinute);
        f->FileType = type;
        f->Last = true;
        f->MakeListMode = 0;
        sink(std::move(f));
    }
    return true;
}
