#include "app/AppCore.h"
#include "base/UserInteraction.h"
#include "chart/ChartDrawer.h"
#include "chart/ChartOutput.h"
#include "chart/ChartReport.h"
#include "chart/ChartView.h"
#include "chart/GrafikonTab.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "import/CsvExport.h"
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
    if (args.value(QStringLiteral("chart")).isEmpty() || !output || !chartSize(args).hasMatch())
        return QStringLiteral("--chart NAME and at least one of --png, --pdf, --csv, --report "
                              "FILE are needed; --size is WxH");
    return {};
}

// render --chart NAME [--png FILE] [--pdf FILE] [--csv FILE] [--report FILE]
//        [--db FILE] [--size WxH]
int render(const QCommandLineParser &args)
{
    const QString chartName = args.value(QStringLiteral("chart"));
    const QString db = args.value(QStringLiteral("db"));
    const QRegularExpressionMatch sizeMatch = chartSize(args);
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString dbPath = databasePath(db);
    if (!QFileInfo(dbPath).isFile()) {
        std::fprintf(stderr, "vantrel-cli render: no database at '%s'\n", qPrintable(QDir::toNativeSeparators(dbPath)));
        return 2;
    }
    StderrInteraction ui;
    AppCore core(exeDir, &ui);
    core.databaseFile = dbPath;
    int failures = 0;
    core.log.onLogged = [&failures](const QString &, bool) { ++failures; };
    core.FormActivate();
    if (!core.GrafikonT.isOpen() || !core.GrafikonT.locate(QStringLiteral("Grafikon"), chartName)) {
        std::fprintf(stderr, "vantrel-cli render: no chart named '%s'\n", qPrintable(chartName));
        return 2;
    }
    TGrafikonTab tab(core);
    TDBChart *chart = tab.DBChart1;
    chart->setParent(nullptr);
    chart->setAttribute(Qt::WA_DontShowOnScreen);
    chart->resize(sizeMatch.captured(1).toInt(), sizeMatch.captured(2).toInt());
    chart->show();
    tab.drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
    // The picture, the vector picture and the samples of the shown lines
    // within the drawing's window.
    const std::pair<const char *, bool (*)(TDBChart *, const QString &)> outputs[] = {
        {"png", saveChartPng}, {"pdf", saveChartPdf}, {"csv", saveChartCsv}};
    for (const auto &[option, save] : outputs) {
        const QString file = args.value(QString::fromLatin1(option));
        if (!file.isEmpty() && !save(chart, file)) {
            std::fprintf(stderr, "vantrel-cli render: cannot write '%s'\n", qPrintable(file));
            ++failures;
        }
    }
    // The printed page, as the chart tab prints it.
    if (const QString file = args.value(QStringLiteral("report")); !file.isEmpty()) {
        QString error;
        if (!saveChartReport(chart, file, &error)) {
            std::fprintf(stderr, "vantrel-cli render: cannot write '%s': %s\n", qPrintable(file),
                         qPrintable(error));
            ++failures;
        }
    }
    printStatistics(core.GMinMaxT);
    delete chart;
    return failures ? 1 : 0;
}

} // namespace vantrel::cli
