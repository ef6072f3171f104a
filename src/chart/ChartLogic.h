#pragma once
#include "history/SampleOverview.h"
#include "records/ChartDefinition.h"
#include "records/ChartLineRecord.h"
#include <QLocale>
#include <QString>
#include <vector>

namespace vantrel {

class Table;
struct StatisticsRow;

// The current row of the chart table; a closed table or one without rows
// reads as a row of empty columns.
ChartDefinition readChartSettings(const Table &charts);

// Every row of the line table, in table order. The line table follows the
// current chart, so it may hold another chart's lines by the time the logs
// are read: a drawing works on this copy. The cursor stays where the user
// put it: the line grid's current row is the one its buttons act on.
std::vector<ChartLineRecord> readChartLines(const Table &lines);

// Label pattern of the bottom axis for a chart's interval (days):
// "HH:NN" up to one day, "DD. HH:NN" beyond.
QString timeLabelPattern(double intervallum);
// The same pattern in Qt's date-time format syntax.
QString qtTimeFormat(const QString &pattern);

// "#0.###": at least one integer digit, at most three decimals, no
// trailing zeros, no group separators, the locale's decimal separator.
QString formatMinMax(double value, const QLocale &locale = QLocale());

// Rebuilds the statistics panel's table from a plan's records, in their
// order; "Most" stays empty, and so do the figures of a record without
// them. The grid follows the table again afterwards, also when a record
// cannot be stored (what was stored stays).
void writeStatistics(Table &statistics, const std::vector<StatisticsRow> &rows);

// Colours are COLORREF values (red in the low byte); a top byte of 0xFF
// names a system colour by the index in its low byte.
constexpr qint64 kButtonFace = 0xFF00000F;
constexpr qint64 kButtonText = 0xFF000012;
constexpr qint64 kSilver = 12632256;

} // namespace vantrel
