#pragma once
#include "DbError.h"
#include "Field.h"
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace vantrel {

// The one connection to the SQLite file.
class Database {
public:
    explicit Database(const QString &connectionName = QStringLiteral("ZConnection1"));
    virtual ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QString connectionName() const { return m_name; }
    // Throws DbError when the driver cannot be loaded or the file cannot be opened.
    void connect(const QString &path, const QString &driver = QStringLiteral("QSQLITE"));
    bool isConnected() const;
    void disconnect();

    // Table names stored in the database; throws DbError.
    virtual QStringList tableNames() const;
    // Sends one statement; throws DbError with the engine's message.
    void exec(const QString &sql) const;
    // The same with the statement's "?" marks bound to values, in order;
    // returns how many rows it changed.
    int exec(const QString &sql, const QVariantList &values) const;
    // The rows of a query whose "?" marks are bound to values, in order;
    // throws DbError.
    QList<QSqlRecord> select(const QString &sql, const QVariantList &values = {}) const;

    struct ColumnInfo {
        QString name;
        FieldType type = FieldType::Unknown;
        int size = 0;
    };
    // The columns that a query returns, with field types derived from the
    // stored declared types; throws DbError when the query fails.
    QList<ColumnInfo> queryColumns(const QString &sql, const QString &tableName) const;

    std::function<void(const QString &)> statementObserver; // sees every statement sent

private:
    QString m_name;
};

// One write transaction on a connection. BEGIN IMMEDIATE takes the write
// lock at once, waiting as any statement does while another connection
// holds it, so what is read after the begin stays true until the commit:
// a check and the insert it decides on see no other writer in between.
// Rolled back when it ends without a commit.
class WriteTransaction {
public:
    explicit WriteTransaction(const Database &db); // throws DbError
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;
    // Throws DbError, having rolled back, when the commit fails.
    void commit();

private:
    const Database &m_db;
    bool m_open = true;
};

// Derives a column's field type and size from its declared type text.
Database::ColumnInfo deriveColumnType(const QString &name, const QString &declaredType);

} // namespace vantrel
