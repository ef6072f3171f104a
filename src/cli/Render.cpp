#include "base/UserInteraction.h"
#include "chart/view/ChartDrawer.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartReport.h"
#include "chart/view/ChartSession.h"
#include "chart/view/ChartView.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "db/Columns.h"
#include "import/CsvExport.h"
#include "workspace/Workspace.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace vantrel::cli {

QString checkRender(const QCommandLineParser &args)
{
    const bool output = !args.value(QStringLiteral("png")).isEmpty()
                        || !args.value(QStringLiteral("pdf")).isEmpty()
                        || !args.value(QStringLiteral("csv")).isEmpty()
                        || !args.value(QStringLiteral("report")).isEmpty();
    if (args.value(QStringLiteral("chart")).isEmpty() || !output)
        return QStringLiteral("--chart NAME and at least one of --png, --pdf, --csv, --report "
                              "FILE are needed");
    if (!chartSize(args))
        return QString::fromLatin1(kSizeRule);
    return {};
}

// render --chart NAME [--png FILE] [--pdf FILE] [--csv FILE] [--report FILE]
//        [--db FILE] [--size WxH]
int render(const QCommandLineParser &args)
{
    const QString chartName = args.value(QStringLiteral("chart"));
    const QString db = args.value(QStringLiteral("db"));
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString dbPath = databasePath(db);
    if (!QFileInfo(dbPath).isFile()) {
        std::fprintf(stderr, "vantrel-cli render: no database at '%s'\n",
                     qPrintable(QDir::toNativeSeparators(dbPath)));
        return 2;
    }
    StderrInteraction ui;
    Workspace core(exeDir, &ui);
    if (!openDatabase(core, ui, dbPath, QStringLiteral("vantrel-cli render")))
        return 1;
    // Every logged failure fails the command; what the log does not show
    // (a summary store that cannot be written) is printed here.
    int failures = 0;
    core.log().onLogged = [&failures](const QString &text, bool shown) {
        ++failures;
        if (!shown)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    };
    if (!core.GrafikonT().locate(ChartCol::Grafikon, chartName)) {
        std::fprintf(stderr, "vantrel-cli render: no chart named '%s'\n", qPrintable(chartName));
        return 2;
    }
    ChartSession session(core, nullptr);
    TDBChart *chart = session.chart();
    chart->setAttribute(Qt::WA_DontShowOnScreen);
    chart->resize(*chartSize(args));
    chart->show();
    session.drawer()->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
    // The picture, the vector picture, the samples of the shown lines within
    // the drawing's window, and the page the chart tab prints.
    const std::pair<const char *, QString (*)(TDBChart *, const QString &)> outputs[] = {
        {"png", saveChartPng},
        {"pdf", saveChartPdf},
        {"csv", saveChartCsv},
        {"report", saveChartReport}};
    for (const auto &[option, save] : outputs) {
        const QString file = args.value(QString::fromLatin1(option));
        if (const QString failed = file.isEmpty() ? QString() : save(chart, file);
            !failed.isEmpty()) {
            std::fprintf(stderr, "vantrel-cli render: cannot write '%s': %s\n", qPrintable(file),
                         qPrintable(failed));
            ++failures;
        }
    }
    printStatistics(core.GMinMaxT());
    return failures ? 1 : 0;
}

} // namespace vantrel::cli
