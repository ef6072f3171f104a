// What the window's CSV export costs the window: the chart tab over the
// lines of bench_chart (1-second logs, a file a day) exports the shown
// lines of its whole stored window, long, while a 1 ms timer on the event
// loop records the longest gap between its ticks; after --run-for seconds
// the export is cancelled through its progress dialog, and the time to its
// end is measured (the file must not exist then).
//   bench_csv_export [--lines 10] [--days 365] [--data DIR] [--run-for 5]
// The data set is generated into DIR/<lines>x<days> (kept and reused; the
// same layout as bench_history's) or into a temporary folder. The summaries
// a drawing keeps go to a cache folder inside the data set.
#include "ChartWindow.h"
#include "chart/CsvExportRun.h"
#include "chart/view/ChartDrawer.h"
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <limits>
#include <optional>

using namespace vantrel;
using namespace benchhistory;

namespace {

struct Figures {
    double longestGapMs = 0;      // between event-loop ticks while exporting
    double longestAtMs = 0;       // where it ended, from the click on Export
    double cancelMs = 0;          // from the cancel to the export's end
    std::uint64_t pointsDone = 0; // written before the cancel
    double secondsRun = 0;
    std::uint64_t estimatedPoints = 0;
    bool fileLeft = false;
};

Figures exportAndCancel(ChartWindow &window, const QString &out, int runFor)
{
    TGrafikonTab &tab = window.tab;
    tab.chooseExportFile = [&out] { return out; };
    tab.chooseCsvOptions = [] { return TGrafikonTab::CsvChoice{}; };
    tab.largeExportBytes = std::numeric_limits<std::uint64_t>::max();
    Figures f;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - last > longest) {
            longest = now - last;
            f.longestAtMs = now / 1e6;
        }
        last = now;
    });
    clock.start();
    ticker.start();
    tab.ExportBtn->click(); // returns once the export runs
    CsvExportRun *run = tab.csvExport();
    if (!run)
        qFatal("the export did not start");
    f.estimatedPoints = run->total();
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < runFor * 1000 && tab.csvExport())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    f.secondsRun = running.nsecsElapsed() / 1e9;
    f.pointsDone = run->done();
    if (tab.csvExport()) {
        auto *dialog = tab.findChild<QProgressDialog *>(QStringLiteral("CsvExportProgress"));
        if (!dialog)
            qFatal("no progress dialog");
        QElapsedTimer cancel;
        cancel.start();
        auto *button = dialog->findChild<QPushButton *>();
        if (!button)
            qFatal("no cancel button");
        button->click(); // as the user's click on "Mégse"
        while (tab.csvExport())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        f.cancelMs = cancel.nsecsElapsed() / 1e6;
    }
    ticker.stop();
    f.longestGapMs = std::max(longest, clock.nsecsElapsed() - last) / 1e6;
    f.fileLeft = QFile::exists(out);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption linesOpt(QStringLiteral("lines"), QStringLiteral("lines"),
                                      QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption daysOpt(QStringLiteral("days"), QStringLiteral("days"),
                                     QStringLiteral("n"), QStringLiteral("365"));
    const QCommandLineOption dataOpt(QStringLiteral("data"), QStringLiteral("data folder"),
                                     QStringLiteral("DIR"));
    const QCommandLineOption runOpt(QStringLiteral("run-for"), QStringLiteral("seconds"),
                                    QStringLiteral("s"), QStringLiteral("5"));
    parser.addOptions({linesOpt, daysOpt, dataOpt, runOpt});
    parser.process(app);
    const int lines = parser.value(linesOpt).toInt(), days = parser.value(daysOpt).toInt();
    std::optional<QTemporaryDir> temporary;
    QString base = parser.value(dataOpt);
    if (base.isEmpty())
        base = temporary.emplace().path();
    const QString root = QDir(base).filePath(QStringLiteral("%1x%2").arg(lines).arg(days));
    const QString marker =
        QDir(root).filePath(QStringLiteral("generated-%1x%2").arg(lines).arg(days));
    if (!QFile::exists(marker)) {
        std::fprintf(stderr, "generating %d lines x %d days into %s\n", lines, days,
                     qPrintable(root));
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        generate(root, lines, days);
        QFile(marker).open(QIODevice::WriteOnly);
    }
    qputenv("XDG_CACHE_HOME", QDir(root).filePath(QStringLiteral("cache")).toLocal8Bit());
    ChartWindow window(root);
    window.tab.drawer->StartGrafikonBtnClick(ChartDrawer::Sender::StartButton);
    window.chart->repaint();
    QTemporaryDir outDir(QDir(root).filePath(QStringLiteral("export-XXXXXX")));
    const Figures f = exportAndCancel(window, outDir.filePath(QStringLiteral("year.csv")),
                                      parser.value(runOpt).toInt());
    std::printf("estimated_points %llu\n", static_cast<unsigned long long>(f.estimatedPoints));
    std::printf("points_per_s %.0f\n", f.secondsRun > 0 ? f.pointsDone / f.secondsRun : 0.0);
    std::printf("longest_event_loop_gap_ms %.1f\n", f.longestGapMs);
    std::printf("longest_gap_ended_at_ms %.1f\n", f.longestAtMs);
    std::printf("cancel_to_end_ms %.1f\n", f.cancelMs);
    std::printf("file_left %s\n", f.fileLeft ? "yes" : "no");
    return f.fileLeft ? 1 : 0;
}
