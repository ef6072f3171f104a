/*
 * Use cases around a connection's access settings: they read and write the stored access (user, CA
 * file, plain-basic flag, pinned key) through AccessStore and keep the password in SecretStore
 * under the access's secret key. certificateToTrust decides when a device certificate needs the
 * user's approval, and certificateLines and accessColumns turn the data into display text.
 */
#include "DeviceAccess.h"
#include "download/LinkRules.h"
#include "stores/AccessStore.h"
#include <QFileInfo>

namespace vantrel {

AccessForm accessForm(const Database &db, qint64 connectionId)
{
    const std::optional<StoredAccess> stored = AccessStore(db).of(connectionId);
    if (!stored)
        return {};
    return {stored->user, stored->caFile, stored->plainBasic, stored->pin};
}

std::optional<SecretStore::Place> saveAccess(const Database &db, SecretStore &secrets,
                                             qint64 connectionId, const AccessChange &change)
{
    const AccessStore store(db);
    // Starts from what is stored, so fields the change does not carry, such as the secret key and
    // the pin unless forgetPin is set, keep their values.
    StoredAccess access = store.of(connectionId).value_or(StoredAccess{});
    const QString user = change.user.trimmed();
    // A password kept for a login that is gone would only wait to be misused.
    const bool loginGone = user.isEmpty() && !access.user.isEmpty();
    access.user = user;
    // A blank or all-space path stays empty; any other is stored as an absolute path.
    access.caFile = change.caFile.trimmed().isEmpty()
                        ? QString()
                        : QFileInfo(change.caFile.trimmed()).absoluteFilePath();
    access.plainBasic = change.plainBasic;
    if (change.forgetPin)
        access.pin.clear();
    // Uses the record save returns, so the secret key below is the one kept with it.
    access = store.save(connectionId, access);
    if (loginGone)
        secrets.remove(access.secretKey);
    // An empty password leaves any kept secret as it is, and without a user no password is
    // written.
    if (change.password.isEmpty() || user.isEmpty())
        return std::nullopt;
    return secrets.write(access.secretKey, change.password);
}

void pinKey(const Database &db, qint64 connectionId, const QString &fingerprint)
{
    const AccessStore store(db);
    StoredAccess access = store.of(connectionId).value_or(StoredAccess{});
    // Keeps the user, CA file and plain-basic flag; without a stored access, one is made with just
    // the pin.
    access.pin = normalFingerprint(fingerprint);
    store.save(connectionId, access);
}

void forgetAccess(const Database &db, SecretStore &secrets, qint64 connectionId)
{
    const AccessStore store(db);
    // Without a stored access nothing happens; otherwise its secret goes first, when it has a key,
    // then the record.
    if (const std::optional<StoredAccess> stored = store.of(connectionId)) {
        if (!stored->secretKey.isEmpty())
            secrets.remove(stored->secretKey);
        store.remove(connectionId);
    }
}

std::optional<DeviceCertificate>
certificateToTrust(const Database &db, const ConnectionRecord &connection, int timeoutMs)
{
    const QString url = composeStartAddress(connection.url, connection.ipAddress, connection.port);
    // Only https addresses of a connection with an id can have a certificate to approve.
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) || connection.id.isNull())
        return std::nullopt;
    const AccessForm form = accessForm(db, connection.id.toLongLong());
    // A key already pinned needs no approval.
    if (!form.pin.isEmpty())
        return std::nullopt;
    DeviceCertificate c = readDeviceCertificate(url, form.caFile, timeoutMs);
    // Offered only when reading succeeded, the chain is not vouched for by a trusted issuer and a
    // fingerprint was read.
    if (!c.error.isEmpty() || c.vouched || c.fingerprint.isEmpty())
        return std::nullopt;
    return c;
}

QStringList certificateLines(const DeviceCertificate &c)
{
    return {QStringLiteral("Tárgy: ") + c.subject, QStringLiteral("Kiadó: ") + c.issuer,
            QStringLiteral("Érvényes: ") + c.notBefore + QStringLiteral(" – ") + c.notAfter,
            QStringLiteral("Kulcs (SHA-256): ") + c.fingerprint,
            c.vouched ? QStringLiteral("Lánc: megbízható kiadó igazolja")
                      : QStringLiteral("Lánc: nem igazolja megbízható kiadó")};
}

QStringList accessColumns(const Database &db, qint64 connectionId)
{
    const AccessForm form = accessForm(db, connectionId);
    const auto yesNo = [](bool set) {
        return set ? QStringLiteral("igen") : QStringLiteral("nem");
    };
    // Three columns: the user, whether a key is pinned and whether a CA file is set.
    return {form.user, yesNo(!form.pin.isEmpty()), yesNo(!form.caFile.isEmpty())};
}

} // namespace vantrel
