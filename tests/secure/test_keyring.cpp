// The system's keyring as the secret store uses it, against a real Secret
// Service daemon in a D-Bus session of the test's own (keyring_session.sh).
#include "base/SecretStore.h"
#include "common/SecureServers.h"
#include "db/Database.h"
#include "stores/AccessStore.h"
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace vantrel;

// Each slot works in its own QTemporaryDir, and initTestCase can skip the whole class before any
// slot runs.
class TestKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void secretsLiveInTheKeyring();
    void commandLineUsesTheKeyring();
};

// A QSKIP in initTestCase skips every slot, so both tests are reported as skipped rather than
// failed. This happens when VANTREL_KEYRING_ABSENT carries a reason, or when no session bus
// address is set.
void TestKeyring::initTestCase()
{
    // The variable's text is appended to the skip message, so the reason shows in the test output.
    if (const QString absent = qEnvironmentVariable("VANTREL_KEYRING_ABSENT"); !absent.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no keyring: ") + absent));
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no keyring: no D-Bus session; run through keyring_session.sh");
}

// Two stores share one directory, one with the keyring and one forced to the file. This shows how
// a keyring write affects a file copy under the same key.
void TestKeyring::secretsLiveInTheKeyring()
{
    QTemporaryDir state;
    SecretStore secrets(state.path());
    // Same path as secrets, so both stores see the same file.
    SecretStore fileOnly(state.path());
    // With the keyring off, a write can only go to the file, which is why Place::File is expected
    // next.
    fileOnly.useKeyring = false;
    const QString key = QStringLiteral("keyring-test-key");
    // A copy left in the file from a run without a keyring.
    QCOMPARE(fileOnly.write(key, QStringLiteral("old")), SecretStore::Place::File);
    // The keyring store answers Place::Keyring, and the file-only store then reads nothing for the
    // key. So this write also cleared the file copy.
    QCOMPARE(secrets.write(key, QStringLiteral("Pw-k1")), SecretStore::Place::Keyring);
    QCOMPARE(fileOnly.read(key), std::nullopt); // the old copy went with the change
    // A new SecretStore object reads the value, so it is held outside the object that wrote it.
    QCOMPARE(SecretStore(state.path()).read(key), QStringLiteral("Pw-k1"));
    // A second write to the same key replaces the value rather than adding one.
    QCOMPARE(secrets.write(key, QStringLiteral("Pw-k2")), SecretStore::Place::Keyring);
    QCOMPARE(secrets.read(key), QStringLiteral("Pw-k2"));
    // A key never written reads as nullopt, not as an empty string.
    QCOMPARE(secrets.read(QStringLiteral("another key")), std::nullopt);
    secrets.remove(key);
    QCOMPARE(secrets.read(key), std::nullopt);
    secrets.remove(key); // gone already: no fault
}

// The CLI is started with this process's environment, so it keeps the test's D-Bus session and can
// reach the keyring.
void TestKeyring::commandLineUsesTheKeyring()
{
    // Added, downloaded and removed by the command line: the password is in
    // the keyring alone, and goes with the connection.
    const QString cli = qEnvironmentVariable("VANTREL_CLI");
    QVERIFY2(QFileInfo(cli).isExecutable(), "VANTREL_CLI names no program");
    QTemporaryDir work;
    secureserver::Pki pki;
    QVERIFY(pki.make(work.filePath(QStringLiteral("pki"))));
    QVERIFY(pki.signedLeaf(QStringLiteral("good"), QStringLiteral("IP:127.0.0.1"), 30));
    const QString root = work.filePath(QStringLiteral("root"));
    // One single-byte file under LOG gives the download something to fetch and the test something
    // to look for afterwards.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/LOG")));
    QFile log(root + QStringLiteral("/LOG/d1.dat"));
    QVERIFY(log.open(QIODevice::WriteOnly) && log.write("x") == 1);
    log.close();
    const QString users = work.filePath(QStringLiteral("htpasswd"));
    const QByteArray password = "Pw-ring-81c";
    // Writes an htpasswd line for user op with an apr1 hash made by openssl. A null result from
    // shell counts as failure.
    QVERIFY(!secureserver::shell(work.path(),
                                 QStringLiteral("echo \"op:$(openssl passwd -apr1 %1)\" > %2")
                                     .arg(QString::fromLatin1(password), users))
                 .isNull());
    secureserver::Process server;
    // The server asks for Basic login over TLS, checked against that htpasswd file; its real port
    // is read back from server.port.
    QVERIFY2(server.nginx(work.filePath(QStringLiteral("srv")),
                          QStringLiteral("server { listen 127.0.0.1:PORT ssl; "
                                         "ssl_certificate %1.pem; ssl_certificate_key %1.key; "
                                         "root %2; autoindex on; auth_basic logger; "
                                         "auth_basic_user_file %3; }")
                              .arg(pki.file(QStringLiteral("good")), root, users)),
             qPrintable(server.error));
    const QString db = work.filePath(QStringLiteral("v.s3db"));
    const QString save = work.filePath(QStringLiteral("save"));
    // The file-based secrets store sits beside the CLI program under SecretStore::kFileName. It
    // must be absent before the run so that its absence afterwards proves the keyring was used.
    const QString secretsFile =
        QFileInfo(cli).absoluteDir().filePath(QString::fromLatin1(SecretStore::kFileName));
    QVERIFY2(!QFileInfo::exists(secretsFile), "a secrets file is left from another test");
    // Each run appends --db, feeds input on stdin and closes it so --password-stdin sees the end
    // of input, then waits up to 60000 ms and returns the exit code.
    const auto run = [&](const QStringList &args, const QByteArray &input = {}) {
        QProcess p;
        p.start(cli, args + QStringList{QStringLiteral("--db"), db});
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return p.exitCode();
    };
    // Adds connection dev; the password goes in on stdin followed by a newline, never on the
    // command line.
    QCOMPARE(
        run({"connection", "add", "--name", "dev", "--address", "127.0.0.1", "--port", "1",
             "--save", save, "--url", QStringLiteral("https://127.0.0.1:%1/LOG/").arg(server.port),
             "--user", "op", "--password-stdin", "--ca", pki.file(QStringLiteral("ca.pem"))},
            password + '\n'),
        0);
    // The guard removes any secrets file on every exit from this slot, so a failed check does not
    // leave it for the next test's absence check.
    const auto removeFile = qScopeGuard([&] { QFile::remove(secretsFile); });
    QVERIFY(!QFileInfo::exists(secretsFile));
    QString key;
    {
        // The database lives in an inner scope, so it is closed before the CLI opens the same file
        // again.
        Database database;
        database.connect(db);
        // The connection just added is read as id 1; value_or yields an empty secretKey when no
        // row exists, which the next check then rejects.
        key = AccessStore(database).of(1).value_or(StoredAccess{}).secretKey;
    }
    QVERIFY(!key.isEmpty());
    // This store's directory is the work folder, not the CLI's, so a match here can only come from
    // the keyring.
    SecretStore secrets(work.path());
    QCOMPARE(secrets.read(key), QString::fromLatin1(password));

    // The download logs in with the password from the keyring; the saved d1.dat shows the login
    // was accepted.
    QCOMPARE(run({"download", "--connection", "dev"}), 0);
    QVERIFY(QFileInfo::exists(save + QStringLiteral("/d1.dat")));

    // Removing the connection must also delete its keyring entry, so the same key then reads
    // nothing.
    QCOMPARE(run({"connection", "remove", "--name", "dev"}), 0);
    QCOMPARE(secrets.read(key), std::nullopt);
}

QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
