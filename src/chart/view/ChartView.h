#pragma once
#include "chart/ChartNavigation.h"
#include "chart/view/Series.h"
#include "chart/view/TimeAxis.h"
#include <memory>
#include <qcustomplot.h>

namespace vantrel {

// The chart component: a time chart with a left and a right value axis, a
// time axis with a row of dates under its labels, a legend whose check
// boxes show and hide series, views to show (a ChartNavigator takes the
// user's steps between them) and an optional depth view. Value axes without
// a fixed range fit the values the shown lines show in the view, at every
// replot.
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
    // Fits the automatic ranges and remembers the view as the full one. A
    // value axis shows its labels when it has a fixed range or series to
    // take one from.
    void finishDrawing();
    // An emptied chart shows no axis labels: its axes still hold the ranges
    // of the chart drawn before. It holds no drawing to navigate.
    void hideAxisLabels();
    // Shows the view the drawing ended with.
    void showFullView();

    // Whether the chart holds a drawing, with a view to navigate.
    bool hasDrawing() const { return m_drawn; }
    // The view shown, and the one the drawing ended with.
    ChartViewState view() const;
    ChartViewState fullView() const;
    // Shows a view and repaints: its time span, and its value ranges when a
    // rectangle zoom chose them; otherwise fixed axes take the chart's range
    // and automatic ones fit what is shown.
    void showView(const ChartViewState &view);
    // Sets the value axes' ranges for the view shown: a rectangle zoom's,
    // the fixed ones, or those that fit what the shown lines show in it.
    void fitValueAxes();

Q_SIGNALS:
    // After a replot that shows another time span, or a drawing or none.
    void viewChanged();
    // The user showed or hid a series through its legend entry.
    void seriesToggled(QCPAbstractPlottable *series);
    void drawingFinished();

protected:
    void updateLayout() override;

private:
    AxisValues axisValues(QCPAxis *axis, const KeySpan &keys, bool automatic,
                          const std::optional<ValueRange> &fixed);
    void tellViewChanged();
    SeriesView m_seriesView; // counts the layouts as its paint rounds
    bool m_mirror = false;
    bool m_drawn = false;
    QCPRange m_homeX;
    bool m_homeTimeLabels = false;                       // whether the full view labels its time
    std::optional<ValueRange> m_fixedLeft, m_fixedRight; // the drawing's fixed ranges
    std::optional<ValueRange> m_zoomLeft, m_zoomRight;   // a rectangle zoom's value ranges
    std::optional<KeySpan> m_told;                       // the span viewChanged() told of
    class DepthWalls *m_walls = nullptr;
    std::shared_ptr<TimeAxisTicks> m_timeTicks;
    QCPAxis *m_dateRow = nullptr;
};

} // namespace vantrel
