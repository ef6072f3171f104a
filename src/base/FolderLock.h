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
        Unavailable, // the folder cannot hold a lock file (read-only, missing)
    };
    static constexpr const char *kFileName = ".vantrel.lock";

    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Tries once, never waits. The folder is taken by its canonical path, so
    // two spellings of one folder (a link, "..") meet at one lock.
    Outcome tryTake(const QString &folder);
    void release();
    bool held() const;

private:
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
    QByteArray m_path;
#endif
};

} // namespace vantrel
