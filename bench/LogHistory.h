#pragma once
// The history the chart benchmarks draw: lines of 1-second logs, one file a
// day, stored as a chart in a workspace's database. Shared by bench_chart and
// bench_history, so both measure the same data.
#include "common/ChartFixture.h"
#include "common/RecordingInteraction.h"
#include "import/LogReader.h"
#include "import/SampleTable.h"
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace benchhistory {

inline const QString kChart = QStringLiteral("Év");
constexpr qint32 kStart = 1672531200; // 2023-01-01 00:00 UTC
constexpr int kDay = 86400;

// Peak ("VmHWM:") or current ("VmRSS:") resident memory of this process, in
// bytes.
inline qint64 statusBytes(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line; !(line = f.readLine()).isEmpty();)
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// When this process started, for settle().
inline QElapsedTimer processClock;

// Waits until the process has run `ms` milliseconds.
inline void settle(int ms)
{
    if (const qint64 left = ms - processClock.elapsed(); left > 0)
        QThread::msleep(ulong(left));
}

// Touches and frees this much memory: what the process measured after it
// finds.
inline int childChurn(std::size_t mib)
{
    std::vector<char> memory(mib << 20, 1);
    std::printf("churned %zu\n", memory.size());
    return 0;
}

// The log folder of a line (0-based) of the generated chart.
inline QString folderOf(const QString &root, int line)
{
    return QDir(root).filePath(QStringLiteral("%1/V%2/").arg(kChart).arg(line));
}

// The raw value of a line at second `s` of a day: a two-hour triangle wave
// (phase shifted per line) plus noise; even lines log tenths as integers,
// odd ones floats. `noise` is the generator's state, advanced once a record.
inline quint32 rawValue(int line, int s, quint32 &noise)
{
    noise = noise * 1664525u + 1013904223u;
    const int wave = (s + line * 977) % 7200;
    const double v = 50 + (wave < 3600 ? wave : 7200 - wave) / 120.0 + (noise >> 24) / 64.0;
    return line % 2 == 0 ? quint32(qint32(v * 10)) : testlog::floatBits(float(v));
}

// Writes one 9-byte record at `out`; returns the end of it.
inline unsigned char *putRecord(unsigned char *out, qint32 t, quint32 raw)
{
    const unsigned char record[vantrel::kRecordSize] = {
        uchar(t >> 24),   uchar(t >> 16),   uchar(t >> 8),   uchar(t),  0,
        uchar(raw >> 24), uchar(raw >> 16), uchar(raw >> 8), uchar(raw)};
    std::memcpy(out, record, sizeof record);
    return out + sizeof record;
}

// One file a day of records a second apart, with a 10 s gap every six hours
// (each gives a gap filler row); even lines log integers, odd ones floats.
// The chart `kChart` (its stored window: all the days) holds every line.
// Each file is built whole in memory and written in one piece, which keeps
// years of data quick to make.
inline void generate(const QString &root, int lines, int days)
{
    using namespace vantrel;
    RecordingInteraction ui;
    Workspace core(root, &ui);
    core.FormActivate();
    QList<testchart::Line> specs;
    for (int l = 0; l < lines; ++l)
        specs << testchart::Line{
            {{"Color", 255 << (l % 3 * 8)}, {"LeftAxis", l % 2}}, {}, l % 2 == 0};
    const double start = sampleTime(kStart);
    testchart::addChart(core, root, kChart,
                        {{"StartTime", start}, {"EndTime", start + days}, {"Intervallum", 2.0}},
                        specs);
    std::vector<unsigned char> bytes(kHeaderSize + std::size_t(kDay) * kRecordSize);
    quint32 noise = 1;
    for (int l = 0; l < lines; ++l) {
        for (int d = 0; d < days; ++d) {
            std::fill(bytes.begin(), bytes.begin() + kHeaderSize, 0);
            bytes[3] = l % 2 == 0 ? 0 : 1;
            unsigned char *out = bytes.data() + kHeaderSize;
            for (int s = 0; s < kDay; ++s) {
                if (s % 21600 == 21599)
                    s += 10;
                out = putRecord(out, kStart + d * kDay + s, rawValue(l, s, noise));
            }
            const qint64 size = out - bytes.data();
            const QDate date =
                QDateTime::fromSecsSinceEpoch(kStart + qint64(d) * kDay, Qt::UTC).date();
            QFile file(folderOf(root, l) + date.toString(QStringLiteral("'d'yyMMdd'.dat'")));
            if (!file.open(QIODevice::WriteOnly)
                || file.write(reinterpret_cast<const char *>(bytes.data()), size) != size)
                qFatal("cannot write %s", qPrintable(file.fileName()));
        }
    }
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace benchhistory
