#pragma once
// The tick line of one symbol in the floating window's chart. It mixes two sources kept apart
// in two holders: the ticks received live (RTTicks) and the one-minute bars of the quote
// database (DBTicks), each bar as four points (open, the extreme against the bar's direction,
// the extreme in its direction, close). The drawn line (Points) is rebuilt from the holders
// by RefillTicks: a minute with live ticks shows them, a minute without shows its bar.
//
// Times are kept as whole milliseconds since 1899-12-30 (TDateTime rounded to the
// millisecond); every series is kept in ascending time order. Headless: the chart widget reads
// Points() when it paints and compares Revision() to know whether anything changed.
#include "model/mn_DateTime.h"

#include <cstdint>
#include <optional>
#include <vector>

struct TTickPoint {
    /// Milliseconds since 1899-12-30.
    int64_t Ms = 0;
    double Y = 0;

    TDateTime X() const { return MsToDateTime(Ms); }
    /// Minute of the day (0..1439) of the minute boundary at or after the point.
    int Minute() const;
};

/// Minute number of a point at ms: the minute of day of its boundary at or after it.
int TickMinuteNumber(int64_t ms);
/// The time cut to its whole minute; with up, a time with seconds or milliseconds goes to the
/// next minute (10:00:30 gives 10:00 down, 10:01 up; 10:01:00.000 gives 10:01 either way).
TDateTime RoundMinute(bool up, TDateTime dt);
int64_t RoundMinuteMs(bool up, int64_t ms);
/// False when the two lie more than a minute and a millisecond apart, else whether their minute
/// fields (0..59) agree.
bool SameMinute(TDateTime a, TDateTime b);

/// The four point times (ms) of a bar ending at endMs, in the order open, high, low, close:
/// a falling bar (open > close) has its high at end - 40 s and its low at end - 20 s, a rising
/// or flat one the other way round.
struct TBarPointTimes {
    int64_t Open, High, Low, Close;
};
TBarPointTimes SplitMinuteTimes(int64_t endMs, double open, double close);

/// A holder of points in time order; never drawn.
class TTickSeries {
public:
    /// Adds a point in its time place (after points of the same time).
    void AddXY(int64_t ms, double y);
    void Clear() { points_.clear(); }
    void Reserve(size_t n) { points_.reserve(n); }
    /// Drops the leading run of points older than cutMs.
    void DeleteBefore(int64_t cutMs);
    const std::vector<TTickPoint>& Points() const { return points_; }
    bool Empty() const { return points_.empty(); }
    size_t Count() const { return points_.size(); }

private:
    std::vector<TTickPoint> points_;
};

class TTickLineSeries {
public:
    /// The smallest open price of a bar worth drawing.
    static constexpr double MinBarOpen = 0.0001;

    void Clear();
    /// A live tick; with addToChart also onto the drawn line.
    void AddRTTick(TDateTime realDT, double quote, bool addToChart);
    /// One database bar ending at realDT (local time) as four points; bars whose open is below
    /// MinBarOpen are skipped.
    void AddDBTick(TDateTime realDT, double open, double high, double low, double close, bool addToChart);
    void ClearRTTicks(bool refill);
    void ClearDBTicks(bool refill);
    /// Room for a number of database bars to come (a history load knows how many).
    void ReserveDBBars(size_t bars) { db_.Reserve(db_.Count() + bars * 4); }
    /// Rebuilds the drawn line from the holders (a two-pointer merge of the sorted holders).
    void RefillTicks();
    /// Drops the points older than currDT - historyLength from both holders and, with
    /// delFromChart, from the line. Does nothing for an unset current time (before 30.09.2016),
    /// a length of a minute or less, or an empty line.
    void DeleteOldTicks(TDateTime currDT, TDateTime historyLength, bool delFromChart);
    /// Whether the drawn line has a hole longer than gap within the last historyLength that
    /// touches the database interval [dtH1, dtH2].
    bool ExistTickGap(TDateTime currDT, TDateTime historyLength, TDateTime gap, TDateTime dtH1, TDateTime dtH2) const;

    const TTickSeries& RTTicks() const { return rt_; }
    const TTickSeries& DBTicks() const { return db_; }
    /// The drawn line, in time order.
    const std::vector<TTickPoint>& Points() const { return line_; }
    /// Grows with every change of the drawn line.
    uint64_t Revision() const { return revision_; }

    /// The colour chosen for this line (0xRRGGBB); without one it is drawn in the chart's line colour.
    std::optional<uint32_t> Color;

private:
    void addToLine(int64_t ms, double y);

    TTickSeries rt_;
    TTickSeries db_;
    std::vector<TTickPoint> line_;
    uint64_t revision_ = 0;
};
