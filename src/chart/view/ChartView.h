#pragma once
#include "chart/view/Series.h"
#include "chart/view/TimeAxis.h"
#include <memory>
#include <qcustomplot.h>

namespace vantrel {

// The chart component: a time chart with a left and a right value axis, a
// time axis with a row of dates under its labels, a legend whose check
// boxes show and hide series, a zoom rectangle (dragging back to the left or
// a double click returns to the full view) and an optional depth view.
class TDBChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit TDBChart(QWidget *parent = nullptr);

    bool Locked = false;
    // The name of the chart definition drawn last; a title for its pages.
    QString title;

    // The label pattern of the time axis ("HH:NN", "DD. HH:NN").
    void setTimeLabelPattern(const QString &pattern);
    // The row of dates under the time axis' labels.
    QCPAxis *dateRow() const { return m_dateRow; }

    void setView3D(bool on);
    bool view3D() const { return m_seriesView.depth; }

    // Whether a value axis takes its range from the series drawn against it.
    bool leftAutomatic = true;
    bool rightAutomatic = true;
    // The right axis shows the left axis' range.
    void setRightMirrorsLeft(bool on);
    bool rightMirrorsLeft() const { return m_mirror; }

    // The legend entry at a point of the widget, if any.
    QCPPlottableLegendItem *legendItemAt(const QPoint &pos) const;

    // Lists the series, with check boxes unless told otherwise; series not
    // listed stay out. Without series the legend is hidden.
    void rebuildLegend(const QList<QCPAbstractPlottable *> &listed, bool checkBoxes = true);
    // Applies automatic ranges and remembers the result as the full view. A
    // value axis shows its labels when it has a fixed range or series to
    // take one from.
    void finishDrawing();
    // An emptied chart shows no axis labels: its axes still hold the ranges
    // of the chart drawn before.
    void hideAxisLabels();
    void showFullView();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void updateLayout() override;

private:
    void zoomTo(const QRect &rect, QMouseEvent *event);
    bool rescaleValueAxis(QCPAxis *axis); // false when no series gives a range
    SeriesView m_seriesView;              // counts the layouts as its paint rounds
    bool m_mirror = false;
    QPoint m_pressPos;
    QCPRange m_homeX, m_homeY, m_homeY2;
    class DepthWalls *m_walls = nullptr;
    std::shared_ptr<TimeAxisTicks> m_timeTicks;
    QCPAxis *m_dateRow = nullptr;
};

} // namespace vantrel
