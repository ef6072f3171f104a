// Log reader throughput: generates a folder of log files, then times the
// reader against plain read() of the same bytes into a reused buffer.
//   bench_reader [files=30] [records=1000000]
#include "import/LogReader.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace vantrel;

static long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

static void generate(const QString &path, int records, bool isInt, quint32 seed)
{
    std::vector<unsigned char> b(12 + size_t(records) * 9);
    b[3] = isInt ? 0 : 1;
    quint32 t = 1600000000u + seed * 86400u;
    for (int i = 0; i < records; ++i) {
        unsigned char *r = b.data() + 12 + size_t(i) * 9;
        t += (i % 5000 == 4999) ? 30 : 1; // a gap now and then
        const float f = 20.0f + float(i % 1000) * 0.01f;
        quint32 v;
        if (isInt)
            v = quint32(i % 100000);
        else
            memcpy(&v, &f, 4);
        r[0] = t >> 24; r[1] = t >> 16; r[2] = t >> 8; r[3] = t;
        r[5] = v >> 24; r[6] = v >> 16; r[7] = v >> 8; r[8] = v;
    }
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char *>(b.data()), qint64(b.size()));
}

int main(int argc, char **argv)
{
    const int files = argc > 1 ? atoi(argv[1]) : 30;
    const int records = argc > 2 ? atoi(argv[2]) : 1000000;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("VAR/"));
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i)
        generate(folder + QStringLiteral("f%1.dat").arg(i, 3, 10, QLatin1Char('0')), records, i % 2 == 0, quint32(i));
    const QStringList paths = listLogFiles(folder);
    const double totalRecords = double(files) * records;
    qint64 totalBytes = 0;

    // Plain read() of the same bytes into a reused buffer (also warms the page cache).
    std::vector<char> buf(1 << 20);
    QElapsedTimer timer;
    double readSeconds = 0;
    for (int pass = 0; pass < 2; ++pass) {
        totalBytes = 0;
        timer.start();
        for (const QString &p : paths) {
            int fd = open(QFile::encodeName(p).constData(), O_RDONLY);
            for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;)
                totalBytes += n;
            close(fd);
        }
        readSeconds = timer.nsecsElapsed() / 1e9;
    }

    // Five runs into a fresh table each; the median is reported.
    std::vector<double> runs;
    double bytesPerRow = 0;
    size_t rows = 0;
    LoadSpan span;
    for (int run = 0; run < 5; ++run) {
        const long rssBefore = residentKiB();
        SampleTable table;
        span = {};
        timer.start();
        LoadDir(folder, table, span);
        runs.push_back(timer.nsecsElapsed() / 1e9);
        bytesPerRow = double(residentKiB() - rssBefore) * 1024.0 / double(table.size());
        rows = table.size();
    }
    std::sort(runs.begin(), runs.end());
    const double loadSeconds = runs[2];

    // The same data as 8 chart lines read at once.
    QStringList folders;
    for (int l = 0; l < 8; ++l)
        folders << folder;
    LoadSpan many;
    timer.start();
    auto tables = LoadDirs(folders, many);
    const double parallelSeconds = timer.nsecsElapsed() / 1e9;

    std::printf("files %d, records %.0f, bytes %.1f MB, rows %zu\n", files, totalRecords, totalBytes / 1e6, rows);
    std::printf("read() into a reused buffer: %.3f s, %.0f MB/s\n", readSeconds, totalBytes / 1e6 / readSeconds);
    std::printf("reader, one core (median):   %.3f s, %.1f M records/s, %.0f MB/s, %.1f resident bytes/row\n",
                loadSeconds, totalRecords / loadSeconds / 1e6, totalBytes / 1e6 / loadSeconds, bytesPerRow);
    std::printf("reader, 8 lines, all cores:  %.3f s, %.1f M records/s\n", parallelSeconds,
                8 * totalRecords / parallelSeconds / 1e6);
    return span.StartTime == many.StartTime && span.EndTime == many.EndTime ? 0 : 1;
}
