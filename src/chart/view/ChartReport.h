#pragma once
#include <QString>

class QPagedPaintDevice;
class QPaintDevice;

namespace vantrel {

class TDBChart;

// The printed page of a chart, the same on paper and in a PDF report: the
// chart's name and time window as a heading, beside the window a note that
// the times are the logs' own (UTC+1), the chart drawn at the page's
// size with its legend, and each line's maximum, average and minimum in a
// light table under it.

// A4 landscape with 10 mm margins: what a report starts with.
void setUpReportPage(QPagedPaintDevice *device);

// Paints the page onto the device's paintable area. The page is laid out in
// units of 1/96 inch, scaled to the device's resolution, so fonts and pens
// have the same size on paper at any resolution. Dense lines are drawn from
// their overview, a few points per unit across. False when no painter
// could be started on the device.
bool paintReport(TDBChart *chart, QPaintDevice *device);

// The page as a one-page PDF file, written whole or not at all. Returns why
// it was not written, empty when it was.
QString saveChartReport(TDBChart *chart, const QString &path);

} // namespace vantrel
