#include "Database.h"
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace vantrel {

Database::Database(const QString &connectionName) : m_name(connectionName) {}

Database::~Database() { disconnect(); }

void Database::connect(const QString &path, const QString &driver)
{
    // Any earlier connection under this name is closed and removed first, so addDatabase always
    // gets a free name and a repeated connect replaces the old connection.
    disconnect();
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DbError(
            QStringLiteral("The database client library (driver %1) cannot be loaded").arg(driver));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_name);
    db.setDatabaseName(path);
    if (!db.open()) {
        const QString message = db.lastError().text();
        // The local handle is released before removeDatabase, because Qt warns when a connection
        // is removed while handles to it are still alive.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw DbError(message);
    }
    // SQLite opens lazily: touch the file now so that an unreadable or
    // non-database file is reported as a connect failure.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("select count(*) from sqlite_master"))) {
        const QString message = probe.lastError().text();
        // The probe query and the handle are both dropped before removal, for the same reason as
        // above.
        probe = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw DbError(message);
    }
}

bool Database::isConnected() const
{
    // The contains() check guards the lookup, and passing false keeps this check from opening a
    // closed connection.
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

void Database::disconnect()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QStringList Database::tableNames() const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    // Only rows of type 'table' are listed; views and indexes in sqlite_master are left out.
    if (!q.exec(QStringLiteral("select name from sqlite_master where type='table'")))
        throw DbError(q.lastError().text());
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

void Database::exec(const QString &sql) const
{
    // The observer sees the text before execution, so it also sees statements that then fail.
    if (statementObserver)
        statementObserver(sql);
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(sql))
        throw DbError(q.lastError().text());
}

namespace {

QSqlQuery bound(const QString &connection, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(true); // rows are read once, in order
    if (!q.prepare(sql))
        throw DbError(q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw DbError(q.lastError().text());
    return q;
}

} // namespace

int Database::exec(const QString &sql, const QVariantList &values) const
{
    if (statementObserver)
        statementObserver(sql);
    // The count comes from the executed, bound query, for example 3 for an update that matched
    // three rows.
    return bound(m_name, sql, values).numRowsAffected();
}

QList<QSqlRecord> Database::select(const QString &sql, const QVariantList &values) const
{
    if (statementObserver)
        statementObserver(sql);
    QSqlQuery q = bound(m_name, sql, values);
    QList<QSqlRecord> rows;
    while (q.next())
        rows << q.record();
    return rows;
}

WriteTransaction::WriteTransaction(const Database &db) : m_db(db)
{
    // When this throws, no object exists, so the destructor never tries a rollback.
    m_db.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

WriteTransaction::~WriteTransaction()
{
    // After commit() m_open is false, so a committed transaction is not rolled back here.
    if (!m_open)
        return;
    try {
        m_db.exec(QStringLiteral("ROLLBACK"));
    } catch (const DbError &) {
        // The engine has ended the transaction itself already.
    }
}

void WriteTransaction::commit()
{
    // The flag is cleared before COMMIT, so the destructor does not roll back again whether the
    // commit succeeds or fails.
    m_open = false;
    try {
        m_db.exec(QStringLiteral("COMMIT"));
    } catch (const DbError &) {
        try {
            m_db.exec(QStringLiteral("ROLLBACK"));
        } catch (const DbError &) {
            // The commit's failure is the one to report.
        }
        // The original commit error is rethrown, not a rollback error.
        throw;
    }
}

// The checks run in order, and the first keyword found wins. For example, "VARCHAR(40)" gives
// WideString of size 40, "BIGINT" matches INT and gives LargeInt, and "DATETIME" matches DATE and
// gives DateTime. An empty or unmatched type keeps the WideString default of 255.
Database::ColumnInfo deriveColumnType(const QString &name, const QString &declaredType)
{
    const QString t = declaredType.trimmed().toUpper();
    // Captures the first digits after an opening parenthesis. "DECIMAL(10,2)" gives 10, but the
    // Float branch then resets the size to 0.
    static const QRegularExpression sizeRx(QStringLiteral("\\(\\s*(\\d+)"));
    const auto m = sizeRx.match(t);
    const int size = m.hasMatch() ? m.captured(1).toInt() : 0;
    Database::ColumnInfo c{name, FieldType::WideString, size > 0 ? size : 255};
    if (t.contains(QLatin1String("BOOL")))
        c = {name, FieldType::Boolean, 0};
    else if (t.contains(QLatin1String("INT")))
        c = {name, FieldType::LargeInt, 0};
    else if (t.contains(QLatin1String("CHAR")))
        c = {name, FieldType::WideString, size > 0 ? size : 255};
    else if (t.contains(QLatin1String("TEXT")) || t.contains(QLatin1String("CLOB"))
             || t.contains(QLatin1String("MEMO")))
        c = {name, FieldType::WideMemo, 0};
    else if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        c = {name, FieldType::DateTime, 0};
    else if (t.contains(QLatin1String("FLOAT")) || t.contains(QLatin1String("DOUBLE"))
             || t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("NUMERIC"))
             || t.contains(QLatin1String("DECIMAL")))
        c = {name, FieldType::Float, 0};
    else if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("BINARY")))
        c = {name, FieldType::Blob, 0};
    return c;
}

QList<Database::ColumnInfo> Database::queryColumns(const QString &sql,
                                                   const QString &tableName) const
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QSqlQuery q(db);
    // The query runs only to get its record, which gives the result column names.
    if (!q.exec(sql))
        throw DbError(q.lastError().text());
    const QSqlRecord rec = q.record();

    QSqlQuery info(db);
    info.prepare(QStringLiteral("select name, type from pragma_table_info(?)"));
    info.addBindValue(tableName);
    if (!info.exec())
        throw DbError(info.lastError().text());
    QHash<QString, QString> declared;
    while (info.next())
        declared.insert(info.value(0).toString().toLower(), info.value(1).toString());

    QList<ColumnInfo> columns;
    for (int i = 0; i < rec.count(); ++i)
        columns << deriveColumnType(rec.fieldName(i), declared.value(rec.fieldName(i).toLower()));
    return columns;
}

} // namespace vantrel
