/*
 * Holds one tick line per symbol and works out what part of the selected one is visible. ChartShow
 * picks the symbol and resets the breaks and both axes; after that ChartValue feeds in quotes and
 * ClockStep moves the axes between them. The time window is always settled before the value range,
 * since the range is taken from the points that window shows. LoadHistory changes only the lines,
 * and breaks are rebuilt from a line's points only in ChartShow. Visible changes raise the
 * revision counter.
 */
#include "charts/mn_FlyChart.h"

#include "model/mn_Clock.h"
#include "model/mn_Const.h"
#include "model/mn_FileOperations.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "model/mn_Tools.h"

#include <algorithm>

namespace {

// Ends a standard exception at the log, so it does not reach the caller. What the body changed
// before the throw stays changed.
template <typename F> void guarded(const char* prefix, F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        LogError(QString::fromLatin1(prefix) + whatText(e));
    }
}

bool usable(const TSymbolBasic* s)
{
    return s && !s->Deleted();
}

} // namespace

TFlyChartModel::TFlyChartModel(const IClock& clock)
    : clock_(clock)
{
    const int64_t now = nowMs();
    // The first window begins 30 seconds back and is one window length long: with 5 minutes it
    // runs from 30 seconds before now to 4 minutes 30 seconds after.
    ccMinMs_ = now - 30 * MSecsPerSec;
    ccMaxMs_ = ccMinMs_ + defWin_ * MSecsPerMinute;
}

int64_t TFlyChartModel::nowMs() const
{
    return DateTimeToMs(clock_.NowLocal());
}

TTickLineSeries* TFlyChartModel::Line(int symbolID) const
{
    // Looks up with find, as indexing the map would add an empty entry for an unknown symbol.
    const auto it = lines_.find(symbolID);
    return it == lines_.end() ? nullptr : it->second.get();
}

TTickLineSeries& TFlyChartModel::ChartMake(const TSymbolBasic& symbol)
{
    // The reference returned stays valid while other symbols get their lines, but not past
    // ResetLines, which destroys them all.
    auto& slot = lines_[symbol.ID];
    if (!slot)
        slot = std::make_unique<TTickLineSeries>();
    return *slot;
}

void TFlyChartModel::ClearLine(int symbolID)
{
    if (TTickLineSeries* line = Line(symbolID)) {
        line->Clear();
        ++revision_;
    }
}

void TFlyChartModel::ResetLines()
{
    // Pointers obtained from Line or ChartMake are dead after this. The selected ID is kept, so
    // SelectedLine returns null until that symbol's line is made again.
    lines_.clear();
    ++generation_;
    ++revision_;
}

void TFlyChartModel::SetDefWin(int minutes)
{
    // Only stores the length; the axes take it at a later ChartWin and ChartScroll.
    defWin_ = std::max(1, minutes);
}

void TFlyChartModel::rebuildBreaks()
{
    // Cleared before the size test, so a line of fewer than two points does not keep the breaks of
    // the symbol shown before.
    breaks_.clear();
    const TTickLineSeries* line = SelectedLine();
    if (!line || line->Points().size() < 2)
        return;
    breaks_ = FindDayBreaks(line->Points());
    lastTickMs_ = line->Points().back().Ms;
}

void TFlyChartModel::ChartShow(const TSymbolBasic* selected)
{
    guarded("TfrmFly.ChartShow: ", [&] {
        if (!selected)
            return;
        TTickLineSeries& line = ChartMake(*selected);
        selectedID_ = selected->ID;
        decimals_ = selected->Decimals();
        // Reads the line through selectedID_, so it must come after the ID is set.
        rebuildBreaks();
        followLastPoint_ = false;
        if (!line.Points().empty()) {
            lastTickMs_ = line.Points().back().Ms;
            ccMaxMs_ = lastTickMs_;
            ccMinMs_ = lastTickMs_ - defWin_ * MSecsPerMinute;
            followLastPoint_ = true;
        }
        // Resetting axisMoved_ here and scaled_ below lifts the once-a-second limits of ChartWin
        // and ChartScroll, so a newly selected symbol gets both axes at once.
        axisMoved_ = false;
        ChartWin();
        scaled_ = false;
        ChartScroll();
        ++revision_;
    });
}

void TFlyChartModel::ChartWin()
{
    guarded("TfrmFly.ChartWin: ", [&] {
        const int64_t window = int64_t(defWin_) * MSecsPerMinute;
        const int64_t anchor = followLastPoint_ ? lastTickMs_ : nowMs();
        const int64_t mono = clock_.MonotonicMs();
        const TTimeWindow w = ComputeTimeWindow(anchor, window, breaks_);
        // Within a second of the last move, only a window that would end earlier than the present
        // one is held back; one ending at the same time or later is applied at once.
        if (!axisMoved_ || mono - lastAxisMoveMono_ >= MSecsPerSec || w.MaxMs >= ccMaxMs_) {
            axisMoved_ = true;
            lastAxisMoveMono_ = mono;
            ccMinMs_ = w.MinMs;
            ccMaxMs_ = w.MaxMs;
            ++revision_;
        }
    });
}

void TFlyChartModel::ChartScroll(bool force)
{
    guarded("TfrmFly.ChartScroll: ", [&] {
        const TTickLineSeries* line = SelectedLine();
        if (!line)
            return;
        const int64_t mono = clock_.MonotonicMs();
        const bool due = force || !scaled_ || mono - lastScaleMono_ >= MSecsPerSec || lastScaleSymbol_ != selectedID_
            || lastScaleWin_ != defWin_;
        if (!due)
            return;
        // The scan is recorded before its result is known, so a line without a valid range also
        // waits for the next due time.
        scaled_ = true;
        lastScaleMono_ = mono;
        lastScaleSymbol_ = selectedID_;
        lastScaleWin_ = defWin_;
        const TValueScale s = ScaleValues(line->Points(), ccMinMs_, decimals_);
        // An invalid result leaves the previous range in place.
        if (!s.Valid)
            return;
        valueMin_ = s.Lo;
        valueMax_ = s.Hi;
        valueIncrement_ = s.IncrementPoints;
        valueValid_ = true;
        ++revision_;
    });
}

void TFlyChartModel::ChartValue(const TSymbolBasic& symbol)
{
    guarded("TfrmFly.ChartValue: ", [&] {
        TTickLineSeries& line = ChartMake(symbol);
        const bool active = symbol.ID == selectedID_;
        // True for the first live quote after ChartShow found stored points; from here on the axis
        // follows the clock.
        const bool first = active && followLastPoint_;
        if (first)
            followLastPoint_ = false;
        // Symbols that are not selected get their tick too, so their lines are up to date when
        // chosen.
        line.AddRTTick(symbol.DayDT, symbol.DayBid, true);
        if (!active)
            return;
        const int64_t now = nowMs();
        // The idle time before the first quote becomes a break when it lasts a day or more: a last
        // point on Friday 23:00 and a quote on Monday 00:05 give one of 49 hours 5 minutes. This
        // needs the old lastTickMs_, so that is updated only afterwards.
        if (first && now - lastTickMs_ >= MSecsPerDay && lastTickMs_ > 0) {
            breaks_.push_back({lastTickMs_, now});
            // Makes ChartWin apply the new break without waiting out its second.
            axisMoved_ = false;
        }
        lastTickMs_ = now;
        ChartWin();
        if (valueValid_) {
            WidenAroundBid(symbol.DayBid, valueMin_, valueMax_);
        } else {
            // The first point of an empty line: a range around it until the next rescan.
            const double pad = std::max(1e-9, std::abs(double(symbol.DayBid)) * 1e-4);
            // The pad is a ten-thousandth of the bid: 1.25 gives 1.249875..1.250125. Its floor of
            // 1e-9 keeps the range from having no width at a bid of 0.
            valueMin_ = symbol.DayBid - pad;
            valueMax_ = symbol.DayBid + pad;
            valueValid_ = true;
        }
        ++revision_;
    });
}

void TFlyChartModel::ClockStep()
{
    if (followLastPoint_)
        return;
    const int64_t mono = clock_.MonotonicMs();
    // Needs strictly more than a second, so with exact 200 ms calls the step comes at 1200 ms, not
    // at 1000.
    if (mono - lastClockMono_ <= MSecsPerSec)
        return;
    lastClockMono_ = mono;
    ChartWin();
    ChartScroll();
}

QString TFlyChartModel::TitleFor(const TSymbolBasic& symbol) const
{
    const int d = symbol.Decimals();
    QString time;
    // Without a quote time the title simply ends after the bar.
    if (symbol.DayDT > 0) {
        const bool today = DayNumber(symbol.DayDT) == DayNumber(clock_.NowLocal());
        time = FormatDateTime(today ? QStringLiteral("HH:mm:ss") : QStringLiteral("dd.MM.yy HH:mm:ss"), symbol.DayDT);
    }
    return symbol.Name() + QLatin1Char(' ') + f2s(d, symbol.DayBid) + QStringLiteral(" / ") + f2s(d, symbol.DayAsk)
        + QStringLiteral(" | ") + time;
}

void TFlyChartModel::LoadHistory(
    TDateTime currDT, const std::vector<const TSymbolBasic*>& symbols, const THistorySource& source)
{
    guarded("TfrmFly.LoadHistoryToLineSeries: ", [&] {
        // Calling an empty std::function would throw, so a missing source ends the load here.
        if (!source)
            return;
        std::vector<TBar> bars;
        for (const TSymbolBasic* s : symbols) {
            if (!usable(s))
                continue;
            TTickLineSeries& line = ChartMake(*s);
            bars.clear();
            const TDateTime serverNow = LocalToGmt1(currDT);
            if (source(s->ID, serverNow - 14.0, serverNow, bars) && !bars.empty()) {
                // Reached only when the source delivered bars, so a failed or empty read does not
                // clear the stored ones.
                line.ClearDBTicks(false);
                line.ReserveDBBars(bars.size());
                const TDateTime inProgress = RoundMinute(true, serverNow);
                // Server time to local time: one offset when it is the same at both ends of the
                // bars (no change of summer time in between), else bar by bar.
                const int64_t firstOffset = DateTimeToMs(Gmt1ToLocal(bars.front().DT)) - DateTimeToMs(bars.front().DT);
                const int64_t lastOffset = DateTimeToMs(Gmt1ToLocal(bars.back().DT)) - DateTimeToMs(bars.back().DT);
                const bool oneOffset = firstOffset == lastOffset;
                for (const TBar& b : bars) {
                    // Stops at the minute in progress instead of skipping it, so the bars must
                    // come in time order; later ones are left out too.
                    if (SameMinute(b.DT, inProgress))
                        break;
                    const TDateTime local
                        = oneOffset ? MsToDateTime(DateTimeToMs(b.DT) + firstOffset) : Gmt1ToLocal(b.DT);
                    line.AddDBTick(local, b.O, b.H, b.L, b.C, false);
                }
                line.RefillTicks();
            }
            // Outside the condition above: old ticks are dropped even when nothing was loaded.
            line.DeleteOldTicks(currDT, MsToDateTime(HistoryLengthMs), true);
            ++revision_;
        }
    });
}

bool TFlyChartModel::ExistTickGap(TDateTime currDT, TDateTime dtH1, TDateTime dtH2,
    const std::vector<const TSymbolBasic*>& symbols, const TSymbolBasic* selected) const
{
    try {
        const TTickLineSeries* reference = nullptr;
        int bestRank = 0;
        const TSymbolBasic* lastWithLine = nullptr;
        for (const TSymbolBasic* s : symbols) {
            if (!usable(s) || !Line(s->ID))
                continue;
            lastWithLine = s;
            // The index is used as counting from 1, with 0 or less for a symbol that is not built
            // in.
            const int row = BuiltinSymbolIndex(s);
            if (row > 0 && row <= BuiltinSymbolCount) {
                const int rank = BuiltinSymbols[row - 1].TickRank;
                // On equal ranks the symbol that comes first in the list stays the reference.
                if (!reference || rank < bestRank) {
                    reference = Line(s->ID);
                    bestRank = rank;
                }
            }
        }
        // The selected symbol counts only if it is in the given list.
        if (!reference && usable(selected) && Line(selected->ID)
            && std::find(symbols.begin(), symbols.end(), selected) != symbols.end())
            reference = Line(selected->ID);
        if (!reference && lastWithLine)
            reference = Line(lastWithLine->ID);
        if (!reference)
            return false;
        // The interval comes in server time but the line holds local times, hence the conversion
        // of both ends.
        return reference->ExistTickGap(
            currDT, MsToDateTime(HistoryLengthMs), MsToDateTime(TickGapMs), Gmt1ToLocal(dtH1), Gmt1ToLocal(dtH2));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.ExistTickGap: ") + whatText(e));
    }
    return false;
}

bool TFlyChartModel::ClearRTTicks(
    TDateTime fileDay, int makeListMode, bool fromCache, const std::vector<const TSymbolBasic*>& symbols)
{
    bool cleared = false;
    guarded("TfrmFly.ClearRTTicks: ", [&] {
        if (fromCache || makeListMode != 3)
            return;
        if (DateTimeToMs(fileDay) < nowMs() - HistoryLengthMs)
            return;
        for (const TSymbolBasic* s : symbols) {
            if (!usable(s))
                continue;
            // Uses Line, not ChartMake, so a symbol without a line is not given an empty one.
            if (TTickLineSeries* line = Line(s->ID)) {
                line->ClearRTTicks(true);
                cleared = true;
            }
        }
        // One step of the revision covers all the lines cleared.
        if (cleared)
            ++revision_;
    });
    return cleared;
}
