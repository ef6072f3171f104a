// Log reader throughput at chart scale: generates the folders of a chart's
// lines (one file a day of 1-second records), then reads them into sample
// tables the way a drawing does, each run into new tables:
//   - one after another on one thread, and together on the drawing's
//     threads (one per core);
//   - with fresh memory (nothing kept from earlier tables: every page of
//     the tables is new to the process) and with the memory the previous
//     run's tables freed (what every drawing after the first has).
// Each figure is the median of 5 runs.
// Between a drawing and the next the memory freed goes back to the system:
// each run waits a pause before it reads.
//   bench_reader [lines=10] [days=36] [records a day=86400] [pause ms=3000]
#include "import/LogReader.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vantrel;

namespace {

// A figure of /proc/self/smaps_rollup in KiB ("Rss", "AnonHugePages").
long memoryKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (QByteArray line; !(line = f.readLine()).isEmpty();)
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

QByteArray sysText(const char *path)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("(unknown)");
}

void generate(const QString &path, int records, bool isInt, quint32 start)
{
    std::vector<unsigned char> b(12 + size_t(records) * 9);
    b[3] = isInt ? 0 : 1;
    quint32 t = start;
    for (int i = 0; i < records; ++i) {
        unsigned char *r = b.data() + 12 + size_t(i) * 9;
        t += (i % 5000 == 4999) ? 30 : 1; // a gap now and then
        const float f = 20.0f + float(i % 1000) * 0.01f;
        const quint32 v = isInt ? quint32(i % 100000) : std::bit_cast<quint32>(f);
        r[0] = t >> 24;
        r[1] = t >> 16;
        r[2] = t >> 8;
        r[3] = t;
        r[5] = v >> 24;
        r[6] = v >> 16;
        r[7] = v >> 8;
        r[8] = v;
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)
        || out.write(reinterpret_cast<const char *>(b.data()), qint64(b.size()))
               != qint64(b.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Read {
    double seconds = 0;
    std::size_t rows = 0;
    long residentKiB = 0; // added by the read: the tables
    double hugeShare = 0; // of the resident memory while the tables live
    LoadSpan span;
};

} // namespace

int main(int argc, char **argv)
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 10;
    const int days = argc > 2 ? std::atoi(argv[2]) : 36;
    const int perDay = argc > 3 ? std::atoi(argv[3]) : 86400;
    const int pauseMs = argc > 4 ? std::atoi(argv[4]) : 3000;
    QTemporaryDir dir;
    QStringList folders;
    for (int l = 0; l < lines; ++l) {
        const QString folder = dir.filePath(QStringLiteral("V%1/").arg(l));
        QDir().mkpath(folder);
        for (int d = 0; d < days; ++d)
            generate(folder + QStringLiteral("%1.dat").arg(d, 4, 10, QLatin1Char('0')), perDay,
                     l % 2 == 0, 1600000000u + quint32(d) * 86400u);
        folders << folder;
    }
    const double records = double(lines) * days * perDay;

    // Plain read() of the same bytes into a reused buffer (also warms the page cache).
    std::vector<char> buf(1 << 20);
    QElapsedTimer timer;
    double readSeconds = 0;
    qint64 totalBytes = 0;
    for (int pass = 0; pass < 2; ++pass) {
        totalBytes = 0;
        timer.start();
        for (const QString &folder : folders)
            for (const QString &p : listLogFiles(folder)) {
                const int fd = open(QFile::encodeName(p).constData(), O_RDONLY);
                for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;)
                    totalBytes += n;
                close(fd);
            }
        readSeconds = timer.nsecsElapsed() / 1e9;
    }

    const auto oneByOne = [&](LoadSpan &span) { return LoadDirs(folders, span, 1); };
    const auto together = [&](LoadSpan &span) { return LoadDirs(folders, span); };
    const auto measure = [&](const auto &read) {
        Read r;
        const long rssBefore = memoryKiB("Rss");
        timer.start();
        const std::vector<SampleTable> tables = read(r.span);
        r.seconds = timer.nsecsElapsed() / 1e9;
        const long rss = memoryKiB("Rss");
        r.residentKiB = rss - rssBefore;
        r.hugeShare = double(memoryKiB("AnonHugePages")) / double(rss);
        for (const SampleTable &t : tables)
            r.rows += t.size();
        return r;
    };

    struct Case {
        const char *name;
        std::function<std::vector<SampleTable>(LoadSpan &)> read;
        bool fresh;
        std::vector<double> seconds;
        Read last;
    };
    std::vector<Case> cases{{"one after another, fresh memory", oneByOne, true, {}, {}},
                            {"together, fresh memory", together, true, {}, {}},
                            {"one after another, recycled memory", oneByOne, false, {}, {}},
                            {"together, recycled memory", together, false, {}, {}}};
    for (int run = 0; run < 5; ++run)
        for (Case &c : cases) {
            SampleTable::releasePooledMemory();
            if (!c.fresh) { // the tables of a previous drawing, freed
                LoadSpan ignored;
                c.read(ignored);
            }
            // Drawings are seconds apart: time for the system to take back
            // the memory given to it (a hypervisor may take it from the
            // machine).
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            c.last = measure(c.read);
            c.seconds.push_back(c.last.seconds);
        }

    std::printf("%d lines x %d files x %d records: %.0f records, %.1f MB of files, %zu rows\n",
                lines, days, perDay, records, totalBytes / 1e6, cases[0].last.rows);
    std::printf("transparent huge pages: enabled \"%s\", defrag \"%s\"; %u cores\n",
                sysText("/sys/kernel/mm/transparent_hugepage/enabled").constData(),
                sysText("/sys/kernel/mm/transparent_hugepage/defrag").constData(),
                std::thread::hardware_concurrency());
    std::printf("read() into a reused buffer: %.3f s, %.0f MB/s\n", readSeconds,
                totalBytes / 1e6 / readSeconds);
    for (const Case &c : cases) {
        const double s = median(c.seconds);
        std::printf("%-36s %.3f s, %6.1f M records/s", c.name, s, records / s / 1e6);
        if (c.fresh)
            std::printf(", %.2f resident bytes/row",
                        double(c.last.residentKiB) * 1024.0 / double(c.last.rows));
        std::printf(", %.0f%% of resident memory in huge pages\n", 100 * c.last.hugeShare);
    }
    std::printf("together vs one after another: %.2fx faster (fresh), %.2fx (recycled)\n",
                median(cases[0].seconds) / median(cases[1].seconds),
                median(cases[2].seconds) / median(cases[3].seconds));
    // Every way of reading must give the same rows and span.
    for (const Case &c : cases)
        if (c.last.rows != cases[0].last.rows
            || c.last.span.StartTime != cases[0].last.span.StartTime
            || c.last.span.EndTime != cases[0].last.span.EndTime)
            return 1;
    return 0;
}
