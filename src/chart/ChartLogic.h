#pragma once
#include "history/SampleOverview.h"
#include <QLocale>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <optional>
#include <vector>

namespace vantrel {

class Table;

// A chart line's row as the drawing reads it before loading: the line table
// follows the current chart, so it may hold another chart's lines by the
// time the logs are read.
struct ChartLine {
    bool stored = false; // the row has an id
    qint64 id = 0;
    QString Directory;
    QString ValueName;
    int GStyle = 0;
    int Average = 0;
    double Offset = 0;
    double TimeOffset = 0;
    int ValueID = 0;
    int LeftAxis = 0;
    qint64 Color = 0;
    qint64 Visible = 0;
    int EmphaSized = 0;
    int LineWidth = 0;
    int LineStyle = 0;
    int Stair = 0;
    int Invert = 0;
};

// A value axis' fixed range.
struct ValueRange {
    double minimum = 0;
    double maximum = 0;
};

// A chart definition's row as the drawing applies it. Colours stay as
// stored: an empty one means the chart's default there, while the
// statistics style takes an empty background as 0.
struct ChartSettings {
    QVariant id; // null for a row never stored
    QString Grafikon;
    std::optional<qint64> BackGroundColor;
    std::optional<qint64> ForeColor;
    std::optional<qint64> GridColor;
    std::optional<qint64> GridLeftColor;
    std::optional<ValueRange> left; // none: the axis takes its range from its series
    std::optional<ValueRange> right;
    double StartTime = 0;
    double EndTime = 0;
    double Intervallum = 0;
    bool Dim3 = false;
};

// The current row of the chart table; a closed table or one without rows
// reads as a row of empty columns. An axis range is fixed only when both
// of its ends are given, and only the lowest 8 bits of Dim3 count.
ChartSettings readChartSettings(const Table &charts);

// The pen width in pixels of a line's stored LineWidth, held to 1..50: the
// emphasis band is 8 px wider still, and wider strokes only cover the chart.
constexpr int kMaxLineWidth = 50;
inline int clampedLineWidth(qint64 LineWidth)
{
    return int(std::clamp<qint64>(LineWidth, 1, kMaxLineWidth));
}

// Every row of the line table, in table order. The cursor stays where the
// user put it: the line grid's current row is the one its buttons act on.
std::vector<ChartLine> readChartLines(const Table &lines);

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
