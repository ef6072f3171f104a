// What drawing a chart costs against how long a history is kept: lines of
// 1-second logs, one file a day (the data of bench_chart), a 1920 x 1080
// chart whose stored window covers every day.
//   bench_history [--days 365[,1095...]] [--lines 10] [--runs 5] [--data DIR]
//                 [--only restart,memory,zoom,navigate,daily,export,cold,remember,figures,
//                         averages]
//                 [--churn MiB] [--settle ms] [--cli FILE]
// Each --days value is one data set, generated into DIR/<lines>x<days>
// (kept and reused) or into a temporary folder removed afterwards. Every
// figure is the median of --runs runs, each in a process of its own. The
// log file summaries a drawing keeps on disk go to a cache folder inside
// the data set (XDG_CACHE_HOME of every process started here), so the
// user's own cache is never touched. The scenarios:
//   restart: a process starts with the summaries of a previous drawing of
//     the same data at hand; from "Start grafikon" to the painted chart;
//   memory, zoom: a process draws (as at a restart), zooms to a month, a
//     day and an hour in the middle of the data (each view repainted twice:
//     the first may read files, the second finds the rows at hand), then
//     moves the cursor read-out 400 times across the whole view and across
//     the day view; its peak resident memory, the repaint times and the mean
//     read-out move;
//   daily: a drawing, then one hour (3,600 records, continuing times and
//     values) appended to the last file of every line, then the drawing
//     again, measured; the files are cut back afterwards and drawn once more
//     unmeasured, so the next process finds the summaries at hand again;
//   export: peak resident memory and time of "vantrel-cli render --csv" of
//     a one-line chart and of the whole chart, and of "vantrel-cli
//     export-csv" of that line's folder;
//   cold: the summary folder removed, the files in the page cache (read
//     just before): the first drawing, its time and peak memory;
//   remember: the program's main window at 1920 x 1080 starts over the data
//     set after a run that chose the chart (kept in its ini file), the
//     summaries at hand; from showing the chart tab to the painted drawing
//     of the remembered chart.
//   figures: a process draws (as at a restart, measured) and switches the
//     statistics panel to the figures of the visible span: their time in the
//     whole view, then at a month, a day and an hour in the middle of the data
//     (each view repainted, its figures worked out, then the view repainted
//     again and its figures worked out 5 times, their median: the first
//     figures may read fine levels the repaint did not need), and at 20
//     spans from 5 minutes to 300 days at random places, each likewise; the
//     most rows a line read at a span's ends.
//   averages: every line of the chart averaged by one code after another
//     (0 none, 1 "1 perc", 2 "10 perc", 3 "1 óra", 4 "1 nap"), the codes
//     taken in turn within each run: a cold drawing (as in cold), then a
//     drawing with the summaries it stored at hand (as in restart), and for
//     10 perc to 1 nap also that drawing with the line V1 alone averaged;
//     and the stored summary of one day file of an integer and of a float
//     line.
// With every drawing, and the first day zoom, comes the event loop's
// longest stall: the longest gap between ticks of a 10 ms timer of the
// window's thread (10 ms when it never blocked). A zoom repaints at once,
// so its repaint time is its stall.
// As in bench_chart, each measured process follows one that touched and
// freed --churn MiB and starts measuring --settle ms after it started: the
// first touch of memory the system took back from a process a few seconds
// before costs several times the reading on this kind of machine, and this
// puts every measured process in the same state.
#include "ChartWindow.h"
#include "app/DownloadTab.h"
#include "app/MainForm.h"
#include "chart/LastChart.h"
#include "chart/view/ChartDrawer.h"
#include "chart/view/ChartNavigator.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartView.h"
#include "chart/view/GrafikonTab.h"
#include "chart/view/ViewFigures.h"
#include "db/Columns.h"
#include "history/SummaryStore.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace vantrel;
using namespace benchhistory;

namespace {

const QString kOneLineChart = QStringLiteral("Egy vonal");
constexpr int kAppendedSeconds = 3600;
constexpr int kReadoutMoves = 400;

// How long `work` took and the longest the event loop of this thread went
// without running a 10 ms timer meanwhile, the end of the work included.
struct Timing {
    double seconds = 0;
    double stall = 0;
};

template<typename Work> Timing timed(Work &&work)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(10);
    clock.start();
    work();
    const qint64 end = clock.nsecsElapsed();
    return {end / 1e9, std::max(longest, end - last) / 1e9};
}

// The chart window with what this benchmark measures of it.
struct Chart : ChartWindow {
    using ChartWindow::ChartWindow;
    // "Start grafikon": the stored window becomes the span of the data.
    Timing draw()
    {
        return timed([this] {
            tab.drawer->StartGrafikonBtnClick(ChartDrawer::Sender::StartButton);
            chart->repaint();
        });
    }
    double storedEnd() { return core.GrafikonT().value(ChartCol::EndTime).toDouble(); }
    // A repaint after showing `range`, the change of range included: what
    // a zoom costs the window.
    double show(const QCPRange &range)
    {
        QElapsedTimer t;
        t.start();
        chart->xAxis->setRange(range);
        chart->replot(QCustomPlot::rpImmediateRefresh);
        return t.nsecsElapsed() / 1e9;
    }
    // The mean time of one read-out move, left to right across the view.
    double readout()
    {
        const QRect area = chart->axisRect()->rect();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kReadoutMoves; ++i)
            tab.readout->showAt(
                QPoint(area.left() + area.width() * i / kReadoutMoves, area.center().y()));
        return t.nsecsElapsed() / 1e9 / kReadoutMoves;
    }
    // The statistics panel's figures of the span in view, worked out anew.
    double figures()
    {
        QElapsedTimer t;
        t.start();
        tab.viewFigures->showSpan(false);
        tab.viewFigures->showSpan(true);
        return t.nsecsElapsed() / 1e9;
    }
    // The most rows a line read at the ends of the span last figured.
    std::size_t figuresRowsRead() const
    {
        std::size_t most = 0;
        for (const SpanFigures &f : tab.viewFigures->spanFigures())
            most = std::max(most, f.rowsRead);
        return most;
    }
    // A drawing that told the user something went wrong measured nothing.
    int exitCode()
    {
        for (const QString &m : ui.messages)
            std::fprintf(stderr, "message: %s\n", qPrintable(m));
        return ui.messages.isEmpty() ? 0 : 1;
    }
};

// One drawing, as at a restart or a cold start (the parent prepares the
// cache); also the unmeasured drawing that fills the cache.
int childDraw(const QString &root, int settleMs)
{
    Chart c(root);
    settle(settleMs);
    const qint64 before = statusBytes("VmRSS:");
    const Timing t = c.draw();
    std::printf("seconds %.4f\nstall %.4f\npeak %lld\nbefore %lld\n", t.seconds, t.stall,
                statusBytes("VmHWM:"), before);
    return c.exitCode();
}

// The drawing, the zooms and the read-out, then the peak of it all.
int childView(const QString &root, int settleMs)
{
    Chart c(root);
    settle(settleMs);
    const Timing t = c.draw();
    std::printf("seconds %.4f\nstall %.4f\ndrawPeak %lld\n", t.seconds, t.stall,
                statusBytes("VmHWM:"));
    const QCPRange full = c.chart->xAxis->range();
    const auto around = [&](double days) {
        return QCPRange(full.center() - days * kDay / 2, full.center() + days * kDay / 2);
    };
    const std::pair<const char *, double> views[] = {{"month", 30}, {"day", 1}, {"hour", 1.0 / 24}};
    for (const auto &[name, days] : views) {
        const double first = c.show(around(days));
        const double again = c.show(around(days));
        std::printf("%s %.5f\n%sAgain %.5f\n", name, first, name, again);
    }
    c.show(full);
    std::printf("readoutFull %.6f\n", c.readout());
    c.show(around(1));
    std::printf("readoutDay %.6f\n", c.readout());
    std::printf("peak %lld\n", statusBytes("VmHWM:"));
    return c.exitCode();
}

// Counts the frames a widget paints.
class Frames : public QObject {
public:
    int painted = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        painted += event->type() == QEvent::Paint;
        return false;
    }
};

// A viewer's steps on the drawn chart, each from its event to the frame
// painted after it; the slowest of each kind.
struct Steps {
    double wheel = 0, pan = 0, drag = 0, back = 0;
};

Steps navigate(Chart &c)
{
    TDBChart *chart = c.chart;
    c.tab.navigator->history().mergeMs = -1; // every step one to step back
    Frames frames;
    chart->installEventFilter(&frames);
    const QRect area = chart->axisRect()->rect();
    const auto x = [&](double share) { return area.left() + int(area.width() * share); };
    const auto timed = [&](const auto &step) {
        const int before = frames.painted;
        QElapsedTimer t;
        t.start();
        step();
        while (frames.painted == before) { // the repaint the step asked for
            if (t.elapsed() > 5000)
                qFatal("a step painted no frame");
            QCoreApplication::processEvents();
        }
        return t.nsecsElapsed() / 1e9;
    };
    const auto wheel = [&](double share, int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(x(share), area.center().y());
        QWheelEvent e(at, chart->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(chart, &e);
    };
    const auto mouse = [&](QEvent::Type type, double share, Qt::MouseButtons buttons) {
        const QPointF at(x(share), area.center().y());
        QMouseEvent e(type, at, chart->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton, buttons, {});
        QCoreApplication::sendEvent(chart, &e);
    };
    Steps worst;
    const auto keep = [](double &slowest, double seconds) { slowest = std::max(slowest, seconds); };
    int steps = 0;
    for (const auto &[share, delta] : {std::pair{0.3, 120}, {0.7, 120}, {0.5, -120}}) {
        keep(worst.wheel, timed([&] { wheel(share, delta, {}); }));
        ++steps;
    }
    for (const int delta : {-120, -120, 120}) {
        keep(worst.pan, timed([&] { wheel(0.5, delta, Qt::ShiftModifier); }));
        ++steps;
    }
    mouse(QEvent::MouseButtonPress, 0.6, Qt::RightButton); // paints nothing
    for (const double share : {0.55, 0.5, 0.45, 0.4})
        keep(worst.drag, timed([&] { mouse(QEvent::MouseMove, share, Qt::RightButton); }));
    mouse(QEvent::MouseButtonRelease, 0.4, Qt::NoButton);
    ++steps;
    for (int i = 0; i < steps; ++i)
        keep(worst.back, timed([&] {
                 QKeyEvent e(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
                 QCoreApplication::sendEvent(chart, &e);
             }));
    return worst;
}

// The steps from the whole view and from a day in the middle, twice each:
// the second pass finds the rows the first one read.
int childNavigate(const QString &root, int settleMs)
{
    Chart c(root);
    settle(settleMs);
    c.draw();
    const QCPRange full = c.chart->xAxis->range();
    const QCPRange day(full.center() - kDay / 2.0, full.center() + kDay / 2.0);
    for (const auto &[name, range] : {std::pair{"Year", full}, {"Day", day}}) {
        for (const char *pass : {"First", ""}) {
            c.chart->showView({{range.lower, range.upper}, {}, {}});
            const Steps s = navigate(c);
            if (c.chart->view().keys != KeySpan{range.lower, range.upper})
                qFatal("the steps back did not return to the view they began at");
            std::printf("wheel%s%s %.5f\npan%s%s %.5f\ndrag%s%s %.5f\nback%s%s %.5f\n", name, pass,
                        s.wheel, name, pass, s.pan, name, pass, s.drag, name, pass, s.back);
        }
    }
    return c.exitCode();
}

// The drawing, then the figures of the visible span in the whole view, in
// three zoomed views and at random spans, each after the view's repaint.
int childFigures(const QString &root, int settleMs)
{
    Chart c(root);
    settle(settleMs);
    std::printf("yearDrawing %.6f\n", c.draw().seconds);
    const QCPRange full = c.chart->xAxis->range();
    std::size_t rowsRead = 0;
    const auto figures = [&] {
        const double seconds = c.figures();
        rowsRead = std::max(rowsRead, c.figuresRowsRead());
        return seconds;
    };
    // Once everything is at hand: the median of 5, so that a moment the
    // process waits for the processor (2 cores, shared) does not count.
    const auto again = [&] {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i)
            times.push_back(figures());
        return median(times);
    };
    const double whole = figures();
    std::printf("yearFigures %.6f\nyearFiguresAgain %.6f\n", whole, again());
    const std::pair<const char *, double> views[] = {{"month", 30}, {"day", 1}, {"hour", 1.0 / 24}};
    for (const auto &[name, days] : views) {
        const QCPRange range(full.center() - days * kDay / 2, full.center() + days * kDay / 2);
        const double repaint = c.show(range), first = figures();
        c.show(range);
        std::printf("%sRepaint %.6f\n%sFigures %.6f\n%sFiguresAgain %.6f\n", name, repaint, name,
                    first, name, again());
    }
    // Widths evenly spread on a log scale from 5 minutes to 300 days.
    QRandomGenerator random(7);
    double firstMost = 0, againMost = 0, ratioMost = 0;
    for (int i = 0; i < 20; ++i) {
        const double width = 300 * std::pow(300.0 * kDay / 300, random.generateDouble());
        const double lower = full.lower + random.generateDouble() * (full.size() - width);
        const QCPRange range(lower, lower + width);
        const double repaint = c.show(range), first = figures();
        c.show(range);
        firstMost = std::max(firstMost, first);
        againMost = std::max(againMost, again());
        ratioMost = std::max(ratioMost, first / repaint);
    }
    std::printf("spansFirstMost %.6f\nspansAgainMost %.6f\nspansFirstToRepaint %.3f\n", firstMost,
                againMost, ratioMost);
    std::printf("rowsReadMost %zu\n", rowsRead);
    return c.exitCode();
}

// The last log file of each line.
QStringList lastFiles(const QString &root, int lines)
{
    QStringList files;
    for (int l = 0; l < lines; ++l) {
        const QStringList all = listLogFiles(folderOf(root, l));
        if (all.isEmpty())
            qFatal("no log files in %s", qPrintable(folderOf(root, l)));
        files << all.last();
    }
    return files;
}

// Appends `seconds` records to a line's log file, continuing its last
// record's time and the line's values; returns the time of the last.
qint32 appendRecords(const QString &path, int line, int seconds)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || f.size() < kHeaderSize + kRecordSize
        || !f.seek(f.size() - kRecordSize))
        qFatal("cannot open %s", qPrintable(path));
    const QByteArray last = f.read(4);
    const qint32 t = qint32(quint32(uchar(last[0])) << 24 | quint32(uchar(last[1])) << 16
                            | quint32(uchar(last[2])) << 8 | quint32(uchar(last[3])));
    std::vector<unsigned char> bytes(std::size_t(seconds) * kRecordSize);
    unsigned char *out = bytes.data();
    quint32 noise = quint32(line + 1);
    for (int i = 1; i <= seconds; ++i)
        // The wave's period divides a day, so seconds from the first day
        // continue it.
        out = putRecord(out, t + i, rawValue(line, t + i - kStart, noise));
    if (!f.seek(f.size())
        || f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()))
               != qint64(bytes.size()))
        qFatal("cannot append to %s", qPrintable(path));
    return t + seconds;
}

// A drawing, an hour appended to every line, the drawing again (measured).
// The parent cuts the files back.
int childDaily(const QString &root, int lines, int settleMs)
{
    Chart c(root);
    settle(settleMs);
    c.draw();
    const double end = c.storedEnd();
    qint32 last = 0;
    const QStringList files = lastFiles(root, lines);
    for (int l = 0; l < lines; ++l)
        last = std::max(last, appendRecords(files[l], l, kAppendedSeconds));
    const Timing t = c.draw();
    // The redraw must have read what was appended: the stored window then
    // ends with its last record.
    const double late = (sampleTime(last) - c.storedEnd()) * kDay;
    std::printf("seconds %.4f\nstall %.4f\ngrown %.1f\n", t.seconds, t.stall,
                (c.storedEnd() - end) * kDay);
    if (std::abs(late) > 0.5)
        qFatal("the redraw's window ends %.1f s before the last appended record", late);
    return c.exitCode();
}

// The program's main window over a data set, its ini file in the data set.
struct MainWindow {
    RecordingInteraction ui;
    TMainForm form;
    explicit MainWindow(const QString &root)
        : form(root, QDir(root).filePath(QStringLiteral("vantrel.ini")), &ui)
    {
        form.resize(1920, 1080);
        form.show();
        QElapsedTimer t;
        t.start();
        while (!form.core().activated() && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (!form.core().activated())
            qFatal("the main window did not activate");
    }
    qint64 chartId(const QString &name)
    {
        Table &G = form.core().GrafikonT();
        for (int row = 0; row < G.recordCount(); ++row)
            if (G.valueAt(row, G.fieldIndex(ChartCol::Grafikon)).toString() == name)
                return G.valueAt(row, G.fieldIndex(Col::id)).toLongLong();
        qFatal("no chart %s", qPrintable(name));
    }
};

// A run of the program that chooses the benchmark's chart and quits, so
// that the next start brings it back.
int childChooseChart(const QString &root)
{
    MainWindow w(root);
    Table &G = w.form.core().GrafikonT();
    // Moving away first: the chart chosen at start is not yet remembered.
    G.locate(ChartCol::Grafikon, kOneLineChart);
    G.locate(ChartCol::Grafikon, kChart);
    w.form.close();
    const QString ini = QDir(root).filePath(QStringLiteral("vantrel.ini"));
    if (LastChart::stored(ini).toLongLong() != w.chartId(kChart))
        qFatal("the chart %s was not remembered", qPrintable(kChart));
    return w.ui.messages.isEmpty() ? 0 : 1;
}

// Notes a paint of the chart with series on it. A drawing paints its
// chart at once as its last step, so the first such paint with no drawing
// running is the finished drawing's.
class PaintWatch : public QObject {
public:
    PaintWatch(TGrafikonTab &tab) : m_tab(tab) { tab.DBChart1->installEventFilter(this); }
    bool painted = false;
    bool drawn() const { return painted && !m_tab.drawer->drawing(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_tab.DBChart1->plottableCount() > 0)
            painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    TGrafikonTab &m_tab;
};

// A start after childChooseChart: from showing the chart tab to the
// painted drawing of the remembered chart, whose stored window must stay.
int childRemember(const QString &root, int settleMs)
{
    MainWindow w(root);
    Table &G = w.form.core().GrafikonT();
    if (w.form.Pages->currentWidget() != w.form.DownloadTab
        || G.value(Col::id).toLongLong() != w.chartId(kChart))
        qFatal("the start did not stand on the download tab with the chart %s chosen",
               qPrintable(kChart));
    const QVariant start = G.value(ChartCol::StartTime), end = G.value(ChartCol::EndTime);
    settle(settleMs);
    PaintWatch watch(*w.form.GrafikonTab);
    const Timing t = timed([&] {
        w.form.Pages->setCurrentWidget(w.form.GrafikonTab);
        while (!watch.drawn())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    G.refresh();
    if (G.value(ChartCol::StartTime) != start || G.value(ChartCol::EndTime) != end)
        qFatal("the drawing of the remembered chart changed its stored window");
    std::printf("seconds %.4f\nstall %.4f\nlines %d\n", t.seconds, t.stall,
                w.form.GrafikonTab->DBChart1->plottableCount());
    for (const QString &m : w.ui.messages)
        std::fprintf(stderr, "message: %s\n", qPrintable(m));
    return w.ui.messages.isEmpty() ? 0 : 1;
}

// A child process's "name value" lines.
using Output = std::map<QString, double>;

Output parseOutput(const QByteArray &text)
{
    Output out;
    for (const QByteArray &line : text.split('\n'))
        if (const QList<QByteArray> f = line.split(' '); f.size() == 2)
            out[QString::fromUtf8(f[0])] = f[1].toDouble();
    return out;
}

// A data set: its folder and where its processes keep their cache.
struct DataSet {
    QString root;
    int lines = 0;
    int days = 0;
    QString cacheHome() const { return QDir(root).filePath(QStringLiteral("cache")); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
        return env;
    }
};

struct Options {
    int runs = 5;
    int settleMs = 3000;
    int churnMib = 4096;
    QString cli;
};

// Runs this program in a child mode on a data set; false when it failed.
bool child(const QString &mode, const DataSet &set, int settleMs, Output *out = nullptr,
           int churnMib = 0)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setProcessEnvironment(set.environment());
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), mode, QStringLiteral("--data"), set.root,
             QStringLiteral("--lines"), QString::number(set.lines), QStringLiteral("--settle"),
             QString::number(settleMs), QStringLiteral("--churn"), QString::number(churnMib)});
    const bool ok =
        p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = parseOutput(p.readAllStandardOutput());
    return ok;
}

void mustRun(const QString &mode, const DataSet &set, int settleMs, Output *out = nullptr)
{
    if (!child(mode, set, settleMs, out))
        qFatal("%s run failed", qPrintable(mode));
}

// Where a long run is, on stderr.
void progress(const DataSet &set, const char *scenario, int run, int runs)
{
    std::fprintf(stderr, "%d days: %s, run %d of %d\n", set.days, scenario, run + 1, runs);
}

// Frees --churn MiB in a process of its own, when asked to.
void churn(const DataSet &set, const Options &o)
{
    if (o.churnMib > 0 && !child(QStringLiteral("churn"), set, 0, nullptr, o.churnMib))
        qFatal("churn run failed");
}

// A measured child, after the churn; false when it failed.
bool measured(const QString &mode, const DataSet &set, const Options &o, Output &out)
{
    churn(set, o);
    return child(mode, set, o.settleMs, &out);
}

// Every log file of a data set.
QStringList logFiles(const DataSet &set)
{
    QStringList files;
    for (int l = 0; l < set.lines; ++l)
        for (const QString &f : listLogFiles(folderOf(set.root, l)))
            files << f;
    return files;
}

// Reads every log file once, so that a drawing finds them in the page cache.
void readAll(const DataSet &set)
{
    std::vector<char> buffer(8 << 20);
    for (const QString &path : logFiles(set)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        while (f.read(buffer.data(), qint64(buffer.size())) > 0) {}
    }
}

qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        bytes += it.nextFileInfo().size();
    return bytes;
}

// Cuts each file back to its size in `sizes`; true when one had to be.
bool cutBack(const std::map<QString, qint64> &sizes)
{
    bool cut = false;
    for (const auto &[path, size] : sizes)
        if (QFileInfo(path).size() != size) {
            if (!QFile::resize(path, size))
                qFatal("cannot cut %s back", qPrintable(path));
            cut = true;
        }
    return cut;
}

// The chart of one line (the float line V1) for the line exports, with a
// stored window of every day.
void addOneLineChart(const DataSet &set)
{
    RecordingInteraction ui;
    Workspace core(set.root, &ui);
    core.FormActivate();
    Table &G = core.GrafikonT();
    if (G.locate(ChartCol::Grafikon, kOneLineChart))
        return;
    const double start = sampleTime(kStart);
    G.append();
    G.setValue(ChartCol::Grafikon, kOneLineChart);
    G.setValue(ChartCol::StartTime, start);
    G.setValue(ChartCol::EndTime, start + set.days + 1);
    G.setValue(ChartCol::Intervallum, 2.0);
    G.post();
    Table &L = core.GrafikonLinesT();
    L.close();
    L.open();
    L.append();
    L.setValue(QStringLiteral("ValueName"), QStringLiteral("V1"));
    L.setValue(QStringLiteral("Directory"), folderOf(set.root, std::min(1, set.lines - 1)));
    L.setValue(LineCol::LineWidth, 2);
    L.post();
    if (!ui.messages.isEmpty())
        qFatal("cannot add the one-line chart: %s", qPrintable(ui.messages.join(' ')));
}

// Generates the data set unless it is there, and undoes what an
// interrupted daily run left: every day's file of a line has the same size.
void prepare(const DataSet &set)
{
    const QString marker =
        QDir(set.root).filePath(QStringLiteral("generated-%1x%2").arg(set.lines).arg(set.days));
    if (!QFile::exists(marker)) {
        QDir(set.root).removeRecursively();
        QDir().mkpath(set.root);
        generate(set.root, set.lines, set.days);
        QFile(marker).open(QIODevice::WriteOnly);
    }
    std::map<QString, qint64> sizes;
    for (int l = 0; l < set.lines; ++l) {
        const QStringList files = listLogFiles(folderOf(set.root, l));
        sizes[files.last()] = QFileInfo(files.first()).size();
    }
    if (cutBack(sizes))
        std::printf("cut back the last files a previous run left appended\n");
    addOneLineChart(set);
}

// Sets the averaging code of every line of the data set's charts, or of
// the line V1 alone.
void setAverage(const DataSet &set, int code, bool oneLine = false)
{
    const QString name = QStringLiteral("bench-average");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(set.root).filePath(QStringLiteral("Vantrel.s3db")));
        QSqlQuery q(db);
        const QString update = QStringLiteral("UPDATE GrafikonLines SET Average = ?")
                               + (oneLine ? QStringLiteral(" WHERE ValueName = 'V1'") : QString());
        if (!db.open() || !q.prepare(update))
            qFatal("cannot set the averaging: %s", qPrintable(db.lastError().text()));
        q.addBindValue(code);
        if (!q.exec())
            qFatal("cannot set the averaging: %s", qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

// The bytes of the summary stored of one day file of a line.
double summaryBytes(const DataSet &set, int line)
{
    const QString path = listLogFiles(folderOf(set.root, line)).value(1);
    QTemporaryDir dir;
    SummaryStore store(dir.filePath(QStringLiteral("s")));
    DecodedFile decoded;
    const FileStamp stamp = stampOf(path);
    if (!decoded.read(path, stamp) || !store.put(path, decoded.summary(stamp)))
        qFatal("cannot summarise %s", qPrintable(path));
    return double(folderBytes(store.folder()));
}

// The figures of one data set: every run's value of each.
using Figures = std::map<QString, std::vector<double>>;

void record(Figures &figures, const QString &scenario, const Output &out)
{
    for (const auto &[name, value] : out)
        figures[scenario + QLatin1Char('.') + name].push_back(value);
}

// Runs a command of vantrel-cli with stdout to /dev/null; its time and
// peak resident memory.
Output runCli(const DataSet &set, const QString &cli, const QStringList &args)
{
    QList<QByteArray> argv8{QFile::encodeName(cli)};
    for (const QString &a : args)
        argv8 << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : argv8)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QList<QByteArray> env8;
    for (const QString &e : set.environment().toStringList())
        env8 << e.toLocal8Bit();
    std::vector<char *> envp;
    for (QByteArray &e : env8)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        qFatal("cannot start %s", argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s %s failed", argv[0], qPrintable(args.join(' ')));
    return {{QStringLiteral("seconds"), t.nsecsElapsed() / 1e9},
            {QStringLiteral("peak"), double(usage.ru_maxrss) * 1024}};
}

void runExports(const DataSet &set, const Options &o, Figures &figures)
{
    const QString db = QDir(set.root).filePath(QStringLiteral("Vantrel.s3db"));
    const QString csv = QDir(set.root).filePath(QStringLiteral("export.csv"));
    const std::pair<const char *, QStringList> commands[] = {
        {"renderLine",
         {QStringLiteral("render"), QStringLiteral("--chart"), kOneLineChart,
          QStringLiteral("--csv"), csv, QStringLiteral("--db"), db}},
        {"renderChart",
         {QStringLiteral("render"), QStringLiteral("--chart"), kChart, QStringLiteral("--csv"), csv,
          QStringLiteral("--db"), db}},
        {"exportCsv", {QStringLiteral("export-csv"), folderOf(set.root, 1)}}};
    for (const auto &[name, args] : commands)
        for (int run = 0; run < o.runs; ++run) {
            progress(set, name, run, o.runs);
            churn(set, o);
            Output out = runCli(set, o.cli, args);
            if (QFile::exists(csv)) {
                out[QStringLiteral("csvBytes")] = double(QFileInfo(csv).size());
                QFile::remove(csv);
            }
            record(figures, QString::fromLatin1(name), out);
        }
}

// The scenarios of one data set, in an order that keeps the cache warm for
// all but the last.
class Scenarios {
public:
    Scenarios(const DataSet &set, const Options &o, Figures &figures)
        : m_set(set), m_o(o), m_figures(figures)
    {
    }
    // One unmeasured drawing fills the cache, once a process changed it.
    void warmUp()
    {
        if (m_warm)
            return;
        mustRun(QStringLiteral("draw"), m_set, 0);
        m_warm = true;
    }
    void warmMeasured(const QString &scenario, const QString &mode)
    {
        for (int run = 0; run < m_o.runs; ++run) {
            progress(m_set, qPrintable(scenario), run, m_o.runs);
            warmUp();
            Output out;
            if (!measured(mode, m_set, m_o, out))
                qFatal("%s run failed", qPrintable(mode));
            record(m_figures, scenario, out);
        }
    }
    void daily()
    {
        std::map<QString, qint64> sizes;
        for (const QString &f : lastFiles(m_set.root, m_set.lines))
            sizes[f] = QFileInfo(f).size();
        for (int run = 0; run < m_o.runs; ++run) {
            progress(m_set, "daily", run, m_o.runs);
            warmUp();
            Output out;
            const bool ok = measured(QStringLiteral("daily"), m_set, m_o, out);
            cutBack(sizes);
            m_warm = false;
            warmUp();
            if (!ok)
                qFatal("daily run failed");
            record(m_figures, QStringLiteral("daily"), out);
        }
    }
    void exports()
    {
        warmUp();
        runExports(m_set, m_o, m_figures);
    }
    void remember()
    {
        warmUp();
        mustRun(QStringLiteral("choose"), m_set, 0);
        warmMeasured(QStringLiteral("remember"), QStringLiteral("remember"));
    }
    void figures() { warmMeasured(QStringLiteral("figures"), QStringLiteral("figures")); }
    void averages()
    {
        m_figures[QStringLiteral("summaryBytes.int")].push_back(summaryBytes(m_set, 0));
        m_figures[QStringLiteral("summaryBytes.float")].push_back(summaryBytes(m_set, 1));
        for (int run = 0; run < m_o.runs; ++run)
            for (int code = 0; code <= 4; ++code) {
                progress(m_set, qPrintable(QStringLiteral("averages %1").arg(code)), run, m_o.runs);
                setAverage(m_set, code);
                QDir(m_set.cacheHome()).removeRecursively();
                readAll(m_set);
                Output cold, warm;
                if (!measured(QStringLiteral("draw"), m_set, m_o, cold)
                    || !measured(QStringLiteral("draw"), m_set, m_o, warm))
                    qFatal("averages run failed");
                record(m_figures, QStringLiteral("averageCold%1").arg(code), cold);
                record(m_figures, QStringLiteral("averageWarm%1").arg(code), warm);
                if (code < 2)
                    continue;
                setAverage(m_set, 0);
                setAverage(m_set, code, true);
                Output one;
                if (!measured(QStringLiteral("draw"), m_set, m_o, one))
                    qFatal("averages run failed");
                record(m_figures, QStringLiteral("averageOne%1").arg(code), one);
            }
        setAverage(m_set, 0);
        m_warm = true; // the last drawing left every summary
    }
    void cold()
    {
        for (int run = 0; run < m_o.runs; ++run) {
            progress(m_set, "cold", run, m_o.runs);
            QDir(m_set.cacheHome()).removeRecursively();
            m_warm = false;
            readAll(m_set);
            Output out;
            if (!measured(QStringLiteral("draw"), m_set, m_o, out))
                qFatal("cold run failed");
            record(m_figures, QStringLiteral("cold"), out);
        }
    }

private:
    const DataSet &m_set;
    const Options &m_o;
    Figures &m_figures;
    bool m_warm = false;
};

const QStringList kScenarios{QStringLiteral("restart"),  QStringLiteral("memory"),
                             QStringLiteral("zoom"),     QStringLiteral("navigate"),
                             QStringLiteral("daily"),    QStringLiteral("export"),
                             QStringLiteral("remember"), QStringLiteral("cold"),
                             QStringLiteral("figures"),  QStringLiteral("averages")};

// Generates or checks the data set, runs the chosen scenarios on it and
// prints its "name value" lines; returns the medians.
std::map<QString, double> runDataSet(const DataSet &set, const QStringList &only, const Options &o)
{
    QElapsedTimer t;
    t.start();
    prepare(set);
    const QStringList files = logFiles(set);
    qint64 bytes = 0;
    for (const QString &f : files)
        bytes += QFileInfo(f).size();
    const qint64 records = (bytes - qint64(files.size()) * kHeaderSize) / kRecordSize;
    std::printf("%d lines x %d days: %lld files, %lld records, %.2f GB, ready in %.1f s\n",
                set.lines, set.days, qlonglong(files.size()), qlonglong(records), bytes / 1e9,
                t.nsecsElapsed() / 1e9);
    std::fflush(stdout);
    readAll(set);
    Figures figures;
    Scenarios run(set, o, figures);
    run.warmUp();
    std::map<QString, double> medians{
        {QStringLiteral("records"), double(records)},
        {QStringLiteral("fileBytes"), double(bytes)},
        {QStringLiteral("cacheBytes"), double(folderBytes(set.cacheHome()))}};
    if (only.contains(QStringLiteral("restart")))
        run.warmMeasured(QStringLiteral("restart"), QStringLiteral("draw"));
    if (only.contains(QStringLiteral("memory")) || only.contains(QStringLiteral("zoom")))
        run.warmMeasured(QStringLiteral("view"), QStringLiteral("view"));
    if (only.contains(QStringLiteral("navigate")))
        run.warmMeasured(QStringLiteral("navigate"), QStringLiteral("navigate"));
    if (only.contains(QStringLiteral("daily")))
        run.daily();
    if (only.contains(QStringLiteral("figures")))
        run.figures();
    if (only.contains(QStringLiteral("export")))
        run.exports();
    if (only.contains(QStringLiteral("remember")))
        run.remember();
    if (only.contains(QStringLiteral("cold")))
        run.cold();
    if (only.contains(QStringLiteral("averages")))
        run.averages();
    for (const auto &[name, values] : figures)
        medians[name] = median(values);
    for (const auto &[name, value] : medians)
        std::printf("%dd.%s %.6g\n", set.days, qPrintable(name), value);
    std::printf("%dd.runSeconds %.1f\n", set.days, t.nsecsElapsed() / 1e9);
    std::fflush(stdout);
    return medians;
}

// One row of the summary: a figure of every data set, scaled.
struct Row {
    const char *label;
    const char *name;
    double scale;
    const char *unit;
    int decimals = -1; // -1: 3 for unscaled figures, else 1
};

void printSummary(const std::vector<int> &days,
                  const std::vector<std::map<QString, double>> &results)
{
    const Row rows[] = {
        {"summary cache after a drawing", "cacheBytes", 1e-6, "MB"},
        {"restart, cache warm: drawing", "restart.seconds", 1, "s"},
        {"  its peak resident memory", "restart.peak", 1e-6, "MB"},
        {"draw, zoom, read-out: peak resident", "view.peak", 1e-6, "MB"},
        {"  of it after the drawing", "view.drawPeak", 1e-6, "MB"},
        {"zoom to a month, reading files", "view.month", 1e3, "ms"},
        {"  again, rows at hand", "view.monthAgain", 1e3, "ms"},
        {"zoom to a day, reading files", "view.day", 1e3, "ms"},
        {"  again, rows at hand", "view.dayAgain", 1e3, "ms"},
        {"zoom to an hour, reading files", "view.hour", 1e3, "ms"},
        {"  again, rows at hand", "view.hourAgain", 1e3, "ms"},
        {"read-out move, whole view", "view.readoutFull", 1e3, "ms"},
        {"read-out move, day view", "view.readoutDay", 1e3, "ms"},
        {"wheel step at the whole view", "navigate.wheelYear", 1e3, "ms"},
        {"  Shift+wheel pan step", "navigate.panYear", 1e3, "ms"},
        {"  right-button drag, a move", "navigate.dragYear", 1e3, "ms"},
        {"  back step", "navigate.backYear", 1e3, "ms"},
        {"wheel step at a day, rows at hand", "navigate.wheelDay", 1e3, "ms"},
        {"  Shift+wheel pan step", "navigate.panDay", 1e3, "ms"},
        {"  right-button drag, a move", "navigate.dragDay", 1e3, "ms"},
        {"  back step", "navigate.backDay", 1e3, "ms"},
        {"  the same steps reading files", "navigate.wheelDayFirst", 1e3, "ms"},
        {"daily redraw, an hour appended", "daily.seconds", 1, "s"},
        {"remembered chart: tab shown to painted", "remember.seconds", 1, "s"},
        {"  longest stall meanwhile", "remember.stall", 1e3, "ms"},
        {"cold drawing, files in page cache", "cold.seconds", 1, "s"},
        {"  its peak resident memory", "cold.peak", 1e-6, "MB"},
        {"longest stall: cold drawing", "cold.stall", 1e3, "ms"},
        {"longest stall: daily redraw", "daily.stall", 1e3, "ms"},
        {"longest stall: first day zoom", "view.day", 1e3, "ms"},
        {"longest stall: restart drawing", "restart.stall", 1e3, "ms"},
        {"whole view: drawing with its first repaint", "figures.yearDrawing", 1e3, "ms", 2},
        {"  figures after it", "figures.yearFigures", 1e3, "ms", 2},
        {"  again", "figures.yearFiguresAgain", 1e3, "ms", 2},
        {"month view: first repaint", "figures.monthRepaint", 1e3, "ms", 2},
        {"  figures after it", "figures.monthFigures", 1e3, "ms", 2},
        {"  figures again", "figures.monthFiguresAgain", 1e3, "ms", 2},
        {"day view: first repaint", "figures.dayRepaint", 1e3, "ms", 2},
        {"  figures after it", "figures.dayFigures", 1e3, "ms", 2},
        {"  figures again", "figures.dayFiguresAgain", 1e3, "ms", 2},
        {"hour view: first repaint", "figures.hourRepaint", 1e3, "ms", 2},
        {"  figures after it", "figures.hourFigures", 1e3, "ms", 2},
        {"  figures again", "figures.hourFiguresAgain", 1e3, "ms", 2},
        {"20 random spans: figures, most", "figures.spansFirstMost", 1e3, "ms", 2},
        {"  again, most", "figures.spansAgainMost", 1e3, "ms", 2},
        {"  figures to first repaint, most", "figures.spansFirstToRepaint", 1, "x", 1},
        {"rows read at a span's ends, a line", "figures.rowsReadMost", 1, "", 0},
        {"render --csv, one line: time", "renderLine.seconds", 1, "s"},
        {"  peak resident", "renderLine.peak", 1e-6, "MB"},
        {"render --csv, whole chart: time", "renderChart.seconds", 1, "s"},
        {"  peak resident", "renderChart.peak", 1e-6, "MB"},
        {"export-csv, one line's folder: time", "exportCsv.seconds", 1, "s"},
        {"  peak resident", "exportCsv.peak", 1e-6, "MB"},
        {"summary of a day file, integers", "summaryBytes.int", 1e-3, "kB"},
        {"summary of a day file, floats", "summaryBytes.float", 1e-3, "kB"},
        {"cold drawing, no line averaged", "averageCold0.seconds", 1, "s"},
        {"  every line by 1 perc", "averageCold1.seconds", 1, "s"},
        {"  every line by 10 perc", "averageCold2.seconds", 1, "s"},
        {"  every line by 1 óra", "averageCold3.seconds", 1, "s"},
        {"  every line by 1 nap", "averageCold4.seconds", 1, "s"},
        {"warm drawing, no line averaged", "averageWarm0.seconds", 1, "s"},
        {"  every line by 1 perc", "averageWarm1.seconds", 1, "s"},
        {"  every line by 10 perc", "averageWarm2.seconds", 1, "s"},
        {"  every line by 1 óra", "averageWarm3.seconds", 1, "s"},
        {"  every line by 1 nap", "averageWarm4.seconds", 1, "s"},
        {"warm drawing, the line V1 by 10 perc", "averageOne2.seconds", 1, "s"},
        {"  by 1 óra", "averageOne3.seconds", 1, "s"},
        {"  by 1 nap", "averageOne4.seconds", 1, "s"},
        {"  its peak resident memory, 1 perc", "averageWarm1.peak", 1e-6, "MB"},
        {"  and without averaging", "averageWarm0.peak", 1e-6, "MB"},
    };
    std::printf("\n%-38s", "");
    for (int d : days)
        std::printf("%14s", qPrintable(QStringLiteral("%1 days").arg(d)));
    std::printf("\n");
    for (const Row &row : rows) {
        bool any = false;
        QString line = QStringLiteral("%1").arg(QString::fromUtf8(row.label), -38);
        for (const auto &r : results) {
            const auto it = r.find(QString::fromLatin1(row.name));
            any = any || it != r.end();
            const int decimals = row.decimals >= 0 ? row.decimals : row.scale == 1 ? 3 : 1;
            line += QStringLiteral("%1").arg(
                it == r.end() ? QStringLiteral("-")
                              : QStringLiteral("%1 %2")
                                    .arg(it->second * row.scale, 0, 'f', decimals)
                                    .arg(QString::fromLatin1(row.unit)),
                14);
        }
        if (any)
            std::printf("%s\n", qPrintable(line));
    }
    const QString peak = QStringLiteral("view.peak");
    if (results.size() > 1 && results.front().count(peak) && results.back().count(peak)) {
        const double growth = results.back().at(peak) - results.front().at(peak);
        std::printf("peak resident memory, %d days against %d days: %+.1f MB\n", days.back(),
                    days.front(), growth / 1e6);
        std::printf("memory.growth.%dd-%dd %.6g\n", days.front(), days.back(), growth);
    }
}

int runChild(const QString &mode, const QString &root, int lines, int settleMs, int churnMib,
             int argc, char **argv)
{
    if (mode == QLatin1String("churn"))
        return childChurn(std::size_t(churnMib));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The cache these drawings fill must be the data set's own.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!QDir::cleanPath(cache).startsWith(QDir::cleanPath(root) + QLatin1Char('/')))
        qFatal("the cache folder %s is not inside %s", qPrintable(cache), qPrintable(root));
    if (mode == QLatin1String("draw"))
        return childDraw(root, settleMs);
    if (mode == QLatin1String("view"))
        return childView(root, settleMs);
    if (mode == QLatin1String("navigate"))
        return childNavigate(root, settleMs);
    if (mode == QLatin1String("daily"))
        return childDaily(root, lines, settleMs);
    if (mode == QLatin1String("choose"))
        return childChooseChart(root);
    if (mode == QLatin1String("remember"))
        return childRemember(root, settleMs);
    if (mode == QLatin1String("figures"))
        return childFigures(root, settleMs);
    qFatal("unknown mode %s", qPrintable(mode));
}

} // namespace

int main(int argc, char **argv)
{
    processClock.start();
    QCommandLineParser args;
    const auto option = [](const char *name, const char *about, const char *value,
                           const char *fallback = nullptr) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(about),
                                  QString::fromLatin1(value),
                                  fallback ? QString::fromLatin1(fallback) : QString());
    };
    const QCommandLineOption linesOpt = option("lines", "lines", "n", "10");
    const QCommandLineOption daysOpt = option("days", "days of each data set", "n,...", "365");
    const QCommandLineOption runsOpt = option("runs", "runs", "n", "5");
    const QCommandLineOption dataOpt = option("data", "kept data sets", "dir");
    const QCommandLineOption onlyOpt =
        option("only", "scenarios", "names",
               "restart,memory,zoom,navigate,daily,export,remember,cold,figures");
    const QCommandLineOption cliOpt = option("cli", "vantrel-cli", "file", VANTREL_CLI_PATH);
    const QCommandLineOption childOpt = option("child", "internal", "mode");
    const QCommandLineOption settleOpt =
        option("settle", "ms from start to measuring", "ms", "3000");
    const QCommandLineOption churnOpt =
        option("churn", "MiB freed before each measured process", "MiB", "4096");
    args.addOptions(
        {linesOpt, daysOpt, runsOpt, dataOpt, onlyOpt, cliOpt, childOpt, settleOpt, churnOpt});
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    args.process(raw);
    const int lines = args.value(linesOpt).toInt();
    Options o;
    o.runs = args.value(runsOpt).toInt();
    o.settleMs = args.value(settleOpt).toInt();
    o.churnMib = args.value(churnOpt).toInt();
    o.cli = args.value(cliOpt);
    if (args.isSet(childOpt))
        return runChild(args.value(childOpt), args.value(dataOpt), lines, o.settleMs, o.churnMib,
                        argc, argv);

    QCoreApplication app(argc, argv);
    const QStringList only = args.value(onlyOpt).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &name : only)
        if (!kScenarios.contains(name)) {
            std::fprintf(stderr, "unknown scenario %s (known: %s)\n", qPrintable(name),
                         qPrintable(kScenarios.join(QLatin1Char(','))));
            return 2;
        }
    std::vector<int> days;
    for (const QString &d : args.value(daysOpt).split(QLatin1Char(',')))
        days.push_back(d.toInt());
    if (lines < 1 || o.runs < 1
        || std::any_of(days.begin(), days.end(), [](int d) { return d < 1; })) {
        std::fprintf(stderr, "--lines, --runs and every --days must be at least 1\n");
        return 2;
    }
    if (only.contains(QStringLiteral("export")) && !QFileInfo(o.cli).isExecutable()) {
        std::fprintf(stderr, "no vantrel-cli at %s (--cli FILE)\n", qPrintable(o.cli));
        return 2;
    }
    QTemporaryDir temporary;
    const QString root =
        QFileInfo(args.isSet(dataOpt) ? args.value(dataOpt) : temporary.path()).absoluteFilePath();
    QFile thp(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    std::printf("transparent huge pages: %s; each measured process follows one that freed %d MiB "
                "and starts measuring %d ms after it started; %d runs each\n",
                thp.open(QIODevice::ReadOnly) ? thp.readAll().trimmed().data() : "?", o.churnMib,
                o.settleMs, o.runs);
    QElapsedTimer t;
    t.start();
    std::vector<std::map<QString, double>> results;
    for (int d : days)
        results.push_back(runDataSet(
            {QDir(root).filePath(QStringLiteral("%1x%2").arg(lines).arg(d)), lines, d}, only, o));
    printSummary(days, results);
    std::printf("whole run: %.1f s\n", t.nsecsElapsed() / 1e9);
    return 0;
}
