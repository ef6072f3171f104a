/*
 * Keeps each connection's access settings in a ConnectionAccess table keyed by connection id, one
 * row per connection. Reads and removal first check that the table exists and do nothing without
 * it; only save creates it.
 */
#include "AccessStore.h"
#include "db/Database.h"
#include <QSqlRecord>
#include <QUuid>

namespace vantrel {

bool AccessStore::exists() const
{
    // The table counts as existing when SQLite's schema table lists a table of that name.
    return !m_db.select(QStringLiteral("select name from sqlite_master where type='table' and "
                                       "name=?"),
                        {QString::fromLatin1(kTable)})
                .isEmpty();
}

std::optional<StoredAccess> AccessStore::of(qint64 connectionId) const
{
    if (!exists())
        return std::nullopt;
    const QList<QSqlRecord> rows =
        m_db.select(QStringLiteral("select UserName, Pin, CaFile, PlainBasic, SecretKey from "
                                   "\"ConnectionAccess\" where ConnectionId=?"),
                    {connectionId});
    if (rows.isEmpty())
        return std::nullopt;
    const QSqlRecord &r = rows.front();
    return StoredAccess{r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                        r.value(3).toInt() != 0, r.value(4).toString()};
}

StoredAccess AccessStore::save(qint64 connectionId, StoredAccess access) const
{
    m_db.exec(QStringLiteral("create table if not exists \"ConnectionAccess\" (ConnectionId "
                             "INTEGER PRIMARY KEY, UserName TEXT, Pin TEXT, CaFile TEXT, "
                             "PlainBasic INTEGER, SecretKey TEXT)"));
    // An empty key keeps the stored one, so a resave finds the password under the same key. Only a
    // row without a key gets a new random UUID.
    if (access.secretKey.isEmpty()) {
        const std::optional<StoredAccess> old = of(connectionId);
        access.secretKey = old && !old->secretKey.isEmpty()
                               ? old->secretKey
                               : QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    // Replaces any row of the same connection in full.
    m_db.exec(QStringLiteral("insert or replace into \"ConnectionAccess\" (ConnectionId, "
                             "UserName, Pin, CaFile, PlainBasic, SecretKey) values (?,?,?,?,?,?)"),
              {connectionId, access.user, access.pin, access.caFile, int(access.plainBasic),
               access.secretKey});
    // The caller gets back the key that was actually stored.
    return access;
}

void AccessStore::remove(qint64 connectionId) const
{
    if (exists())
        m_db.exec(QStringLiteral("delete from \"ConnectionAccess\" where ConnectionId=?"),
                  {connectionId});
}

} // namespace vantrel
