#pragma once
#include <QString>
#include <QVariant>
#include <optional>

namespace vantrel {

// A value axis' fixed range.
struct ValueRange {
    double minimum = 0;
    double maximum = 0;
};

// A chart definition as a drawing applies it. Colours stay as stored: an
// empty one means the chart's default there, while the statistics style
// takes an empty background as 0. An axis range is fixed only when both of
// its ends are given, and only the lowest 8 bits of Dim3 count.
struct ChartDefinition {
    QVariant id; // null for a row never stored
    QString Grafikon;
    std::optional<qint64> BackGroundColor;
    std::optional<qint64> ForeColor;
    std::optional<qint64> GridColor;
    std::optional<qint64> GridLeftColor;
    std::optional<ValueRange> left; // none: the axis takes its range from its series
    std::optional<ValueRange> right;
    double StartTime = 0; // the time window, in days
    double EndTime = 0;
    double Intervallum = 0;
    bool Dim3 = false;
};

} // namespace vantrel
