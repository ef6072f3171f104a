#pragma once
#include "base/SecretStore.h"
#include "download/DeviceCertificate.h"
#include "records/ConnectionRecord.h"
#include <QString>
#include <QStringList>
#include <optional>

namespace vantrel {

class Database;

// What the login dialog of a connection shows: the user, the CA file,
// whether Basic may go over plain HTTP and the pinned key. The password is
// never read back into it.
struct AccessForm {
    QString user;
    QString caFile;
    bool plainBasic = false;
    QString pin; // empty when none is pinned
};

// What the user set in the dialog. An empty password keeps the stored one;
// an empty user forgets the password with the login.
struct AccessChange {
    QString user;
    QString caFile;
    bool plainBasic = false;
    QString password;
    bool forgetPin = false;
};

// The form of a connection; an empty one when it has no access stored.
AccessForm accessForm(const Database &db, qint64 connectionId);

// Stores the change: the user, CA file, the flag and the pin's removal in
// the database, the password in the secret store. Returns where a new
// password went, none when none was given. Throws DbError or
// std::runtime_error (the secret store's text) when refused.
std::optional<SecretStore::Place> saveAccess(const Database &db, SecretStore &secrets,
                                             qint64 connectionId, const AccessChange &change);

// Pins a key (as the certificate showed it) to the connection: from then on
// the key is the device's identity instead of the chain.
void pinKey(const Database &db, qint64 connectionId, const QString &fingerprint);

// Forgets how the connection reached its device, its password included.
void forgetAccess(const Database &db, SecretStore &secrets, qint64 connectionId);

// The certificate to ask the user about before the connection's device is
// downloaded: one of an https:// device without a pin that neither the
// system's trust store nor the CA file vouches for. None when there is
// nothing to ask (plain HTTP, a pin, a chain that holds, or a device that
// could not be reached: its download tells why).
std::optional<DeviceCertificate>
certificateToTrust(const Database &db, const ConnectionRecord &connection, int timeoutMs = 15000);

// The certificate as the user reads it, a line each: subject, issuer,
// validity, the key's SHA-256 and whether the chain holds.
QStringList certificateLines(const DeviceCertificate &certificate);

// How a connection's access shows in a list, never the password: the user
// (empty for none), and whether a pin and a CA file are set ("igen"/"nem").
QStringList accessColumns(const Database &db, qint64 connectionId);

} // namespace vantrel
