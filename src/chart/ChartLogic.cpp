/*
 * Reads the chart and line tables into plain records, rebuilds the statistics table, and formats
 * the bottom axis' label pattern and the min/max figures. readChartLines reads each row by index
 * through column-name lookups, so a drawing works on its own copy. writeStatistics disables the
 * table's controls while it refills the table, and a guard enables them again on every exit.
 */
#include "ChartLogic.h"
#include "db/Columns.h"
#include "db/Table.h"
#include "stores/ChartStore.h"
#include "usecases/PlanDrawing.h"
#include <cmath>

namespace vantrel {

std::vector<ChartLineRecord> readChartLines(const Table &L)
{
    // A closed table throws, naming the table, instead of reading as no lines.
    if (!L.isOpen())
        throw DbError(L.objectName() + QStringLiteral(": Zárt adathalmaz"));
    std::vector<ChartLineRecord> lines;
    lines.reserve(std::size_t(L.recordCount()));
    // Rows are read by index with valueAt, so the table's cursor never moves.
    for (int row = 0; row < L.recordCount(); ++row)
        lines.push_back(chartLineOf(
            [&L, row](const QString &column) { return L.valueAt(row, L.fieldIndex(column)); }));
    return lines;
}

ChartDefinition readChartSettings(const Table &G)
{
    return chartDefinitionOf([&G](const QString &column) { return G.value(column); });
}

void writeStatistics(Table &T, const std::vector<StatisticsRow> &rows)
{
    T.disableControls();
    // The destructor runs on every exit, including an exception from append, setValue or post, so
    // the grid always follows the table again.
    struct Enable {
        Table &t;
        ~Enable() { t.enableControls(); }
    } enable{T};
    T.close();
    T.open();
    for (const StatisticsRow &row : rows) {
        T.append();
        T.setValue(StatCol::ValueId, row.valueId);
        T.setValue(StatCol::Grafikon, row.name);
        // A record without figures leaves Maximum, Minimum and AvgValue unset.
        if (row.figures) {
            T.setValue(StatCol::Maximum, row.maximum);
            T.setValue(StatCol::Minimum, row.minimum);
            T.setValue(StatCol::AvgValue, row.mean);
        }
        T.setValue(StatCol::Color, row.color);
        T.post();
    }
}

QString timeLabelPattern(double intervallum)
{
    // The border day counts as short: 1.0 gives "HH:NN", 1.5 gives "DD. HH:NN".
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
    // Zeros are trimmed only after a decimal separator, so "100" stays whole; 12.5 goes "12.500"
    // to "12.5", and 3 goes "3.000" to "3".
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(1);
    }
    // A small negative such as -0.0001 becomes "-0.000", which trims to "-0" and is shown as "0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace vantrel
