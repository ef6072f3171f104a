#include "base/StateFolder.h"
#include "base/UserInteraction.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Fleet.h"
#include "usecases/DownloadConnection.h"
#include "workspace/Workspace.h"
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace vantrel::cli {

// download --connection NAME [--db FILE]
// download --address A --port P --url U --ext E --save DIR
// download --all [--only NAME]... [--except NAME]... [--db FILE] [--jobs N]
// each with [--wait | --no-wait]
QString checkDownload(const QCommandLineParser &args)
{
    const auto given = [&args](const char *name) { return args.isSet(QString::fromLatin1(name)); };
    if (const QString problem = checkFleetOptions(args); !problem.isEmpty())
        return problem;
    if (given("all")) {
        for (const char *d : {"address", "port", "url", "ext", "save"})
            if (given(d))
                return QStringLiteral("--all takes the connection records of the database, "
                                      "not --%1")
                    .arg(QLatin1String(d));
        return {};
    }
    const bool byName = given("connection");
    bool anyDirect = false, allDirect = true;
    for (const char *d : {"address", "port", "url", "ext", "save"}) {
        anyDirect |= given(d);
        allDirect &= given(d);
    }
    if (byName == anyDirect || (!byName && !allDirect) || (!byName && given("db")))
        return QStringLiteral("give --all, --connection NAME [--db FILE], or all of "
                              "--address --port --url --ext --save");
    if (byName)
        return {};
    const auto value = [&args](const char *name) { return args.value(QString::fromLatin1(name)); };
    return connectionProblem(QString(), value("url"), value("address"), value("port"),
                             value("ext"));
}

namespace {
int downloadAll(const QCommandLineParser &args)
{
    const SignalStop stop; // goes last: a stopping signal ends the process once all is undone
    FleetCommand fleet(args, QStringLiteral("vantrel-cli download"), StreamProgress::To::Out);
    if (const int refused = fleet.prepare())
        return refused;
    const int status = fleet.download();
    return status == 0 && fleet.messages() > 0 ? 1 : status;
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
    reportUnshown(core.log(), unshown);
    StreamProgress progress(StreamProgress::To::Out);
    DownloadConnection download(core.log(), progress);
    download.downloader.waitWhenBusy = !args.isSet(QStringLiteral("no-wait"));
    download.downloader.onWaiting = [](const QString &savepath) {
        reportWaiting(QStringLiteral("vantrel-cli download"), savepath);
    };
    ConnectionRecord connection{QVariant(), QString(),  opt("address"), opt("port"),
                                opt("url"), opt("ext"), opt("save")};
    if (byName) {
        const QString db = databasePath(opt("db"));
        if (!QFileInfo(db).isFile()) {
            std::fprintf(stderr, "vantrel-cli download: no database at '%s'\n",
                         qPrintable(QDir::toNativeSeparators(db)));
            return 2;
        }
        if (!openDatabase(core, ui, db, QStringLiteral("vantrel-cli download")))
            return 1;
        if (const int refused = findConnection(core.ZConnection1(), opt("connection"),
                                               QStringLiteral("vantrel-cli download"), connection))
            return refused;
        download.statusDb = &core.ZConnection1();
    }
    const DownloadResult result = download(connection);
    // A warning (a folder whose file system takes no locks) fails nothing.
    const int failures = ui.count - result.counts.warnings + unshown;
    if (result.busy)
        return failures > 1 ? 1 : 3;
    return failures > 0 ? 1 : 0;
}

Command downloadCommand()
{
    using Needs = Command::Needs;
    return {
        "download",
        {valued("connection", "NAME"), valued("db", "FILE"), valued("address", "A"),
         valued("port", "P"), valued("url", "U"), valued("ext", "E"), valued("save", "DIR"),
         flag("all"), valued("only", "NAME"), valued("except", "NAME"), valued("jobs", "N"),
         flag("wait"), flag("no-wait")},
        0,
        Needs::Core,
        "  download --connection NAME [--db FILE] [--wait | --no-wait]\n"
        "  download --address A --port P --url U --ext E --save DIR [--wait | --no-wait]\n"
        "                             download a device's log files\n"
        "  download --all [--only NAME]... [--except NAME]... [--db FILE] [--jobs N]\n"
        "           [--wait | --no-wait]\n"
        "                             download every connection's device side by side, at most\n"
        "                             N requests at once (32); a device another run is\n"
        "                             downloading is waited for, or skipped with --no-wait\n",
        checkDownload,
        download};
}

} // namespace vantrel::cli
