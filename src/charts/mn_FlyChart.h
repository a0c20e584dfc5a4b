#pragma once
// The state of the floating window's tick chart, without a widget: one tick line per symbol of
// the window, the selected symbol's line with its time window (following the clock, or the
// last point until the first live quote), axis breaks over gaps of a day or more, the value
// range of the visible points, and history loads from the quote database's one-minute bars of
// the last 14 days. The chart widget paints what this holds; the window forwards its events.
//
// Times here are local times in whole milliseconds (see mn_TickLineSeries.h); history comes in
// server time and is turned into local time on loading.
#include "charts/mn_FlyChartGeometry.h"
#include "charts/mn_TickLineSeries.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class IClock;
class TSymbolBasic;

class TFlyChartModel {
public:
    /// The history a line keeps and the gap that counts as a hole in it.
    static constexpr int64_t HistoryLengthMs = 20160 * MSecsPerMinute;
    static constexpr int64_t TickGapMs = 45 * MSecsPerSec;

    /// One stored one-minute bar, stamped with the end of its minute in server time.
    struct TBar {
        TDateTime DT = 0;
        double O = 0, H = 0, L = 0, C = 0;
    };
    /// Reads one-minute bars of a symbol from dt1 to dt2 (server time); false when the database
    /// is not available or has nothing.
    using THistorySource = std::function<bool(int symbolID, TDateTime dt1, TDateTime dt2, std::vector<TBar>& out)>;

    explicit TFlyChartModel(const IClock& clock);

    // ---- lines ----
    /// The symbol's line, or null while it has none.
    TTickLineSeries* Line(int symbolID) const;
    /// The symbol's line, made when it has none.
    TTickLineSeries& ChartMake(const TSymbolBasic& symbol);
    /// Clears a symbol's line (it was taken off the window); the line stays for a return.
    void ClearLine(int symbolID);
    /// Forgets every line (a template was applied): lines are made again on demand. History
    /// loads that were planned before are stale from now on (see Generation).
    void ResetLines();
    /// Grows with every ResetLines; a deferred history load compares it to drop itself.
    uint64_t Generation() const { return generation_; }

    // ---- the selected symbol's view ----
    int DefWin() const { return defWin_; }
    /// Sets the window length in minutes (at least one).
    void SetDefWin(int minutes);
    /// Shows the selected symbol's line (null: nothing selected) and sets both axes.
    void ChartShow(const TSymbolBasic* selected);
    /// One quote of a symbol of the window: its bid becomes a live tick.
    void ChartValue(const TSymbolBasic& symbol);
    /// The time axis: follows the last point or the clock.
    void ChartWin();
    /// The value axis over the visible points, at most once a second unless the symbol or the
    /// window length changed (force rescans at once).
    void ChartScroll(bool force = false);
    /// The chart clock (every 200 ms): while the axis follows the clock, steps it once a second.
    void ClockStep();

    int SelectedID() const { return selectedID_; }
    const TTickLineSeries* SelectedLine() const { return Line(selectedID_); }
    int64_t MinMs() const { return ccMinMs_; }
    int64_t MaxMs() const { return ccMaxMs_; }
    const std::vector<TAxisBreak>& Breaks() const { return breaks_; }
    double ValueMin() const { return valueMin_; }
    double ValueMax() const { return valueMax_; }
    bool HasValueRange() const { return valueValid_; }
    int ValueIncrementPoints() const { return valueIncrement_; }
    int Decimals() const { return decimals_; }
    bool FollowLastPoint() const { return followLastPoint_; }
    TTimeAxisStyle TimeAxisStyle() const { return TimeAxisStyleFor(defWin_); }
    /// The compressed time axis of the current window.
    TCompressedTimeAxis TimeAxis() const { return TCompressedTimeAxis(ccMinMs_, ccMaxMs_, breaks_); }

    /// "<Name> <bid> / <ask> | <time>" of a symbol: the time as "hh:nn:ss" on today's date,
    /// else as "dd.mm.yy hh:nn:ss".
    QString TitleFor(const TSymbolBasic& symbol) const;

    // ---- history ----
    /// Loads the last 14 days of one-minute bars before currDT (local) into each symbol's line;
    /// the minute in progress is left to live ticks. Ticks older than the 14 days are dropped.
    void LoadHistory(TDateTime currDT, const std::vector<const TSymbolBasic*>& symbols, const THistorySource& source);
    /// Whether the reference line (the built-in symbol with the smallest tick rank, else the
    /// selected symbol, else the last one with a line) has a hole that touches the database
    /// interval dtH1..dtH2 (server time).
    bool ExistTickGap(TDateTime currDT, TDateTime dtH1, TDateTime dtH2, const std::vector<const TSymbolBasic*>& symbols,
        const TSymbolBasic* selected) const;
    /// A history file of the corrected-block queue (mode 3) for a day within the history length
    /// arrived (not from the cache): every line drops its live ticks so the corrected bars show.
    /// True when anything was cleared.
    bool ClearRTTicks(
        TDateTime fileDay, int makeListMode, bool fromCache, const std::vector<const TSymbolBasic*>& symbols);

    /// Grows with every change the widget must paint.
    uint64_t Revision() const { return revision_; }

private:
    int64_t nowMs() const;
    void rebuildBreaks();

    const IClock& clock_;
    std::map<int, std::unique_ptr<TTickLineSeries>> lines_;
    uint64_t generation_ = 0;
    uint64_t revision_ = 0;

    int defWin_ = 5;
    int selectedID_ = 0;
    int decimals_ = 4;
    int64_t ccMinMs_ = 0;
    int64_t ccMaxMs_ = 0;
    std::vector<TAxisBreak> breaks_;
    bool followLastPoint_ = false;
    int64_t lastTickMs_ = 0;
    int64_t lastAxisMoveMono_ = 0;
    bool axisMoved_ = false;
    int64_t lastScaleMono_ = 0;
    bool scaled_ = false;
    int lastScaleSymbol_ = 0;
    int lastScaleWin_ = 0;
    int64_t lastClockMono_ = 0;
    double valueMin_ = 0;
    double valueMax_ = 1;
    bool valueValid_ = false;
    int valueIncrement_ = 1;
};
