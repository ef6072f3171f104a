/*
 * Converts query results into rows keyed by lower-cased column name, each value passed through
 * fieldValue for its field, and gives text and lookup helpers over them.
 */
#include "StoredRows.h"
#include "db/DbError.h"
#include "db/FieldValue.h"

namespace vantrel {

QString textOf(const QVariant &v)
{
    if (v.isNull())
        return {};
    // Doubles use 15 significant digits in 'g' form, so 0.1 shows as "0.1" rather than a longer
    // expansion.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

std::vector<StoredRow> readRows(const QList<QSqlRecord> &records, const FieldDefs &fields)
{
    std::vector<StoredRow> rows;
    rows.reserve(std::size_t(records.size()));
    for (const QSqlRecord &record : records) {
        StoredRow row;
        for (const FieldDef &f : fields) {
            const int at = record.indexOf(f.name);
            // A field absent from the result leaves no key, so a lookup of it yields an invalid
            // QVariant.
            if (at < 0)
                continue;
            try {
                row.insert(f.name.toLower(), fieldValue(f, record.value(at)));
            } catch (const DbError &) {
                // a stored value of the wrong kind reads as empty
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ColumnValue columnsOf(const StoredRow &row)
{
    // Lower-cases the asked name to match readRows' keys, so lookups ignore case; the lambda keeps
    // a reference to the row.
    return [&row](const QString &column) { return row.value(column.toLower()); };
}

} // namespace vantrel
