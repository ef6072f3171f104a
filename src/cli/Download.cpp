#include "base/UserInteraction.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "download/Downloader.h"
#include "workspace/Workspace.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace vantrel::cli {

// download --connection NAME [--db FILE]
// download --address A --port P --url U --ext E --save DIR
QString checkDownload(const QCommandLineParser &args)
{
    const auto given = [&args](const char *name) { return args.isSet(QString::fromLatin1(name)); };
    const bool byName = given("connection");
    bool anyDirect = false, allDirect = true;
    for (const char *d : {"address", "port", "url", "ext", "save"}) {
        anyDirect |= given(d);
        allDirect &= given(d);
    }
    if (byName == anyDirect || (!byName && !allDirect) || (!byName && given("db")))
        return QStringLiteral("give --connection NAME [--db FILE], or all of "
                              "--address --port --url --ext --save");
    if (byName)
        return {};
    const auto value = [&args](const char *name) { return args.value(QString::fromLatin1(name)); };
    return connectionProblem(QString(), value("url"), value("address"), value("port"));
}

int download(const QCommandLineParser &args)
{
    const auto opt = [&args](const char *name) { return args.value(QString::fromLatin1(name)); };
    const bool byName = args.isSet(QStringLiteral("connection"));
    const QString exeDir = QCoreApplication::applicationDirPath();
    // Goes last: a stopping signal ends the process once all below is undone.
    const SignalStop stop;
    StderrInteraction ui;
    Workspace core(exeDir, &ui);
    int unshown = 0;
    core.log().onLogged = [&unshown](const QString &text, bool shown) {
        if (!shown) {
            ++unshown;
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
    };
    StreamProgress progress(StreamProgress::To::Out);
    Downloader downloader(core.ZConnection1(), core.LoadTableT(), core.log(), progress);
    if (byName) {
        const QString db = databasePath(opt("db"));
        if (!QFileInfo(db).isFile()) {
            std::fprintf(stderr, "vantrel-cli download: no database at '%s'\n",
                         qPrintable(QDir::toNativeSeparators(db)));
            return 2;
        }
        if (!openDatabase(core, ui, db, QStringLiteral("vantrel-cli download")))
            return 1;
        if (const int refused = locateConnection(core.LoadTableT(), opt("connection"),
                                                 QStringLiteral("vantrel-cli download")))
            return refused;
        downloader.DownloadBtnClick();
    } else {
        downloader.download(opt("url"), opt("address"), opt("port"), opt("ext"), opt("save"));
    }
    return ui.count + unshown > 0 ? 1 : 0;
}

} // namespace vantrel::cli
