/*
 * Reads chart and chart line rows into ChartDefinition and ChartLineRecord, and keeps a generated
 * chart's lines in step with the value names a download found. ChartGeneration finds or inserts
 * the chart named after a connection in its constructor. appendMissingLines then adds a line for
 * each new value name and repairs names or folders that were once stored cut. deleteVanishedLines
 * removes lines whose value is gone. Line lookups read the rows in the order the line table reads
 * them, so the first match there wins.
 */
#include "ChartStore.h"
#include "db/Columns.h"
#include "db/Database.h"
#include "db/DateTime.h"
#include "db/FieldValue.h"
#include "db/Tables.h"
#include "stores/StoredRows.h"
#include <QFileInfo>
#include <QHash>

namespace vantrel {

ChartDefinition chartDefinitionOf(const ColumnValue &column)
{
    ChartDefinition s;
    s.id = column(Col::id);
    s.Grafikon = textOf(column(ChartCol::Grafikon));
    const auto color = [&column](const QString &name) {
        const QVariant v = column(name);
        // A null colour stays unset so the drawing uses its default; a stored 0 is a real colour.
        return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
    };
    s.BackGroundColor = color(ChartCol::BackGroundColor);
    s.ForeColor = color(ChartCol::ForeColor);
    s.GridColor = color(ChartCol::GridColor);
    s.GridLeftColor = color(ChartCol::GridLeftColor);
    const auto range = [&column](const QString &minimum, const QString &maximum) {
        const QVariant low = column(minimum), high = column(maximum);
        // An end whose text is empty leaves the axis unfixed; a stored 0 still counts as given.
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
    // Whether a row is stored is judged by the id's text, so a null or empty id reads as a row
    // never stored, with id 0.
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
    // Example: a stored width of 0 draws 1 pixel wide, and 80 draws 50.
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
        // Null names are skipped, and the first row in table order with the exact name is taken.
        if (!stored.isNull() && stored.toString() == name)
            return chartDefinitionOf(columnsOf(row));
    }
    return std::nullopt;
}

QHash<QString, QVariant> ChartStore::chartIdsByName() const
{
    QHash<QString, QVariant> ids;
    const std::vector<StoredRow> rows =
        readRows(m_db.select(QStringLiteral("select * from Grafikon")), grafikonFields());
    for (const StoredRow &row : rows) {
        const QVariant stored = row.value(ChartCol::Grafikon.toLower());
        // When two charts share a name, the first in table order keeps the entry, which matches
        // chartByName.
        if (!stored.isNull() && !ids.contains(stored.toString()))
            ids.insert(stored.toString(), columnsOf(row)(Col::id));
    }
    return ids;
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

qint64 linePaletteColor(int n)
{
    // red, blue, green, yellow, maroon, orange, purple, grey, aqua, navy
    static constexpr qint64 palette[] = {255,   16711680, 32768,   65535,    128,
                                         42495, 8388736,  8421504, 16776960, 8388608};
    // Every tenth line repeats a colour, and the line style changes at that point instead.
    return palette[n % 10];
}

int generatedLineStyle(int n) { return (n % 30) / 10; }

ChartGeneration::ChartGeneration(const Database &db, const QString &name,
                                 const QVariant &connectionId)
    : m_db(db), m_transaction(db)
{
    // The whole connection name is searched and stored, also past the
    // column's declared width, so a long name finds its chart again.
    if (const std::optional<ChartDefinition> chart = ChartStore(db).chartByName(name)) {
        // An existing chart of that name is reused as it is, and none of its settings are touched.
        m_chart = chart->id.toLongLong();
        return;
    }
    m_db.exec(QStringLiteral("insert into Grafikon (Grafikon, LoadTableId, Intervallum, "
                             "BackGroundColor, ForeColor, GridColor, GridLeftColor) "
                             "values (?, ?, ?, ?, ?, ?, ?)"),
              {name, connectionId.isNull() ? QVariant() : QVariant(connectionId.toLongLong()), 1.0,
               12632256, 0, 14737632, 12632256});
    const QList<QSqlRecord> made = m_db.select(QStringLiteral("select last_insert_rowid()"));
    // The new row's id is read right after the insert.
    m_chart = made.value(0).value(0).toLongLong();
}

namespace {

qsizetype columnSize(const QString &column)
{
    // Column names compare case-insensitively. An unknown column gives 0, which makes cutFrom
    // false.
    for (const FieldDef &f : grafikonLinesFields())
        if (f.name.compare(column, Qt::CaseInsensitive) == 0)
            return f.size;
    return 0;
}

// Whether `stored` is what a column of `size` characters kept of `whole`
// when texts were still cut to it: its first size characters, of which the
// last may have been half of a character and read back as something else.
bool cutFrom(const QString &stored, const QString &whole, qsizetype size)
{
    // Example with size 4: a whole "abcdef" stored as "abcd" matches. A stored text of another
    // length than the size, or a whole that fits the column, was never cut.
    if (size <= 0 || stored.size() != size || whole.size() <= size)
        return false;
    // When the last kept character of the whole is a high surrogate, only the characters before it
    // must match, because half a pair reads back as something else.
    return whole.startsWith(stored)
           || (whole.at(size - 1).isHighSurrogate() && whole.startsWith(stored.left(size - 1)));
}

// The line of a value name in table order, also one whose name was stored cut.
const ChartLineRecord *lineOf(const std::vector<ChartLineRecord> &lines, const QString &valueName)
{
    for (const ChartLineRecord &line : lines)
        if (line.ValueName == valueName)
            return &line;
    const qsizetype size = columnSize(LineCol::ValueName);
    // A name that fits its column was never cut, so only exact matches count for it.
    if (valueName.size() <= size)
        return nullptr;
    for (const ChartLineRecord &line : lines)
        if (cutFrom(line.ValueName, valueName, size))
            return &line;
    return nullptr;
}

} // namespace

void ChartGeneration::appendMissingLines(const QStringList &valueNames,
                                         const QStringList &directories)
{
    const ChartStore store(m_db);
    std::vector<ChartLineRecord> lines = store.lines(m_chart);
    for (int k = 0; k < valueNames.size(); ++k) {
        const QString &name = valueNames[k];
        // directories must have an entry for every index of valueNames.
        const QString &directory = directories[k];
        if (const ChartLineRecord *line = lineOf(lines, name)) {
            // The names differ only when the line was found by its cut name.
            const bool nameCut = line->ValueName != name;
            const bool dirCut = cutFrom(line->Directory, directory, columnSize(LineCol::Directory));
            // A cut value is rewritten in full; a directory that was not cut keeps what is stored.
            if (nameCut || dirCut)
                m_db.exec(QStringLiteral("update GrafikonLines set ValueName=?, Directory=? "
                                         "where id=?"),
                          {name, dirCut ? directory : line->Directory, line->id});
            continue;
        }
        // The index also counts lines added earlier in this call, so each new line gets the next
        // colour and style. A name repeated in valueNames finds the record added here and is not
        // inserted again.
        const int n = int(lines.size());
        m_db.exec(QStringLiteral("insert into GrafikonLines (GrafikonID, ValueName, Directory, "
                                 "LIndex, Color, LineStyle, LineWidth, LeftAxis, Offset, Smooth, "
                                 "Average) values (?, ?, ?, ?, ?, ?, 2, 0, ?, 0, 0)"),
                  {m_chart, name, directory, n, linePaletteColor(n), generatedLineStyle(n), 0.0});
        ChartLineRecord added;
        added.stored = true;
        added.ValueName = name;
        added.Directory = directory;
        // The local record lets the rest of the loop see this line; its id stays 0 and is never
        // written through.
        lines.push_back(added);
    }
}

QStringList ChartGeneration::deleteVanishedLines(const QStringList &valueNames, bool wholeDownload)
{
    QStringList kept;
    // An empty list deletes nothing, so a download that found no values leaves the chart's lines
    // alone.
    if (valueNames.isEmpty())
        return kept;
    for (const ChartLineRecord &line : ChartStore(m_db).lines(m_chart)) {
        if (valueNames.contains(line.ValueName))
            continue;
        // A folder missing from a download that failed somewhere may still
        // be on the device: its line, with the user's settings, goes only
        // when the folder is gone from the disk as well.
        if (wholeDownload || (!line.Directory.isEmpty() && !QFileInfo(line.Directory).isDir()))
            m_db.exec(QStringLiteral("delete from GrafikonLines where id=?"), {line.id});
        else
            kept << line.ValueName;
    }
    // The names of lines whose value is missing but which were kept.
    return kept;
}

bool ChartStore::storeSpan(qint64 chartId, double startTime, double endTime) const
{
    // Returns true when a chart with that id was updated; both times are stored as ISO text.
    return m_db.exec(QStringLiteral("update Grafikon set StartTime=?,EndTime=? where id=?"),
                     {toIsoText(startTime), toIsoText(endTime), chartId})
           > 0;
}

} // namespace vantrel
