#pragma once
#include "records/ConnectionRecord.h"
#include <optional>
#include <vector>

namespace vantrel {

class Database;

// The connection records in the database, read with bound parameters, as
// the connection table shows them: its order, every value as text. Every
// call throws DbError when the database refuses.
class ConnectionStore {
public:
    explicit ConnectionStore(const Database &db) : m_db(db) {}

    std::vector<ConnectionRecord> all() const;
    // The first record of exactly that name in table order, as the
    // connection table's locate finds it.
    std::optional<ConnectionRecord> byName(const QString &name) const;
    std::optional<ConnectionRecord> byId(qint64 id) const;

private:
    const Database &m_db;
};

} // namespace vantrel
