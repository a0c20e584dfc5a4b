/*
 * Turns a window length and a series of ticks into the numbers a chart is drawn from: axis style,
 * visible range, label times and the points to draw. Gaps of a day or more become breaks, the
 * breaks widen the time window to the left, and the compressed axis built from both maps times to
 * fractions. Labels and thinning then work on that axis. Points are expected in ascending time
 * order, since the searches and the gap test rely on it.
 */
#include "charts/mn_FlyChartGeometry.h"
#include "model/mn_DateTime.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Integer division in C++ rounds toward zero, which would put times before the epoch in the wrong
// day. With b one day, a = -1 gives 0 by plain division but -1 here, so a day starts at its own
// midnight on both sides of zero.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

TTimeAxisStyle TimeAxisStyleFor(int defWin)
{
    TTimeAxisStyle s;
    // One hour stays in force for a length that no case names and that lies outside 2880..7200.
    int64_t inc = 60 * MSecsPerMinute;
    switch (defWin) {
    case 1:
        inc = 5 * MSecsPerSec;
        break;
    case 5:
        inc = 20 * MSecsPerSec;
        break;
    case 10:
        inc = 60 * MSecsPerSec;
        break;
    case 30:
        inc = 5 * MSecsPerMinute;
        break;
    case 60:
        inc = 10 * MSecsPerMinute;
        break;
    case 120:
        inc = 30 * MSecsPerMinute;
        break;
    case 240:
    case 480:
        inc = 60 * MSecsPerMinute;
        break;
    case 960:
        inc = 120 * MSecsPerMinute;
        break;
    case 1440:
        inc = 240 * MSecsPerMinute;
        break;
    default:
        // A range, so lengths between the menu's two, three and five days get day steps as well.
        if (defWin >= 2880 && defWin <= 7200)
            inc = MSecsPerDay;
        break;
    }
    s.IncrementMs = inc;
    s.ExactSteps = defWin != 7200;
    if (defWin < 5)
        s.LabelFormat = QStringLiteral("HH:mm:ss");
    else if (defWin <= 1440)
        s.LabelFormat = QStringLiteral("HH:mm");
    else
        s.LabelFormat = QStringLiteral("dd.MMM");
    s.TickMarks = defWin <= 1440;
    return s;
}

QString ShortMonthName(int month, int lang)
{
    // The program keeps the C locale for numbers, so the month names are given here.
    static const QStringList russian
        = QStringLiteral("янв фев мар апр май июн июл авг сен окт ноя дек").split(u' '); // both languages
    static const QStringList english = QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec").split(u' ');
    if (month < 1 || month > 12)
        return QString();
    return lang == 1 ? english.at(month - 1) : russian.at(month - 1);
}

QString TimeAxisLabel(const QString& labelFormat, int64_t ms, int lang)
{
    const TDateTime dt = MsToDateTime(ms);
    if (!IsValidDateTime(dt))
        return QString();
    // "MMM" (exactly three) becomes the month's name as a quoted literal of the pattern.
    QString pattern;
    // Runs of M are taken whole, so a single "M", "MM" or "MMMM" passes through unchanged. With
    // lang 1, "dd.MMM" in December becomes "dd.'Dec'".
    for (qsizetype i = 0; i < labelFormat.size();) {
        qsizetype n = 0;
        while (i + n < labelFormat.size() && labelFormat.at(i + n) == u'M')
            ++n;
        if (n == 3) {
            pattern += u'\'' + ShortMonthName(DateTimeToQDate(dt).month(), lang) + u'\'';
            i += n;
        } else if (n > 0) {
            pattern += labelFormat.mid(i, n);
            i += n;
        } else {
            pattern += labelFormat.at(i++);
        }
    }
    return FormatDateTime(pattern, dt);
}

const std::vector<int>& ChartWindowLengths()
{
    static const std::vector<int> lengths{1, 5, 10, 30, 60, 120, 240, 480, 960, 1440, 2880, 4320, 7200};
    return lengths;
}

int LongerChartWindow(int defWin)
{
    // The lengths ascend, so the first larger one is the nearest: 5 gives 10, an unlisted 7 also
    // gives 10, and 7200 returns itself.
    for (int w : ChartWindowLengths())
        if (w > defWin)
            return w;
    return defWin;
}

int ShorterChartWindow(int defWin)
{
    int found = defWin;
    // The loop runs on through the ascending list, so the last smaller length wins: 60 gives 30,
    // and 1 stays 1.
    for (int w : ChartWindowLengths())
        if (w < defWin)
            found = w;
    return found;
}

QString ValueFormatFor(int decimals)
{
    decimals = std::clamp(decimals, 0, 15);
    if (decimals == 0)
        return QStringLiteral("#,##0");
    return QStringLiteral("#,##0.") + QString(decimals, QLatin1Char('0'));
}

std::vector<TAxisBreak> FindDayBreaks(const std::vector<TTickPoint>& points)
{
    std::vector<TAxisBreak> breaks;
    // Both ends of a break are real points, and a gap of exactly one day counts. With fewer than
    // two points there are no breaks.
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i].Ms - points[i - 1].Ms >= MSecsPerDay)
            breaks.push_back({points[i - 1].Ms, points[i].Ms});
    return breaks;
}

TTimeWindow ComputeTimeWindow(int64_t anchorMs, int64_t windowMs, const std::vector<TAxisBreak>& breaks)
{
    TTimeWindow w;
    w.MaxMs = anchorMs + windowMs / 50;
    w.MinMs = anchorMs - windowMs;
    // The order matters: each widening moves MinMs left and can bring an earlier break into the
    // window. For a one-hour window and a 48-hour break that ended 30 minutes before the anchor,
    // MinMs moves from 1 to 49 hours before it, which leaves 30 minutes visible on either side of
    // the break.
    for (auto it = breaks.rbegin(); it != breaks.rend(); ++it)
        if (it->EndMs >= w.MinMs)
            w.MinMs -= it->EndMs - it->StartMs;
    return w;
}

TValueScale ScaleValues(const std::vector<TTickPoint>& points, int64_t fromMs, int decimals)
{
    TValueScale s;
    // A binary search, so points must ascend by Ms. When all of them are older than fromMs, the
    // result keeps Valid false.
    const auto from = std::lower_bound(
        points.begin(), points.end(), fromMs, [](const TTickPoint& p, int64_t v) { return p.Ms < v; });
    if (from == points.end())
        return s;
    double hi = from->Y;
    double lo = from->Y;
    for (auto it = from; it != points.end(); ++it) {
        hi = std::max(hi, it->Y);
        lo = std::min(lo, it->Y);
    }
    if (hi == lo) {
        // A price that did not move: a level line with one point of room each way, so the
        // price stands on the axis between two labels' worth of room.
        const double point = std::pow(10.0, -std::clamp(decimals, 0, 15));
        hi += point;
        lo -= point;
    } else {
        // The high end moves first and the low end is measured from it: 100..200 becomes 205 at
        // the top, then 100 - 105 * 0.05 = 94.75 at the bottom.
        hi = hi + (hi - lo) * 0.05;
        lo = lo - (hi - lo) * 0.05;
    }
    s.Hi = hi;
    s.Lo = lo;
    // The thresholds apply to the widened range. With 4 decimals a range of 0.0120 is about 120
    // points and gets an increment of 50; a flat run spans about 2 points and gets 1.
    const double rangePoints = std::pow(10.0, std::clamp(decimals, 0, 15)) * (hi - lo);
    if (rangePoints >= 500)
        s.IncrementPoints = 100;
    else if (rangePoints >= 100)
        s.IncrementPoints = 50;
    else if (rangePoints >= 50)
        s.IncrementPoints = 20;
    else if (rangePoints >= 20)
        s.IncrementPoints = 5;
    else
        s.IncrementPoints = 1;
    s.Valid = true;
    return s;
}

void WidenAroundBid(double bid, double& axisMin, double& axisMax)
{
    // Both candidates are computed before either end changes, so one widening does not feed the
    // other. On an axis 100..200 a bid of 199 gives hi = 203.95, which raises the top, and lo =
    // 198.95, which leaves the bottom alone. The axis can grow here but not shrink.
    const double hi = bid + (bid - axisMin) * 0.05;
    const double lo = bid - (axisMax - bid) * 0.05;
    if (hi > axisMax)
        axisMax = hi;
    if (lo < axisMin)
        axisMin = lo;
}

std::vector<size_t> DaySeparatorIndices(const std::vector<TTickPoint>& points, size_t first, size_t last)
{
    // In whole milliseconds: 1e-7 of a day is 8.64 ms.
    constexpr int64_t tolerance = 8;
    auto day = [](int64_t ms) { return floorDiv(ms, MSecsPerDay); };
    // The remainder is tested at both ends of the day, so a time a few milliseconds before
    // midnight counts as midnight too.
    auto onMidnightMs = [](int64_t ms) {
        const int64_t r = ms - floorDiv(ms, MSecsPerDay) * MSecsPerDay;
        return r <= tolerance || r >= MSecsPerDay - tolerance;
    };
    std::vector<size_t> at;
    if (points.empty())
        return at;
    last = std::min(last, points.size() - 1);
    for (size_t i = first + 1; i <= last; ++i) {
        const int64_t p = points[i - 1].Ms;
        const int64_t q = points[i].Ms;
        const int64_t dq = day(q);
        const int64_t dp = day(p);
        // Two points of one day need no separator unless the earlier one stands on midnight and so
        // belongs to the day before.
        if (dq == dp && !onMidnightMs(p))
            continue;
        const bool newDay = dq > dp && !onMidnightMs(q);
        // Stepping back 9 ms from a midnight point lands in the previous day even when it lies 8
        // ms past midnight. For 23:59, 00:00 and 00:01 the separator is therefore skipped at 00:00
        // and set at 00:01.
        const bool afterMidnightPoint = onMidnightMs(p) && dq > day(p - tolerance - 1);
        if (newDay || afterMidnightPoint)
            at.push_back(i);
    }
    return at;
}

// The axis spans at least 1 ms, even when maxMs is not above minMs.
TCompressedTimeAxis::TCompressedTimeAxis(int64_t minMs, int64_t maxMs, std::vector<TAxisBreak> breaks)
    : minMs_(minMs)
    , maxMs_(std::max(maxMs, minMs + 1))
{
    std::sort(
        breaks.begin(), breaks.end(), [](const TAxisBreak& a, const TAxisBreak& b) { return a.StartMs < b.StartMs; });
    // Keep the parts of breaks inside the axis, without overlaps.
    int64_t covered = minMs_;
    // Each break is clipped to the axis and to what earlier breaks already cover, so no time is
    // cut twice. On an axis 0..100 the breaks 10..40 and 30..50 are stored as 10..40 and 40..50,
    // leaving 60 ms shown.
    for (const TAxisBreak& b : breaks) {
        const int64_t s = std::max({b.StartMs, minMs_, covered});
        const int64_t e = std::min(b.EndMs, maxMs_);
        if (e > s) {
            breaks_.push_back({s, e});
            covered = e;
        }
    }
    // breaks_ must be complete here, as cutBefore reads it. The minimum of 1 keeps Fraction from
    // dividing by zero when breaks cover the whole axis.
    shownMs_ = std::max<int64_t>(1, (maxMs_ - minMs_) - cutBefore(maxMs_));
}

// Relies on breaks_ being sorted and free of overlaps. A break that contains ms counts up to ms,
// so with a break 10..40 the time 20 has a cut of 10 and falls on the same spot as 10.
int64_t TCompressedTimeAxis::cutBefore(int64_t ms) const
{
    int64_t cut = 0;
    for (const TAxisBreak& b : breaks_) {
        if (b.StartMs >= ms)
            break;
        cut += std::min(ms, b.EndMs) - b.StartMs;
    }
    return cut;
}

// Times outside the axis are not clamped: they give values below 0 or above 1.
double TCompressedTimeAxis::Fraction(int64_t ms) const
{
    return double((ms - minMs_) - cutBefore(ms)) / double(shownMs_);
}

std::vector<int64_t> TCompressedTimeAxis::LabelTimes(int64_t incrementMs, size_t maxLabels) const
{
    std::vector<int64_t> out;
    if (incrementMs <= 0)
        return out;
    // Grow the step when the axis would get more labels than anyone can read.
    int64_t step = incrementMs;
    // Up to eight times maxLabels candidates are allowed, because those inside breaks are dropped
    // later. With the default 400, a 5-second step over seven days doubles six times to 320
    // seconds.
    while ((maxMs_ - minMs_) / step > int64_t(maxLabels) * 8)
        step *= 2;
    // Starts at the multiple at or before minMs_, so labels stay on whole steps when the axis
    // scrolls.
    for (int64_t t = floorDiv(minMs_, step) * step; t <= maxMs_ && out.size() < maxLabels; t += step) {
        if (t < minMs_)
            continue;
        // The comparison is strict: a label exactly on a break's start or end is kept.
        const bool cut = std::any_of(
            breaks_.begin(), breaks_.end(), [t](const TAxisBreak& b) { return t > b.StartMs && t < b.EndMs; });
        if (!cut)
            out.push_back(t);
    }
    return out;
}

int64_t LabelStepMs(int64_t incrementMs, int64_t resolutionMs, double pxPerMs, int labelWidthPx)
{
    if (incrementMs <= 0)
        return std::max<int64_t>(1, resolutionMs);
    static const int64_t factors[] = {1, 2, 3, 5, 6, 10, 12, 15, 30, 60, 120, 240, 360, 720, 1440, 2880, 10080};
    const double need = labelWidthPx + 8.0;
    for (int64_t f : factors) {
        const int64_t step = incrementMs * f;
        // Example: an increment of 5000 ms at 0.004 px per ms with 50 px text needs 58 px; factors
        // 1 and 2 give 20 and 40 px, factor 3 gives 60, so the step is 15 s. A pxPerMs of zero or
        // less turns the width test off.
        if (step >= resolutionMs && (pxPerMs <= 0 || step * pxPerMs >= need))
            return step;
    }
    return incrementMs * factors[std::size(factors) - 1];
}

bool TLabelSpacing::Accept(int x, int textWidth)
{
    // -100 means that nothing has been drawn since Reset. A refused label leaves lastX_ alone, so
    // the next is still measured from the last drawn one: after 50, a 30 px label is refused at 52
    // and accepted at 53.
    if (lastX_ == -100 || x > lastX_ + 2 || textWidth < std::abs(x - lastX_)) {
        lastX_ = x;
        return true;
    }
    return false;
}

std::vector<size_t> DecimateForPixels(
    const std::vector<TTickPoint>& points, size_t first, size_t last, const TCompressedTimeAxis& axis, int widthPx)
{
    std::vector<size_t> out;
    if (points.empty() || first > last)
        return out;
    last = std::min(last, points.size() - 1);
    const size_t n = last - first + 1;
    // Four points per column is the most the thinning keeps for a column, so a line with no more
    // than that is passed on whole.
    if (widthPx <= 0 || n <= size_t(widthPx) * 4) {
        out.resize(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = first + i;
        return out;
    }
    out.reserve(size_t(widthPx) * 4);
    size_t i = first;
    while (i <= last) {
        const long column = std::lround(std::floor(axis.Fraction(points[i].Ms) * widthPx));
        size_t lo = i, hi = i, end = i;
        // Groups neighbouring points that fall into one pixel column. Points inside a break share
        // a fraction and so end up in one group.
        while (end + 1 <= last && std::lround(std::floor(axis.Fraction(points[end + 1].Ms) * widthPx)) == column) {
            ++end;
            if (points[end].Y < points[lo].Y)
                lo = end;
            if (points[end].Y > points[hi].Y)
                hi = end;
        }
        // The indices are in ascending order, so comparing with the last stored one is enough to
        // drop repeats, such as a first point that is also the lowest.
        size_t picks[4] = {i, std::min(lo, hi), std::max(lo, hi), end};
        for (size_t p : picks)
            if (out.empty() || out.back() != p)
                out.push_back(p);
        i = end + 1;
    }
    return out;
}
