#include "ChartLogic.h"
#include "db/Columns.h"
#include "db/Table.h"
#include <cmath>

namespace vantrel {

std::vector<ChartLineRecord> readChartLines(const Table &L)
{
    if (!L.isOpen())
        throw DbError(L.objectName() + QStringLiteral(": Zárt adathalmaz"));
    std::vector<ChartLineRecord> lines;
    const auto column = [&L](const QString &name) { return L.fieldIndex(name); };
    const int id = column(Col::id), directory = column(LineCol::Directory),
              valueName = column(LineCol::ValueName), gStyle = column(LineCol::GStyle),
              average = column(LineCol::Average), offset = column(LineCol::Offset),
              timeOffset = column(LineCol::TimeOffset), valueId = column(LineCol::ValueID),
              leftAxis = column(LineCol::LeftAxis), color = column(LineCol::Color),
              visible = column(LineCol::Visible), emphasized = column(LineCol::EmphaSized),
              lineWidth = column(LineCol::LineWidth), lineStyle = column(LineCol::LineStyle),
              stair = column(LineCol::Stair), invert = column(LineCol::Invert);
    for (int row = 0; row < L.recordCount(); ++row) {
        const auto at = [&L, row](int field) { return L.valueAt(row, field); };
        ChartLineRecord l;
        l.stored = !at(id).toString().isEmpty();
        l.id = at(id).toLongLong();
        l.Directory = at(directory).toString();
        l.ValueName = at(valueName).toString();
        l.GStyle = int(at(gStyle).toLongLong());
        l.Average = int(at(average).toLongLong());
        l.Offset = at(offset).toDouble();
        l.TimeOffset = at(timeOffset).toDouble();
        l.ValueID = int(at(valueId).toLongLong());
        l.LeftAxis = int(at(leftAxis).toLongLong());
        l.Color = at(color).toLongLong();
        l.Visible = at(visible).toLongLong();
        l.EmphaSized = int(at(emphasized).toLongLong());
        l.LineWidth = clampedLineWidth(at(lineWidth).toLongLong());
        l.LineStyle = int(at(lineStyle).toLongLong());
        l.Stair = int(at(stair).toLongLong());
        l.Invert = int(at(invert).toLongLong());
        lines.push_back(l);
    }
    return lines;
}

ChartDefinition readChartSettings(const Table &G)
{
    ChartDefinition s;
    s.id = G.value(Col::id);
    s.Grafikon = G.text(ChartCol::Grafikon);
    const auto color = [&G](const QString &column) {
        return G.isNull(column) ? std::nullopt : std::optional<qint64>(G.asInt64(column));
    };
    s.BackGroundColor = color(ChartCol::BackGroundColor);
    s.ForeColor = color(ChartCol::ForeColor);
    s.GridColor = color(ChartCol::GridColor);
    s.GridLeftColor = color(ChartCol::GridLeftColor);
    const auto range = [&G](const QString &minimum, const QString &maximum) {
        if (G.text(minimum).isEmpty() || G.text(maximum).isEmpty())
            return std::optional<ValueRange>();
        return std::optional<ValueRange>({G.asFloat(minimum), G.asFloat(maximum)});
    };
    s.left = range(ChartCol::MinimumLeft, ChartCol::MaximumLeft);
    s.right = range(ChartCol::MinimumRight, ChartCol::MaximumRight);
    s.StartTime = G.asFloat(ChartCol::StartTime);
    s.EndTime = G.asFloat(ChartCol::EndTime);
    s.Intervallum = G.asFloat(ChartCol::Intervallum);
    s.Dim3 = (G.asInt64(ChartCol::Dim3) & 0xFF) != 0;
    return s;
}

TimeWindow timeWindow(double startTime, double endTime, double now)
{
    constexpr double threeSeconds = 3000.0 / 86400000.0;
    return {startTime, (now >= endTime ? endTime : now) + threeSeconds};
}

QString timeLabelPattern(double intervallum)
{
    return intervallum <= 1.0 ? QStringLiteral("HH:NN") : QStringLiteral("DD. HH:NN");
}

QString qtTimeFormat(const QString &pattern)
{
    QString f = pattern;
    f.replace(QLatin1String("NN"), QLatin1String("mm"));
    f.replace(QLatin1String("DD"), QLatin1String("dd"));
    return f;
}

QString formatMinMax(double value, const QLocale &locale)
{
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = l.toString(value, 'f', 3);
    const QChar point = l.decimalPoint().at(0);
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace vantrel
