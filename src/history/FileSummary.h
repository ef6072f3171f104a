#pragma once
#include "MinuteTable.h"
#include "SampleOverview.h"
#include "import/LogReader.h"
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantrel {

// What a log file was at one moment: its size, modification and change
// time (ns) and inode. Equal stamps mean the file was not appended,
// replaced or rewritten in between. The device number is left out: it
// changes when a share is mounted again.
struct FileStamp {
    qint64 size = -1; // -1: the file could not be asked
    qint64 modified = 0, changed = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp &) const = default;
};
FileStamp stampOf(const QString &path);

// The log files of a folder as listLogFiles() lists them, each with its
// stamp, asked once per file relative to the folder: a check of a folder of
// years asks thousands.
std::vector<std::pair<QString, FileStamp>> stampedLogFiles(const QString &folder);

// What a drawing needs of one log file without its rows: how many rows the
// reader makes of it (gap fillers included), their span as the reader
// counts it, the statistics of its finite values and a min/max overview.
//
// The overview is the file's own SampleOverview: `fine` is its first level
// (one entry per bucket of rows), `coarse` the levels above, finest first,
// and `whole` one entry over every row. A drawing keeps the coarse levels
// in memory and reads the fine level where the view needs it.
struct FileSummary {
    using Entry = SampleOverview::Entry;

    FileStamp stamp;
    std::uint64_t records = 0; // records read: the file's length then
    std::uint64_t rows = 0;
    LoadSpan span;
    bool isInt = false;            // the file's value kind
    bool ordered = true;           // its rows are in time order as the reader makes them
    bool recordsAscending = false; // no record earlier than the one before it
    // The finite values: how many, their lowest, highest and sum.
    std::uint64_t finite = 0;
    double lowest = 0, highest = 0, sum = 0;
    // Chart keys of the first and last row with a finite value, in time
    // order (when finite > 0).
    double firstFinite = 0, lastFinite = 0;
    Entry whole; // firstKey and lastKey: the first and last row in time order
    // The first two and the last two rows in the reader's order (as many as
    // there are): what a lookup across the border to the next file needs.
    Sample head[2] = {}, tail[2] = {};
    std::vector<std::vector<Entry>> coarse;
    std::vector<Entry> fine;
    std::uint32_t fineCount = 0; // entries of the fine level, also when not held
    // The minute table (see MinuteTable): its usual step, and its minutes,
    // kept on disk and read where an averaged line needs them.
    std::uint32_t usualStep = 0;
    std::vector<MinuteEntry> minutes;
    std::uint32_t minuteCount = 0; // also when not held
    // The same by the hour and by the day: a few entries a file, kept with
    // the summary, so that hourly and daily means read no file.
    std::vector<MinuteEntry> hours, days;
    // By ten minutes, only their sums and counts: what "10 perc" means draw
    // from, held with the summary, so that a drawing of a year reads no
    // minute table (144 entries of 24 bytes a day file).
    std::vector<IntervalSum> tens;

    bool empty() const { return rows == 0; }
};

// A log file's rows as the reader makes them, with their overview, span and
// statistics: what a close view or a summary is made of.
struct DecodedFile {
    SampleTable table;
    SampleOverview overview;
    SampleStats stats;
    LoadSpan span;
    QString failure;      // why the file could not be read whole; its rows up to there stay
    bool changed = false; // the file's stamp differed after the reading from `before`
    bool recordsAscending = false;

    // Reads the file anew; false when it could not be read whole.
    bool read(const QString &path, const FileStamp &before);
    // The summary of what was read, made of a file with this stamp; its
    // minute table left empty when not asked for.
    FileSummary summary(const FileStamp &stamp, bool withMinutes = true) const;
    std::size_t bytes() const;
};

// The rows a file's records around time t (days) make, as the reader makes
// them, without reading the file whole: for a file whose records ascend,
// from a binary search over its records. Enough rows on each side of t for
// a look-up (see sampleAt), or the file's first or last rows where t lies
// near its start or end; first tells the position of the first row handed
// back among the file's rows (0 or not). Empty when the file cannot be read
// as summarised.
std::vector<Sample> rowsAround(const QString &path, const FileSummary &s, double t, bool &fromStart,
                               bool &toEnd);

// Hands to visit(key, value), in the reader's order, the rows a file's
// records make whose chart keys lie in [fromKey, toKey], without reading
// the file whole: for a file whose records ascend, from binary searches over
// its records and one read of those between. Returns how many records were
// read in that read, or -1 when the file cannot be read so (its records do
// not ascend, or it is no longer as summarised).
qint64 rowsBetween(const QString &path, const FileSummary &s, double fromKey, double toKey,
                   const std::function<void(double key, double value)> &visit);

} // namespace vantrel
