#pragma once
#include "ChartLogic.h"
#include "import/SampleTable.h"
#include <qcustomplot.h>
#include <memory>

namespace vantrel {

// A chart line's samples as the chart holds them: the sample table in
// append order, its points sorted by time (keys in seconds) and the
// statistics of the table.
struct LineData {
    static constexpr int kBucket = 32;
    SampleTable table;
    QSharedPointer<QCPGraphDataContainer> points;
    QSharedPointer<QCPGraphDataContainer> overview; // empty for short lines
    SampleStats stats;
};
// Builds the points and the statistics in one pass; safe on any thread.
std::shared_ptr<LineData> prepareLine(SampleTable table);

// What every series of a chart line carries besides its drawing: its role
// (0 main series, owning the line's samples; 2 emphasis companion, sharing
// them), the line's offset, time offset, averaging code and value id.
struct SeriesFields {
    int Typ = 0;
    double Offset = 0;
    double TimeOffset = 0;
    int AvgType = 0;
    int ID = 0;
    qint64 Tag = 0;
    qint64 ColorRef = 0; // the colour as stored, for the statistics panel
    bool bothAxes = false; // drawn against the left and the mirrored right axis
    std::shared_ptr<LineData> line; // owned by the main series, shared by its companion
};

class TMyLineSeries : public QCPGraph, public SeriesFields {
    Q_OBJECT
public:
    TMyLineSeries(QCPAxis *keyAxis, QCPAxis *valueAxis) : QCPGraph(keyAxis, valueAxis) {}
    int depth = 0; // position in the 3D view's depth, 0 = front
    bool smooth = true; // antialiased; off while the view holds dense data
protected:
    void draw(QCPPainter *painter) override;
    QRect clipRect() const override;
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override { painter->setAntialiasing(smooth); }
};

// A line series whose area below the line is filled (its brush).
class TMyAreaSeries : public TMyLineSeries {
    Q_OBJECT
public:
    using TMyLineSeries::TMyLineSeries;
};

class TMyBarSeries : public QCPBars, public SeriesFields {
    Q_OBJECT
public:
    TMyBarSeries(QCPAxis *keyAxis, QCPAxis *valueAxis) : QCPBars(keyAxis, valueAxis) {}
    int depth = 0;
protected:
    void draw(QCPPainter *painter) override;
    QRect clipRect() const override;
};

// Draws the absolute values of its points as the slices of a pie inside
// the axis rectangle; long series are gathered into at most 100 slices.
class TMyPieSeries : public QCPAbstractPlottable, public SeriesFields {
    Q_OBJECT
public:
    TMyPieSeries(QCPAxis *keyAxis, QCPAxis *valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis) {}
    int depth = 0;

    double selectTest(const QPointF &, bool, QVariant * = nullptr) const override { return -1; }
    QCPRange getKeyRange(bool &foundRange, QCP::SignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain = QCP::sdBoth,
                           const QCPRange & = QCPRange()) const override;
    int pointCount() const { return line ? int(line->table.size()) : 0; }

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;
};

// The kind code of a chart line: 1 area, 2 bar, 3 pie, anything else line.
QCPAbstractPlottable *CreateSerie(int Style, QCPAxis *keyAxis, QCPAxis *valueAxis);
// Writes the five line fields of one of the four kinds; other plottables
// are left unchanged.
void SetTypes(QCPAbstractPlottable *CSerie, int Typ, double Offset, double TimeOffset, int AvgType, int ID);
// The line fields of a series of the four kinds, or nullptr.
SeriesFields *fieldsOf(QCPAbstractPlottable *series);
int *depthOf(QCPAbstractPlottable *series);

// Binds a series to a line's samples. A companion passes its main series so
// that both draw from one point container.
void bindSeries(QCPAbstractPlottable *series, std::shared_ptr<LineData> line,
                QCPAbstractPlottable *shareWith = nullptr);
int pointCount(QCPAbstractPlottable *series);

} // namespace vantrel
