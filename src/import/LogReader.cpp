#include "LogReader.h"
#include "base/Parallel.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace {

constexpr qint64 kChunkRecords = 65536; // 576 KiB: stays in cache between read and parse

inline quint32 be32(const unsigned char *p)
{
    quint32 v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

// Reader state that carries from one chunk of a file to the next.
struct FileState {
    bool isInt = false;
    bool first = true;
    qint32 prevSeconds = 0;
    quint32 prevRaw = 0;
    // Seconds of the earliest and latest row appended for a record: sample
    // times grow with the seconds, so the span follows from these two.
    bool any = false;
    qint64 lo = 0, hi = 0;
    bool stepsBack = false; // a record earlier than the one before it
};

// Row by row, for any table: a wide one, or rows that would not fit a
// compact one (a filler before the first 32-bit second).
void appendRows(const unsigned char *buf, qint64 records, FileState &st, SampleTable &GT)
{
    for (qint64 i = 0; i < records; ++i, buf += kRecordSize) {
        const qint32 seconds = qint32(be32(buf));
        const quint32 raw = be32(buf + 5);
        GT.append(sampleTime(seconds), sampleValue(raw, st.isInt));
        qint64 last = seconds;
        const qint64 diff = qint64(seconds) - st.prevSeconds;
        if (!st.first && (diff > 3 || diff < -3)) {
            last = qint64(seconds) - 1; // one second before, with the previous value
            GT.append(sampleTime(last), sampleValue(st.prevRaw, st.isInt));
        }
        st.lo = st.any ? std::min(st.lo, last) : last;
        st.hi = st.any ? std::max(st.hi, last) : last;
        st.any = true;
        st.stepsBack = st.stepsBack || (!st.first && seconds < st.prevSeconds);
        st.prevSeconds = seconds;
        st.prevRaw = raw;
        st.first = false;
    }
}

void parsePart(const unsigned char *buf, qint64 records, FileState &st, SampleTable &GT)
{
    // Each record adds one row, two with a gap filler.
    const SampleTable::Space space = GT.appendSpace(std::size_t(records) * 2, st.isInt);
    if (!space.seconds) {
        appendRows(buf, records, st, GT);
        return;
    }
    const unsigned char *const end = buf + records * kRecordSize;
    qint32 *seconds = space.seconds;
    quint32 *raws = space.raw;
    if (st.first) { // the first record of a file never gets a filler
        st.prevSeconds = *seconds++ = qint32(be32(buf));
        st.prevRaw = *raws++ = be32(buf + 5);
        st.lo = st.hi = st.prevSeconds;
        st.any = true;
        st.first = false;
        buf += kRecordSize;
    }
    // Here every row is a whole 32-bit second, so is the span.
    qint32 prevSeconds = st.prevSeconds;
    quint32 prevRaw = st.prevRaw;
    qint32 lo = qint32(st.lo), hi = qint32(st.hi);
    unsigned back = 0;
    for (; buf != end; buf += kRecordSize) {
        const qint32 now = qint32(be32(buf));
        const quint32 raw = be32(buf + 5);
        back |= unsigned(now < prevSeconds);
        *seconds++ = now;
        *raws++ = raw;
        qint32 last = now;
        if (quint64(qint64(now) - prevSeconds + 3) > 6) [[unlikely]] {
            if (now == std::numeric_limits<qint32>::min())
                break;      // its filler would lie before the first 32-bit second
            last = now - 1; // one second before, with the previous value
            *seconds++ = last;
            *raws++ = prevRaw;
        }
        lo = std::min(lo, last);
        hi = std::max(hi, last);
        prevSeconds = now;
        prevRaw = raw;
    }
    GT.commit(std::size_t(seconds - space.seconds));
    st.stepsBack = st.stepsBack || back;
    st.lo = lo;
    st.hi = hi;
    st.prevSeconds = prevSeconds;
    st.prevRaw = prevRaw;
    if (buf != end) { // the record at buf is in, its filler is not
        const qint32 now = qint32(be32(buf));
        st.stepsBack = st.stepsBack || now < prevSeconds;
        GT.append(sampleTime(qint64(now) - 1), sampleValue(prevRaw, st.isInt));
        st.lo = qint64(now) - 1;
        st.prevSeconds = now;
        st.prevRaw = be32(buf + 5);
        appendRows(buf + kRecordSize, (end - buf) / kRecordSize - 1, st, GT);
    }
}

void parseChunk(const unsigned char *buf, qint64 records, FileState &st, SampleTable &GT)
{
    // In parts that fit the room the table has: a folder's table is made
    // as large as its records, and rarely needs more for gap fillers.
    while (records > 0) {
        const qint64 room = qint64(GT.capacity() - GT.size()) / 2;
        const qint64 part = room > 0 ? std::min(records, room) : records;
        parsePart(buf, part, st, GT);
        buf += part * kRecordSize;
        records -= part;
    }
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
            .arg(shown, QString::number(records), QString::number(kMaxRecords));
    const qint64 needed = records * qint64(SampleTable::kRowBytes);
    const qint64 available = availableMemory();
    if (available >= 0 && needed > available)
        return QStringLiteral("A log fájl nem fér el a szabad memóriában: %1 "
                              "(%2 MB kellene, %3 MB szabad).")
            .arg(shown, QString::number(needed >> 20), QString::number(available >> 20));
    return {};
}

// Opens a log file for reading and tells its length at that moment, which
// is as far as it is read: a log the device still appends to is read up to
// there. Only a regular file is taken: the length of a device, a pipe or a
// folder says nothing of what reading it gives, and opening a pipe would
// wait for a writer. Empty when opened, else why not.
QString openLogFile(QFile &file, const QString &shown, qint64 &length)
{
    const QString notRegular = QStringLiteral("A log fájl nem közönséges fájl: ") + shown;
    const auto cannotOpen = [&shown](const QString &reason) {
        return QStringLiteral("A log fájlt nem sikerült megnyitni: ") + shown + QStringLiteral(" (")
               + reason + QLatin1Char(')');
    };
#ifdef Q_OS_UNIX
    // Not blocking, so that a pipe put in the file's place is refused rather
    // than waited on; whether it is regular is asked of what was opened.
    const int fd =
        ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cannotOpen(qt_error_string(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return cannotOpen(file.errorString());
    }
    length = st.st_size;
#else
    if (!QFileInfo(file.fileName()).isFile())
        return notRegular;
    if (!file.open(QIODevice::ReadOnly))
        return cannotOpen(file.errorString());
    length = file.size();
#endif
    return {};
}

} // namespace

bool ConnectTable(const QString &FileName, SampleTable &GT, LoadSpan &span, QString *errorMessage,
                  const RowsAppended &appended, bool *recordsAscending)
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
    qint64 length = 0;
    if (const QString why = openLogFile(file, shown, length); !why.isEmpty())
        return fail(why);
    if (length < kHeaderSize)
        return fail(QStringLiteral("A log fájl rövidebb a %1 bájtos fejlécnél: %2")
                        .arg(QString::number(kHeaderSize), shown));
    const QString shrank = QStringLiteral("A log fájl olvasás közben rövidebb lett: ") + shown;
    unsigned char header[kHeaderSize];
    if (file.read(reinterpret_cast<char *>(header), kHeaderSize) != kHeaderSize)
        return fail(shrank);
    qint64 remaining = length - kHeaderSize;
    const qint64 records = remaining / kRecordSize;
    if (const QString why = refusal(shown, records); !why.isEmpty())
        return fail(why);

    FileState st;
    st.isInt = header[3] == 0;
    QString failure;
    try {
        GT.reserve(GT.size() + std::size_t(records));
        thread_local std::unique_ptr<unsigned char[]> buffer(
            new unsigned char[kChunkRecords * kRecordSize]);
        qint64 carry = 0; // bytes of a record cut by the chunk border
        while (remaining > 0) {
            const qint64 want = std::min(remaining, kChunkRecords * kRecordSize - carry);
            const qint64 got = file.read(reinterpret_cast<char *>(buffer.get()) + carry, want);
            if (got < 0) {
                failure = QStringLiteral("A log fájlt nem sikerült végig olvasni: ") + shown
                          + QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
                break;
            }
            if (got == 0) { // cut shorter since it was opened
                failure = shrank;
                break;
            }
            remaining -= got;
            const qint64 bytes = carry + got;
            const qint64 whole = bytes / kRecordSize;
            const std::size_t before = GT.size();
            parseChunk(buffer.get(), whole, st, GT);
            if (appended && GT.size() > before)
                appended(GT, before, GT.size());
            carry = bytes - whole * kRecordSize;
            if (carry)
                std::memmove(buffer.get(), buffer.get() + whole * kRecordSize, size_t(carry));
        }
    } catch (const std::bad_alloc &) {
        failure = QStringLiteral("Elfogyott a memória a log fájl olvasása közben: ") + shown;
    }
    if (recordsAscending)
        *recordsAscending = !st.stepsBack;
    // The span takes in every record whose rows are all in.
    if (st.any) {
        span.widen(sampleTime(st.lo));
        span.widen(sampleTime(st.hi));
    }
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
    std::vector<LogFile> files;
    for (const QString &p : listLogFiles(FileName))
        files.push_back({p, QFileInfo(p).size()});
    LoadFiles(files, GT, span, progress);
}

std::size_t readableRecords(const std::vector<LogFile> &files)
{
    std::size_t records = 0;
    for (const LogFile &f : files)
        if (const qint64 n = std::max<qint64>(0, f.size - kHeaderSize) / kRecordSize;
            n <= kMaxRecords)
            records += std::size_t(n);
    return records;
}

void LoadFiles(const std::vector<LogFile> &files, SampleTable &GT, LoadSpan &span,
               const FileProgress &progress)
{
    if (progress.set)
        progress.set(0, int(files.size()));
    // One allocation for the whole folder, with room for a gap filler every
    // eighth record: the table does not move while it fills, and takes the
    // memory a freed table of the same line left. Room never written to
    // costs no memory.
    const std::size_t records = readableRecords(files);
    try {
        GT.reserve(GT.size() + records + records / 8);
    } catch (const std::bad_alloc &) {
        // Each file then asks for its own room and says when it gets none.
    }
    for (const LogFile &f : files) {
        if (!ConnectTable(f.path, GT, span, nullptr, progress.appended) && progress.failed)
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
