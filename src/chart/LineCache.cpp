/*
 * Lists each folder's log files together with their stamps. It reuses the kept line of any folder
 * whose listing matches the last load exactly and whose previous read was whole, and reads every
 * other folder in parallel. Each read feeds an overview as the rows arrive, and prepareLine then
 * finishes the statistics. After a load, m_kept holds exactly this call's distinct folders, which
 * the next load compares against.
 */
#include "LineCache.h"
#include "base/Parallel.h"
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace vantrel {

FolderState folderState(const QString &folder)
{
    FolderState state;
    for (const QString &path : listLogFiles(folder)) {
        FolderState::File f;
        f.path = path;
#ifdef Q_OS_UNIX
        struct stat st;
        // If stat fails, the file keeps size -1 and zero stamps, so a later successful stat
        // compares as a change.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            f.size = st.st_size;
            // Seconds times 10^9 plus the nanosecond part. For example, 3 s and 5 ns give
            // 3000000005.
            f.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            f.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
            f.inode = st.st_ino;
            f.device = st.st_dev;
        }
#else
        const QFileInfo info(path);
        f.size = info.size();
        // Here the stamps have only millisecond precision, scaled to nanoseconds, and inode and
        // device stay 0.
        f.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
        f.changed = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
#endif
        state.files.push_back(std::move(f));
    }
    return state;
}

std::vector<LineCache::Line> LineCache::load(const QStringList &folders, int threads,
                                             std::atomic<int> *filesDone,
                                             std::atomic<int> *filesTotal)
{
    QStringList distinct = folders;
    distinct.removeDuplicates();
    std::vector<Kept> now(std::size_t(distinct.size()));
    // Every folder's listing with its files' stamps, side by side: the
    // reading takes the same listing.
    parallelFor(now.size(), threads, [&](std::size_t i) {
        now[i].folder = distinct[qsizetype(i)];
        now[i].state = folderState(now[i].folder);
    });
    int total = 0;
    std::vector<std::size_t> toRead;
    for (std::size_t i = 0; i < now.size(); ++i) {
        Kept &k = now[i];
        total += int(k.state.files.size());
        const auto same = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept &old) {
            // The whole flag is required for a match, so a folder whose previous read failed
            // partway is read again even if its files are unchanged.
            return old.whole && old.folder == k.folder && old.state == k.state;
        });
        if (same != m_kept.end()) {
            // The line is moved out of m_kept, which is cleared right after this loop.
            k.line = std::move(same->line);
            if (filesDone)
                filesDone->fetch_add(int(k.state.files.size()));
        } else {
            // Indices into now, so each reader thread writes only its own entry.
            toRead.push_back(i);
        }
    }
    if (filesTotal)
        *filesTotal = total;
    m_kept.clear(); // whatever was not taken over goes before the reading starts

    parallelFor(toRead.size(), threads, [&](std::size_t i) {
        Kept &k = now[toRead[i]];
        FileProgress progress;
        if (filesDone)
            progress.step = [filesDone] { filesDone->fetch_add(1); };
        // The flag lives in this folder's own entry, which only this thread touches.
        progress.failed = [&k] { k.whole = false; };
        std::vector<LogFile> files;
        files.reserve(k.state.files.size());
        for (const FolderState::File &f : k.state.files)
            files.push_back({f.path, f.size});
        // The overview takes each part of a file as soon as it is read.
        SampleOverview overview;
        try {
            // readableRecords gives a size to reserve in advance. If that allocation fails, the
            // overview grows row by row instead.
            overview.reserve(readableRecords(files));
        } catch (const std::bad_alloc &) {
            // the overview then grows as the rows come
        }
        progress.appended = [&overview](const SampleTable &t, std::size_t from, std::size_t to) {
            overview.add(t, from, to);
        };
        SampleTable table;
        LoadFiles(files, table, k.line.span, progress);
        k.line.data = prepareLine(std::move(table), std::move(overview));
    });
    m_kept = std::move(now);

    std::vector<Line> lines;
    lines.reserve(std::size_t(folders.size()));
    for (const QString &folder : folders)
        lines.push_back(m_kept[std::size_t(distinct.indexOf(folder))].line);
    return lines;
}

} // namespace vantrel
