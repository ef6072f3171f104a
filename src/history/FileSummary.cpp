#include "FileSummary.h"
#include <QFile>
#include <QFileInfo>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace vantrel {

FileStamp stampOf(const QString &path)
{
    FileStamp s;
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.size = st.st_size;
        s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        s.inode = st.st_ino;
    }
#else
    const QFileInfo info(path);
    if (info.exists()) {
        s.size = info.size();
        s.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
        s.changed = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    }
#endif
    return s;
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
    table.clear();
    overview = SampleOverview();
    span = {};
    failure.clear();
    changed = false;
    const bool whole = ConnectTable(path, table, span, &failure,
                                    [this](const SampleTable &t, std::size_t from, std::size_t to) {
                                        overview.add(t, from, to);
                                    });
    stats = overview.finish(table);
    changed = !(stampOf(path) == before);
    return whole;
}

FileSummary DecodedFile::summary(const FileStamp &stamp) const
{
    FileSummary s;
    s.stamp = stamp;
    s.records =
        stamp.size > kHeaderSize ? std::uint64_t(stamp.size - kHeaderSize) / kRecordSize : 0;
    s.rows = table.size();
    s.span = span;
    s.isInt = !table.empty() && table.compact() && table.isIntAt(0);
    s.ordered = inTimeOrder(table);
    s.finite = stats.count;
    s.lowest = stats.minimum;
    s.highest = stats.maximum;
    s.sum = stats.sum;
    overview.keyRange(s.firstFinite, s.lastFinite);
    for (std::size_t i = 0; i < 2 && i < table.size(); ++i) {
        s.head[i] = table[i];
        s.tail[i] = table[table.size() - std::min<std::size_t>(2, table.size()) + i];
    }
    if (overview.empty())
        return s;
    s.whole = overview.whole();
    for (int level = 2; level <= overview.levels(); ++level)
        s.coarse.push_back(overview.levelEntries(level));
    s.fine = overview.levelEntries(1);
    s.fineCount = std::uint32_t(s.fine.size());
    return s;
}

std::size_t DecodedFile::bytes() const
{
    return table.capacity() * SampleTable::kRowBytes + overview.bytes() + sizeof(*this);
}

} // namespace vantrel
