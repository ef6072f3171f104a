#pragma once
#include <QString>
#include <optional>

namespace vantrel {

// The passwords of devices, kept by a key of their own. The system's
// keyring holds them where one answers; elsewhere (a scheduled run of a
// user who is not logged in, a machine without one) a file in the state
// folder that only its owner may read or write. A file that others may
// read is refused, never used. Nothing else of the program ever holds a
// password outside its memory.
class SecretStore {
public:
    explicit SecretStore(const QString &stateFolder);
    static constexpr const char *kFileName = "device-secrets";
    // Where a secret went.
    enum class Place { Keyring, File };
    // Throws std::runtime_error (a Hungarian text naming no secret) when
    // neither place takes it.
    Place write(const QString &key, const QString &secret);
    // The secret, nullopt when there is none. Throws std::runtime_error
    // when the file is readable by others.
    std::optional<QString> read(const QString &key) const;
    // Forgets the secret in both places; a key held nowhere is no fault.
    // Throws std::runtime_error when the file is readable by others.
    void remove(const QString &key);
    // Whether the keyring is asked at all; without it, only the file.
    bool useKeyring = true;
    // How long a keyring may take to answer before it counts as absent.
    int keyringTimeoutMs = 5000;
    QString filePath() const { return m_file; }

private:
    std::optional<QString> readFile(const QString &key) const;
    void writeFile(const QString &key, const QString &secret) const;
    QString m_file;
};

} // namespace vantrel
