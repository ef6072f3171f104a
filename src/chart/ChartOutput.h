#pragma once
#include "ChartSamples.h"
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class QCPItemStraightLine;
class QCPItemText;
class QCPLayer;
class QPrinter;
class QWidget;

namespace vantrel {

class TDBChart;

// The lines a drawn chart shows now, in line order: the main series that
// are visible (hidden by their Visible flag or the legend, they are not).
QList<CsvLine> shownLines(TDBChart *chart);

// The chart as a PNG picture of its size on screen, or as a vector PDF.
bool saveChartPng(TDBChart *chart, const QString &path);
bool saveChartPdf(TDBChart *chart, const QString &path);
// The samples of the shown lines within the bottom axis' range, as CSV.
bool saveChartCsv(TDBChart *chart, const QString &path);

// Prints the chart with a panel (the statistics) under it, both scaled
// together onto one page of the printer.
void printChart(TDBChart *chart, QWidget *panel, QPrinter *printer);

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
    QPoint m_pos;           // where it was shown
    double m_shownKey = 0;  // the time at m_pos then
    QCPLayer *m_layer;
    QCPItemStraightLine *m_line;
    QCPItemText *m_text;
};

} // namespace vantrel
