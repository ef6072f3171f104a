/*
 * Reads the certificate a device presents over https and derives the key pin from it.
 * readDeviceCertificate makes two connect-only handshakes through libcurl. The first, with
 * verification off, collects the leaf certificate's fields and its PEM text; pemBody turns that
 * text into DER, and publicKeyFingerprint walks the DER with element to hash the
 * SubjectPublicKeyInfo. The second handshake, with every check on, only decides whether the
 * certificate is vouched for.
 */
#include "DeviceCertificate.h"
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <curl/curl.h>
#include <memory>

namespace vantrel {

namespace {

// One DER element at pos: where its content starts and how long it is.
// False when the bytes there are not a whole element.
bool element(const QByteArray &der, qsizetype pos, qsizetype &start, qsizetype &length)
{
    // The tag byte and at least one length byte must be there; the tag itself is not checked here.
    if (pos + 2 > der.size())
        return false;
    qsizetype at = pos + 1;
    const auto first = uchar(der[at++]);
    if (first < 0x80) {
        length = first;
    } else {
        // Long form: the low seven bits count the length bytes that follow, and zero or more than
        // four are refused.
        const int bytes = first & 0x7f;
        if (bytes == 0 || bytes > 4 || at + bytes > der.size())
            return false;
        length = 0;
        for (int i = 0; i < bytes; ++i)
            length = (length << 8) | uchar(der[at++]);
    }
    start = at;
    // The content must lie wholly within the bytes, so callers may read up to start + length.
    return start + length <= der.size();
}

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// CONNECT_ONLY stops after the connection and TLS handshake, so no request reaches the device; the
// empty proxy keeps any proxy out of the handshake, and CERTINFO makes the chain readable
// afterwards.
Handle connectOnly(const QString &url, int timeoutMs, bool verify, const QString &caFile)
{
    Handle h(curl_easy_init(), &curl_easy_cleanup);
    if (!h)
        return h;
    curl_easy_setopt(h.get(), CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(h.get(), CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    if (verify && !caFile.isEmpty())
        curl_easy_setopt(h.get(), CURLOPT_CAINFO, QFile::encodeName(caFile).constData());
    return h;
}

// Certificate info entries are "Name:value" lines; the first one with the name wins, and an absent
// name gives an empty string.
QString field(const curl_slist *fields, const char *name)
{
    const QByteArray prefix = QByteArray(name) + ':';
    for (; fields; fields = fields->next)
        if (qstrncmp(fields->data, prefix.constData(), size_t(prefix.size())) == 0)
            return QString::fromUtf8(fields->data + prefix.size()).trimmed();
    return {};
}

QByteArray pemBody(const QString &pem)
{
    // Drops the BEGIN/END lines and all whitespace, leaving only the base64 body.
    static const QRegularExpression armour(QStringLiteral("-----[^-]*-----|\\s"));
    return QByteArray::fromBase64(QString(pem).remove(armour).toLatin1());
}

} // namespace

QString publicKeyFingerprint(const QByteArray &der)
{
    // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version
    // OPTIONAL, serial, signature, issuer, validity, subject,
    // subjectPublicKeyInfo, ... }, ... }
    qsizetype start = 0, length = 0;
    if (der.isEmpty() || uchar(der[0]) != 0x30 || !element(der, 0, start, length))
        return {};
    qsizetype pos = start;
    if (uchar(der[pos]) != 0x30 || !element(der, pos, start, length))
        return {};
    pos = start;
    // The version field is optional; when its [0] tag is there, it is stepped over.
    if (pos < der.size() && uchar(der[pos]) == 0xa0) {
        if (!element(der, pos, start, length))
            return {};
        pos = start + length;
    }
    // Skips serial, signature algorithm, issuer, validity and subject, leaving pos at
    // subjectPublicKeyInfo.
    for (int skipped = 0; skipped < 5; ++skipped) {
        if (!element(der, pos, start, length))
            return {};
        pos = start + length;
    }
    if (pos >= der.size() || uchar(der[pos]) != 0x30 || !element(der, pos, start, length))
        return {};
    // The hash covers the whole element, tag and length bytes included, not only its content.
    const QByteArray info = der.mid(pos, start + length - pos);
    return QString::fromLatin1(QCryptographicHash::hash(info, QCryptographicHash::Sha256).toHex());
}

bool isFingerprint(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    // The text is normalized first, so upper-case digits with colons or spaces between them pass
    // when there are 64 digits in all.
    return hex.match(normalFingerprint(text)).hasMatch();
}

QString normalFingerprint(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s:]"));
    return QString(text).remove(separators).toLower();
}

DeviceCertificate readDeviceCertificate(const QString &url, const QString &caFile, int timeoutMs)
{
    DeviceCertificate c;
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        c.error = QStringLiteral("Nem https:// cím, nincs tanúsítványa: ") + url;
        return c;
    }
    // Verification is off here, so that a certificate that no trust store vouches for can still be
    // read and shown.
    Handle h = connectOnly(url, timeoutMs, false, caFile);
    if (!h) {
        c.error = QStringLiteral("Nincs elég memória.");
        return c;
    }
    char reason[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, reason);
    if (curl_easy_perform(h.get()) != CURLE_OK) {
        c.error =
            QStringLiteral("A készülék nem érhető el (%1): %2").arg(QString::fromUtf8(reason), url);
        return c;
    }
    curl_certinfo *info = nullptr;
    curl_easy_getinfo(h.get(), CURLINFO_CERTINFO, &info);
    if (!info || info->num_of_certs < 1) {
        c.error = QStringLiteral("A készülék nem mutatott tanúsítványt: ") + url;
        return c;
    }
    // certinfo[0] is the leaf, the device's own certificate.
    const curl_slist *leaf = info->certinfo[0];
    c.subject = field(leaf, "Subject");
    c.issuer = field(leaf, "Issuer");
    c.notBefore = field(leaf, "Start date");
    c.notAfter = field(leaf, "Expire date");
    c.fingerprint = publicKeyFingerprint(pemBody(field(leaf, "Cert")));
    h.reset();
    // Whether the chain holds is a handshake of its own, with every check on.
    Handle checked = connectOnly(url, timeoutMs, true, caFile);
    // When curl_easy_init fails, the certificate also counts as unvouched.
    c.vouched = checked && curl_easy_perform(checked.get()) == CURLE_OK;
    return c;
}

} // namespace vantrel
