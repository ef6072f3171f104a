#pragma once
#include <QString>

// The column names of the stored tables and the lookup lists, written once.
// Lookups by name ignore case, so a misspelt literal would still work and
// hide the typo; code names a column through these constants instead.
namespace vantrel {

namespace Col {
inline const QString id = QStringLiteral("id"); // every stored table's key
} // namespace Col

// "LoadTable": the connections.
namespace ConnectionCol {
inline const QString name = QStringLiteral("name");
inline const QString IpAddress = QStringLiteral("IpAddress");
inline const QString Port = QStringLiteral("Port");
inline const QString url = QStringLiteral("url");
inline const QString Extension = QStringLiteral("Extension");
inline const QString savepath = QStringLiteral("savepath");
} // namespace ConnectionCol

// "Grafikon": the charts.
namespace ChartCol {
inline const QString LoadTableId = QStringLiteral("LoadTableId");
inline const QString Grafikon = QStringLiteral("Grafikon");
inline const QString Tree = QStringLiteral("Tree");
inline const QString StartTime = QStringLiteral("StartTime");
inline const QString EndTime = QStringLiteral("EndTime");
inline const QString Intervallum = QStringLiteral("Intervallum");
inline const QString Rights = QStringLiteral("Rights");
inline const QString MinimumLeft = QStringLiteral("MinimumLeft");
inline const QString MaximumLeft = QStringLiteral("MaximumLeft");
inline const QString MinimumRight = QStringLiteral("MinimumRight");
inline const QString MaximumRight = QStringLiteral("MaximumRight");
inline const QString Dim3 = QStringLiteral("Dim3");
inline const QString BackGroundColor = QStringLiteral("BackGroundColor");
inline const QString ForeColor = QStringLiteral("ForeColor");
inline const QString EmphaSized = QStringLiteral("EmphaSized");
inline const QString Trend = QStringLiteral("Trend");
inline const QString OnlyTreeRoot = QStringLiteral("OnlyTreeRoot");
inline const QString GIndex = QStringLiteral("GIndex");
inline const QString GridColor = QStringLiteral("GridColor");
inline const QString GridLeftColor = QStringLiteral("GridLeftColor");
inline const QString MinMax = QStringLiteral("MinMax");
} // namespace ChartCol

// "GrafikonLines": the lines of a chart.
namespace LineCol {
inline const QString GrafikonID = QStringLiteral("GrafikonID");
inline const QString ValueID = QStringLiteral("ValueID");
inline const QString Color = QStringLiteral("Color");
inline const QString LineStyle = QStringLiteral("LineStyle");
inline const QString LineWidth = QStringLiteral("LineWidth");
inline const QString PointStyle = QStringLiteral("PointStyle");
inline const QString LIndex = QStringLiteral("LIndex");
inline const QString LeftAxis = QStringLiteral("LeftAxis");
inline const QString Visible = QStringLiteral("Visible");
inline const QString Offset = QStringLiteral("Offset");
inline const QString Smooth = QStringLiteral("Smooth");
inline const QString TimeOffset = QStringLiteral("TimeOffset");
inline const QString ValueName = QStringLiteral("ValueName");
inline const QString EmphaSized = QStringLiteral("EmphaSized");
inline const QString Average = QStringLiteral("Average");
inline const QString Stair = QStringLiteral("Stair");
inline const QString Invert = QStringLiteral("Invert");
inline const QString GStyle = QStringLiteral("GStyle");
inline const QString Directory = QStringLiteral("Directory");
} // namespace LineCol

// The in-memory lists: extensions, intervals, the style pictures, the
// filter and the statistics panel.
namespace ListCol {
inline const QString Extension = QStringLiteral("Extension");
inline const QString IdoStr = QStringLiteral("IdoStr");
inline const QString IdoValue = QStringLiteral("IdoValue");
inline const QString ID = QStringLiteral("ID");
inline const QString Style = QStringLiteral("Style");
inline const QString GrafikonID = QStringLiteral("GrafikonID");
} // namespace ListCol

namespace StatCol {
inline const QString Grafikon = QStringLiteral("Grafikon");
inline const QString Now = QStringLiteral("Now");
inline const QString Maximum = QStringLiteral("Maximum");
inline const QString AvgValue = QStringLiteral("AvgValue");
inline const QString Minimum = QStringLiteral("Minimum");
inline const QString Color = QStringLiteral("Color");
inline const QString ValueId = QStringLiteral("ValueId");
} // namespace StatCol

} // namespace vantrel
