/*
 * Reads the connection records from the LoadTable rows and turns each into a ConnectionRecord with
 * every value but the id as text. all() keeps the order of its select statement, byName scans that
 * list, and byId asks for the single id. Database refusals propagate from m_db.select.
 */
#include "ConnectionStore.h"
#include "db/Columns.h"
#include "db/Database.h"
#include "db/Tables.h"
#include "stores/StoredRows.h"

namespace vantrel {

namespace {

ConnectionRecord connectionOf(const StoredRow &row)
{
    const ColumnValue column = columnsOf(row);
    // The id stays the stored variant; the other columns pass through textOf, so a missing or
    // wrongly kinded column becomes empty text.
    return {column(Col::id),
            textOf(column(ConnectionCol::name)),
            textOf(column(ConnectionCol::IpAddress)),
            textOf(column(ConnectionCol::Port)),
            textOf(column(ConnectionCol::url)),
            textOf(column(ConnectionCol::Extension)),
            textOf(column(ConnectionCol::savepath))};
}

} // namespace

std::vector<ConnectionRecord> ConnectionStore::all() const
{
    // The statement the connection table reads its rows with, so the order is its.
    const std::vector<StoredRow> rows =
        readRows(m_db.select(QStringLiteral("select * from \"LoadTable\"")), loadTableFields());
    std::vector<ConnectionRecord> records;
    records.reserve(rows.size());
    for (const StoredRow &row : rows)
        records.push_back(connectionOf(row));
    return records;
}

std::optional<ConnectionRecord> ConnectionStore::byName(const QString &name) const
{
    // Reads the whole table on each call; the comparison is case-sensitive, and with duplicate
    // names the earliest row wins.
    for (ConnectionRecord &record : all())
        if (record.name == name)
            return std::move(record);
    return std::nullopt;
}

std::optional<ConnectionRecord> ConnectionStore::byId(qint64 id) const
{
    const std::vector<StoredRow> rows =
        readRows(m_db.select(QStringLiteral("select * from \"LoadTable\" where id=?"), {id}),
                 loadTableFields());
    // An unknown id gives nullopt; if several rows shared the id, only the first is used.
    if (rows.empty())
        return std::nullopt;
    return connectionOf(rows.front());
}

} // namespace vantrel
