#include "ChartLogic.h"
#include "db/Table.h"
#include <cmath>

namespace vantrel {

std::vector<ChartLine> readChartLines(const Table &L)
{
    if (!L.isOpen())
        throw DbError(L.objectName() + QStringLiteral(": Zárt adathalmaz"));
    std::vector<ChartLine> lines;
    const auto column = [&L](const char *name) { return L.fieldIndex(QString::fromLatin1(name)); };
    const int id = column("id"), directory = column("Directory"), valueName = column("ValueName"),
              gStyle = column("GStyle"), average = column("Average"), offset = column("Offset"),
              timeOffset = column("TimeOffset"), valueId = column("ValueID"),
              leftAxis = column("LeftAxis"), color = column("Color"), visible = column("Visible"),
              emphasized = column("EmphaSized"), lineWidth = column("LineWidth"),
              lineStyle = column("LineStyle"), stair = column("Stair"), invert = column("Invert");
    for (int row = 0; row < L.recordCount(); ++row) {
        const auto at = [&L, row](int field) { return L.valueAt(row, field); };
        ChartLine l;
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
