#pragma once
#include "chart/ChartSamples.h"
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class QCPItemStraightLine;
class QCPItemText;
class QCPLayer;

namespace vantrel {

class TDBChart;

// The lines a drawn chart shows now, in line order: the main series that
// are visible (hidden by their Visible flag or the legend, they are not).
QList<CsvLine> shownLines(TDBChart *chart);

// The chart as a PNG picture of its size on screen, or as a vector PDF of
// the chart alone. Their legends list the shown lines without the check
// boxes, which would mean nothing on a picture. Each file is written whole
// or not at all; they return why it was not, empty when it was.
QString saveChartPng(TDBChart *chart, const QString &path);
QString saveChartPdf(TDBChart *chart, const QString &path);
// The export of the shown lines' samples: within the bottom axis' range
// (the span in view), or every sample they have.
CsvJob chartCsvJob(TDBChart *chart, bool wholeSpan, CsvLayout layout, CsvFormat format);
// The samples of the shown lines within the bottom axis' range, as CSV of
// the documented format, long.
QString saveChartCsv(TDBChart *chart, const QString &path);

// Shows where the mouse points on the chart: a vertical line, the time with
// its date, and the value each shown line has there (see sampleAt: stair
// lines the value held since the previous sample, others the nearest one).
// It follows the view: after a zoom it tells what is under the mouse then.
class CursorReadout : public QObject {
    Q_OBJECT
public:
    explicit CursorReadout(TDBChart *chart);
    void showAt(const QPoint &pos);
    void hide();
    bool visible() const;
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TDBChart *m_chart;
    QPoint m_pos;          // where it was shown
    double m_shownKey = 0; // the time at m_pos then
    QCPLayer *m_layer;
    QCPItemStraightLine *m_line;
    QCPItemText *m_text;
};

} // namespace vantrel
