#pragma once
#include "SampleTable.h"
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

namespace vantrel {

// The span of the samples loaded since the last reset; 0 means not set.
struct LoadSpan {
    double StartTime = 0;
    double EndTime = 0;
    void widen(double t)
    {
        if (StartTime == 0 || StartTime > t)
            StartTime = t;
        if (EndTime == 0 || EndTime < t)
            EndTime = t;
    }
    void merge(const LoadSpan &o)
    {
        if (o.StartTime != 0)
            widen(o.StartTime);
        if (o.EndTime != 0)
            widen(o.EndTime);
    }
};

// Rows [from, to) were just appended to the table, on the reading thread:
// a consumer takes them while they are still in the processor's cache.
using RowsAppended =
    std::function<void(const SampleTable &table, std::size_t from, std::size_t to)>;

// Progress of the per-file bar: set(position, maximum), then one step per
// file; failed() before the step of a file that could not be read whole.
// appended() follows each part of a file read.
struct FileProgress {
    std::function<void(int position, int maximum)> set;
    std::function<void()> step;
    std::function<void()> failed;
    RowsAppended appended;
};

// Log file: a 12-byte header (byte 3 is the value-type flag: 0 = 32-bit
// integers, else single floats) and 9-byte big-endian records (time in Unix
// seconds, one ignored byte, value).
constexpr int kHeaderSize = 12;
constexpr int kRecordSize = 9;
// The most records one file may hold: three years at one sample a second.
// A larger file is refused rather than read into memory.
constexpr qint64 kMaxRecords = 100'000'000;

// Reads one log file, appending its samples (and gap fillers) to GT and
// widening span. False when the file is missing, shorter than its header,
// holds more records than kMaxRecords or the free memory can take, or could
// not be read to its end; rows read before a failure stay, and
// errorMessage (when given) then says why. recordsAscending (when given)
// tells whether no record read was earlier than the one before it.
bool ConnectTable(const QString &FileName, SampleTable &GT, LoadSpan &span,
                  QString *errorMessage = nullptr, const RowsAppended &appended = {},
                  bool *recordsAscending = nullptr);

// The log files of a folder: regular files, or links to them, matching
// "*.dat" in any letter case, sorted by name without regard to letter case.
QStringList listLogFiles(const QString &folder);

// Reads every log file of a folder into GT, one progress step per file.
void LoadDir(const QString &FileName, SampleTable &GT, LoadSpan &span,
             const FileProgress &progress = {});

// A log file of a folder's listing and its size then (-1 when unknown).
struct LogFile {
    QString path;
    qint64 size = -1;
};
// The records of a listing the reader takes (it refuses larger files).
std::size_t readableRecords(const std::vector<LogFile> &files);
// Reads the files of a listing as LoadDir reads those of its folder.
void LoadFiles(const std::vector<LogFile> &files, SampleTable &GT, LoadSpan &span,
               const FileProgress &progress = {});

// Reads many folders at once, one table per folder, on up to `threads`
// threads (0 = one per core). Each table keeps the order LoadDir gives it and
// span ends as after reading the folders one by one. filesDone counts the
// files read so far, for a progress bar. A failure on any thread is thrown
// here, after every thread has ended.
std::vector<SampleTable> LoadDirs(const QStringList &folders, LoadSpan &span, int threads = 0,
                                  std::atomic<int> *filesDone = nullptr);

} // namespace vantrel
