#pragma once
#include "chart/ChartLogic.h"
#include "chart/LineShift.h"
#include "history/LineData.h"
#include <memory>
#include <qcustomplot.h>
#include <vector>

namespace vantrel {

// What the series of a chart read of it while they paint: whether it shows
// them in depth, and which layout the paint follows (what a series works
// out for one paint holds until the next layout). The chart hands it to its
// series at every layout.
struct SeriesView {
    bool depth = false;
    quint64 paintRound = 0;
    static constexpr int kDepthStep = 8; // pixels right and up per step back
    static QPointF depthOffset(int steps)
    {
        return QPointF(steps * kDepthStep, -steps * kDepthStep);
    }
};

// What every series of a chart line carries besides its drawing: its role
// (0 main series, owning the line's samples; 2 emphasis companion, sharing
// them), the line's offset, time offset, averaging code and value id. The
// offsets shift what the series draws of its line (see LineShift).
struct SeriesFields {
    int Typ = 0;
    double Offset = 0;
    double TimeOffset = 0;
    int AvgType = 0;
    int ID = 0;
    qint64 Tag = 0;
    qint64 ColorRef = 0;              // the colour as stored, for the statistics panel
    bool bothAxes = false;            // drawn against the left and the mirrored right axis
    std::shared_ptr<LineData> line;   // owned by the main series, shared by its companion
    std::shared_ptr<LineData> loaded; // the samples, when `line` is made of them (their means)
    LineShift shift() const { return LineShift(Offset, TimeOffset); }
};

// A series drawn straight from its line's sample table: a view takes from
// the overview per pixel column the first, lowest, highest and last row, so
// a repaint costs about as much as the view has columns, and no copy of the
// points is kept. Samples that are not finite numbers break the line. The
// line is drawn shifted by its offsets: the view's columns are asked in the
// line's own times and every point moved as it is placed.
class TSampleSeries : public QCPAbstractPlottable, public SeriesFields {
    Q_OBJECT
public:
    TSampleSeries(QCPAxis *keyAxis, QCPAxis *valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis)
    {
    }
    int depth = 0;                    // position in the 3D view's depth, 0 = front
    const SeriesView *view = nullptr; // the chart's, from its latest layout on

    double selectTest(const QPointF &, bool, QVariant * = nullptr) const override { return -1; }
    // The span and the extremes of the finite samples, as drawn.
    QCPRange getKeyRange(bool &foundRange, QCP::SignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain = QCP::sdBoth,
                           const QCPRange & = QCPRange()) const override;
    int pointCount() const { return line ? int(line->rows()) : 0; }
    // The pixel columns of the view, their keys the line's own times; false
    // when there is nothing to draw.
    bool viewColumns(SampleOverview::Columns &columns) const;

protected:
    void draw(QCPPainter *painter) final;
    QRect clipRect() const override;
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override;
    virtual void drawSeries(QCPPainter *painter) = 0;
    // The pixel positions of the points that draw the view, in time order
    // (NaN where the line breaks). Antialiasing stays on only while the view
    // holds at most a sample per pixel column: beyond that it no longer shows,
    // but still costs several times the drawing.
    void viewPoints(QVector<QPointF> &points);

private:
    bool m_smooth = true;
};

// A line through the samples, optionally in steps; the area below it is
// filled when the series has a brush.
class TMyLineSeries : public TSampleSeries {
    Q_OBJECT
public:
    using TSampleSeries::TSampleSeries;
    // Steps: the value holds until the next sample; inverted steps rise at
    // the sample before and hold from there.
    bool stairs() const { return m_stairs; }
    void setStairs(bool on) { m_stairs = on; }
    bool invertedStairs() const { return m_inverted; }
    void setInvertedStairs(bool on) { m_inverted = on; }

protected:
    void drawSeries(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;

private:
    // The pixel positions of the points drawn, steps included.
    void linePoints(QVector<QPointF> &points);
    void drawPolyline(QCPPainter *painter, const QVector<QPointF> &points);
    // The rectangles this series fills for its vertical spans when painted
    // with the painter as it is, or none when its pen strokes them; worked
    // out once a paint, however many series below ask.
    const QVector<QRect> &spanRects(QCPPainter *painter);
    // rects without the pixels that line series painted after this one
    // fill over.
    QVector<QRect> uncovered(QCPPainter *painter, const QVector<QRect> &rects);
    bool m_stairs = false;
    bool m_inverted = false;
    QVector<QRect> m_spans;
    quint64 m_spansRound = 0; // the chart's paint round m_spans belongs to
};

// A line series whose area below the line is filled (its brush).
class TMyAreaSeries : public TMyLineSeries {
    Q_OBJECT
public:
    using TMyLineSeries::TMyLineSeries;
};

// A bar from zero to every sample; in a dense view the bars of a pixel
// column are covered by those of its lowest and highest sample.
class TMyBarSeries : public TSampleSeries {
    Q_OBJECT
public:
    using TSampleSeries::TSampleSeries;
    static constexpr double kWidth = 0.75; // seconds

protected:
    void drawSeries(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;
};

// Draws the absolute values of its points as the slices of a pie inside
// the axis rectangle; long series are gathered into at most 100 slices.
class TMyPieSeries : public TSampleSeries {
    Q_OBJECT
public:
    using TSampleSeries::TSampleSeries;
    QCPRange getKeyRange(bool &foundRange, QCP::SignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain = QCP::sdBoth,
                           const QCPRange & = QCPRange()) const override;

protected:
    void drawSeries(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;

private:
    QVector<double> m_slices;           // the line never changes: summed once
    std::shared_ptr<LineData> m_summed; // the line they were summed from
    double m_summedOffset = 0;          // and the value offset they were summed with
};

// Once a plot is laid out for a paint: hands its view to every series of
// the plot, and finds the points of every line's view on all cores, before
// the series draw them one after another.
void prepareViews(QCustomPlot *plot, const SeriesView &view);

// The kind code of a chart line: 1 area, 2 bar, 3 pie, anything else line.
QCPAbstractPlottable *CreateSerie(int Style, QCPAxis *keyAxis, QCPAxis *valueAxis);
// Writes the five line fields of one of the four kinds; other plottables
// are left unchanged.
void SetTypes(QCPAbstractPlottable *CSerie, int Typ, double Offset, double TimeOffset, int AvgType,
              int ID);
// The line fields of a series of the four kinds, or nullptr.
SeriesFields *fieldsOf(QCPAbstractPlottable *series);
int *depthOf(QCPAbstractPlottable *series);

// Binds a series to a line's samples; a companion shares its main series' line.
void bindSeries(QCPAbstractPlottable *series, std::shared_ptr<LineData> line);
int pointCount(QCPAbstractPlottable *series);

} // namespace vantrel
