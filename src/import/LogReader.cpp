#include "LogReader.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>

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

// Bytes of memory the system can still hand out without swapping, or -1
// where it does not tell.
qint64 availableMemory()
{
#ifdef Q_OS_LINUX
    // The kernel grants address space beyond what it has (overcommit), so a
    // failed allocation cannot be waited for: its own estimate is asked.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (QByteArray line; !(line = meminfo.readLine()).isEmpty();) {
            const QList<QByteArray> fields = line.simplified().split(' '); // name, amount, "kB"
            if (fields.value(0) == "MemAvailable:") {
                bool ok = false;
                const qint64 kib = fields.value(1).toLongLong(&ok);
                return ok ? kib * 1024 : -1;
            }
        }
    }
#endif
    return -1;
}

// Why a file of this many records is not read; empty when it may be.
QString refusal(const QString &shown, qint64 records)
{
    if (records > kMaxRecords)
        return QStringLiteral("A log fájl túl nagy: %1 (%2 rekord, legfeljebb %3 olvasható be).")
            .arg(shown)
            .arg(records)
            .arg(kMaxRecords);
    const qint64 needed = records * qint64(sizeof(Sample));
    const qint64 available = availableMemory();
    if (available >= 0 && needed > available)
        return QStringLiteral("A log fájl nem fér el a szabad memóriában: %1 "
                              "(%2 MB kellene, %3 MB szabad).")
            .arg(shown)
            .arg(needed >> 20)
            .arg(available >> 20);
    return {};
}

} // namespace

bool ConnectTable(const QString &FileName, SampleTable &GT, LoadSpan &span, QString *errorMessage)
{
    const auto fail = [errorMessage](const QString &why) {
        if (errorMessage)
            *errorMessage = why;
        return false;
    };
    const QString shown = QDir::toNativeSeparators(FileName);
    QFile file(FileName);
    if (!file.exists())
        return fail(QStringLiteral("A log fájl nem létezik: ") + shown);
    // Read-only: a log file that is write-protected or held open by the
    // device software must still be readable.
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("A log fájlt nem sikerült megnyitni: %1 (%2)")
                        .arg(shown, file.errorString()));
    unsigned char header[kHeaderSize];
    if (file.read(reinterpret_cast<char *>(header), kHeaderSize) != kHeaderSize)
        return fail(QStringLiteral("A log fájl rövidebb a %1 bájtos fejlécnél: %2")
                        .arg(kHeaderSize)
                        .arg(shown));
    qint64 remaining = file.size() - kHeaderSize;
    const qint64 records = remaining / kRecordSize;
    if (const QString why = refusal(shown, records); !why.isEmpty())
        return fail(why);

    FileState st;
    st.isInt = header[3] == 0;
    QString failure;
    try {
        GT.reserve(GT.size() + std::size_t(records) + 16);
        thread_local std::unique_ptr<unsigned char[]> buffer(
            new unsigned char[kChunkRecords * kRecordSize]);
        qint64 carry = 0; // bytes of a record cut by the chunk border
        while (remaining > 0) {
            const qint64 want = std::min(remaining, kChunkRecords * kRecordSize - carry);
            const qint64 got = file.read(reinterpret_cast<char *>(buffer.get()) + carry, want);
            if (got <= 0) {
                failure = QStringLiteral("A log fájlt nem sikerült végig olvasni: ") + shown;
                if (file.error() != QFileDevice::NoError)
                    failure += QStringLiteral(" (%1)").arg(file.errorString());
                break;
            }
            remaining -= got;
            const qint64 bytes = carry + got;
            const qint64 whole = bytes / kRecordSize;
            parseChunk(buffer.get(), whole, st, GT);
            carry = bytes - whole * kRecordSize;
            if (carry)
                std::memmove(buffer.get(), buffer.get() + whole * kRecordSize, size_t(carry));
        }
    } catch (const std::bad_alloc &) {
        failure = QStringLiteral("Elfogyott a memória a log fájl olvasása közben: ") + shown;
    }
    // A chunk's rows and its span are committed together, so the span
    // covers exactly the rows kept.
    if (st.lo != 0)
        span.widen(st.lo);
    if (st.hi != 0)
        span.widen(st.hi);
    return failure.isEmpty() || fail(failure);
}

QStringList listLogFiles(const QString &folder)
{
    QStringList paths;
    if (folder.isEmpty())
        return paths;
    QFileInfoList entries = QDir(folder).entryInfoList(
        {QStringLiteral("*.dat")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    // Devices name their files so that name order is time order; names that
    // differ only in letter case still get a fixed order.
    std::sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const int byName = a.fileName().compare(b.fileName(), Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a.fileName() < b.fileName();
    });
    for (const QFileInfo &info : entries)
        if (info.isFile()) // a link counts as the file it points to
            paths << info.filePath();
    return paths;
}

void LoadDir(const QString &FileName, SampleTable &GT, LoadSpan &span, const FileProgress &progress)
{
    const QStringList paths = listLogFiles(FileName);
    if (progress.set)
        progress.set(0, int(paths.size()));
    for (const QString &p : paths) {
        ConnectTable(p, GT, span);
        if (progress.step)
            progress.step();
    }
}

std::vector<SampleTable> LoadDirs(const QStringList &folders, LoadSpan &span, int threads,
                                  std::atomic<int> *filesDone)
{
    std::vector<SampleTable> tables(folders.size());
    std::vector<LoadSpan> spans(folders.size());
    std::atomic<int> next{0};
    std::vector<std::exception_ptr> failures(folders.size());
    auto worker = [&] {
        for (int i; (i = next.fetch_add(1)) < folders.size();) {
            FileProgress progress;
            if (filesDone)
                progress.step = [filesDone] { filesDone->fetch_add(1); };
            // An exception must not leave a thread: that ends the program.
            try {
                LoadDir(folders[i], tables[i], spans[i], progress);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    int n = threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
    n = std::min<int>(n, int(folders.size()));
    std::vector<std::thread> pool;
    for (int i = 1; i < n; ++i)
        pool.emplace_back(worker);
    worker();
    for (auto &t : pool)
        t.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    for (const LoadSpan &s : spans)
        span.merge(s);
    return tables;
}

} // namespace vantrel
