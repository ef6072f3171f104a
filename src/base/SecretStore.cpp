/*
 * Keeps device passwords by key in the system keyring through QtKeychain, and falls back to a file
 * in the state folder whose lines hold a UTF-8 key, a tab, and the Base64 of the UTF-8 secret.
 * Each keyring job runs to its end through finished(), which spins a local event loop for at most
 * keyringTimeoutMs. write() and remove() keep the two places from disagreeing: a secret that
 * reaches the keyring has its file copy dropped, and removal clears both. readFile() guards the
 * file by throwing when group or others hold any permission bit, and writeFile() calls it first,
 * so a rewrite passes the same check.
 */
#include "SecretStore.h"
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <qt6keychain/keychain.h>
#include <stdexcept>

namespace vantrel {

namespace {

// Service name of every keyring entry; read, write and delete jobs share it, so they address the
// same entries.
const QString kService = QStringLiteral("Vantrel");

// Any one of these bits on the file makes readFile() refuse it; the owner's bits alone pass.
constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                       | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Runs a keyring job to its end; false when it failed or did not answer.
bool finished(QKeychain::Job &job, int timeoutMs)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    // The loop ends either on the job's finished signal or when this timer fires; done tells the
    // two apart afterwards.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // The job lives on the caller's stack, so it must not delete itself once it has finished.
    job.setAutoDelete(false);
    job.start();
    // A job that finished inside start() has already set done, so the loop is skipped rather than
    // left waiting for a signal that came before it began.
    if (!done)
        loop.exec();
    // A timeout leaves done false, so a keyring that does not answer counts as a failure, just
    // like one that reports an error.
    return done && job.error() == QKeychain::NoError;
}

} // namespace

SecretStore::SecretStore(const QString &stateFolder)
    : m_file(QDir(stateFolder).filePath(QString::fromLatin1(kFileName)))
{
}

// Returns Keyring only when the keyring job succeeded in time. On an error or a timeout the secret
// goes to the file, and writeFile() throws if that fails too.
SecretStore::Place SecretStore::write(const QString &key, const QString &secret)
{
    if (useKeyring) {
        QKeychain::WritePasswordJob job(kService);
        job.setKey(key);
        job.setTextData(secret);
        if (finished(job, keyringTimeoutMs)) {
            // An older copy in the file would otherwise outlive the change.
            if (readFile(key))
                writeFile(key, QString());
            return Place::Keyring;
        }
    }
    writeFile(key, secret);
    return Place::File;
}

// When the keyring lacks the key, fails or does not answer, the file is read instead, so secrets
// stored there while the keyring was absent are still found.
std::optional<QString> SecretStore::read(const QString &key) const
{
    if (useKeyring) {
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(key);
        if (finished(job, keyringTimeoutMs))
            return job.textData();
    }
    return readFile(key);
}

void SecretStore::remove(const QString &key)
{
    if (useKeyring) {
        // Its failure is the keyring's absence or a key it never held.
        QKeychain::DeletePasswordJob job(kService);
        job.setKey(key);
        // The result is ignored: the file is cleared whatever the keyring answered.
        finished(job, keyringTimeoutMs);
    }
    // The file is rewritten only when it holds the key, so forgetting an absent key neither
    // creates the file nor needs it to be writable.
    if (readFile(key))
        writeFile(key, QString());
}

std::optional<QString> SecretStore::readFile(const QString &key) const
{
    QFile f(m_file);
    if (!f.exists())
        return std::nullopt;
    // Checked before the key is looked up, so a file open to others throws even when it does not
    // hold the key.
    if (QFileInfo(f).permissions() & kOthers)
        throw std::runtime_error(
            QStringLiteral(
                "A jelszavak fájlját (%1) más felhasználók is olvashatják vagy írhatják, "
                "ezért a program nem használja; csak a tulajdonosa olvashassa (chmod "
                "600).")
                .arg(QDir::toNativeSeparators(m_file))
                .toStdString());
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("A jelszavak fájlja nem olvasható: %1 (%2)")
                                     .arg(QDir::toNativeSeparators(m_file), f.errorString())
                                     .toStdString());
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        // The tab must not be the first byte, so a line with an empty key is skipped, as is a line
        // with no tab. The first line whose key matches wins.
        if (tab > 0 && QString::fromUtf8(line.first(tab)) == key)
            return QString::fromUtf8(QByteArray::fromBase64(line.sliced(tab + 1)));
    }
    return std::nullopt;
}

// Writes the file with the key's line replaced (an empty secret removes it).
void SecretStore::writeFile(const QString &key, const QString &secret) const
{
    QByteArray kept;
    if (QFile old(m_file); old.exists()) {
        readFile(key); // refuses a file others may read
        // Lines of other keys are kept, each ended by a newline again. Lines without a tab are
        // dropped, among them the empty piece after the last newline, and so is every line of this
        // key.
        if (old.open(QIODevice::ReadOnly))
            for (const QByteArray &line : old.readAll().split('\n'))
                if (line.contains('\t') && QString::fromUtf8(line.first(line.indexOf('\t'))) != key)
                    kept += line + '\n';
    }
    // An empty secret adds no line, which is how write() and remove() take a key out of the file.
    if (!secret.isEmpty())
        kept += key.toUtf8() + '\t' + secret.toUtf8().toBase64() + '\n';
    // The state folder may not exist yet when the first secret is written.
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    // QSaveFile renames its temporary file over the old one only in commit(), so any failure
    // before that leaves the previous file as it was.
    QSaveFile f(m_file);
    // The owner's alone before a byte of it is written.
    const bool ok = f.open(QIODevice::WriteOnly)
                    && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
                    && f.write(kept) == kept.size() && f.commit();
    if (!ok)
        throw std::runtime_error(QStringLiteral("A jelszavak fájlja nem írható: %1 (%2)")
                                     .arg(QDir::toNativeSeparators(m_file), f.errorString())
                                     .toStdString());
}

} // namespace vantrel
