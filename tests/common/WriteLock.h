#pragma once
// Holds the write lock of a database file from a connection of its own, as
// another program in the middle of a write would.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace testdb {

class WriteLock {
public:
    explicit WriteLock(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        QSqlQuery begin(db);
        if (!db.open() || !begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            error = db.lastError().text() + begin.lastError().text();
    }
    ~WriteLock()
    {
        release();
        QSqlDatabase::removeDatabase(kName);
    }
    bool held() const { return error.isEmpty() && m_held; }
    void release()
    {
        if (!m_held)
            return;
        m_held = false;
        QSqlDatabase db = QSqlDatabase::database(kName, false);
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QString error;

private:
    static inline const QString kName = QStringLiteral("test-write-lock");
    bool m_held = true;
};

} // namespace testdb
