// Chart drawing cost: 10 lines of 1,000,000 samples each.
//   bench_chart [lines=10] [samples=1000000]
// Prints the reader's own time for the same folders, the time from the start
// of a drawing to its first painted frame, a repaint at 1920 pixels after a
// zoom, and the resident memory per sample.
#include "../tests/common/ChartFixture.h"
#include "common/RecordingInteraction.h"
#include "chart/ChartDrawer.h"
#include "chart/ChartView.h"
#include "chart/GrafikonTab.h"
#include "import/LogReader.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace vantrel;

static long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? atoi(argv[1]) : 10;
    const int samples = argc > 2 ? atoi(argv[2]) : 1000000;
    QTemporaryDir dir;
    RecordingInteraction ui;
    AppCore core(dir.path(), &ui);
    core.FormActivate();

    QList<testchart::Line> specs;
    const qint32 t0 = 1700000000;
    for (int l = 0; l < lines; ++l) {
        testchart::Line line;
        line.isInt = false;
        line.columns = {{"Color", 255 << (l % 3 * 8)}, {"LeftAxis", l % 2}};
        line.records.reserve(samples);
        for (int i = 0; i < samples; ++i) {
            const float v = float(50 + 20 * std::sin(i / 3000.0 + l) + (i * 7919 % 1000) / 500.0);
            line.records << testlog::Record(t0 + i + (i / 50000) * 10, testlog::floatBits(v));
        }
        specs << line;
    }
    const double span = samples / 86400.0;
    testchart::addChart(core, dir.path(), QStringLiteral("bench"),
                        {{"StartTime", sampleTime(t0)}, {"EndTime", sampleTime(t0) + span * 1.01}, {"Intervallum", 2.0}},
                        specs);
    specs.clear();
    QStringList folders;
    for (int r = 0; r < core.GrafikonLinesT.recordCount(); ++r)
        folders << core.GrafikonLinesT.valueAt(r, core.GrafikonLinesT.fieldIndex("Directory")).toString();

    // The reader alone, on all cores (also warms the page cache).
    QElapsedTimer t;
    double readerSeconds = 0;
    for (int pass = 0; pass < 2; ++pass) {
        LoadSpan s;
        t.start();
        auto tables = LoadDirs(folders, s);
        readerSeconds = t.nsecsElapsed() / 1e9;
    }

    TGrafikonTab tab(core);
    tab.resize(1469, 715);
    tab.show();
    app.processEvents();
    const long rssBefore = residentKiB();
    t.start();
    tab.drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
    tab.DBChart1->repaint();
    const double drawSeconds = t.nsecsElapsed() / 1e9;
    const long rssAfter = residentKiB();

    tab.resize(1920, 1000);
    app.processEvents();
    QCPRange r = tab.DBChart1->xAxis->range();
    tab.DBChart1->xAxis->setRange(r.lower + r.size() * 0.25, r.upper - r.size() * 0.25);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        t.start();
        tab.DBChart1->replot(QCustomPlot::rpImmediateRefresh);
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    const double total = double(lines) * samples;
    std::printf("lines %d x samples %d, messages %lld\n", lines, samples, qlonglong(ui.messages.size()));
    std::printf("reader alone (all cores):       %.3f s\n", readerSeconds);
    std::printf("drawing to first painted frame: %.3f s (%.3f s beyond the reader)\n", drawSeconds,
                drawSeconds - readerSeconds);
    std::printf("repaint at 1920 px after zoom:  %.1f ms (best of 5)\n", best * 1000);
    std::printf("resident memory per sample:     %.1f bytes\n", double(rssAfter - rssBefore) * 1024 / total);
    return ui.messages.isEmpty() ? 0 : 1;
}
