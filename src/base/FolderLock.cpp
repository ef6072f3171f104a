#include "FolderLock.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {

FolderLock::Outcome FolderLock::tryTake(const QString &folder)
{
    release();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return Outcome::Unavailable;
    const QString path = QDir(canonical).filePath(QLatin1String(kFileName));
#ifdef Q_OS_WIN
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
                           GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Outcome::Unavailable;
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
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return Outcome::Unavailable;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            return busy ? Outcome::Busy : Outcome::Unavailable;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0
            && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            break;
        ::close(fd);
    }
    m_path = name;
    m_fd = fd;
#endif
    return Outcome::Taken;
}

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
