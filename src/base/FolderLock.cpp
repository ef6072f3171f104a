#include "FolderLock.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace {
const QString kNotRegular = QStringLiteral(
    "A zárolófájl (.vantrel.lock) helyén nem szabályos fájl áll (mappa vagy más különleges "
    "bejegyzés).");

#ifndef Q_OS_WIN
QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Why the lock file could not be opened or made, by the system's error.
QString openFailure(int error)
{
    switch (error) {
    case EISDIR: return kNotRegular;
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Túl sok a nyitott fájl, a zárolófájl (.vantrel.lock) nem nyitható "
                              "meg (")
               + systemText(error) + QStringLiteral(").");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("A mappa nem írható, a zárolófájl (.vantrel.lock) nem hozható "
                              "létre (")
               + systemText(error) + QStringLiteral(").");
    default:
        return QStringLiteral("A zárolófájl (.vantrel.lock) nem nyitható meg (") + systemText(error)
               + QStringLiteral(").");
    }
}
#endif
} // namespace

#ifndef Q_OS_WIN
int (*FolderLock::lockCall)(int, int) = ::flock;
#endif

FolderLock::Outcome FolderLock::tryTake(const QString &folder)
{
    release();
    m_reason.clear();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
        return Outcome::Missing;
    const QString path = QDir(canonical).filePath(QLatin1String(kFileName));
#ifdef Q_OS_WIN
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
                           GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_reason = QStringLiteral("A zárolófájl (.vantrel.lock) nem nyitható meg.");
        return Outcome::Failed;
    }
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        CloseHandle(h);
        return Outcome::Busy;
    }
    m_handle = h;
#else
    // flock, not fcntl: its lock belongs to the open file, so two downloads
    // of one folder within one process exclude each other as well. The
    // holder removes the file when it lets go; a lock taken on a file that
    // was removed meanwhile is no lock, so it is taken again.
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    for (;;) {
        fd = openLockFile(name);
        if (fd < 0)
            return Outcome::Failed;
        if (lockCall(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Outcome::Busy;
            if (error == ENOLCK || error == EOPNOTSUPP) {
                // A share that takes no locks: the download goes on without one.
                ::unlink(name.constData());
                m_reason = QStringLiteral("A mappa fájlrendszere nem támogatja a zárolást (")
                           + systemText(error) + QStringLiteral(").");
                return Outcome::Unsupported;
            }
            m_reason = QStringLiteral("A mappa nem zárolható (") + systemText(error)
                       + QStringLiteral(").");
            return Outcome::Failed;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0
            && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            break;
        ::close(fd);
    }
    m_path = name;
    m_fd = fd;
#endif
    return Outcome::Taken;
}

#ifndef Q_OS_WIN
int FolderLock::openLockFile(const QByteArray &name)
{
    // A link in the lock file's place would make the lock create or hold a
    // file wherever it points: the link goes, what it points to stays. Not
    // blocking, so that a pipe in its place is refused rather than waited on.
    for (int links = 0; links < 8; ++links) {
        const int fd =
            ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                return fd;
            ::close(fd);
            m_reason = kNotRegular;
            return -1;
        }
        const int error = errno;
        struct stat st {};
        if (error != ELOOP || ::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            m_reason = openFailure(error);
            return -1;
        }
        if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            m_reason = openFailure(errno);
            return -1;
        }
    }
    m_reason = openFailure(ELOOP);
    return -1;
}
#endif

void FolderLock::release()
{
#ifdef Q_OS_WIN
    if (m_handle)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
#else
    // Removed before it is let go, so that nobody takes a lock on it after.
    if (m_fd >= 0) {
        ::unlink(m_path.constData());
        ::close(m_fd);
    }
    m_fd = -1;
#endif
}

bool FolderLock::held() const
{
#ifdef Q_OS_WIN
    return m_handle != nullptr;
#else
    return m_fd >= 0;
#endif
}

} // namespace vantrel
