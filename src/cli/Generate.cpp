#include "base/StateFolder.h"
#include "base/UserInteraction.h"
#include "chart/ChartTabCore.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartSession.h"
#include "chart/view/ChartView.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Fleet.h"
#include "usecases/DownloadConnection.h"
#include "usecases/GenerateChart.h"
#include "workspace/Workspace.h"
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <cstdio>

namespace vantrel::cli {

QString checkGenerate(const QCommandLineParser &args)
{
    if (const QString problem = checkFleetOptions(args); !problem.isEmpty())
        return problem;
    const bool all = args.isSet(QStringLiteral("all"));
    if (all && args.isSet(QStringLiteral("png")))
        return QStringLiteral("a --png a --connection mellett adható meg, az --all mellett nem");
    if (!all && args.value(QStringLiteral("connection")).isEmpty())
        return QStringLiteral("a --connection NÉV vagy az --all kell");
    if (!chartSize(args))
        return QString::fromUtf8(kSizeRule);
    return {};
}

namespace {

// Makes or brings up to date the connection's chart from its download,
// as "Grafikonba" does, and draws it; false when it ended without a chart
// (the reason was told).
bool makeChart(Workspace &core, ChartSession &session, const ConnectionRecord &connection,
               const DownloadResult &result)
{
    if (!GenerateChart(core.ZConnection1(), core.log().stepLogger()).usable(connection, result)
        || !core.generateChart(connection, result))
        return false;
    guardedStep(core.log().stepLogger(), QStringLiteral("Hiba on StartGrafikonBtn.Click: "), true,
                [&session] { session.logic()->StartGrafikonBtnClick(); });
    return true;
}

// generate --all: every connection downloaded side by side, then each one's
// chart made or updated and drawn, its statistics printed under one header
// with a column of the chart's name. A device skipped as busy or paused gets no chart,
// nor one whose generation ended without a chart (its reason was told).
int generateAll(const QCommandLineParser &args)
{
    const QString who = QStringLiteral("vantrel-cli generate");
    FleetCommand fleet(args, who, StreamProgress::To::Err);
    if (const int refused = fleet.prepare())
        return refused;
    int status = 0;
    {
        const SignalStop stop; // a stopping signal ends the process after the download
        status = fleet.download();
    }
    Workspace &core = fleet.core();
    int unshown = 0;
    QStringList unshownTexts;
    reportUnshown(core.log(), unshown, &unshownTexts);
    ChartSession session(core, std::nullopt); // no picture: no chart
    bool header = true;
    // For --json: each device's chart, and the messages that came while it was made.
    std::vector<QJsonObject> charts(fleet.size());
    for (size_t i = 0; i < fleet.size(); ++i) {
        const DeviceOutcome::Status ran = fleet.outcome(i).status;
        if (ran == DeviceOutcome::Status::Busy || ran == DeviceOutcome::Status::Paused) {
            charts[i] = {{QStringLiteral("chart"), false}};
            continue;
        }
        const qsizetype shownBefore = fleet.generalMessages().size();
        const qsizetype unshownBefore = unshownTexts.size();
        const bool made = makeChart(core, session, fleet.record(i), fleet.result(i));
        if (made && !fleet.json())
            printStatistics(core.GMinMaxT(), fleet.record(i).name, std::exchange(header, false));
        const QStringList said =
            fleet.generalMessages().mid(shownBefore) + unshownTexts.mid(unshownBefore);
        charts[i] = {
            {QStringLiteral("chart"), made},
            {QStringLiteral("statistics"), made ? statisticsJson(core.GMinMaxT()) : QJsonArray()},
            {QStringLiteral("messages"), QJsonArray::fromStringList(said)}};
    }
    // A failure outweighs a device skipped as busy, as in the download.
    status = fleet.messages() + unshown > 0 ? 1 : status;
    if (fleet.json())
        writeOut(QJsonDocument(fleet.summary(QStringLiteral("generate"), status, charts)).toJson());
    return status;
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
        std::fprintf(stderr, "vantrel-cli generate: nincs adatbázis: '%s'\n",
                     qPrintable(QDir::toNativeSeparators(dbPath)));
        return 2;
    }
    StderrInteraction ui;
    Workspace core(stateFolder(), &ui);
    if (!openDatabase(core, ui, dbPath, QStringLiteral("vantrel-cli generate")))
        return 1;
    int unshown = 0;
    reportUnshown(core.log(), unshown);
    ConnectionRecord connection;
    if (const int refused = findConnection(core.ZConnection1(), name,
                                           QStringLiteral("vantrel-cli generate"), connection))
        return refused;
    StreamProgress progress(StreamProgress::To::Err);
    DownloadConnection download(core.log(), progress);
    download.statusDb = &core.ZConnection1();
    download.downloader.waitWhenBusy = !args.isSet(QStringLiteral("no-wait"));
    download.downloader.onWaiting = [](const QString &savepath) {
        reportWaiting(QStringLiteral("vantrel-cli generate"), savepath);
    };
    // A chart drawn off screen for the picture; without one, none.
    ChartSession session(core, drawsPictures(args) ? chartSize(args) : std::nullopt);
    TDBChart *chart = session.chart();

    DownloadResult result;
    {
        const SignalStop stop; // a stopping signal ends the process after the download
        result = download(connection);
    }
    const bool made = makeChart(core, session, connection, result);
    // A warning (a folder whose file system takes no locks) fails nothing.
    const int messages = ui.count - result.counts.warnings + unshown;
    if (result.busy)
        return messages > 1 ? 1 : 3;
    if (!made)
        return 1; // nothing was drawn; the reason is on stderr

    int failures = 0;
    if (const QString failed = png.isEmpty() ? QString() : saveChartPng(chart, png);
        !failed.isEmpty()) {
        std::fprintf(stderr, "vantrel-cli generate: nem írható: '%s': %s\n", qPrintable(png),
                     qPrintable(failed));
        ++failures;
    }
    printStatistics(core.GMinMaxT());
    return messages + failures > 0 ? 1 : 0;
}

Command generateCommand()
{
    QList<Option> options = {
        valued("connection", "NÉV", "a kapcsolat neve az adatbázisban"),
        dbOption(),
        valued("png", "FÁJL", "a kirajzolt grafikon PNG képe ide kerül"),
        valued("size", "SZÉLxMAG", "a kép mérete képpontban (alapesetben 1469x715)"),
        flag("all", "minden kapcsolat, a készülékek egyszerre töltődnek le"),
        valued("only", "NÉV", "az --all csak ezt a kapcsolatot veszi (többször is megadható)")};
    options << sharedFleetOptions()
            << flag("json", "az --all összesítése a grafikonok statisztikájával egyetlen JSON "
                            "dokumentum a szabványos kimeneten");
    using Needs = Command::Needs;
    return {
        "generate",
        "Amit a Grafikonba gomb tesz: letöltés, a kapcsolat grafikonjának elkészítése vagy "
        "frissítése, kirajzolása és statisztikájának kiírása; --all mellett minden kapcsolaté, a "
        "készülékek egyszerre töltődnek le, a statisztika első oszlopa a grafikon neve.",
        {"generate --connection NÉV [--db FÁJL] [--png FÁJL] [--size SZÉLxMAG]"
         " [--wait | --no-wait]",
         "generate --all [--only NÉV]... [--except NÉV]... [--db FÁJL] [--jobs N]"
         " [--wait | --no-wait] [--json]"},
        options,
        {kExitOk,
         {1, "valami nem sikerült: a letöltés, a grafikon elkészítése (például zárolt "
             "adatbázis), a kép vagy a kimenet írása"},
         {2, "hibás argumentumok (egy hibás cím vagy port is), ismeretlen kapcsolat, vagy "
             "nincs adatbázis"},
         {3, "csak a foglalt készülékek maradtak ki: egy másik letöltés írt a mappájukba"}},
        0,
        Needs::Pictures,
        checkGenerate,
        generate};
}

} // namespace vantrel::cli
