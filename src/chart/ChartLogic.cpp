#include "ChartLogic.h"
#include "db/Table.h"
#include <cmath>

namespace vantrel {

std::vector<ChartLine> readChartLines(Table &L)
{
    std::vector<ChartLine> lines;
    for (L.first(); !L.eof(); L.next()) {
        ChartLine l;
        l.stored = !L.text(QStringLiteral("id")).isEmpty();
        l.id = L.asInt64(QStringLiteral("id"));
        l.Directory = L.text(QStringLiteral("Directory"));
        l.ValueName = L.text(QStringLiteral("ValueName"));
        l.GStyle = L.asInt(QStringLiteral("GStyle"));
        l.Average = L.asInt(QStringLiteral("Average"));
        l.Offset = L.asFloat(QStringLiteral("Offset"));
        l.TimeOffset = L.asFloat(QStringLiteral("TimeOffset"));
        l.ValueID = L.asInt(QStringLiteral("ValueID"));
        l.LeftAxis = L.asInt(QStringLiteral("LeftAxis"));
        l.Color = L.asInt64(QStringLiteral("Color"));
        l.Visible = L.asInt64(QStringLiteral("Visible"));
        l.EmphaSized = L.asInt(QStringLiteral("EmphaSized"));
        l.LineWidth = clampedLineWidth(L.asInt64(QStringLiteral("LineWidth")));
        l.LineStyle = L.asInt(QStringLiteral("LineStyle"));
        l.Stair = L.asInt(QStringLiteral("Stair"));
        l.Invert = L.asInt(QStringLiteral("Invert"));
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
