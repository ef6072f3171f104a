/*
 * Stamps files by size, change times and, on Unix, inode, so a changed log file can be noticed.
 * DecodedFile reads a log into a table and an overview that are both reused from file to file;
 * summary then derives the counts, minute, hour and day tables and the overview levels from them.
 * rowsAround and rowsBetween skip the table and binary-search records in the file itself. They
 * rely on the summary's recordsAscending and stamp size, and they add a filler row one second
 * before any record that follows a jump of more than three seconds.
 */
#include "FileSummary.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace vantrel {

#ifdef Q_OS_UNIX
namespace {
FileStamp stampOfStat(const struct stat &st)
{
    FileStamp s;
    s.size = st.st_size;
    // Both times are in nanoseconds.
    s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.inode = st.st_ino;
    return s;
}
} // namespace
#endif

FileStamp stampOf(const QString &path)
{
    FileStamp s;
#ifdef Q_OS_UNIX
    // If stat fails, the stamp keeps its defaults.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        s = stampOfStat(st);
#else
    const QFileInfo info(path);
    if (info.exists()) {
        s.size = info.size();
        // Millisecond times are scaled to nanoseconds here, and the inode keeps its default.
        s.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
        s.changed = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    }
#endif
    return s;
}

std::vector<std::pair<QString, FileStamp>> stampedLogFiles(const QString &folder)
{
    std::vector<std::pair<QString, FileStamp>> files;
#ifdef Q_OS_UNIX
    if (folder.isEmpty())
        return files;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return files;
    std::vector<std::pair<QString, FileStamp>> found;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // Only names ending in .dat, in any case, are taken.
        if (name.size() < 4 || !name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive))
            continue;
        struct stat st;
        // a link counts as the file it points to
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            found.emplace_back(name, stampOfStat(st));
    }
    ::closedir(dir);
    // Names are sorted ignoring case, with ties broken by exact comparison so the order is total:
    // "A.dat" comes before "a.dat".
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        const int byName = a.first.compare(b.first, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a.first < b.first;
    });
    const QDir at(folder);
    files.reserve(found.size());
    for (auto &[name, stamp] : found)
        files.emplace_back(at.filePath(name), stamp);
#else
    for (const QString &path : listLogFiles(folder))
        files.emplace_back(path, stampOf(path));
#endif
    return files;
}

namespace {
bool inTimeOrder(const SampleTable &t)
{
    if (t.compact()) {
        // Four steps at once: the whole file is looked at, as the rows go by.
        using Lanes = qint32 __attribute__((vector_size(16)));
        const qint32 *s = t.secondsData();
        const std::size_t n = t.size();
        Lanes back{};
        std::size_t i = 1;
        // Each lane compares s[i+j] with s[i+j-1]. A decrease sets that lane to -1, and the OR
        // into back keeps it. memcpy avoids alignment needs. For n = 10 the loop checks pairs up
        // to index 8, and the tail loop checks index 9.
        for (; i + 4 <= n; i += 4) {
            Lanes now, before;
            std::memcpy(&now, s + i, sizeof now);
            std::memcpy(&before, s + i - 1, sizeof before);
            back |= now < before;
        }
        bool ordered = (back[0] | back[1] | back[2] | back[3]) == 0;
        for (; i < n; ++i)
            ordered = ordered && s[i] >= s[i - 1];
        return ordered;
    }
    for (std::size_t i = 1; i < t.size(); ++i)
        if (t.time(i) < t.time(i - 1))
            return false;
    return true;
}
} // namespace

bool DecodedFile::read(const QString &path, const FileStamp &before)
{
    // The room of the last file read is kept: a file after file, no fresh
    // memory to touch.
    table.clearRows();
    overview.clear();
    span = {};
    failure.clear();
    changed = false;
    // ConnectTable fills the table and span and sets recordsAscending; the callback passes each
    // block of rows to the overview as it arrives.
    const bool whole = ConnectTable(
        path, table, span, &failure,
        [this](const SampleTable &t, std::size_t from, std::size_t to) {
            overview.add(t, from, to);
        },
        &recordsAscending);
    stats = overview.finish(table);
    // The stamp is compared after reading, so a file that changed during the read is reported as
    // changed.
    changed = !(stampOf(path) == before);
    return whole;
}

FileSummary DecodedFile::summary(const FileStamp &stamp, bool withMinutes) const
{
    FileSummary s;
    s.stamp = stamp;
    // The record count comes from the stamped size, not from the rows; a trailing partial record
    // is not counted.
    s.records =
        stamp.size > kHeaderSize ? std::uint64_t(stamp.size - kHeaderSize) / kRecordSize : 0;
    s.rows = table.size();
    s.span = span;
    s.isInt = !table.empty() && table.compact() && table.isIntAt(0);
    s.ordered = inTimeOrder(table);
    s.recordsAscending = recordsAscending;
    // Without minutes, the tens, hours and days are built from an empty table.
    MinuteTable minutes = withMinutes ? minuteTable(table) : MinuteTable{};
    s.usualStep = minutes.usualStep;
    s.minutes = std::move(minutes.minutes);
    s.minuteCount = std::uint32_t(s.minutes.size());
    s.tens = intervalSums(s.minutes, 10);
    s.hours = intervalsOf(s.minutes, 60);
    s.days = intervalsOf(s.hours, 24 * 60);
    s.finite = stats.count;
    s.lowest = stats.minimum;
    s.highest = stats.maximum;
    s.sum = stats.sum;
    overview.keyRange(s.firstFinite, s.lastFinite);
    // head and tail hold the first and last two rows; a one-row table puts that row in both
    // head[0] and tail[0].
    for (std::size_t i = 0; i < 2 && i < table.size(); ++i) {
        s.head[i] = table[i];
        s.tail[i] = table[table.size() - std::min<std::size_t>(2, table.size()) + i];
    }
    if (overview.empty())
        return s;
    s.whole = overview.whole();
    // Overview level 1 becomes the fine entries, and levels 2 and up become the coarse ones.
    for (int level = 2; level <= overview.levels(); ++level)
        s.coarse.push_back(overview.levelEntries(level));
    s.fine = overview.levelEntries(1);
    s.fineCount = std::uint32_t(s.fine.size());
    return s;
}

std::size_t DecodedFile::bytes() const
{
    // Capacity, not size, is counted, because the rows' room is kept between reads.
    return table.capacity() * SampleTable::kRowBytes + overview.bytes() + sizeof(*this);
}

std::vector<Sample> rowsAround(const QString &path, const FileSummary &s, double t, bool &fromStart,
                               bool &toEnd)
{
    QFile file(path);
    // The binary search needs ascending times, and the file must still be at least as long as when
    // it was summarized for every record index to exist.
    if (!s.recordsAscending || !file.open(QIODevice::ReadOnly) || file.size() < s.stamp.size)
        return {};
    const qint64 records = qint64(s.records);
    const auto secondsAt = [&](qint64 i, qint32 &seconds, quint32 &raw) {
        unsigned char r[kRecordSize];
        if (!file.seek(kHeaderSize + i * kRecordSize)
            || file.read(reinterpret_cast<char *>(r), kRecordSize) != kRecordSize)
            return false;
        seconds = qint32(quint32(r[0]) << 24 | quint32(r[1]) << 16 | quint32(r[2]) << 8 | r[3]);
        // A record's value is big-endian in bytes 5 to 8.
        raw = quint32(r[5]) << 24 | quint32(r[6]) << 16 | quint32(r[7]) << 8 | r[8];
        return true;
    };
    // The first record later than t.
    qint64 low = 0, high = records;
    // low ends at the first record later than t, or at records when none is later.
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        qint32 seconds;
        quint32 raw;
        if (!secondsAt(middle, seconds, raw))
            return {};
        if (sampleTime(seconds) <= t)
            low = middle + 1;
        else
            high = middle;
    }
    // Three records on each side, and the one before them for the filler
    // rule: at least two rows each side of t.
    const qint64 from = std::max<qint64>(0, low - 4), to = std::min(records, low + 3);
    fromStart = from == 0;
    toEnd = to == records;
    std::vector<Sample> rows;
    qint32 previous = 0;
    quint32 previousRaw = 0;
    for (qint64 i = from; i < to; ++i) {
        qint32 seconds;
        quint32 raw;
        if (!secondsAt(i, seconds, raw))
            return {};
        const qint64 step = qint64(seconds) - previous;
        // A filler goes one second before the record and carries the previous record's value.
        const bool filler = i > 0 && (step > 3 || step < -3);
        // The first record read is emitted only when it is the file's first; otherwise it only
        // seeds previous.
        if (i > from || i == 0) {
            rows.push_back({sampleTime(seconds), sampleValue(raw, s.isInt)});
            if (filler)
                rows.push_back(
                    {sampleTime(qint64(seconds) - 1), sampleValue(previousRaw, s.isInt)});
        }
        previous = seconds;
        previousRaw = raw;
    }
    return rows;
}

qint64 rowsBetween(const QString &path, const FileSummary &s, double fromKey, double toKey,
                   const std::function<void(double key, double value)> &visit)
{
    QFile file(path);
    if (!s.recordsAscending || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || file.size() < s.stamp.size)
        return -1;
    const auto keyOf = [](qint64 seconds) { return double(seconds) + SampleOverview::kKeyShift; };
    const auto be32 = [](const unsigned char *p) {
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    };
    // The first record whose key is above `key` (at or above it when
    // `orEqual`); -1 when a record cannot be read.
    const auto firstAbove = [&](double key, bool orEqual) -> qint64 {
        qint64 low = 0, high = qint64(s.records);
        while (low < high) {
            const qint64 middle = low + (high - low) / 2;
            unsigned char at[4];
            if (!file.seek(kHeaderSize + middle * kRecordSize)
                || file.read(reinterpret_cast<char *>(at), 4) != 4)
                return -1;
            const double k = keyOf(qint32(be32(at)));
            if (orEqual ? k < key : k <= key)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    // A gap filler lies a second before its record: records up to a second
    // after the span may add a row to it.
    const qint64 begin = firstAbove(fromKey, true), end = firstAbove(toKey + 1, false);
    if (begin < 0 || end < 0)
        return -1;
    if (begin >= end)
        return 0;
    // Reading from one record earlier keeps the r - kRecordSize read for begin's filler inside the
    // buffer.
    const qint64 from = std::max<qint64>(0, begin - 1); // the record before: a filler's value
    QByteArray bytes((end - from) * kRecordSize, Qt::Uninitialized);
    if (!file.seek(kHeaderSize + from * kRecordSize)
        || file.read(bytes.data(), bytes.size()) != bytes.size())
        return -1;
    const auto *records = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qint64 i = begin; i < end; ++i) {
        const unsigned char *r = records + (i - from) * kRecordSize;
        const qint64 seconds = qint32(be32(r));
        const double key = keyOf(seconds);
        // Records past toKey were read only for their fillers and are not visited themselves.
        if (fromKey <= key && key <= toKey)
            visit(key, sampleValue(be32(r + 5), s.isInt));
        if (i == 0)
            continue; // the first record of a file never gets a filler
        const qint64 step = seconds - qint32(be32(r - kRecordSize));
        if ((step > 3 || step < -3) && fromKey <= key - 1 && key - 1 <= toKey)
            visit(key - 1, sampleValue(be32(r - kRecordSize + 5), s.isInt));
    }
    // The count includes the extra earlier record; it is -1 when a read failed and 0 when no
    // record falls in the range.
    return end - from;
}

} // namespace vantrel
