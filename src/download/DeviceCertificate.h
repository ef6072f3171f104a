#pragma once
#include <QByteArray>
#include <QString>

namespace vantrel {

// The certificate a device presents, as a user decides by it whether to
// trust the device.
struct DeviceCertificate {
    QString subject;
    QString issuer;
    QString notBefore;
    QString notAfter;
    // SHA-256 of the DER SubjectPublicKeyInfo, lower-case hex: what a pin holds.
    QString fingerprint;
    // Whether the system's trust store or the CA file vouches for it, host
    // name and dates included.
    bool vouched = false;
    QString error; // why it could not be read; empty when it was
};

// Connects to the device of an https:// address and reads its certificate;
// waits at most timeoutMs. Nothing is asked of the device.
DeviceCertificate readDeviceCertificate(const QString &url, const QString &caFile,
                                        int timeoutMs = 15000);

// The pin of a DER certificate's public key; empty when the bytes are no
// certificate.
QString publicKeyFingerprint(const QByteArray &der);

// Whether a text is a pin as the user gives it: 64 hex digits. Upper-case
// digits and spaces or colons between them are taken too.
bool isFingerprint(const QString &text);
// The pin as it is stored: lower-case hex without separators.
QString normalFingerprint(const QString &text);

} // namespace vantrel
