/*
 * Keeps one chart line built from two sorted point stores, live ticks and database bars, and
 * answers whether that line has holes. New data goes into its store and, on request, straight onto
 * the drawn line too, without a check for overlap. RefillTicks later rebuilds the line from both
 * stores and drops bar points whose minute also has a live tick. Times become whole milliseconds
 * on entry, and merging, trimming and the gap search all rely on each vector staying in ascending
 * order.
 */
#include "charts/mn_TickLineSeries.h"

#include "model/mn_FileOperations.h"

#include <algorithm>

namespace {

/// 30.09.2016: a current time before it is taken as unset.
constexpr int64_t EarliestCurrentMs = 42643 * MSecsPerDay;

// Rounds towards minus infinity where C++ division truncates towards zero, so times before the
// epoch are cut down as well: -1 ms over a minute gives 0 with a remainder and unlike signs, hence
// -1.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Logs a std::exception under the prefix and returns normally, so callers see no failure. Steps
// finished before the throw stay in effect.
template <typename F> void guarded(const char* prefix, F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        LogError(QString::fromLatin1(prefix) + whatText(e));
    }
}

// Like guarded, for a body with a result; failed is what the caller gets after a logged exception.
template <typename T, typename F> T guardedValue(const char* prefix, T failed, F&& body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        LogError(QString::fromLatin1(prefix) + whatText(e));
    }
    return failed;
}

/// Index of the first point at or after ms (the points are in time order).
size_t firstAtOrAfter(const std::vector<TTickPoint>& pts, int64_t ms)
{
    return size_t(std::lower_bound(pts.begin(), pts.end(), ms, [](const TTickPoint& p, int64_t v) { return p.Ms < v; })
        - pts.begin());
}

// The append test spares the search and the shifting when data arrives in order. A late point goes
// behind its equals, because upper_bound finds the first strictly later point.
void insertSorted(std::vector<TTickPoint>& pts, const TTickPoint& p)
{
    if (pts.empty() || pts.back().Ms <= p.Ms) {
        pts.push_back(p);
        return;
    }
    auto at = std::upper_bound(pts.begin(), pts.end(), p.Ms, [](int64_t v, const TTickPoint& q) { return v < q.Ms; });
    pts.insert(at, p);
}

// A point exactly at cutMs stays; when all are older, the index equals the size and the vector is
// emptied.
void eraseBefore(std::vector<TTickPoint>& pts, int64_t cutMs)
{
    pts.erase(pts.begin(), pts.begin() + std::ptrdiff_t(firstAtOrAfter(pts, cutMs)));
}

/// Whether the closed interval [a, b] shares a moment with [h1, h2].
bool touches(int64_t a, int64_t b, int64_t h1, int64_t h2)
{
    return a <= h2 && b >= h1;
}

} // namespace

int64_t RoundMinuteMs(bool up, int64_t ms)
{
    int64_t cut = floorDiv(ms, MSecsPerMinute) * MSecsPerMinute;
    if (up && cut != ms)
        cut += MSecsPerMinute;
    return cut;
}

// The last minute of a day rolls over: 23:59:30 goes up to the next midnight and gives 0, while
// 10:00:30 gives 601.
int TickMinuteNumber(int64_t ms)
{
    const int64_t boundary = RoundMinuteMs(true, ms);
    const int64_t ofDay = boundary - floorDiv(boundary, MSecsPerDay) * MSecsPerDay;
    return int(ofDay / MSecsPerMinute);
}

int TTickPoint::Minute() const
{
    return TickMinuteNumber(Ms);
}

TDateTime RoundMinute(bool up, TDateTime dt)
{
    return guardedValue("RoundMinute: ", 0.0, [&] { return MsToDateTime(RoundMinuteMs(up, DateTimeToMs(dt))); });
}

bool SameMinute(TDateTime a, TDateTime b)
{
    return guardedValue("SameMinute: ", false, [&] {
        const int64_t ma = DateTimeToMs(a);
        const int64_t mb = DateTimeToMs(b);
        // Minute fields repeat every hour, so without the distance test 10:05 and 11:05 would
        // agree. Minutes are cut down here, so 10:00:00 and 10:00:59 match, although
        // TickMinuteNumber gives them 600 and 601.
        if (std::llabs(ma - mb) > MSecsPerMinute + 1)
            return false;
        return floorDiv(ma, MSecsPerMinute) % 60 == floorDiv(mb, MSecsPerMinute) % 60;
    });
}

// For a bar ending at 10:01:00 the points fall at 10:00:01, 10:00:20, 10:00:40 and 10:00:59. They
// lie strictly inside the minute and so share the boundary 10:01, which RefillTicks compares with
// the live ticks.
TBarPointTimes SplitMinuteTimes(int64_t endMs, double open, double close)
{
    TBarPointTimes t;
    t.Open = endMs - 59 * MSecsPerSec;
    t.Close = endMs - 1 * MSecsPerSec;
    if (open > close) {
        t.High = endMs - 40 * MSecsPerSec;
        t.Low = endMs - 20 * MSecsPerSec;
    } else {
        t.Low = endMs - 40 * MSecsPerSec;
        t.High = endMs - 20 * MSecsPerSec;
    }
    return t;
}

void TTickSeries::AddXY(int64_t ms, double y)
{
    guarded("TTS.AddXY: ", [&] { insertSorted(points_, TTickPoint{ms, y}); });
}

void TTickSeries::DeleteBefore(int64_t cutMs)
{
    eraseBefore(points_, cutMs);
}

void TTickLineSeries::addToLine(int64_t ms, double y)
{
    insertSorted(line_, TTickPoint{ms, y});
    ++revision_;
}

void TTickLineSeries::Clear()
{
    guarded("TTLS.Clear: ", [&] {
        rt_.Clear();
        db_.Clear();
        line_.clear();
        ++revision_;
    });
}

void TTickLineSeries::AddRTTick(TDateTime realDT, double quote, bool addToChart)
{
    guarded("TTLS.AddRTTick: ", [&] {
        const int64_t ms = DateTimeToMs(realDT);
        rt_.AddXY(ms, quote);
        if (addToChart)
            addToLine(ms, quote);
    });
}

void TTickLineSeries::AddDBTick(TDateTime realDT, double open, double high, double low, double close, bool addToChart)
{
    guarded("TTLS.AddDBTick: ", [&] {
        // The negated comparison also skips a bar whose open is NaN.
        if (!(open >= MinBarOpen))
            return;
        const TBarPointTimes t = SplitMinuteTimes(DateTimeToMs(realDT), open, close);
        // In time order, so that bars loaded in order only ever append.
        const bool falling = open > close;
        const std::pair<int64_t, double> pts[4] = {{t.Open, open}, {falling ? t.High : t.Low, falling ? high : low},
            {falling ? t.Low : t.High, falling ? low : high}, {t.Close, close}};
        for (const auto& [ms, y] : pts)
            db_.AddXY(ms, y);
        if (addToChart)
            for (const auto& [ms, y] : pts)
                addToLine(ms, y);
    });
}

// Without refill the drawn line and the revision stay as they were, so a caller can empty both
// stores and then rebuild once.
void TTickLineSeries::ClearRTTicks(bool refill)
{
    guarded("TTLS.ClearRTTicks: ", [&] {
        rt_.Clear();
        if (refill)
            RefillTicks();
    });
}

void TTickLineSeries::ClearDBTicks(bool refill)
{
    guarded("TTLS.ClearDBTicks: ", [&] {
        db_.Clear();
        if (refill)
            RefillTicks();
    });
}

void TTickLineSeries::RefillTicks()
{
    guarded("TTLS.RefillTicks: ", [&] {
        const auto& rt = rt_.Points();
        const auto& db = db_.Points();
        // The line is rebuilt in place: its memory is kept from one refill to the next.
        std::vector<TTickPoint>& out = line_;
        out.clear();
        out.reserve(rt.size() + db.size());
        if (rt.empty()) {
            out.assign(db.begin(), db.end());
        } else {
            // Inside the span of the live ticks a database point is dropped when a live tick has
            // the same minute boundary (same minute number, less than a minute away).
            const int64_t from = RoundMinuteMs(false, rt.front().Ms);
            const int64_t to = RoundMinuteMs(true, rt.back().Ms);
            size_t i = 0; // next live tick
            size_t j = 0; // next database point
            size_t k = 0; // live tick whose boundary is compared
            // With live ticks at 10:00:30 and 10:02:10 the span is 10:00 to 10:03. The bar ending
            // at 10:01 shares the first tick's boundary and is dropped; the bar ending at 10:02
            // meets only the boundaries 10:01 and 10:03 and is kept.
            while (i < rt.size() || j < db.size()) {
                const bool takeLive = j >= db.size() || (i < rt.size() && rt[i].Ms <= db[j].Ms);
                if (takeLive) {
                    out.push_back(rt[i++]);
                    continue;
                }
                const TTickPoint& p = db[j++];
                if (p.Ms < from || p.Ms > to) {
                    out.push_back(p);
                    continue;
                }
                const int64_t boundary = RoundMinuteMs(true, p.Ms);
                // k never moves back: database points come in ascending order, so their boundaries
                // do too, and the merge stays linear.
                while (k < rt.size() && RoundMinuteMs(true, rt[k].Ms) < boundary)
                    ++k;
                if (k >= rt.size() || RoundMinuteMs(true, rt[k].Ms) != boundary)
                    out.push_back(p);
            }
        }
        ++revision_;
    });
}

void TTickLineSeries::DeleteOldTicks(TDateTime currDT, TDateTime historyLength, bool delFromChart)
{
    guarded("TTLS.DeleteOldTicks: ", [&] {
        const int64_t cur = DateTimeToMs(currDT);
        const int64_t len = DateTimeToMs(historyLength);
        if (line_.empty() || cur < EarliestCurrentMs || len <= MSecsPerMinute)
            return;
        const int64_t cut = cur - len;
        rt_.DeleteBefore(cut);
        db_.DeleteBefore(cut);
        // Without this the line keeps its old points until the next RefillTicks, although the
        // stores have already lost them.
        if (delFromChart) {
            eraseBefore(line_, cut);
            ++revision_;
        }
    });
}

bool TTickLineSeries::ExistTickGap(
    TDateTime currDT, TDateTime historyLength, TDateTime gap, TDateTime dtH1, TDateTime dtH2) const
{
    return guardedValue("TTLS.ExistTickGap: ", false, [&] {
        const int64_t cur = DateTimeToMs(currDT);
        const int64_t len = DateTimeToMs(historyLength);
        const int64_t g = DateTimeToMs(gap);
        const int64_t h1 = DateTimeToMs(dtH1);
        const int64_t h2 = DateTimeToMs(dtH2);
        if (cur < EarliestCurrentMs || g < 1 || len < MSecsPerMinute || len < g || h2 <= h1)
            return false;
        const int64_t start = cur - len;
        if (!touches(start, cur, h1, h2))
            return false;
        // With fewer than two points the window counts as one hole, whatever the gap.
        if (line_.size() < 2)
            return true;
        const int64_t first = line_.front().Ms;
        const int64_t last = line_.back().Ms;
        // The stretch before the first point can be a hole too. At 12:00 with an hour of history
        // and a gap of 5 minutes, a first point at 11:10 leaves 10 minutes open. A first point
        // older than the window gives a negative difference and never counts.
        if (first - start > g && touches(start, first, h1, h2))
            return true;
        if (cur - last > g && touches(last, cur, h1, h2))
            return true;
        for (size_t i = 1; i < line_.size(); ++i) {
            const int64_t d = line_[i].Ms - line_[i - 1].Ms;
            // A hole exactly as long as gap does not count, nor does one as long as the history or
            // longer.
            if (d > g && d < len && touches(line_[i - 1].Ms, line_[i].Ms, h1, h2))
                return true;
        }
        return false;
    });
}
