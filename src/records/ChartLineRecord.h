#pragma once
#include <QString>
#include <QtGlobal>
#include <algorithm>

namespace vantrel {

// The pen width in pixels of a line's stored LineWidth, held to 1..50: the
// emphasis band is 8 px wider still, and wider strokes only cover the chart.
constexpr int kMaxLineWidth = 50;
inline int clampedLineWidth(qint64 LineWidth)
{
    return int(std::clamp<qint64>(LineWidth, 1, kMaxLineWidth));
}

// A line of a chart as a drawing reads it: its folder of logs and how it is
// drawn. Empty integer columns read as 0; LineWidth is already clamped.
struct ChartLineRecord {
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

} // namespace vantrel
