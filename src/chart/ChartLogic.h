#pragma once
#include "history/SampleOverview.h"
#include "records/ChartDefinition.h"
#include "records/ChartLineRecord.h"
#include <QLocale>
#include <QString>
#include <vector>

namespace vantrel {

class Table;

// The current row of the chart table; a closed table or one without rows
// reads as a row of empty columns.
ChartDefinition readChartSettings(const Table &charts);

// Every row of the line table, in table order. The line table follows the
// current chart, so it may hold another chart's lines by the time the logs
// are read: a drawing works on this copy. The cursor stays where the user
// put it: the line grid's current row is the one its buttons act on.
std::vector<ChartLineRecord> readChartLines(const Table &lines);

// The bottom axis window: from the stored start to 3 s after the stored end,
// or 3 s after now when the end lies in the future.
struct TimeWindow {
    double from;
    double to;
};
TimeWindow timeWindow(double startTime, double endTime, double now);

// Label pattern of the bottom axis for a chart's interval (days):
// "HH:NN" up to one day, "DD. HH:NN" beyond.
QString timeLabelPattern(double intervallum);
// The same pattern in Qt's date-time format syntax.
QString qtTimeFormat(const QString &pattern);

// "#0.###": at least one integer digit, at most three decimals, no
// trailing zeros, no group separators, the locale's decimal separator.
QString formatMinMax(double value, const QLocale &locale = QLocale());

// Statistics of a line over its rows whose value is a finite number, summed
// in row order in double precision; count is how many such rows there are.
// Colours are COLORREF values (red in the low byte); a top byte of 0xFF
// names a system colour by the index in its low byte.
constexpr qint64 kButtonFace = 0xFF00000F;
constexpr qint64 kButtonText = 0xFF000012;
constexpr qint64 kSilver = 12632256;
constexpr qint64 kEmphasisColor = 65408;

} // namespace vantrel
