#pragma once
#include "LineData.h"
#include "import/LogReader.h"
#include <QStringList>
#include <atomic>
#include <memory>
#include <vector>

namespace vantrel {

// What a folder's log files were at one moment: the listing the reader
// reads, with the size, modification and change time (ns) and inode of
// every file. Two equal states mean no file was appended, replaced, added
// or removed in between.
struct FolderState {
    struct File {
        QString path;
        qint64 size = -1;
        qint64 modified = 0, changed = 0; // ns
        quint64 inode = 0, device = 0;
        bool operator==(const File &) const = default;
    };
    std::vector<File> files;
    bool operator==(const FolderState &) const = default;
};
FolderState folderState(const QString &folder);

// Loads chart lines and keeps those of the chart drawn last, so that drawing
// it again reads only folders whose state changed since. Only one chart's
// lines are kept: lines no longer asked for are let go before anything is
// read, so memory holds one chart at a time.
class LineCache {
public:
    struct Line {
        std::shared_ptr<LineData> data;
        LoadSpan span; // of the samples read
    };
    // One line per folder, in the order given; a folder named twice is read
    // once. Reads on up to `threads` threads (0 = one per core); filesTotal
    // is set to the number of log files once the folders are listed, and
    // filesDone counts those read or found unchanged.
    std::vector<Line> load(const QStringList &folders, int threads,
                           std::atomic<int> *filesDone = nullptr,
                           std::atomic<int> *filesTotal = nullptr);
    void clear() { m_kept.clear(); }

private:
    struct Kept {
        QString folder;
        FolderState state; // taken before reading, so a change during it counts
        bool whole = true; // every file read to its end
        Line line;
    };
    std::vector<Kept> m_kept;
};

} // namespace vantrel
