#include "base/UserInteraction.h"
#include "chart/ChartTabCore.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartSession.h"
#include "chart/view/ChartView.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "download/Downloader.h"
#include "workspace/Workspace.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vantrel::cli {

QString checkGenerate(const QCommandLineParser &args)
{
    if (args.value(QStringLiteral("connection")).isEmpty())
        return QStringLiteral("--connection NAME is needed");
    if (!chartSize(args))
        return QString::fromLatin1(kSizeRule);
    return {};
}

// generate --connection NAME [--db FILE] [--png FILE] [--size WxH]: what
// "Grafikonba" does on a fresh start, so it downloads first.
int generate(const QCommandLineParser &args)
{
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
    core.log().onLogged = [&unshown](const QString &text, bool shown) {
        if (!shown) {
            ++unshown;
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
    };
    if (const int refused =
            locateConnection(core.LoadTableT(), name, QStringLiteral("vantrel-cli generate")))
        return refused;
    StreamProgress progress(StreamProgress::To::Err);
    Downloader downloader(core.ZConnection1(), core.LoadTableT(), core.log(), progress);
    ChartSession session(core, nullptr);
    TDBChart *chart = session.chart();
    chart->setAttribute(Qt::WA_DontShowOnScreen);
    chart->resize(*chartSize(args));
    chart->show();

    ChartGenerator generator = core.chartGenerator(downloader);
    generator.download = [&downloader] {
        const SignalStop stop; // a stopping signal ends the process after the download
        downloader.DownloadBtnClick();
    };
    generator.showChartTab = [] {};
    generator.startDrawing = [&session] { session.logic()->StartGrafikonBtnClick(); };
    generator.ToGrafikonBtnClick();

    int failures = 0;
    if (const QString failed = png.isEmpty() ? QString() : saveChartPng(chart, png);
        !failed.isEmpty()) {
        std::fprintf(stderr, "vantrel-cli generate: cannot write '%s': %s\n", qPrintable(png),
                     qPrintable(failed));
        ++failures;
    }
    printStatistics(core.GMinMaxT());
    return ui.count + unshown + failures > 0 ? 1 : 0;
}

} // namespace vantrel::cli
