/*
 * Implements the render command, which draws a stored chart and writes it out as files.
 * checkRender requires --chart, at least one of the four output files, and a --size that parses.
 * render first opens the database and finds the chart by name, then draws it in a ChartSession. It
 * then passes each requested file to its saver through a table of option names and save functions.
 * Failures are counted from two places: the workspace log hook and the savers. renderCommand
 * bundles the help text, the exit codes, the check and the run function.
 */
#include "base/StateFolder.h"
#include "base/UserInteraction.h"
#include "chart/ChartSamples.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartReport.h"
#include "chart/view/ChartSession.h"
#include "chart/view/ChartView.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "db/Columns.h"
#include "import/CsvExport.h"
#include "usecases/PlanDrawing.h"
#include "workspace/Workspace.h"
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <functional>

namespace vantrel::cli {

QString checkRender(const QCommandLineParser &args)
{
    // An option given with an empty value counts as absent, the same as one not given at all.
    const bool output = !args.value(QStringLiteral("png")).isEmpty()
                        || !args.value(QStringLiteral("pdf")).isEmpty()
                        || !args.value(QStringLiteral("csv")).isEmpty()
                        || !args.value(QStringLiteral("report")).isEmpty();
    if (args.value(QStringLiteral("chart")).isEmpty() || !output)
        return QStringLiteral("a --chart NÉV és a --png, --pdf, --csv, --report FÁJL közül "
                              "legalább egy kell");
    // chartSize yields an empty optional when --size does not parse, so a malformed size is
    // refused here, before any database work.
    if (!chartSize(args))
        return QString::fromUtf8(kSizeRule);
    return {};
}

// render --chart NAME [--png FILE] [--pdf FILE] [--csv FILE] [--report FILE]
//        [--db FILE] [--size WxH]
int render(const QCommandLineParser &args)
{
    const QString chartName = args.value(QStringLiteral("chart"));
    const QString db = args.value(QStringLiteral("db"));
    const QString stateDir = stateFolder();
    const QString dbPath = databasePath(db);
    // Checked before a Workspace is built, so a mistyped --db gives exit code 2 rather than the
    // failure path of openDatabase.
    if (!QFileInfo(dbPath).isFile()) {
        std::fprintf(stderr, "vantrel-cli render: nincs adatbázis: '%s'\n",
                     qPrintable(QDir::toNativeSeparators(dbPath)));
        return 2;
    }
    StderrInteraction ui;
    Workspace core(stateDir, &ui);
    if (!openDatabase(core, ui, dbPath, QStringLiteral("vantrel-cli render")))
        return 1;
    // Every logged failure fails the command; what the log does not show
    // (a summary store that cannot be written) is printed here.
    int failures = 0;
    // Every logged message counts as a failure, whether or not the log already showed it; only the
    // unshown ones are printed here.
    core.log().onLogged = [&failures](const QString &text, bool shown) {
        ++failures;
        if (!shown)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    };
    // An unknown name exits with 2, matching the help's "unknown chart" case, and nothing is
    // drawn.
    if (!core.GrafikonT().locate(ChartCol::Grafikon, chartName)) {
        std::fprintf(stderr, "vantrel-cli render: nincs ilyen nevű grafikon: '%s'\n",
                     qPrintable(chartName));
        return 2;
    }
    // Only the pictures need the chart; without one nothing needs a window system.
    ChartSession session(core, drawsPictures(args) ? chartSize(args) : std::nullopt);
    session.draw(false);
    // The picture, the vector picture, the samples of the shown lines within
    // the drawing's window (from its plan), and the page the chart tab prints.
    const DrawingPlan nothing;
    // When the session has no plan, the CSV saver is given a default-constructed plan, so it
    // always receives a valid reference.
    const DrawingPlan &plan = session.plan() ? *session.plan() : nothing;
    TDBChart *chart = session.chart();
    // Each saver returns an empty string on success, or otherwise the reason it failed; the table
    // order fixes the write order: png, pdf, csv, report.
    const std::pair<const char *, std::function<QString(const QString &)>> outputs[] = {
        {"png", [chart](const QString &file) { return saveChartPng(chart, file); }},
        {"pdf", [chart](const QString &file) { return saveChartPdf(chart, file); }},
        {"csv", [&plan](const QString &file) { return savePlanCsv(plan, file); }},
        {"report", [chart](const QString &file) { return saveChartReport(chart, file); }}};
    for (const auto &[option, save] : outputs) {
        const QString file = args.value(QString::fromLatin1(option));
        // Options without a file are skipped; a failed save is reported and counted, but the later
        // outputs are still attempted.
        if (const QString failed = file.isEmpty() ? QString() : save(file); !failed.isEmpty()) {
            std::fprintf(stderr, "vantrel-cli render: nem írható: '%s': %s\n", qPrintable(file),
                         qPrintable(failed));
            ++failures;
        }
    }
    // Printed even after failures, so the statistics appear whatever the outputs did.
    printStatistics(core.GMinMaxT());
    // Exit 1 means at least one logged message or failed save; for example, one unwritable PNG
    // with everything else fine still gives 1.
    return failures ? 1 : 0;
}

// The listed exit codes mirror render's returns: 2 for a missing database or unknown chart, 1 for
// failures counted in render.
Command renderCommand()
{
    using Needs = Command::Needs;
    return {"render",
            "Egy tárolt grafikon kirajzolása a tárolt ablakára PNG vagy PDF képbe, látható "
            "vonalainak mintái az ablakon belül CSV-be, a nyomtatott oldala PDF jelentésbe, és "
            "statisztikájának kiírása CSV-ként (a --png, --pdf, --csv, --report közül legalább "
            "egy kell).",
            {"render --chart NÉV [--png FÁJL] [--pdf FÁJL] [--csv FÁJL] [--report FÁJL]"
             " [--db FÁJL] [--size SZÉLxMAG]"},
            {valued("chart", "NÉV", "a grafikon neve"),
             valued("png", "FÁJL", "a grafikon PNG képe"),
             valued("pdf", "FÁJL", "a grafikon vektoros PDF képe"),
             valued("csv", "FÁJL", "a látható vonalak mintái a grafikon ablakán belül, CSV-ként"),
             valued("report", "FÁJL", "a Nyomtat gomb oldala egyoldalas PDF-ként"), dbOption(),
             valued("size", "SZÉLxMAG", "a kép mérete képpontban (alapesetben 1469x715)")},
            {kExitOk,
             {1, "valami nem sikerült: egy napló olvasása, egy fájl vagy a kimenet írása, az "
                 "adatbázis olvasása"},
             {2, "hibás argumentumok, ismeretlen grafikon, vagy nincs adatbázis"}},
            0,
            Needs::Pictures,
            checkRender,
            render};
}

} // namespace vantrel::cli
