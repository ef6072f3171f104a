// Devices behind TLS or a login, against real servers: certificates the
// system's store or a CA file vouches for, keys pinned to a connection,
// Basic and Digest logins and what a refused one costs the device.
#include "base/SecretStore.h"
#include "common/SecureServers.h"
#include "db/Database.h"
#include "download/DeviceCertificate.h"
#include "download/HttpClient.h"
#include "stores/AccessStore.h"
#include "usecases/DeviceAccess.h"
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace vantrel;
using secureserver::Process;

namespace {

// Builds an nginx server block that allows only TLS 1.3. The leaf's certificate and key are taken
// as pki.file(leaf) plus .pem and .key. autoindex makes a folder URL return a listing, and extra
// is placed inside the block, as the login tests do with their auth directives.
QString tlsServer(const secureserver::Pki &pki, const QString &leaf, const QString &root,
                  const QString &extra = {})
{
    return QStringLiteral("server { listen 127.0.0.1:PORT ssl; ssl_protocols TLSv1.3;\n"
                          " ssl_certificate %1.pem; ssl_certificate_key %1.key;\n"
                          " root %2; autoindex on; %3 }")
        .arg(pki.file(leaf), root, extra);
}

// Fetches a listing and returns its error, empty when it came.
QString fetch(HttpClient &client, const QString &url)
{
    // qWaitFor runs the event loop for up to 20000 ms. A timeout gives "no end", so a hang is told
    // apart from an error the client reported.
    const std::unique_ptr<Listing> listing = client.listing(url);
    if (!QTest::qWaitFor([&] { return listing->ended(); }, 20000))
        return QStringLiteral("no end");
    return listing->error();
}

} // namespace

// All slots share m_dir, m_pki and m_root, built once in initTestCase; each slot starts its own
// servers in a fresh temporary directory.
class TestSecure : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Holds the test CA and every leaf; fingerprint(name) gives the value used as a pin.
    secureserver::Pki m_pki;
    // Document root served by every server below; it holds LOG/f0.dat to LOG/f11.dat.
    QString m_root;

private slots:
    void initTestCase();
    void certificateChecks_data();
    void certificateChecks();
    void changedKeyStaysRefused();
    void certificateShown();
    void redirectToHttps();
    void logins_data();
    void logins();
    void loginOncePerHandle_data();
    void loginOncePerHandle();
    void commandLineKeepsPasswordSecret();
    void loginSettings_data();
    void loginSettings();
    void onlyUnvouchedDevicesAsked_data();
    void onlyUnvouchedDevicesAsked();
    void listShowsAccessAndRemoveForgetsSecret();
};

void TestSecure::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_pki.make(m_dir.filePath(QStringLiteral("pki"))), "openssl made no test CA");
    QVERIFY(m_pki.signedLeaf(QStringLiteral("good"), QStringLiteral("IP:127.0.0.1"), 30));
    QVERIFY(m_pki.signedLeaf(QStringLiteral("expired"), QStringLiteral("IP:127.0.0.1"), -1));
    QVERIFY(
        m_pki.signedLeaf(QStringLiteral("otherhost"), QStringLiteral("DNS:logger.invalid"), 30));
    QVERIFY(m_pki.selfSigned(QStringLiteral("factory")));
    QVERIFY(m_pki.selfSigned(QStringLiteral("replaced")));
    m_root = m_dir.filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/LOG")));
    // Twelve files whose sizes are 12 + 9*i bytes, e.g. f0.dat 12 bytes and f11.dat 111.
    // loginOncePerHandle fetches exactly these twelve, 3 at once over 4 rounds.
    for (int i = 0; i < 12; ++i) {
        QFile f(m_root + QStringLiteral("/LOG/f%1.dat").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(12 + 9 * i, 'x'));
    }
}

void TestSecure::certificateChecks_data()
{
    QTest::addColumn<QString>("leaf");
    QTest::addColumn<bool>("caFile");
    QTest::addColumn<QString>("pinOf");   // the leaf whose key is pinned, empty for none
    QTest::addColumn<QString>("refusal"); // a part of the error, empty when the listing comes

    // Both refusal texts are matched as substrings of the client's error, so a row needs only a
    // distinctive fragment.
    const QString unvouched = QStringLiteral("tanúsítványát sem a rendszer");
    const QString changed = QStringLiteral("kulcsa nem az");
    // The only unpinned row that succeeds: the CA file vouches for a leaf whose name and dates
    // both hold.
    QTest::newRow("CA file vouches") << "good" << true << ""
                                     << "";
    QTest::newRow("no CA file, unknown CA") << "good" << false << "" << unvouched;
    QTest::newRow("expired, unpinned") << "expired" << true << "" << unvouched;
    // A pin accepts even an expired or wrong-host leaf, so matching the pinned key takes the place
    // of the chain, date and host checks.
    QTest::newRow("expired, pinned") << "expired" << true << "expired"
                                     << "";
    QTest::newRow("wrong host, unpinned") << "otherhost" << true << "" << unvouched;
    QTest::newRow("wrong host, pinned") << "otherhost" << false << "otherhost"
                                        << "";
    QTest::newRow("self-signed, unpinned") << "factory" << false << "" << unvouched;
    QTest::newRow("self-signed, pinned") << "factory" << false << "factory"
                                         << "";
    // A self-signed leaf with another key pinned gets the changed-key refusal, not the unvouched
    // one.
    QTest::newRow("pin of another key") << "replaced" << false << "factory" << changed;
    // A pin is the device's identity: a chain that holds does not stand in for it.
    QTest::newRow("vouched chain, other key pinned") << "good" << true << "factory" << changed;
}

// One nginx per row in its own directory; an empty caFile or pin in HttpAccess means none is set.
void TestSecure::certificateChecks()
{
    QFETCH(QString, leaf);
    QFETCH(bool, caFile);
    QFETCH(QString, pinOf);
    QFETCH(QString, refusal);
    QTemporaryDir work;
    Process server;
    QVERIFY2(server.nginx(work.path(), tlsServer(m_pki, leaf, m_root)), qPrintable(server.error));
    HttpClient client;
    HttpAccess access;
    access.caFile = caFile ? m_pki.file(QStringLiteral("ca.pem")) : QString();
    access.pin = pinOf.isEmpty() ? QString() : m_pki.fingerprint(pinOf);
    client.setAccess(access);
    const QString error =
        fetch(client, QStringLiteral("https://127.0.0.1:%1/LOG/").arg(server.port));
    if (refusal.isEmpty())
        QCOMPARE(error, QString());
    else
        QVERIFY2(error.contains(refusal), qPrintable(error));
}

void TestSecure::changedKeyStaysRefused()
{
    // The device is trusted by its key; a new key fails it, and keeps
    // failing it, until someone trusts the new key.
    QTemporaryDir work;
    Process server;
    QVERIFY2(server.nginx(work.path(), tlsServer(m_pki, QStringLiteral("factory"), m_root)),
             qPrintable(server.error));
    HttpClient client;
    HttpAccess access;
    access.pin = m_pki.fingerprint(QStringLiteral("factory"));
    client.setAccess(access);
    const QString url = QStringLiteral("https://127.0.0.1:%1/LOG/").arg(server.port);
    QCOMPARE(fetch(client, url), QString());
    // The second server serves a different key from a subdirectory of the same work folder; the
    // client keeps the factory pin.
    server.stop();
    Process swapped;
    QVERIFY(swapped.nginx(work.path() + QStringLiteral("/2"),
                          tlsServer(m_pki, QStringLiteral("replaced"), m_root)));
    const QString swappedUrl = QStringLiteral("https://127.0.0.1:%1/LOG/").arg(swapped.port);
    const QString first = fetch(client, swappedUrl);
    QVERIFY2(first.contains(QStringLiteral("kulcsa nem az")), qPrintable(first));
    // A later request for a file repeats the same error, so the refusal is not replaced by some
    // other failure.
    QCOMPARE(fetch(client, swappedUrl + QStringLiteral("f1.dat")), first);
    // No request to the swapped server got a 200 answer, so nothing was fetched from the device
    // with the wrong key.
    QCOMPARE(swapped.answers(200), 0);
}

// readDeviceCertificate reports a certificate even when nothing vouches for it. The self-signed
// factory leaf comes back with no error, and vouched is false; only the CA-signed good leaf is
// vouched.
void TestSecure::certificateShown()
{
    QTemporaryDir work;
    for (const QString &leaf : {QStringLiteral("good"), QStringLiteral("factory")}) {
        Process server;
        QVERIFY2(server.nginx(work.filePath(leaf), tlsServer(m_pki, leaf, m_root)),
                 qPrintable(server.error));
        const DeviceCertificate c =
            readDeviceCertificate(QStringLiteral("https://127.0.0.1:%1/LOG/").arg(server.port),
                                  m_pki.file(QStringLiteral("ca.pem")));
        QCOMPARE(c.error, QString());
        QCOMPARE(c.fingerprint, m_pki.fingerprint(leaf));
        QVERIFY2(c.subject.contains(leaf), qPrintable(c.subject));
        QVERIFY(!c.notAfter.isEmpty());
        QCOMPARE(c.vouched, leaf == QLatin1String("good"));
    }
    // isFingerprint accepts the uppercase form, and cutting one character off makes it fail.
    QVERIFY(isFingerprint(m_pki.fingerprint(QStringLiteral("good")).toUpper()));
    QVERIFY(!isFingerprint(m_pki.fingerprint(QStringLiteral("good")).left(63)));
    // Bytes that give no usable public key yield an empty fingerprint rather than an error.
    QCOMPARE(publicKeyFingerprint(QByteArray("\x30\x03\x02\x01\x00", 5)), QString());
}

// The plain server answers 301 with $request_uri, so the path /LOG/ is kept on the TLS side, where
// the CA file must vouch for the good leaf.
void TestSecure::redirectToHttps()
{
    // A device that moves its plain address to HTTPS is followed there.
    QTemporaryDir work;
    Process tls;
    QVERIFY2(tls.nginx(work.filePath(QStringLiteral("tls")),
                       tlsServer(m_pki, QStringLiteral("good"), m_root)),
             qPrintable(tls.error));
    Process plain;
    QVERIFY2(plain.nginx(work.filePath(QStringLiteral("plain")),
                         QStringLiteral("server { listen 127.0.0.1:PORT; return 301 "
                                        "https://127.0.0.1:%1$request_uri; }")
                             .arg(tls.port)),
             qPrintable(plain.error));
    HttpClient client;
    HttpAccess access;
    access.caFile = m_pki.file(QStringLiteral("ca.pem"));
    client.setAccess(access);
    const std::unique_ptr<Listing> l =
        client.listing(QStringLiteral("http://127.0.0.1:%1/LOG/").arg(plain.port));
    QVERIFY(QTest::qWaitFor([&] { return l->ended(); }, 20000));
    QCOMPARE(l->error(), QString());
    // f11.dat in the text shows the listing came from m_root through the TLS server.
    QVERIFY(l->text().contains(QStringLiteral("f11.dat")));
}

// answers401 counts the 401 responses the server logged over both requests of a row.
void TestSecure::logins_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("plainBasic");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("answers401"); // what the device sent for two requests

    QTest::newRow("Basic over TLS") << true << "op"
                                    << "s3cret" << false << "" << 1;
    // The server still answers one 401 to the first request, which carries no login. The client
    // then refuses to send Basic credentials over plain HTTP, and the second request reuses that
    // refusal.
    QTest::newRow("Basic over plain HTTP, not allowed")
        << false << "op"
        << "s3cret" << false << "titkosítatlan HTTP-n" << 1;
    QTest::newRow("Basic over plain HTTP, allowed") << false << "op"
                                                    << "s3cret" << true << "" << 1;
    // A refusal is told once and not asked again for the next request.
    QTest::newRow("wrong password") << true << "op"
                                    << "wrong" << false << "nem fogadta el" << 2;
    QTest::newRow("login lacking") << true << ""
                                   << "" << false << "nincs megadva" << 1;
}

// Every row uses the same htpasswd account, op with s3cret, and differs only in what the client is
// given.
void TestSecure::logins()
{
    QFETCH(bool, tls);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, plainBasic);
    QFETCH(QString, refusal);
    QFETCH(int, answers401);
    QTemporaryDir work;
    const QString users = work.filePath(QStringLiteral("htpasswd"));
    QVERIFY(!secureserver::shell(work.path(),
                                 QStringLiteral("echo \"op:$(openssl passwd -apr1 s3cret)\" > ")
                                     + users)
                 .isNull());
    // The same gate is put inside the TLS block through tlsServer's extra argument, or written
    // into a plain-HTTP block.
    const QString gate = QStringLiteral("auth_basic logger; auth_basic_user_file %1;").arg(users);
    Process server;
    const QString conf =
        tls ? tlsServer(m_pki, QStringLiteral("good"), m_root, gate)
            : QStringLiteral("server { listen 127.0.0.1:PORT; root %1; autoindex on; %2 }")
                  .arg(m_root, gate);
    QVERIFY2(server.nginx(work.path(), conf), qPrintable(server.error));
    HttpClient client;
    // plainBasic is the only setting that permits Basic credentials over plain HTTP; rows without
    // it expect the refusal on http URLs.
    client.setAccess({m_pki.file(QStringLiteral("ca.pem")), {}, user, password, plainBasic, {}});
    const QString base =
        QStringLiteral("%1://127.0.0.1:%2/LOG/").arg(tls ? "https" : "http").arg(server.port);
    const QString first = fetch(client, base);
    const QString second = fetch(client, base + QStringLiteral("f2.dat"));
    if (refusal.isEmpty()) {
        QCOMPARE(first, QString());
        QCOMPARE(second, QString());
    } else {
        QVERIFY2(first.contains(refusal), qPrintable(first));
        // An error must never echo the password; an empty password is exempt because every string
        // contains it.
        QVERIFY2(!first.contains(password) || password.isEmpty(), qPrintable(first));
        // The second request gets the very same error, so the refusal was remembered, not
        // re-asked.
        QCOMPARE(second, first);
    }
    QCOMPARE(server.answers(401), answers401);
}

// Both Digest algorithms run against lighttpd, which gives the Digest login nginx is not used for
// here.
void TestSecure::loginOncePerHandle_data()
{
    QTest::addColumn<QString>("algorithm");
    QTest::newRow("Digest MD5") << "MD5";
    QTest::newRow("Digest SHA-256") << "SHA-256";
}

void TestSecure::loginOncePerHandle()
{
    // Many requests, a few at a time: the device asks each handle once,
    // not each request.
    QFETCH(QString, algorithm);
    QTemporaryDir work;
    const QString users = work.filePath(QStringLiteral("users"));
    // The user file holds op and s3cret in plain user:password form.
    QFile f(users);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("op:s3cret\n");
    f.close();
    Process server;
    QVERIFY2(server.lighttpdDigest(work.path(), m_root, users, algorithm),
             qPrintable(server.error));
    HttpClient client;
    HttpAccess access;
    access.user = QStringLiteral("op");
    access.password = QStringLiteral("s3cret");
    client.setAccess(access);
    // 3 × 4 = 12 requests, one per file f0.dat to f11.dat, so each request names a different path.
    constexpr int kAtOnce = 3;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Listing>> batch;
        for (int i = 0; i < kAtOnce; ++i)
            batch.push_back(client.listing(QStringLiteral("http://127.0.0.1:%1/LOG/f%2.dat")
                                               .arg(server.port)
                                               .arg(round * kAtOnce + i)));
        // All requests of a round end before the next round starts, so later rounds can reuse what
        // earlier ones learned.
        for (const auto &l : batch) {
            QVERIFY(QTest::qWaitFor([&] { return l->ended(); }, 20000));
            QCOMPARE(l->error(), QString());
        }
    }
    server.stop(); // lighttpd writes its log out as it ends
    // Every one of the 12 requests must have been answered 200.
    QCOMPARE(server.answers(200), kAtOnce * kRounds);
    const int asked = server.answers(401);
    // At most one challenge per concurrent handle is allowed. With 3 handles, 12 requests may cost
    // 1 to 3 401 answers, never one per request.
    QVERIFY2(asked >= 1 && asked <= kAtOnce, qPrintable(QString::number(asked)));
}

namespace {

// Every file below a folder that holds the bytes.
QStringList filesHolding(const QString &folder, const QByteArray &bytes)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(bytes))
            found << f.fileName();
    }
    return found;
}

} // namespace

void TestSecure::commandLineKeepsPasswordSecret()
{
    // Without a keyring the password goes to the user-only file, and to no
    // other file the program writes, nor to its command line or environment.
    const QString cli = qEnvironmentVariable("VANTREL_CLI");
    QVERIFY2(QFileInfo(cli).isExecutable(), "VANTREL_CLI names no program");
    QTemporaryDir work;
    const QString users = work.filePath(QStringLiteral("htpasswd"));
    const QByteArray password = "Pw-7f3a9c";
    QVERIFY(!secureserver::shell(work.path(),
                                 QStringLiteral("echo \"op:$(openssl passwd -apr1 %1)\" > %2")
                                     .arg(QString::fromLatin1(password), users))
                 .isNull());
    Process server;
    QVERIFY2(
        server.nginx(
            work.filePath(QStringLiteral("srv")),
            tlsServer(m_pki, QStringLiteral("good"), m_root,
                      QStringLiteral("auth_basic logger; auth_basic_user_file %1;").arg(users))),
        qPrintable(server.error));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no session bus address the CLI cannot reach a keyring and must store the password in
    // the secrets file.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString db = work.filePath(QStringLiteral("v.s3db"));
    const QString save = work.filePath(QStringLiteral("save"));
    QProcess add;
    add.setProcessEnvironment(env);
    add.start(cli, {"connection", "add", "--name", "dev", "--address", "127.0.0.1", "--port", "1",
                    "--save", save, "--url",
                    QStringLiteral("https://127.0.0.1:%1/LOG/").arg(server.port), "--user", "op",
                    "--password-stdin", "--ca", m_pki.file(QStringLiteral("ca.pem")), "--db", db});
    add.write(password + '\n');
    add.closeWriteChannel();
    QVERIFY(add.waitForFinished(30000));
    // stderr is read before the exit code is checked; it must name the secrets file in native
    // separators, so the user is told where the password went.
    const QString told = QString::fromLocal8Bit(add.readAllStandardError());
    QCOMPARE(add.exitCode(), 0);
    const QString secrets =
        QFileInfo(cli).absoluteDir().filePath(QString::fromLatin1(SecretStore::kFileName));
    QVERIFY2(told.contains(QDir::toNativeSeparators(secrets)), qPrintable(told));
    // Masks the group and other bits of QFile::Permissions; no bit may be set, so only the owner
    // can use the file.
    QCOMPARE(QFileInfo(secrets).permissions() & 0x0077, QFile::Permissions());

    QProcess download;
    download.setProcessEnvironment(env);
    download.start(cli, {"download", "--connection", "dev", "--db", db});
    QVERIFY(download.waitForStarted());
    // The child's command line and environment under /proc are read while it runs; neither may
    // carry the password.
    const QString proc = QStringLiteral("/proc/%1/").arg(download.processId());
    for (const char *part : {"cmdline", "environ"}) {
        QFile f(proc + QLatin1String(part));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains(password));
    }
    QVERIFY(download.waitForFinished(60000));
    const QByteArray said = download.readAllStandardOutput() + download.readAllStandardError();
    QCOMPARE(download.exitCode(), 0);
    QVERIFY(QFileInfo::exists(save + QStringLiteral("/f11.dat")));
    QVERIFY(!said.contains(password));
    // Both the raw password and its base64 form are searched. This covers the work folder
    // (database, save folder, server files) and the LOG folder beside the CLI, but not the CLI's
    // folder itself, where the secrets file sits.
    for (const QByteArray &form : {password, password.toBase64()}) {
        QCOMPARE(filesHolding(work.path(), form), QStringList());
        QCOMPARE(filesHolding(QFileInfo(cli).absoluteDir().filePath(QStringLiteral("LOG")), form),
                 QStringList());
    }
    QFile::remove(secrets);
}

void TestSecure::loginSettings_data()
{
    // What the login dialog stores, from what was stored before.
    QTest::addColumn<QString>("oldPassword"); // stored for user "op"; empty: no login yet
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("forgetPin");
    QTest::addColumn<QString>("secret"); // what is stored after; empty: none
    QTest::addColumn<bool>("pinKept");

    QTest::newRow("first login") << ""
                                 << "op"
                                 << "Pw-1" << false << "Pw-1" << true;
    QTest::newRow("empty password keeps the stored one") << "Pw-1"
                                                         << "op"
                                                         << "" << false << "Pw-1" << true;
    QTest::newRow("new password replaces") << "Pw-1"
                                           << "op"
                                           << "Pw-2" << false << "Pw-2" << true;
    QTest::newRow("user removed, password forgotten") << "Pw-1"
                                                      << ""
                                                      << "" << false << "" << true;
    QTest::newRow("pin forgotten, login kept") << "Pw-1"
                                               << "op"
                                               << "" << true << "Pw-1" << false;
}

void TestSecure::loginSettings()
{
    QFETCH(QString, oldPassword);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, forgetPin);
    QFETCH(QString, secret);
    QFETCH(bool, pinKept);
    QTemporaryDir work;
    Database db;
    db.connect(work.filePath(QStringLiteral("v.s3db")));
    QVERIFY(db.isConnected());
    SecretStore secrets(work.path());
    secrets.useKeyring = false;
    const QString pin = m_pki.fingerprint(QStringLiteral("factory"));
    // The pin is stored before any login, so each row shows whether the second save keeps it or
    // drops it.
    pinKey(db, 7, pin.toUpper()); // stored as the certificate names it
    if (!oldPassword.isEmpty())
        QCOMPARE(saveAccess(db, secrets, 7, {QStringLiteral("op"), {}, false, oldPassword, false}),
                 SecretStore::Place::File);
    const QString ca = m_pki.file(QStringLiteral("ca.pem"));
    // The aggregate order is user, caFile, plainBasic, password, forgetPin. The second save always
    // sets the CA file and plainBasic, so both are checked in every row.
    saveAccess(db, secrets, 7, {user, ca, true, password, forgetPin});

    const AccessForm form = accessForm(db, 7);
    QCOMPARE(form.user, user);
    QCOMPARE(form.caFile, ca);
    QVERIFY(form.plainBasic);
    QCOMPARE(form.pin, pinKept ? pin : QString());
    // The access row still exists after the save even when the user was removed, so of(7) is
    // dereferenced directly.
    const QString key = AccessStore(db).of(7)->secretKey;
    // A missing secret reads as an empty string here, which matches the empty secret column of the
    // user-removed row.
    QCOMPARE(secrets.read(key).value_or(QString()), secret);
    // Another connection's settings are its own.
    QCOMPARE(accessForm(db, 8).user, QString());
    QVERIFY(!secrets.read(QStringLiteral("other")));
    // forgetAccess must drop both the access row and its secret.
    forgetAccess(db, secrets, 7);
    QVERIFY(!AccessStore(db).of(7));
    QVERIFY(!secrets.read(key));
}

void TestSecure::onlyUnvouchedDevicesAsked_data()
{
    QTest::addColumn<QString>("leaf");
    QTest::addColumn<bool>("caFile");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("asked");
    QTest::newRow("self-signed") << "factory" << false << false << true;
    QTest::newRow("expired") << "expired" << true << false << true;
    QTest::newRow("wrong host") << "otherhost" << true << false << true;
    QTest::newRow("CA file vouches") << "good" << true << false << false;
    QTest::newRow("already pinned") << "factory" << false << true << false;
}

// certificateToTrust returns a certificate only when neither a CA file nor a pin vouches for the
// device, i.e. when the user has something to decide.
void TestSecure::onlyUnvouchedDevicesAsked()
{
    QFETCH(QString, leaf);
    QFETCH(bool, caFile);
    QFETCH(bool, pinned);
    QFETCH(bool, asked);
    QTemporaryDir work;
    Process server;
    QVERIFY2(server.nginx(work.path(), tlsServer(m_pki, leaf, m_root)), qPrintable(server.error));
    Database db;
    db.connect(work.filePath(QStringLiteral("v.s3db")));
    SecretStore secrets(work.path());
    secrets.useKeyring = false;
    // The access for connection 3 carries no user and no password, only the optional CA file.
    saveAccess(db, secrets, 3,
               {{}, caFile ? m_pki.file(QStringLiteral("ca.pem")) : QString(), false, {}, false});
    if (pinned)
        pinKey(db, 3, m_pki.fingerprint(leaf));
    ConnectionRecord record;
    record.id = 3;
    record.name = QStringLiteral("dev");
    record.ipAddress = QStringLiteral("127.0.0.1");
    record.port = QString::number(server.port);
    record.url = QStringLiteral("https://127.0.0.1:%1/LOG/").arg(server.port);
    const std::optional<DeviceCertificate> shown = certificateToTrust(db, record);
    QCOMPARE(shown.has_value(), asked);
    if (shown) {
        QCOMPARE(shown->fingerprint, m_pki.fingerprint(leaf));
        const QStringList lines = certificateLines(*shown);
        // The lines shown to the user include the fingerprint and a subject that names the leaf.
        QVERIFY2(lines.join('\n').contains(shown->fingerprint), qPrintable(lines.join('\n')));
        QVERIFY2(lines.join('\n').contains(leaf), qPrintable(lines.join('\n')));
    }
    // A plain address has no certificate to ask about.
    record.url = QStringLiteral("http://127.0.0.1:%1/LOG/").arg(server.port);
    QVERIFY(!certificateToTrust(db, record));
}

// Two connections are added, one with no login and one with a login and CA file, and then pinned.
// The list and remove commands are checked against both.
void TestSecure::listShowsAccessAndRemoveForgetsSecret()
{
    const QString cli = qEnvironmentVariable("VANTREL_CLI");
    QVERIFY2(QFileInfo(cli).isExecutable(), "VANTREL_CLI names no program");
    QTemporaryDir work;
    Process server;
    QVERIFY2(server.nginx(work.path(), tlsServer(m_pki, QStringLiteral("factory"), m_root)),
             qPrintable(server.error));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a session bus the CLI stores passwords in the secrets file, which this test then
    // reads directly.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString db = work.filePath(QStringLiteral("v.s3db"));
    const auto run = [&](const QStringList &args, const QByteArray &input = {}) {
        QProcess p;
        p.setProcessEnvironment(env);
        // Every call starts with the connection command and ends with --db, so args hold only the
        // subcommand and its options.
        p.start(cli, QStringList{QStringLiteral("connection")} << args << "--db" << db);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(30000);
        // Returns the exit code paired with stdout, which the list checks parse.
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
    };
    const QByteArray password = "Pw-list-5e1";
    const QString url = QStringLiteral("https://127.0.0.1:%1/LOG/").arg(server.port);
    QCOMPARE(run({"add", "--name", "open", "--address", "127.0.0.1", "--port", "1", "--save",
                  work.filePath(QStringLiteral("s1"))})
                 .first,
             0);
    // The user name contains a comma and a space, which the list output must quote.
    QCOMPARE(run({"add", "--name", "dev", "--address", "127.0.0.1", "--port", "1", "--save",
                  work.filePath(QStringLiteral("s2")), "--url", url, "--user", "op, chief",
                  "--password-stdin", "--ca", m_pki.file(QStringLiteral("ca.pem"))},
                 password + '\n')
                 .first,
             0);
    const QString secrets =
        QFileInfo(cli).absoluteDir().filePath(QString::fromLatin1(SecretStore::kFileName));
    const auto guard = qScopeGuard([&] { QFile::remove(secrets); });
    const auto secretsHold = [&secrets](const QByteArray &bytes) {
        QFile f(secrets);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(bytes);
    };
    // The file holds the password base64-encoded, so that form is what is searched for.
    QVERIFY(secretsHold(password.toBase64()));
    // Trusting the factory fingerprint is what makes the dev row's pin column differ from the open
    // row's.
    QCOMPARE(run({"trust", "--name", "dev", "--fingerprint",
                  m_pki.fingerprint(QStringLiteral("factory"))})
                 .first,
             0);
    const QString listed = run({"list"}).second;
    const QStringList lines = listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line and one row per connection: 3 lines for 2 connections.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].endsWith(QStringLiteral(",savepath,user,pin,cafile")), qPrintable(lines[0]));
    // The open row ends with an empty user and the same word in the pin and cafile columns. The
    // dev row ends with the quoted user and the other word in both columns.
    QVERIFY2(lines[1].startsWith(QStringLiteral("open,")) && lines[1].endsWith(",,nem,nem"),
             qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("dev,"))
                 && lines[2].endsWith(QStringLiteral(",\"op, chief\",igen,igen")),
             qPrintable(lines[2]));
    // The listing never prints the password.
    QVERIFY(!listed.contains(QString::fromLatin1(password)));

    QCOMPARE(run({"remove", "--name", "dev"}).first, 0);
    // Removing dev deletes its encoded password from the secrets file.
    QVERIFY(!secretsHold(password.toBase64()));
    // Two newlines remain: the header and the open row.
    QCOMPARE(run({"list"}).second.count(QLatin1Char('\n')), 2);
}

QTEST_GUILESS_MAIN(TestSecure)
#include "test_secure.moc"
