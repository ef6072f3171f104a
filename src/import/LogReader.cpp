#include "LogReader.h"
#include "base/Parallel.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace vantrel {

namespace {

constexpr qint64 kChunkRecords = 65536; // 576 KiB: stays in cache between read and parse

inline quint32 be32(const unsigned char *p)
{
    quint32 v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline double valueOf(quint32 raw, bool isInt)
{
    return isInt ? double(qint32(raw)) : double(std::bit_cast<float>(raw));
}

// Reader state that carries from one chunk of a file to the next.
struct FileState {
    bool isInt = false;
    bool first = true;
    qint64 prevSeconds = 0;
    quint32 prevRaw = 0;
    double lo = 0, hi = 0; // span of this file's rows; 0 = none yet
};

void parseChunk(const unsigned char *buf, qint64 records, FileState &st, SampleTable &GT)
{
    // Each record adds one row, two with a gap filler.
    Sample *out = GT.appendSpace(std::size_t(records) * 2);
    Sample *const start = out;
    double lo = st.lo, hi = st.hi;
    bool first = st.first;
    qint64 prevSeconds = st.prevSeconds;
    quint32 prevRaw = st.prevRaw;
    const bool isInt = st.isInt;
    for (qint64 i = 0; i < records; ++i, buf += kRecordSize) {
        const qint64 seconds = qint32(be32(buf));
        const quint32 raw = be32(buf + 5);
        double t = sampleTime(seconds);
        *out++ = {t, valueOf(raw, isInt)};
        if (!first) {
            const qint64 diff = seconds - prevSeconds;
            if (diff > 3 || diff < -3) [[unlikely]] {
                t = sampleTime(seconds - 1); // one second before, with the previous value
                *out++ = {t, valueOf(prevRaw, isInt)};
            }
        }
        if (lo == 0 || lo > t)
            lo = t;
        if (hi == 0 || hi < t)
            hi = t;
        prevSeconds = seconds;
        prevRaw = raw;
        first = false;
    }
    GT.commit(std::size_t(out - start));
    st.lo = lo;
    st.hi = hi;
    st.first = first;
    st.prevSeconds = prevSeconds;
    st.prevRaw = prevRaw;
}

} // namespace

bool ConnectTable(const QString &FileName, SampleTable &GT, LoadSpan &span)
{
    QFile file(FileName);
    if (!file.exists())
        return false;
    // Read-only: a log file that is write-protected or held open by the
    // device software must still be readable.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    unsigned char header[kHeaderSize];
    if (file.read(reinterpret_cast<char *>(header), kHeaderSize) != kHeaderSize)
        return false;
    FileState st;
    st.isInt = header[3] == 0;
    qint64 remaining = file.size() - kHeaderSize;
    GT.reserve(GT.size() + std::size_t(remaining / kRecordSize) + 16);

    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunkRecords * kRecordSize]);
    bool ok = true;
    qint64 carry = 0; // bytes of a record cut by the chunk border
    while (remaining > 0) {
        const qint64 want = std::min(remaining, kChunkRecords * kRecordSize - carry);
        const qint64 got = file.read(reinterpret_cast<char *>(buffer.get()) + carry, want);
        if (got <= 0) {
            ok = false;
            break;
        }
        remaining -= got;
        const qint64 bytes = carry + got;
        const qint64 records = bytes / kRecordSize;
        parseChunk(buffer.get(), records, st, GT);
        carry = bytes - records * kRecordSize;
        if (carry)
            std::memmove(buffer.get(), buffer.get() + records * kRecordSize, size_t(carry));
    }
    if (st.lo != 0)
        span.widen(st.lo);
    if (st.hi != 0)
        span.widen(st.hi);
    return ok;
}

QStringList listLogFiles(const QString &folder)
{
    QStringList paths;
    if (folder.isEmpty())
        return paths;
    QDirIterator it(folder, {QStringLiteral("*.dat")}, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            paths << info.filePath();
    }
    return paths;
}

void LoadDir(const QString &FileName, SampleTable &GT, LoadSpan &span, const FileProgress &progress)
{
    const QStringList paths = listLogFiles(FileName);
    if (progress.set)
        progress.set(0, int(paths.size()));
    qint64 total = 0;
    for (const QString &p : paths)
        total += QFileInfo(p).size() / kRecordSize;
    GT.reserve(GT.size() + std::size_t(total) + 16);
    for (const QString &p : paths) {
        if (!ConnectTable(p, GT, span) && progress.failed)
            progress.failed();
        if (progress.step)
            progress.step();
    }
}

std::vector<SampleTable> LoadDirs(const QStringList &folders, LoadSpan &span, int threads,
                                  std::atomic<int> *filesDone)
{
    std::vector<SampleTable> tables(folders.size());
    std::vector<LoadSpan> spans(folders.size());
    parallelFor(tables.size(), threads, [&](std::size_t i) {
        FileProgress progress;
        if (filesDone)
            progress.step = [filesDone] { filesDone->fetch_add(1); };
        LoadDir(folders[qsizetype(i)], tables[i], spans[i], progress);
    });
    for (const LoadSpan &s : spans)
        span.merge(s);
    return tables;
}

} // namespace vantrel
