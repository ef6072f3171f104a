#include "ChartStore.h"
#include "db/Columns.h"
#include "db/Database.h"
#include "db/DateTime.h"
#include "db/FieldValue.h"
#include "db/Tables.h"
#include "stores/StoredRows.h"
#include <QHash>

namespace vantrel {

ChartDefinition chartDefinitionOf(const ColumnValue &column)
{
    ChartDefinition s;
    s.id = column(Col::id);
    s.Grafikon = textOf(column(ChartCol::Grafikon));
    const auto color = [&column](const QString &name) {
        const QVariant v = column(name);
        return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
    };
    s.BackGroundColor = color(ChartCol::BackGroundColor);
    s.ForeColor = color(ChartCol::ForeColor);
    s.GridColor = color(ChartCol::GridColor);
    s.GridLeftColor = color(ChartCol::GridLeftColor);
    const auto range = [&column](const QString &minimum, const QString &maximum) {
        const QVariant low = column(minimum), high = column(maximum);
        if (textOf(low).isEmpty() || textOf(high).isEmpty())
            return std::optional<ValueRange>();
        return std::optional<ValueRange>({low.toDouble(), high.toDouble()});
    };
    s.left = range(ChartCol::MinimumLeft, ChartCol::MaximumLeft);
    s.right = range(ChartCol::MinimumRight, ChartCol::MaximumRight);
    s.StartTime = column(ChartCol::StartTime).toDouble();
    s.EndTime = column(ChartCol::EndTime).toDouble();
    s.Intervallum = column(ChartCol::Intervallum).toDouble();
    s.Dim3 = (column(ChartCol::Dim3).toLongLong() & 0xFF) != 0;
    return s;
}

ChartLineRecord chartLineOf(const ColumnValue &column)
{
    const auto integer = [&column](const QString &name) { return column(name).toLongLong(); };
    ChartLineRecord l;
    const QVariant id = column(Col::id);
    l.stored = !textOf(id).isEmpty();
    l.id = id.toLongLong();
    l.Directory = textOf(column(LineCol::Directory));
    l.ValueName = textOf(column(LineCol::ValueName));
    l.GStyle = int(integer(LineCol::GStyle));
    l.Average = int(integer(LineCol::Average));
    l.Offset = column(LineCol::Offset).toDouble();
    l.TimeOffset = column(LineCol::TimeOffset).toDouble();
    l.ValueID = int(integer(LineCol::ValueID));
    l.LeftAxis = int(integer(LineCol::LeftAxis));
    l.Color = integer(LineCol::Color);
    l.Visible = integer(LineCol::Visible);
    l.EmphaSized = int(integer(LineCol::EmphaSized));
    l.LineWidth = clampedLineWidth(integer(LineCol::LineWidth));
    l.LineStyle = int(integer(LineCol::LineStyle));
    l.Stair = int(integer(LineCol::Stair));
    l.Invert = int(integer(LineCol::Invert));
    return l;
}

std::optional<ChartDefinition> ChartStore::chartByName(const QString &name) const
{
    // The whole table in its order, compared as locate compares: the name
    // as its field holds it, whole and case-sensitive.
    const std::vector<StoredRow> rows =
        readRows(m_db.select(QStringLiteral("select * from Grafikon")), grafikonFields());
    for (const StoredRow &row : rows) {
        const QVariant stored = row.value(ChartCol::Grafikon.toLower());
        if (!stored.isNull() && stored.toString() == name)
            return chartDefinitionOf(columnsOf(row));
    }
    return std::nullopt;
}

std::optional<ChartDefinition> ChartStore::chartById(qint64 id) const
{
    const std::vector<StoredRow> rows = readRows(
        m_db.select(QStringLiteral("select * from Grafikon where id=?"), {id}), grafikonFields());
    if (rows.empty())
        return std::nullopt;
    return chartDefinitionOf(columnsOf(rows.front()));
}

std::vector<ChartLineRecord> ChartStore::lines(qint64 chartId) const
{
    // The statement the line table reads its rows with, so the order is its.
    const std::vector<StoredRow> rows = readRows(
        m_db.select(
            QStringLiteral("select * from GrafikonLines where GrafikonID=? order by GrafikonID"),
            {chartId}),
        grafikonLinesFields());
    std::vector<ChartLineRecord> lines;
    lines.reserve(rows.size());
    for (const StoredRow &row : rows)
        lines.push_back(chartLineOf(columnsOf(row)));
    return lines;
}

bool ChartStore::storeSpan(qint64 chartId, double startTime, double endTime) const
{
    return m_db.exec(QStringLiteral("update Grafikon set StartTime=?,EndTime=? where id=?"),
                     {toIsoText(startTime), toIsoText(endTime), chartId})
           > 0;
}

} // namespace vantrel
