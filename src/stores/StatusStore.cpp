/*
 * Keeps the program's own status tables beside the connection records: prepare() creates them,
 * then writers upsert rows per connection and readers return them as plain structs. Writes to a
 * connection's status row first insert an empty row if none exists, then update only their own
 * columns, so the others keep their values. File coverage is kept per connection, folder and name
 * with its spans packed into a blob; a folder's newest sample is derived from those file rows, and
 * forgetFigures clears the derived tables for a rebuild.
 */
#include "StatusStore.h"
#include "db/Database.h"
#include "db/DbError.h"
#include <QDataStream>
#include <QIODevice>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace vantrel {

namespace {

// Every statement is "if not exists", so prepare() can run at each start; the index on
// (connection, folder, first) matches the filter filesReaching uses, and VantrelLost's key
// (connection, remote) is what makes noteLost's insert-or-ignore keep the first notice.
const char *const kTables[] = {
    "create table if not exists VantrelStatus (connection integer primary key, "
    "attempt integer, success integer, failure text, limitSeconds integer not null default 0, "
    "paused integer not null default 0)",
    "create table if not exists VantrelStatusFile (connection integer, folder text, name text, "
    "first integer, last integer, reach integer, step integer, spans blob, "
    "primary key (connection, folder, name)) without rowid",
    "create index if not exists VantrelStatusFileFirst on VantrelStatusFile "
    "(connection, folder, first)",
    "create table if not exists VantrelStatusVariable (connection integer, folder text, "
    "newest integer, primary key (connection, folder)) without rowid",
    "create table if not exists VantrelStatusDay (connection integer, day integer, folder text, "
    "covered integer, step integer, gaps integer, primary key (connection, day, folder)) "
    "without rowid",
    "create table if not exists VantrelLost (connection integer, remote text, local text, "
    "noticed integer, acknowledged integer not null default 0, primary key (connection, remote))",
    "create table if not exists VantrelNote (name text primary key, value text)",
};

// Spans are written as consecutive first/second pairs with no count, so unpack reads until the
// end; an empty vector gives an empty blob.
QByteArray packed(const std::vector<Span> &spans)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const Span &s : spans)
        out << s.first << s.second;
    return bytes;
}

// Appends to spans without clearing them and stops at the first incomplete pair, so a damaged tail
// loses only that pair; a null or empty blob adds nothing.
void unpack(const QByteArray &bytes, std::vector<Span> &spans)
{
    QDataStream in(bytes);
    Span s;
    while (!in.atEnd()) {
        in >> s.first >> s.second;
        if (in.status() != QDataStream::Ok)
            break;
        spans.push_back(s);
    }
}

// A null column becomes nullopt, so a connection never attempted is told apart from one attempted
// at time 0.
std::optional<qint64> integerOrNone(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
}

} // namespace

void StatusStore::prepare() const
{
    for (const char *statement : kTables)
        m_db.exec(QString::fromLatin1(statement));
}

StatusStore::Device StatusStore::device(qint64 connection) const
{
    Device d;
    const auto rows = m_db.select(QStringLiteral("select attempt, success, failure, limitSeconds, "
                                                 "paused from VantrelStatus where connection=?"),
                                  {connection});
    // No status row yet: the default Device, with no attempt, limit 0 and not paused.
    if (rows.isEmpty())
        return d;
    const QSqlRecord &r = rows.front();
    d.lastAttempt = integerOrNone(r.value(0));
    d.lastSuccess = integerOrNone(r.value(1));
    // A null failure reads as empty text, which the struct takes as success.
    d.failure = r.value(2).toString();
    d.limit = r.value(3).toLongLong();
    d.paused = r.value(4).toLongLong() != 0;
    return d;
}

void StatusStore::noteAttempt(qint64 connection, qint64 when, const QString &failure) const
{
    // Makes sure the row exists so the update below always has one row to change.
    m_db.exec(QStringLiteral("insert or ignore into VantrelStatus (connection) values (?)"),
              {connection});
    // An empty failure counts as success: attempt and success both become `when` and the failure
    // is cleared; on failure only attempt and failure change, so the previous success time stays.
    if (failure.isEmpty())
        m_db.exec(QStringLiteral("update VantrelStatus set attempt=?, success=?, failure=null "
                                 "where connection=?"),
                  {when, when, connection});
    else
        m_db.exec(
            QStringLiteral("update VantrelStatus set attempt=?, failure=? where connection=?"),
            {when, failure, connection});
}

void StatusStore::setLimit(qint64 connection, qint64 limitSeconds, bool paused) const
{
    m_db.exec(QStringLiteral("insert or ignore into VantrelStatus (connection) values (?)"),
              {connection});
    // A negative limit is stored as 0, the default; for example -5 becomes 0.
    m_db.exec(
        QStringLiteral("update VantrelStatus set limitSeconds=?, paused=? where connection=?"),
        {std::max<qint64>(0, limitSeconds), paused ? 1 : 0, connection});
}

void StatusStore::keepFile(qint64 connection, const QString &folder, const QString &name,
                           const Coverage &c) const
{
    // reach is how far the file's records go: the larger of last and the end of the final span;
    // with last 100 and spans ending at 160, reach is 160.
    const qint64 reach = c.spans.empty() ? c.last : std::max(c.last, c.spans.back().second);
    m_db.exec(
        QStringLiteral("insert or replace into VantrelStatusFile "
                       "(connection, folder, name, first, last, reach, step, spans) "
                       "values (?, ?, ?, ?, ?, ?, ?, ?)"),
        {connection, folder, name, c.first, c.last, reach, qint64(c.usualStep), packed(c.spans)});
}

std::vector<StatusStore::FileCover>
StatusStore::filesReaching(qint64 connection, const QString &folder, qint64 from, qint64 to) const
{
    std::vector<FileCover> out;
    // Overlap test: with [from, to) = [100, 200), a file with first 50 and reach 120 is returned,
    // but one whose reach is exactly 100 is not.
    for (const QSqlRecord &r :
         m_db.select(QStringLiteral("select spans, step, reach - first from VantrelStatusFile "
                                    "where connection=? and folder=? and first < ? and reach > ?"),
                     {connection, folder, to, from})) {
        FileCover f;
        unpack(r.value(0).toByteArray(), f.spans);
        // The step is narrowed to 32 bits, as keepFile stored it from usualStep.
        f.step = std::uint32_t(r.value(1).toLongLong());
        f.length = r.value(2).toLongLong();
        out.push_back(std::move(f));
    }
    return out;
}

void StatusStore::putDay(qint64 connection, const QString &folder, qint64 day,
                         const std::optional<Day> &figures) const
{
    // Nullopt deletes the day's row; figures replace the whole row for that connection, day and
    // folder.
    if (!figures)
        m_db.exec(QStringLiteral("delete from VantrelStatusDay where connection=? and day=? "
                                 "and folder=?"),
                  {connection, day, folder});
    else
        m_db.exec(
            QStringLiteral("insert or replace into VantrelStatusDay "
                           "(connection, day, folder, covered, step, gaps) "
                           "values (?, ?, ?, ?, ?, ?)"),
            {connection, day, folder, figures->covered, qint64(figures->step), figures->gaps});
}

void StatusStore::refreshNewest(qint64 connection, const QString &folder) const
{
    // With no file rows left for the folder, max(last) is null and a null newest is stored, which
    // variables() then skips.
    m_db.exec(QStringLiteral("insert or replace into VantrelStatusVariable (connection, folder, "
                             "newest) select ?, ?, max(last) from VantrelStatusFile "
                             "where connection=? and folder=?"),
              {connection, folder, connection, folder});
}

void StatusStore::forgetFigures(qint64 connection) const
{
    // Only the derived figures go; the status row, lost files and notes are kept. The table names
    // are fixed literals and the connection is bound.
    for (const char *table : {"VantrelStatusFile", "VantrelStatusVariable", "VantrelStatusDay"})
        m_db.exec(QStringLiteral("delete from ") + QLatin1String(table)
                      + QStringLiteral(" where connection=?"),
                  {connection});
}

std::vector<StatusStore::Variable> StatusStore::variables(qint64 connection) const
{
    std::vector<Variable> out;
    // Sorted by folder; folders whose newest is null are left out.
    for (const QSqlRecord &r :
         m_db.select(QStringLiteral("select folder, newest from VantrelStatusVariable "
                                    "where connection=? and newest is not null order by folder"),
                     {connection}))
        out.push_back({r.value(0).toString(), r.value(1).toLongLong()});
    return out;
}

std::vector<StatusStore::Day> StatusStore::days(qint64 connection, qint64 from) const
{
    std::vector<Day> out;
    // Uses its own forward-only query on the named connection (open=false, so no new connection is
    // opened) and reads rows as they come; a failure throws DbError with the driver's text. No
    // order is requested.
    QSqlQuery q(QSqlDatabase::database(m_db.connectionName(), false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select folder, day, covered, step, gaps from VantrelStatusDay "
                             "where connection=? and day >= ?"));
    q.addBindValue(connection);
    q.addBindValue(from);
    if (!q.exec())
        throw DbError(q.lastError().text());
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                       std::uint32_t(q.value(3).toLongLong()), q.value(4).toInt()});
    return out;
}

void StatusStore::noteLost(qint64 connection, const Lost &lost) const
{
    // A file already noted for this connection and remote address keeps its local path, time and
    // acknowledgement.
    m_db.exec(QStringLiteral("insert or ignore into VantrelLost (connection, remote, local, "
                             "noticed) values (?, ?, ?, ?)"),
              {connection, lost.remoteAddress, lost.localPath, lost.noticed});
}

std::vector<StatusStore::Lost> StatusStore::lost(qint64 connection) const
{
    std::vector<Lost> out;
    // Only unacknowledged files, oldest notice first, then by remote address.
    for (const QSqlRecord &r :
         m_db.select(QStringLiteral("select remote, local, noticed from VantrelLost where "
                                    "connection=? and acknowledged=0 order by noticed, remote"),
                     {connection}))
        out.push_back({r.value(0).toString(), r.value(1).toString(), r.value(2).toLongLong()});
    return out;
}

int StatusStore::acknowledge(qint64 connection) const
{
    // Only rows still at 0 are updated, so a second call right after changes none.
    return m_db.exec(QStringLiteral("update VantrelLost set acknowledged=1 where connection=? "
                                    "and acknowledged=0"),
                     {connection});
}

std::optional<QString> StatusStore::note(const QString &key) const
{
    const auto rows =
        m_db.select(QStringLiteral("select value from VantrelNote where name=?"), {key});
    // A missing key gives nullopt; a stored null value reads as empty text instead.
    if (rows.isEmpty())
        return std::nullopt;
    return rows.front().value(0).toString();
}

void StatusStore::setNote(const QString &key, const std::optional<QString> &value) const
{
    // Nullopt removes the key, so note() then returns nullopt.
    if (value)
        m_db.exec(QStringLiteral("insert or replace into VantrelNote (name, value) values (?, ?)"),
                  {key, *value});
    else
        m_db.exec(QStringLiteral("delete from VantrelNote where name=?"), {key});
}

} // namespace vantrel
