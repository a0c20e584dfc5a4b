/*
 * Draws the tick chart as a widget, reading the numbers from a model and the colours, fonts and
 * widths from a look. The setters store a value and ask Qt for a repaint; paintEvent then runs
 * PaintChart, which lays the border over what paintContent drew. paintContent works from back to
 * front: background, title, value axis, time axis, plot frame, day separators, line. Though const,
 * it also refills the cached gradient image and the lists of labels drawn. The model's revision
 * ties the two sides together: a repaint is asked for only when it differs from the one last
 * painted.
 */
#include "gui/charts/fm_FlyChartView.h"

#include "charts/mn_FlyChart.h"
#include "charts/mn_FlyChartGeometry.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Takes the colour as 0xRRGGBB and ignores the top byte: 0xFF8000 gives red 255, green 128, blue
// 0.
QColor rgb(uint32_t c)
{
    return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
}

QString priceText(double v, int decimals)
{
    // The same clamp is applied where the axis step is computed, so label text and step agree on
    // the number of decimals.
    return QString::number(v, 'f', std::clamp(decimals, 0, 15));
}

} // namespace

TFlyChartView::TFlyChartView(const TFlyChartModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("Chart"));
    // Qt no longer clears the widget before a paint, so paintContent must cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(30);
    SetFlyChartCustom(look_);
}

void TFlyChartView::SetLook(const TChartLook& look)
{
    // The cached gradient needs no reset here: paintContent compares the look it was built from
    // with the current one.
    look_ = look;
    update();
}

void TFlyChartView::SetSeeThrough(bool on)
{
    if (seeThrough_ == on)
        return;
    seeThrough_ = on;
    // A see-through chart leaves pixels transparent, so it may not promise Qt an opaque paint.
    setAttribute(Qt::WA_OpaquePaintEvent, !on);
    update();
}

void TFlyChartView::SetTitle(const QString& title)
{
    if (title_ == title)
        return;
    title_ = title;
    update();
}

void TFlyChartView::SetTimeAxisVisible(bool visible)
{
    timeAxis_ = visible;
    update();
}

void TFlyChartView::RefreshIfChanged()
{
    // paintedRevision_ is set only in paintEvent, after a paint that ran through. After a failed
    // paint the revisions still differ, and the next call asks again.
    if (model_.Revision() != paintedRevision_)
        update();
}

void TFlyChartView::paintEvent(QPaintEvent*)
{
    // Qt does not support exceptions leaving an event handler, so a standard exception is logged
    // here and goes no further.
    try {
        QPainter p(this);
        PaintChart(p, rect());
        paintedRevision_ = model_.Revision();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.ChartPaint: ") + whatText(e));
    }
}

void TFlyChartView::PaintChart(QPainter& p, const QRect& area) const
{
    paintContent(p, area);
    // The chart's border ("Рамка" in the editor): a one-pixel black line round the whole chart,
    // over whatever was drawn at its edges.
    if (look_.BorderVisible) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's size, hence the
        // -1: an area 200 wide gets its border in columns 0 and 199.
        p.drawRect(area.adjusted(0, 0, -1, -1));
        p.restore();
    }
}

void TFlyChartView::paintContent(QPainter& p, const QRect& area) const
{
    // Background: none (see-through), a plain colour or the template's gradient, kept for the
    // next paint.
    if (seeThrough_) {
        const QPainter::CompositionMode mode = p.compositionMode();
        // With the default blending, filling with transparent would change nothing and the
        // previous picture would stay; Source mode overwrites the pixels.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(area, Qt::transparent);
        p.setCompositionMode(mode);
    } else if (look_.GradientVisible) {
        // Directions 0 and 1 run vertically, higher ones horizontally; 1 and 3 swap the end
        // colours. Direction 3 thus has GradientEnd on the left and GradientStart on the right,
        // with the middle colour at the centre in each case.
        if (background_.size() != area.size() || !(backgroundLook_ == look_)) {
            background_ = QImage(area.size(), QImage::Format_RGB32);
            QPainter bp(&background_);
            const QRect r(QPoint(0, 0), area.size());
            const bool vertical = look_.GradientDirection < 2;
            const bool reversed = look_.GradientDirection == 1 || look_.GradientDirection == 3;
            QLinearGradient g(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
            g.setColorAt(reversed ? 1.0 : 0.0, rgb(look_.GradientStart));
            g.setColorAt(0.5, rgb(look_.GradientMiddle));
            g.setColorAt(reversed ? 0.0 : 1.0, rgb(look_.GradientEnd));
            bp.fillRect(r, g);
            backgroundLook_ = look_;
        }
        p.drawImage(area.topLeft(), background_);
    } else {
        p.fillRect(area, rgb(look_.Color));
    }

    QFont titleFont(look_.TitleFont);
    titleFont.setPointSize(look_.TitleFontSize);
    titleFont.setBold(look_.TitleBold);
    titleFont.setItalic(look_.TitleItalic);
    QFont axisFont(look_.AxisFont);
    axisFont.setPointSize(look_.AxisFontSize);
    axisFont.setBold(look_.AxisBold);
    axisFont.setItalic(look_.AxisItalic);
    const QFontMetrics tfm(titleFont);
    const QFontMetrics afm(axisFont);

    const int decimals = model_.Decimals();
    // Room for the price labels right of the plot, measured on the top value with one spare digit:
    // 1.2345 is measured as "1.23450".
    const int valueLabelWidth = afm.horizontalAdvance(priceText(model_.ValueMax(), decimals) + QLatin1Char('0')) + 8;
    const int titleHeight = title_.isEmpty() ? 0 : tfm.height();
    const int timeLabelHeight = timeAxis_ ? afm.height() + 4 : 0;
    // An area of 200 by 100 with 50 for values, 15 for the title and 18 for times leaves a plot of
    // 150 by 65, starting 17 down. The minimum of 10 keeps the sizes positive in a tiny window.
    const QRect plot(area.left(), area.top() + titleHeight + 2, std::max(10, area.width() - valueLabelWidth),
        std::max(10, area.height() - titleHeight - 2 - timeLabelHeight));

    p.setFont(titleFont);
    p.setPen(rgb(look_.TitleColor));
    if (!title_.isEmpty())
        p.drawText(QRect(area.left() + 2, area.top(), area.width() - 4, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
            title_);

    const TTickLineSeries* line = model_.SelectedLine();
    const TCompressedTimeAxis axis = model_.TimeAxis();
    // A flat range counts as no values, because yOf divides by vMax - vMin.
    const bool haveValues = model_.HasValueRange() && model_.ValueMax() > model_.ValueMin();
    const double vMin = model_.ValueMin();
    const double vMax = haveValues ? model_.ValueMax() : vMin + 1;
    auto xOf = [&](int64_t ms) { return plot.left() + axis.Fraction(ms) * plot.width(); };
    auto yOf = [&](double v) { return plot.bottom() - (v - vMin) / (vMax - vMin) * plot.height(); };

    p.setFont(axisFont);
    QPen gridPen(rgb(look_.GridColor), 0, Qt::DotLine); // cosmetic pens take the fast path

    // Value axis: labels at whole multiples of the increment, on the right.
    valueLabels_.clear();
    if (haveValues) {
        // The increment is in points of the last decimal: 25 points at 4 decimals make a step of
        // 0.0025.
        const double step = model_.ValueIncrementPoints() * std::pow(10.0, -std::clamp(decimals, 0, 15));
        // A zero step would never end the loop, and a tiny one would flood it, so 200 steps or
        // more draw no value labels.
        if (step > 0 && (vMax - vMin) / step < 200) {
            int lastY = 1 << 30;
            for (double v = std::ceil(vMin / step) * step; v <= vMax; v += step) {
                const int y = int(std::lround(yOf(v)));
                // Compares with the last label drawn, not the last one tried. With a font height
                // of 14 and labels at 100, 92 and 84, the one at 92 is dropped with its grid line
                // and 84 is drawn.
                if (std::abs(lastY - y) < afm.height())
                    continue;
                lastY = y;
                if (look_.GridVisible) {
                    p.setPen(gridPen);
                    p.drawLine(plot.left(), y, plot.right(), y);
                }
                p.setPen(rgb(look_.AxisFontColor));
                p.drawText(QRect(plot.right() + 4, y - afm.height() / 2, valueLabelWidth - 4, afm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, priceText(v, decimals));
                valueLabels_ << priceText(v, decimals);
            }
        }
    }

    // Time axis: labels at the style's increment, culled where they would overlap.
    timeLabels_.clear();
    if (timeAxis_) {
        const TTimeAxisStyle style = model_.TimeAxisStyle();
        TLabelSpacing spacing;
        const bool seconds = style.LabelFormat.contains(QLatin1String("ss"));
        const bool minutes = style.LabelFormat.contains(QLatin1String("mm"));
        // The smallest unit the label text can show: a format with minutes but no seconds gives
        // one minute.
        const int64_t resolution = seconds ? MSecsPerSec : minutes ? MSecsPerMinute : MSecsPerDay;
        // Month names in the interface language; the program's C locale would give English ones.
        const int lang = AppContext().ProgramLang;
        const int sampleWidth = afm.horizontalAdvance(TimeAxisLabel(style.LabelFormat, axis.MaxMs(), lang));
        const int64_t step
            = LabelStepMs(style.IncrementMs, resolution, double(plot.width()) / double(axis.ShownMs()), sampleWidth);
        for (int64_t t : axis.LabelTimes(step)) {
            const QString text = TimeAxisLabel(style.LabelFormat, t, lang);
            const int w = afm.horizontalAdvance(text);
            const int x = int(std::lround(xOf(t)));
            // A label must fit whole. At width 40 and centre 290 it would reach 310, so with the
            // plot ending at 300 it is skipped, before it can claim space in spacing.
            if (x - w / 2 < area.left() || x + w / 2 > plot.right())
                continue;
            if (!spacing.Accept(x - w / 2, w + 4))
                continue;
            if (look_.GridVisible) {
                p.setPen(gridPen);
                p.drawLine(x, plot.top(), x, plot.bottom());
            }
            p.setPen(rgb(look_.AxisFontColor));
            if (style.TickMarks)
                p.drawLine(x, plot.bottom(), x, plot.bottom() + 2);
            p.drawText(QRect(x - w / 2, plot.bottom() + 2, w + 2, afm.height()), Qt::AlignCenter, text);
            timeLabels_ << text;
        }
    }

    // Frame of the plot on the axis sides.
    p.setPen(QPen(rgb(look_.AxisColor), 1));
    p.drawLine(plot.right(), plot.top(), plot.right(), plot.bottom());
    if (timeAxis_)
        p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());

    // Without a line or a range, the background, title and axes already drawn remain as the
    // picture.
    if (!line || line->Points().empty() || !haveValues)
        return;
    const auto& pts = line->Points();
    // The binary search needs the points in ascending time. When all are older than the window,
    // nothing more is drawn.
    const auto firstIt = std::lower_bound(
        pts.begin(), pts.end(), axis.MinMs(), [](const TTickPoint& a, int64_t v) { return a.Ms < v; });
    if (firstIt == pts.end())
        return;
    // One point before the window, so the line enters from the left edge.
    const size_t first = size_t(firstIt - pts.begin()) > 0 ? size_t(firstIt - pts.begin()) - 1 : 0;
    const size_t last = pts.size() - 1;

    p.save();
    // Cuts off whatever falls outside the plot, such as the extra point before the window; the
    // restore below lifts the clip again.
    p.setClipRect(plot);
    // Day separators.
    QPen sepPen(rgb(look_.AxisColor), 0, Qt::DotLine);
    p.setPen(sepPen);
    for (size_t i : DaySeparatorIndices(pts, first, last)) {
        // The separator stands midway between the last point of one day and the first of the next:
        // 100 and 110 give 105. Each index must be at least 1, as the point before it is read.
        const int x = int((xOf(pts[i - 1].Ms) + xOf(pts[i].Ms)) / 2);
        if (x > 0)
            p.drawLine(x, plot.top(), x, plot.bottom());
    }
    // The line, thinned to what the pixel columns can show.
    const std::vector<size_t> drawn = DecimateForPixels(pts, first, last, axis, plot.width());
    QPolygonF poly;
    poly.reserve(qsizetype(drawn.size()));
    for (size_t i : drawn)
        poly << QPointF(xOf(pts[i].Ms), yOf(pts[i].Y));
    // Smoothing is dropped from 4000 points up, where it would make each repaint slow.
    p.setRenderHint(QPainter::Antialiasing, drawn.size() < 4000);
    // A one-pixel line is drawn with a cosmetic pen: the rasteriser's fast path.
    QPen linePen(rgb(line && line->Color ? *line->Color : look_.LineColor), look_.LineWidth <= 1 ? 0 : look_.LineWidth);
    linePen.setCosmetic(true);
    p.setPen(linePen);
    p.drawPolyline(poly);
    p.restore();
}
