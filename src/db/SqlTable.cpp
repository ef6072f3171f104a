/*
 * A table object backed by one SQL table on a named connection. loadRows reads every row, or as a
 * detail table only the rows matching the master key. readRows maps result columns to field
 * positions by name and converts each value through convert(). storeInsert, storeUpdate and
 * storeDelete write one row identified by Col::id, passing values through toStored. storedRow
 * reads back the stored copy of a row by its key.
 */
#include "SqlTable.h"
#include "Columns.h"
#include "DateTime.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace vantrel {

SqlTable::SqlTable(const QString &connectionName, const QString &tableName, const FieldDefs &fields,
                   QObject *parent)
    : Table(tableName, fields, parent), m_connection(connectionName)
{
}

static QSqlQuery prepared(const QString &connection, const QString &sql)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // A closed connection is reported as its own DbError rather than as a prepare failure.
    if (!db.isOpen())
        throw DbError(QStringLiteral("Az adatbázis-kapcsolat nincs megnyitva"));
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DbError(q.lastError().text());
    return q;
}

static void run(QSqlQuery &q)
{
    if (!q.exec())
        throw DbError(q.lastError().text());
}

QVector<Table::Row> SqlTable::loadRows()
{
    QString sql = QStringLiteral("select * from ") + tableName();
    const bool detail = master() != nullptr;
    if (detail)
        sql += QStringLiteral(" where %1=? order by %1").arg(detailField());
    QSqlQuery q = prepared(m_connection, sql);
    if (detail)
        q.addBindValue(masterKey().isNull() ? QVariant(QMetaType::fromType<qint64>())
                                            : masterKey());
    return readRows(q);
}

QVector<Table::Row> SqlTable::readRows(QSqlQuery &q) const
{
    q.setForwardOnly(true);
    run(q);
    const QSqlRecord rec = q.record();
    // Each field maps to its result column, or to -1 when the column is absent, so that field
    // stays an empty QVariant in every row.
    QVector<int> source(fields().size(), -1);
    for (int i = 0; i < fields().size(); ++i)
        source[i] = rec.indexOf(fields()[i].name);
    QVector<Row> rows;
    while (q.next()) {
        Row row(fields().size());
        for (int i = 0; i < fields().size(); ++i) {
            if (source[i] < 0)
                continue;
            const QVariant v = q.value(source[i]);
            try {
                row[i] = convert(i, v);
            } catch (const DbError &) {
                row[i] = QVariant(); // a stored value of the wrong kind reads as empty
            }
        }
        rows.append(row);
    }
    return rows;
}

QVariant SqlTable::toStored(int column, const QVariant &v) const
{
    // A null value is stored as a null string value.
    if (v.isNull())
        return QVariant(QMetaType::fromType<QString>());
    // DateTime days are stored as ISO text with milliseconds, the form that daysFromStored reads
    // back.
    if (fields()[column].type == FieldType::DateTime)
        return toIsoText(v.toDouble());
    return v;
}

void SqlTable::storeInsert(Row &row)
{
    QStringList names, marks;
    QVariantList values;
    const int idColumn = fieldIndex(Col::id);
    for (int i = 0; i < fields().size(); ++i) {
        // A null id is left out of the insert so the engine assigns one. The new id is then
        // written back into the row.
        if (i == idColumn && row[i].isNull())
            continue;
        names << fields()[i].name;
        marks << QStringLiteral("?");
        values << toStored(i, row[i]);
    }
    QSqlQuery q = prepared(m_connection, QStringLiteral("insert into %1 (%2) values (%3)")
                                             .arg(tableName(), names.join(','), marks.join(',')));
    for (const QVariant &v : values)
        q.addBindValue(v);
    run(q);
    if (idColumn >= 0 && row[idColumn].isNull())
        row[idColumn] = q.lastInsertId().toLongLong();
}

void SqlTable::storeUpdate(const Row &row, const QVector<int> &changed)
{
    const int idColumn = fieldIndex(Col::id);
    // An update needs the row's key; a row without one throws.
    if (idColumn < 0 || row[idColumn].isNull())
        throw DbError(QStringLiteral("%1: a sornak nincs kulcsa").arg(tableName()));
    QStringList sets;
    for (int i : changed)
        if (i != idColumn)
            sets << fields()[i].name + QStringLiteral("=?");
    // When only the id changed, or nothing changed, no statement is sent.
    if (sets.isEmpty())
        return;
    QSqlQuery q = prepared(
        m_connection,
        QStringLiteral("update %1 set %2 where %3=?").arg(tableName(), sets.join(','), Col::id));
    // The same filter as the SET list keeps the bound values in the same order as the columns.
    for (int i : changed)
        if (i != idColumn)
            q.addBindValue(toStored(i, row[i]));
    q.addBindValue(row[idColumn]);
    run(q);
    // Zero affected rows means no stored row had this key any more, so the update throws.
    if (q.numRowsAffected() == 0)
        throw DbError(QStringLiteral("%1: a sor már nincs az adatbázisban").arg(tableName()));
}

std::optional<Table::Row> SqlTable::storedRow(const Row &row)
{
    const int idColumn = fieldIndex(Col::id);
    // A row without a key was never stored, so there is no stored copy to return.
    if (idColumn < 0 || row[idColumn].isNull())
        return std::nullopt;
    QSqlQuery q = prepared(m_connection,
                           QStringLiteral("select * from %1 where %2=?").arg(tableName(), Col::id));
    q.addBindValue(row[idColumn]);
    const QVector<Row> rows = readRows(q);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

void SqlTable::storeDelete(const Row &row)
{
    const int idColumn = fieldIndex(Col::id);
    // As with updates, deleting needs the key; a row without one throws.
    if (idColumn < 0 || row[idColumn].isNull())
        throw DbError(QStringLiteral("%1: a sornak nincs kulcsa").arg(tableName()));
    QSqlQuery q = prepared(m_connection,
                           QStringLiteral("delete from %1 where %2=?").arg(tableName(), Col::id));
    q.addBindValue(row[idColumn]);
    run(q);
}

} // namespace vantrel
