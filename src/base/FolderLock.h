#pragma once
#include <QByteArray>
#include <QString>

namespace vantrel {

// An advisory lock on a folder, shared by every process on this machine
// that takes it: the program and any number of vantrel-cli runs. It is the
// system's lock on a hidden file inside the folder, there while it is held,
// so it goes when its holder releases it, ends or dies (a file left by a
// holder that died is taken over). A folder on a share written
// from two machines is not protected by it.
class FolderLock {
public:
    enum class Outcome {
        Taken,       // held by this object until release()
        Busy,        // another holder has it
        Missing,     // the folder does not exist
        Failed,      // the folder cannot hold a lock now: reason() says why
        Unsupported, // its file system takes no locks: nothing is held, reason() says so
    };
    static constexpr const char *kFileName = ".vantrel.lock";

    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Tries once, never waits. The folder is taken by its canonical path, so
    // two spellings of one folder (a link, "..") meet at one lock. The lock
    // file itself is never reached through a link: a link in its place is
    // removed (never what it points to) and the file made anew; anything
    // else in its place that is no regular file fails the lock.
    Outcome tryTake(const QString &folder);
    void release();
    bool held() const;
    // Why the last tryTake() failed or found no lock support.
    QString reason() const { return m_reason; }
#ifndef Q_OS_WIN
    // The system's flock(); a test puts a file system without locks in its place.
    static int (*lockCall)(int fd, int operation);
#endif

private:
    QString m_reason;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int openLockFile(const QByteArray &name);
    int m_fd = -1;
    QByteArray m_path;
#endif
};

} // namespace vantrel
