// Chart drawing at real scale: lines of 1-second logs, one file a day.
//   bench_chart [--lines 10] [--days 365] [--runs 5] [--data DIR]
// Generates the logs (into a temporary folder that is removed afterwards,
// or into DIR, kept and reused), then measures, each in a process of its
// own and as the median of the runs:
//   reading alone: every line's folder into sample tables with the
//     drawing's threads, without a chart;
//   first drawing: from "Start grafikon" to the first painted frame of a
//     1920 x 1080 chart, no log file summary at hand (they are kept in a
//     folder beside the data), with its peak resident memory;
//   redraw with no file changed, and repaints after a zoom to a month, a day
//     and an hour;
// and once, how many pixels of one dense line differ from drawing every point.
// Each measured process follows one that touched and freed --churn MiB
// (4096: more than a drawing needs) and starts reading --settle ms (3000)
// after it started. Memory freed by a process goes back to the system, and
// under a hypervisor back to the host, within a few seconds, and the first
// touch of such memory costs several times the reading; how much of it is
// still quick depends on what the process before freed. With the same
// process before each, the reading alone and the drawing start from the
// same state of memory, the one a first drawing after starting the program
// has. --churn 0 measures each right after the other (a drawing then
// follows a reading, which freed less than it needs); --settle 0 reads as
// soon as each process is ready.
#include "ChartWindow.h"
#include "chart/view/ChartDrawer.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartReport.h"
#include "chart/view/ChartView.h"
#include "chart/view/GrafikonTab.h"
#include "chart/view/Series.h"
#include "history/LineCache.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>

using namespace vantrel;
using namespace benchhistory;

namespace {

// Reading alone: the drawing's threads, fresh memory, no chart.
int childRead(const QString &root, int lines, int settleMs)
{
    QStringList folders;
    for (int l = 0; l < lines; ++l)
        folders << folderOf(root, l);
    settle(settleMs);
    QElapsedTimer t;
    t.start();
    LoadSpan span;
    const std::vector<SampleTable> tables = LoadDirs(folders, span);
    const double seconds = t.nsecsElapsed() / 1e9;
    std::size_t rows = 0;
    for (const SampleTable &table : tables)
        rows += table.size();
    std::printf("read %.4f\nrows %zu\npeak %lld\n", seconds, rows, statusBytes("VmHWM:"));
    return 0;
}

struct Chart : ChartWindow {
    using ChartWindow::ChartWindow;
    // As "Start grafikon" draws: every file's stamp asked.
    double draw()
    {
        QElapsedTimer t;
        t.start();
        tab.drawer->StartGrafikonBtnClick(ChartDrawer::Sender::StartButton);
        chart->repaint();
        return t.nsecsElapsed() / 1e9;
    }
    // The time the drawn lines cover, in the chart's keys.
    QCPRange loaded() const
    {
        QCPRange all;
        bool any = false;
        for (int i = 0; i < chart->plottableCount(); ++i) {
            bool found = false;
            const QCPRange r = chart->plottable(i)->getKeyRange(found);
            if (found)
                all =
                    any ? QCPRange(std::min(all.lower, r.lower), std::max(all.upper, r.upper)) : r;
            any = any || found;
        }
        return all;
    }
    // A repaint after zooming to `span` days in the middle of the loaded time.
    double zoom(double span)
    {
        const double mid = loaded().center();
        chart->xAxis->setRange(mid - span * 43200, mid + span * 43200);
        QElapsedTimer t;
        t.start();
        chart->replot(QCustomPlot::rpImmediateRefresh);
        return t.nsecsElapsed() / 1e9;
    }
};

// First drawing, its memory, a redraw and the zooms.
int childDraw(const QString &root, int settleMs)
{
    Chart c(root);
    settle(settleMs);
    const qint64 before = statusBytes("VmRSS:");
    const double first = c.draw();
    const qint64 peak = statusBytes("VmHWM:");
    std::size_t rows = 0;
    for (int i = 0; i < c.chart->plottableCount(); ++i)
        if (fieldsOf(c.chart->plottable(i))->Typ == 0)
            rows += std::size_t(pointCount(c.chart->plottable(i)));
    const double redraw = c.draw();
    std::printf("first %.4f\nredraw %.4f\nrows %zu\npeak %lld\nbefore %lld\n", first, redraw, rows,
                peak, before);
    // The printed page as a PDF report, of the whole loaded time.
    QTemporaryDir out;
    const QString report = out.filePath(QStringLiteral("report.pdf"));
    QElapsedTimer page;
    page.start();
    if (!saveChartReport(c.chart, report).isEmpty())
        qFatal("cannot write the report");
    std::printf("report %.4f\nreportBytes %lld\n", page.nsecsElapsed() / 1e9,
                QFileInfo(report).size());
    const double month = c.zoom(30), day = c.zoom(1), hour = c.zoom(1.0 / 24);
    std::printf("month %.5f\nday %.5f\nhour %.5f\n", month, day, hour);
    // The cursor read-out across the whole loaded time: every line's value
    // looked up, the read-out's layer painted.
    c.chart->xAxis->setRange(c.loaded());
    c.chart->replot(QCustomPlot::rpImmediateRefresh);
    const QRect area = c.chart->axisRect()->rect();
    constexpr int kMoves = 400;
    QElapsedTimer moves;
    moves.start();
    for (int i = 0; i < kMoves; ++i)
        c.tab.readout->showAt(QPoint(area.left() + area.width() * i / kMoves, area.center().y()));
    std::printf("readout %.6f\n", moves.nsecsElapsed() / 1e9 / kMoves);
    std::printf("messages %lld\n", qlonglong(c.ui.messages.size()));
    return c.ui.messages.isEmpty() ? 0 : 1;
}

// Pixels that differ between one dense line drawn through the overview and
// the same line with every point, both with a solid 2 px pen and no
// antialiasing; those not next to a pixel both images draw would be more
// than the line's edge.
int childDiff(const QString &root)
{
    TDBChart chart;
    chart.setAttribute(Qt::WA_DontShowOnScreen);
    chart.resize(1920, 1080);
    chart.show();
    chart.setNotAntialiasedElements(QCP::aePlottables);
    // The line as a drawing has it: its files' summaries, rows read where
    // the view needs them.
    QTemporaryDir summaries;
    LineCache cache(std::make_shared<SummaryStore>(summaries.path()));
    const std::shared_ptr<LineData> line = cache.load({folderOf(root, 1)}, 0).front().data;
    const LoadSpan span = line->span();
    SampleTable table;
    LoadSpan read;
    LoadDir(folderOf(root, 1), table, read);
    const QPen pen(QColor(200, 0, 0), 2);
    auto *series = new TMyLineSeries(chart.xAxis, chart.yAxis);
    bindSeries(series, line);
    series->setPen(pen);
    QVector<QCPGraphData> points;
    points.reserve(qsizetype(table.size()));
    for (const Sample s : table)
        points.append({chartKey(s.idopont), s.avalue});
    table.clear();
    std::stable_sort(points.begin(), points.end(),
                     [](const QCPGraphData &a, const QCPGraphData &b) { return a.key < b.key; });
    auto *every = new QCPGraph(chart.xAxis, chart.yAxis);
    every->data()->set(points, true);
    points = {};
    every->setAdaptiveSampling(false);
    every->setPen(pen);
    chart.yAxis->setRange(line->stats().minimum - 1, line->stats().maximum + 1);
    const auto image = [&](bool overview, bool all) {
        series->setVisible(overview);
        every->setVisible(all);
        chart.replot(QCustomPlot::rpImmediateRefresh);
        return chart.grab().toImage();
    };
    const double start = chartKey(span.StartTime), end = chartKey(span.EndTime);
    const double mid = (start + end) / 2;
    const std::pair<const char *, double> views[] = {
        {"all", end - start}, {"month", 30.0 * kDay}, {"day", kDay}, {"hour", 3600}};
    for (const auto &[name, width] : views) {
        chart.xAxis->setRange(mid - width / 2, mid + width / 2);
        const QImage none = image(false, false), a = image(true, false);
        QElapsedTimer t;
        t.start();
        const QImage b = image(false, true);
        const double everySeconds = t.nsecsElapsed() / 1e9;
        long drawn = 0, differing = 0, beyondEdge = 0;
        const auto common = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < a.width() && y < a.height()
                   && a.pixel(x, y) != none.pixel(x, y) && b.pixel(x, y) != none.pixel(x, y);
        };
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                drawn += b.pixel(x, y) != none.pixel(x, y);
                if (a.pixel(x, y) == b.pixel(x, y))
                    continue;
                ++differing;
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx)
                        edge = common(x + dx, y + dy);
                beyondEdge += !edge;
            }
        std::printf("diff %s %ld %ld %ld %.3f\n", name, drawn, differing, beyondEdge, everySeconds);
    }
    return 0;
}

// Runs this program in a mode of its own and reads its "name value" lines.
std::map<QString, QStringList> child(const QString &mode, const QString &root, int lines,
                                     int settleMs, int churnMib = 0)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), mode, QStringLiteral("--data"), root,
             QStringLiteral("--lines"), QString::number(lines), QStringLiteral("--settle"),
             QString::number(settleMs), QStringLiteral("--churn"), QString::number(churnMib)});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        qFatal("%s run failed", qPrintable(mode));
    std::map<QString, QStringList> out;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (const QStringList f = QString::fromUtf8(line).split(QLatin1Char(' ')); f.size() > 1)
            out[f[0]] += f.mid(1).join(QLatin1Char(' '));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    processClock.start();
    QCommandLineParser args;
    const QCommandLineOption linesOpt(QStringLiteral("lines"), QStringLiteral("lines"),
                                      QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption daysOpt(QStringLiteral("days"), QStringLiteral("days"),
                                     QStringLiteral("n"), QStringLiteral("365"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("runs"),
                                     QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption dataOpt(QStringLiteral("data"), QStringLiteral("kept data"),
                                     QStringLiteral("dir"));
    const QCommandLineOption childOpt(QStringLiteral("child"), QStringLiteral("internal"),
                                      QStringLiteral("mode"));
    const QCommandLineOption settleOpt(QStringLiteral("settle"),
                                       QStringLiteral("ms from start to reading"),
                                       QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption churnOpt(QStringLiteral("churn"),
                                      QStringLiteral("MiB freed before each process"),
                                      QStringLiteral("MiB"), QStringLiteral("4096"));
    args.addOptions({linesOpt, daysOpt, runsOpt, dataOpt, childOpt, settleOpt, churnOpt});
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    args.process(raw);
    const int lines = args.value(linesOpt).toInt();
    const int days = args.value(daysOpt).toInt();
    const QString mode = args.value(childOpt);
    const int settleMs = args.value(settleOpt).toInt();
    const int churnMib = args.value(churnOpt).toInt();
    if (mode == QLatin1String("read"))
        return childRead(args.value(dataOpt), lines, settleMs);
    if (mode == QLatin1String("churn"))
        return childChurn(std::size_t(churnMib));
    if (!mode.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return mode == QLatin1String("draw") ? childDraw(args.value(dataOpt), settleMs)
                                             : childDiff(args.value(dataOpt));
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString root = args.isSet(dataOpt) ? args.value(dataOpt) : temporary.path();
    const QString marker =
        QDir(root).filePath(QStringLiteral("generated-%1x%2").arg(lines).arg(days));
    QElapsedTimer t;
    t.start();
    if (!QFile::exists(marker)) {
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        generate(root, lines, days);
        QFile(marker).open(QIODevice::WriteOnly);
    }
    std::printf("%d lines x %d days of 1-second logs, data ready in %.1f s\n", lines, days,
                t.nsecsElapsed() / 1e9);
    QFile thp(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    std::printf("transparent huge pages: %s; each process follows one that freed %d MiB and starts "
                "reading %d ms after it started\n",
                thp.open(QIODevice::ReadOnly) ? thp.readAll().trimmed().data() : "?", churnMib,
                settleMs);
    std::fflush(stdout);

    // The drawings keep their summaries beside the data, never in the
    // user's cache; every measured drawing starts without them.
    const QString summaries = QDir(root).filePath(QStringLiteral("cache"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(summaries));
    child(QStringLiteral("read"), root, lines, 0); // the page cache holds the files from here on
    std::map<QString, std::vector<double>> figures;
    double rows = 0;
    for (int run = 0; run < args.value(runsOpt).toInt(); ++run) {
        for (const QString &mode : {QStringLiteral("read"), QStringLiteral("draw")}) {
            QDir(summaries).removeRecursively();
            if (churnMib > 0)
                child(QStringLiteral("churn"), root, lines, 0, churnMib);
            for (const auto &[name, values] : child(mode, root, lines, settleMs)) {
                const double v = values.value(0).toDouble();
                figures[mode + QLatin1Char(' ') + name].push_back(v);
                if (name == QLatin1String("rows"))
                    rows = v;
            }
        }
    }
    const double read = median(figures["read read"]), first = median(figures["draw first"]);
    std::printf("rows (samples and gap fillers): %.0f\n", rows);
    std::printf("reading alone:                  %.3f s, peak %.2f bytes/row\n", read,
                median(figures["read peak"]) / rows);
    std::printf("first drawing:                  %.3f s = %.2f x reading (+0.1 s allows %.2f x)\n",
                first, first / read, (first - 0.1) / read);
    std::printf(
        "  peak resident, whole process: %.2f bytes/row (%.0f MB; %.0f MB before drawing)\n",
        median(figures["draw peak"]) / rows, median(figures["draw peak"]) / 1e6,
        median(figures["draw before"]) / 1e6);
    std::printf("redraw, no file changed:        %.3f s\n", median(figures["draw redraw"]));
    std::printf("repaint at 1920 px, a month:    %.1f ms\n", median(figures["draw month"]) * 1000);
    std::printf("repaint at 1920 px, a day:      %.1f ms\n", median(figures["draw day"]) * 1000);
    std::printf("repaint at 1920 px, an hour:    %.1f ms\n", median(figures["draw hour"]) * 1000);
    std::printf("cursor read-out, one move:      %.3f ms\n",
                median(figures["draw readout"]) * 1000);
    std::printf("printed page as a PDF report:   %.3f s, %.0f kB\n", median(figures["draw report"]),
                median(figures["draw reportBytes"]) / 1024);
    std::fflush(stdout);
    const std::map<QString, QStringList> diff = child(QStringLiteral("diff"), root, lines, 0);
    for (const QString &d : diff.at(QStringLiteral("diff"))) {
        const QStringList f = d.split(QLatin1Char(' '));
        std::printf(
            "line 1, view %-5s: %7s pixels drawn, %5s differ from every point, %s beyond the "
            "line's edge (every point: %s s)\n",
            qPrintable(f.value(0)), qPrintable(f.value(1)), qPrintable(f.value(2)),
            qPrintable(f.value(3)), qPrintable(f.value(4)));
    }
    return 0;
}
