#include "base/UserInteraction.h"
#include "chart/ChartTabCore.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartSession.h"
#include "chart/view/ChartView.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Fleet.h"
#include "db/Columns.h"
#include "download/Downloader.h"
#include "workspace/Workspace.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vantrel::cli {

QString checkGenerate(const QCommandLineParser &args)
{
    if (const QString problem = checkFleetOptions(args); !problem.isEmpty())
        return problem;
    const bool all = args.isSet(QStringLiteral("all"));
    if (all && args.isSet(QStringLiteral("png")))
        return QStringLiteral("--png goes with --connection, not --all");
    if (!all && args.value(QStringLiteral("connection")).isEmpty())
        return QStringLiteral("--connection NAME or --all is needed");
    if (!chartSize(args))
        return QString::fromLatin1(kSizeRule);
    return {};
}

namespace {

#ifdef Q_OS_WIN
int duplicate(int fd) { return _dup(fd); }
int duplicateTo(int fd, int to) { return _dup2(fd, to); }
int closeFd(int fd) { return _close(fd); }
int fdOf(FILE *stream) { return _fileno(stream); }
#else
int duplicate(int fd) { return ::dup(fd); }
int duplicateTo(int fd, int to) { return ::dup2(fd, to); }
int closeFd(int fd) { return ::close(fd); }
int fdOf(FILE *stream) { return ::fileno(stream); }
#endif

// While it lives, what is written to standard output lands on standard
// error. The download of every connection prints its progress and a line
// per device to standard output, as `download --all` does; here standard
// output is the statistics' alone, and the rest goes where `generate
// --connection` puts its progress.
class OutputToErrors {
public:
    OutputToErrors()
    {
        std::fflush(stdout);
        m_saved = duplicate(fdOf(stdout));
        if (m_saved >= 0 && duplicateTo(fdOf(stderr), fdOf(stdout)) < 0) {
            closeFd(m_saved);
            m_saved = -1;
        }
    }
    ~OutputToErrors()
    {
        std::fflush(stdout);
        if (m_saved < 0)
            return;
        duplicateTo(m_saved, fdOf(stdout));
        closeFd(m_saved);
    }
    OutputToErrors(const OutputToErrors &) = delete;
    OutputToErrors &operator=(const OutputToErrors &) = delete;

private:
    int m_saved = -1;
};

// generate --all: every connection downloaded side by side, then each one's
// chart made or updated and drawn, its statistics printed under one header
// with a column of the chart's name. A device skipped as busy gets no chart,
// nor one whose generation ended without a chart (its reason was told).
int generateAll(const QCommandLineParser &args)
{
    const QString who = QStringLiteral("vantrel-cli generate");
    FleetCommand fleet(args, who);
    if (const int refused = fleet.prepare())
        return refused;
    int status = 0;
    {
        const OutputToErrors progressToErrors;
        const SignalStop stop; // a stopping signal ends the process after the download
        status = fleet.download();
    }
    Workspace &core = fleet.core();
    int unshown = 0;
    reportUnshown(core.log(), unshown);
    ChartSession session(core, std::nullopt); // no picture: no chart
    bool header = true;
    for (size_t i = 0; i < fleet.size(); ++i) {
        if (fleet.outcome(i).status == DeviceOutcome::Status::Busy
            || !core.LoadTableT().locate(Col::id, fleet.record(i).id))
            continue;
        ChartGenerator generator = core.chartGenerator(fleet.downloader(i));
        generator.download = [] {}; // downloaded above
        generator.showChartTab = [] {};
        generator.startDrawing = [&session] { session.logic()->StartGrafikonBtnClick(); };
        generator.ToGrafikonBtnClick();
        if (!generator.stopped())
            printStatistics(core.GMinMaxT(), fleet.record(i).name, std::exchange(header, false));
    }
    // A failure outweighs a device skipped as busy, as in the download.
    return fleet.messages() + unshown > 0 ? 1 : status;
}

} // namespace

// generate --connection NAME [--db FILE] [--png FILE] [--size WxH]: what
// "Grafikonba" does on a fresh start, so it downloads first.
int generate(const QCommandLineParser &args)
{
    if (args.isSet(QStringLiteral("all")))
        return generateAll(args);
    const QString name = args.value(QStringLiteral("connection"));
    const QString png = args.value(QStringLiteral("png"));
    const QString dbPath = databasePath(args.value(QStringLiteral("db")));
    if (!QFileInfo(dbPath).isFile()) {
        std::fprintf(stderr, "vantrel-cli generate: no database at '%s'\n",
                     qPrintable(QDir::toNativeSeparators(dbPath)));
        return 2;
    }
    StderrInteraction ui;
    Workspace core(QCoreApplication::applicationDirPath(), &ui);
    if (!openDatabase(core, ui, dbPath, QStringLiteral("vantrel-cli generate")))
        return 1;
    int unshown = 0;
    reportUnshown(core.log(), unshown);
    if (const int refused =
            locateConnection(core.LoadTableT(), name, QStringLiteral("vantrel-cli generate")))
        return refused;
    StreamProgress progress(StreamProgress::To::Err);
    Downloader downloader(core.ZConnection1(), core.LoadTableT(), core.log(), progress);
    downloader.waitWhenBusy = !args.isSet(QStringLiteral("no-wait"));
    downloader.onWaiting = [](const QString &savepath) {
        reportWaiting(QStringLiteral("vantrel-cli generate"), savepath);
    };
    // A chart drawn off screen for the picture; without one, none.
    ChartSession session(core, drawsPictures(args) ? chartSize(args) : std::nullopt);
    TDBChart *chart = session.chart();

    ChartGenerator generator = core.chartGenerator(downloader);
    generator.download = [&downloader] {
        const SignalStop stop; // a stopping signal ends the process after the download
        downloader.DownloadBtnClick();
    };
    generator.showChartTab = [] {};
    generator.startDrawing = [&session] { session.logic()->StartGrafikonBtnClick(); };
    generator.ToGrafikonBtnClick();
    // A warning (a folder whose file system takes no locks) fails nothing.
    const int messages = ui.count - downloader.counts().warnings + unshown;
    if (downloader.wasBusy())
        return messages > 1 ? 1 : 3;
    if (generator.stopped())
        return 1; // nothing was drawn; the reason is on stderr

    int failures = 0;
    if (const QString failed = png.isEmpty() ? QString() : saveChartPng(chart, png);
        !failed.isEmpty()) {
        std::fprintf(stderr, "vantrel-cli generate: cannot write '%s': %s\n", qPrintable(png),
                     qPrintable(failed));
        ++failures;
    }
    printStatistics(core.GMinMaxT());
    return messages + failures > 0 ? 1 : 0;
}

} // namespace vantrel::cli
