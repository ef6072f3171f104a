#pragma once
#include <QString>
#include <optional>

namespace vantrel {

class Database;

// How a connection's device is reached besides its address: the user it
// logs in as, its pinned key, the CA file that vouches for it, whether
// Basic may go over plain HTTP, and the key its password is kept under in
// the SecretStore. The password itself is never in the database.
struct StoredAccess {
    QString user;
    QString pin;
    QString caFile;
    bool plainBasic = false;
    QString secretKey;
};

// A table of the program's own beside the connection table, keyed by the
// connection's id; made when first written. Throws DbError when the
// database refuses.
class AccessStore {
public:
    explicit AccessStore(const Database &db) : m_db(db) {}
    static constexpr const char *kTable = "ConnectionAccess";

    std::optional<StoredAccess> of(qint64 connectionId) const;
    // Stores it; a new row gets a secret key of its own.
    StoredAccess save(qint64 connectionId, StoredAccess access) const;
    void remove(qint64 connectionId) const;

private:
    bool exists() const;
    const Database &m_db;
};

} // namespace vantrel
