#pragma once
// Pure geometry of the floating window's tick chart: the time axis style of each window
// length, axis breaks over gaps of a day or more, the compressed time axis that cuts them out,
// the value range of the visible points, day separators, label spacing and the thinning of
// long lines to what a pixel column can show. No widget is involved: the chart widget maps
// these results to pixels.
#include "charts/mn_TickLineSeries.h"

#include <QString>
#include <vector>

/// A cut of the time axis: nothing between StartMs and EndMs is shown.
struct TAxisBreak {
    int64_t StartMs = 0;
    int64_t EndMs = 0;
};

/// How the time axis looks for a window of defWin minutes.
struct TTimeAxisStyle {
    int64_t IncrementMs = 0;
    /// Label steps fall on whole units of the increment (off for five days).
    bool ExactSteps = true;
    /// Qt time pattern of the labels ("HH:mm:ss", "HH:mm", "dd.MMM").
    QString LabelFormat;
    bool TickMarks = true;
};
TTimeAxisStyle TimeAxisStyleFor(int defWin);
/// A label of the time axis: the style's pattern with the month ("MMM") named in the interface
/// language (lang 0 Russian "13.дек", 1 English "13.Dec"); numbers as the pattern gives them.
QString TimeAxisLabel(const QString& labelFormat, int64_t ms, int lang);
/// The short month name (1..12) of the interface language: "янв".."дек" or "Jan".."Dec".
QString ShortMonthName(int month, int lang);

/// The chart window lengths the menu offers, in minutes, in menu order.
const std::vector<int>& ChartWindowLengths();
/// The keypad keys: minus goes to the first longer window, plus to the last shorter one; the
/// current length when there is none.
int LongerChartWindow(int defWin);
int ShorterChartWindow(int defWin);

/// "#,##0." followed by one zero per decimal ("#,##0" for none).
QString ValueFormatFor(int decimals);

/// A break between every two neighbouring points that lie a day or more apart.
std::vector<TAxisBreak> FindDayBreaks(const std::vector<TTickPoint>& points);

/// The time window [MinMs, MaxMs] that shows windowMs of real time ending at anchorMs (plus 2 %
/// of the window as room on the right): breaks that end inside the window widen it to the left
/// by their length, from the last break to the first.
struct TTimeWindow {
    int64_t MinMs = 0;
    int64_t MaxMs = 0;
};
TTimeWindow ComputeTimeWindow(int64_t anchorMs, int64_t windowMs, const std::vector<TAxisBreak>& breaks);

/// The value axis over the points from the first one at or after fromMs to the last: their
/// range widened by 5 % on each side, and the label increment in price points (1, 5, 20, 50 or
/// 100 by the range's size in points). A flat run (every price the same) gets one price point
/// of room on each side instead, so its level line and its price show. Not valid when there is
/// no such point.
struct TValueScale {
    double Lo = 0;
    double Hi = 0;
    int IncrementPoints = 1;
    bool Valid = false;
};
TValueScale ScaleValues(const std::vector<TTickPoint>& points, int64_t fromMs, int decimals);
/// A new bid widens the value axis around itself by 5 % of its distance to the far end.
void WidenAroundBid(double bid, double& axisMin, double& axisMax);

/// The indices i (first < i <= last) where a day separator stands between point i - 1 and point
/// i. A point exactly on midnight (within 1e-7 of a day) counts as the end of the day before.
std::vector<size_t> DaySeparatorIndices(const std::vector<TTickPoint>& points, size_t first, size_t last);

/// A time axis from MinMs to MaxMs with breaks cut out: maps a time to a fraction of the axis.
class TCompressedTimeAxis {
public:
    TCompressedTimeAxis(int64_t minMs, int64_t maxMs, std::vector<TAxisBreak> breaks);
    /// 0 at MinMs, 1 at MaxMs; a time inside a break maps to the break's start.
    double Fraction(int64_t ms) const;
    /// The shown length of the axis (its span less the cut parts inside it).
    int64_t ShownMs() const { return shownMs_; }
    int64_t MinMs() const { return minMs_; }
    int64_t MaxMs() const { return maxMs_; }
    /// Label times: the multiples of incrementMs on the axis that are not inside a break
    /// (whole local days for day steps), at most maxLabels of them.
    std::vector<int64_t> LabelTimes(int64_t incrementMs, size_t maxLabels = 400) const;
    const std::vector<TAxisBreak>& Breaks() const { return breaks_; }

private:
    /// The cut length before ms (breaks that end inside the axis and before ms).
    int64_t cutBefore(int64_t ms) const;

    int64_t minMs_;
    int64_t maxMs_;
    std::vector<TAxisBreak> breaks_;
    int64_t shownMs_;
};

/// The step between time labels: the smallest of the increment's multiples (1, 2, 3, 5, 6, 10,
/// 12, 15, 30, 60, ...) that is at least the format's resolution (a label "HH:mm" changes once a
/// minute) and leaves room for a label of labelWidthPx at pxPerMs.
int64_t LabelStepMs(int64_t incrementMs, int64_t resolutionMs, double pxPerMs, int labelWidthPx);

/// Time-axis label spacing: a label is drawn when it lies more than 2 pixels right of the last
/// one drawn, or when its text is narrower than its distance from it.
class TLabelSpacing {
public:
    void Reset() { lastX_ = -100; }
    bool Accept(int x, int textWidth);

private:
    int lastX_ = -100;
};

/// The points worth drawing between first and last for a line widthPx pixels wide: every point
/// when there are few; otherwise per pixel column its first, lowest, highest and last point, in
/// time order, so the drawn line looks the same.
std::vector<size_t> DecimateForPixels(
    const std::vector<TTickPoint>& points, size_t first, size_t last, const TCompressedTimeAxis& axis, int widthPx);
