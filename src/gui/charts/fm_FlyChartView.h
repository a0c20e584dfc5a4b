#pragma once
// The floating window's tick chart: paints the selected symbol's line of a TFlyChartModel over
// its compressed time axis (weekends and other gaps of a day or more cut out), with the value
// axis on the right, dotted day separators, a title and the look of a chart template. It holds
// no state of its own beyond what it needs to paint.
#include "charts/mn_ChartTemplate.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

class TFlyChartModel;

class TFlyChartView : public QWidget {
    Q_OBJECT
public:
    TFlyChartView(const TFlyChartModel& model, QWidget* parent = nullptr);

    const TChartLook& Look() const { return look_; }
    void SetLook(const TChartLook& look);
    void SetTitle(const QString& title);
    /// The background is left out (painted fully transparent) so the desktop shows through.
    void SetSeeThrough(bool on);
    bool SeeThrough() const { return seeThrough_; }
    const QString& Title() const { return title_; }
    void SetTimeAxisVisible(bool visible);
    bool TimeAxisVisible() const { return timeAxis_; }
    /// Repaints when the model changed since the last paint.
    void RefreshIfChanged();
    /// Paints the chart into any painter (the widget, an image for a screenshot or a benchmark),
    /// with the border round it when the look has one.
    void PaintChart(QPainter& p, const QRect& area) const;
    /// The time-axis labels of the last paint, left to right.
    const QStringList& TimeLabels() const { return timeLabels_; }
    /// The value-axis labels of the last paint, bottom to top.
    const QStringList& ValueLabels() const { return valueLabels_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintContent(QPainter& p, const QRect& area) const;

    const TFlyChartModel& model_;
    TChartLook look_;
    QString title_;
    bool timeAxis_ = true;
    uint64_t paintedRevision_ = ~uint64_t(0);
    /// The background of the last size and look (a gradient costs more than the whole line).
    mutable QImage background_;
    mutable TChartLook backgroundLook_;
    bool seeThrough_ = false;
    mutable QStringList timeLabels_;
    mutable QStringList valueLabels_;
};
