/*
 * Implements the download command, which has three forms: every connection of a database as one
 * fleet run, one connection looked up by name in a database, or one device given directly by
 * address, port, url, ext and save. checkDownload rejects option mixes that fit none of these
 * forms, and download then runs the chosen form and turns its messages and busy state into the
 * exit status. downloadCommand puts the options, usages, exit statuses, checker and runner
 * together into one Command.
 */
#include "base/StateFolder.h"
#include "base/UserInteraction.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Fleet.h"
#include "usecases/DownloadConnection.h"
#include "workspace/Workspace.h"
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <cstdio>

namespace vantrel::cli {

// download --connection NAME [--db FILE]
// download --address A --port P --url U --ext E --save DIR
// download --all [--only NAME]... [--except NAME]... [--db FILE] [--jobs N]
// each with [--wait | --no-wait]
QString checkDownload(const QCommandLineParser &args)
{
    const auto given = [&args](const char *name) { return args.isSet(QString::fromLatin1(name)); };
    // The fleet rules come first, so --only, --except, --jobs or --json without --all, and --all
    // together with --connection, are refused before the form checks below.
    if (const QString problem = checkFleetOptions(args); !problem.isEmpty())
        return problem;
    if (given("all")) {
        for (const char *d : {"address", "port", "url", "ext", "save"})
            if (given(d))
                return QStringLiteral("az --all az adatbázis kapcsolatait veszi, "
                                      "a --%1 nem adható meg mellette")
                    .arg(QLatin1String(d));
        return {};
    }
    const bool byName = given("connection");
    bool anyDirect = false, allDirect = true;
    for (const char *d : {"address", "port", "url", "ext", "save"}) {
        anyDirect |= given(d);
        allDirect &= given(d);
    }
    // This refuses three cases: both --connection and a direct option, or neither; some direct
    // options but not all five (for example only --address and --port); and --db without
    // --connection.
    if (byName == anyDirect || (!byName && !allDirect) || (!byName && given("db")))
        return QStringLiteral("az --all, a --connection NÉV [--db FÁJL] vagy az --address "
                              "--port --url --ext --save mindegyike kell");
    if (byName)
        return {};
    const auto value = [&args](const char *name) { return args.value(QString::fromLatin1(name)); };
    // Only the direct form gets here. Its values are checked with an empty name, and the --save
    // folder is not part of this check.
    return connectionProblem(QString(), value("url"), value("address"), value("port"),
                             value("ext"));
}

namespace {
int downloadAll(const QCommandLineParser &args)
{
    const SignalStop stop; // goes last: a stopping signal ends the process once all is undone
    // With --json standard output holds the summary alone.
    const bool json = args.isSet(QStringLiteral("json"));
    FleetCommand fleet(args, QStringLiteral("vantrel-cli download"),
                       json ? StreamProgress::To::Err : StreamProgress::To::Out);
    // A nonzero value from prepare is already the exit status: 2 for a missing database or an
    // unknown --only/--except name, and 1 for a database that cannot be opened or read.
    if (const int refused = fleet.prepare())
        return refused;
    const int downloaded = fleet.download();
    // Messages printed outside the devices' own turn an otherwise clean run (0) into 1. A busy run
    // (3) or a failed run (1) keeps its status.
    const int status = downloaded == 0 && fleet.messages() > 0 ? 1 : downloaded;
    if (json)
        writeOut(QJsonDocument(fleet.summary(QStringLiteral("download"), status)).toJson());
    return status;
}
} // namespace

int download(const QCommandLineParser &args)
{
    if (args.isSet(QStringLiteral("all")))
        return downloadAll(args);
    const auto opt = [&args](const char *name) { return args.value(QString::fromLatin1(name)); };
    const bool byName = args.isSet(QStringLiteral("connection"));
    const QString stateDir = stateFolder();
    // Goes last: a stopping signal ends the process once all below is undone.
    const SignalStop stop;
    StderrInteraction ui;
    Workspace core(stateDir, &ui);
    int unshown = 0;
    // Whatever reportUnshown counts into unshown is later added to the failures.
    reportUnshown(core.log(), unshown);
    StreamProgress progress(StreamProgress::To::Out);
    DownloadConnection download(core.log(), progress);
    // Waiting is the default, and only --no-wait turns it off; --wait only restates the default.
    download.downloader.waitWhenBusy = !args.isSet(QStringLiteral("no-wait"));
    download.downloader.onWaiting = [](const QString &savepath) {
        reportWaiting(QStringLiteral("vantrel-cli download"), savepath);
    };
    // The id and name stay empty for the direct form. For the by-name form, findConnection fills
    // in this record, so these option values are only the starting contents.
    ConnectionRecord connection{QVariant(), QString(),  opt("address"), opt("port"),
                                opt("url"), opt("ext"), opt("save")};
    if (byName) {
        const QString db = databasePath(opt("db"));
        if (!QFileInfo(db).isFile()) {
            std::fprintf(stderr, "vantrel-cli download: nincs adatbázis: '%s'\n",
                         qPrintable(QDir::toNativeSeparators(db)));
            // Status 2 matches the "nincs adatbázis" case in the command's exit table.
            return 2;
        }
        if (!openDatabase(core, ui, db, QStringLiteral("vantrel-cli download")))
            return 1;
        if (const int refused = findConnection(core.ZConnection1(), opt("connection"),
                                               QStringLiteral("vantrel-cli download"), connection))
            return refused;
        // Only the by-name form points statusDb at the database; a direct download is given no
        // statusDb here.
        download.statusDb = &core.ZConnection1();
    }
    const DownloadResult result = download(connection);
    // A warning (a folder whose file system takes no locks) fails nothing.
    const int failures = ui.count - result.counts.warnings + unshown;
    // A busy result still exits with 3 when at most one message was counted, and with 1 from two
    // messages on. For example, failures 1 gives 3, and failures 2 gives 1.
    if (result.busy)
        return failures > 1 ? 1 : 3;
    return failures > 0 ? 1 : 0;
}

Command downloadCommand()
{
    QList<Option> options = {
        valued("connection", "NÉV", "a letöltendő kapcsolat neve az adatbázisban"),
        dbOption(),
        valued("address", "A", "a készülék gépneve vagy IP címe"),
        valued("port", "P", "a készülék portja (1–65535)"),
        valued("url", "U", "a naplók útvonala a készüléken"),
        valued("ext", "E", "a letöltendő fájlok kiterjesztése (például .dat)"),
        valued("save", "MAPPA", "a mentés mappája"),
        flag("all", "minden kapcsolat készüléke egyszerre, egy folyamatban; a szüneteltetett "
                    "kapcsolatok (status --pause) kimaradnak"),
        valued("only", "NÉV", "az --all csak ezt a kapcsolatot tölti le (többször is megadható)")};
    options << sharedFleetOptions()
            << flag("json", "az --all összesítése egyetlen JSON dokumentum a szabványos kimeneten, "
                            "a folyamatsorok a szabványos hibakimenetre kerülnek");
    using Needs = Command::Needs;
    return {"download",
            "Egy készülék naplófájljainak letöltése, vagy minden kapcsolat készülékéé egyszerre "
            "(--all).",
            {"download --connection NÉV [--db FÁJL] [--wait | --no-wait]",
             "download --address A --port P --url U --ext E --save MAPPA [--wait | --no-wait]",
             "download --all [--only NÉV]... [--except NÉV]... [--db FÁJL] [--jobs N]"
             " [--wait | --no-wait] [--json]"},
            options,
            {kExitOk,
             {1, "valami nem sikerült (egy mappa, fájl vagy készülék letöltése, az adatbázis "
                 "olvasása, a kimenet írása)"},
             {2, "hibás argumentumok (egy hibás cím vagy port is), ismeretlen kapcsolat, vagy "
                 "nincs adatbázis"},
             {3, "csak a foglalt készülékek maradtak ki: egy másik letöltés írt a mappájukba"}},
            0,
            Needs::Core,
            checkDownload,
            download};
}

} // namespace vantrel::cli
