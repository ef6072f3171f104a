#include "app/AppCore.h"
#include "base/UserInteraction.h"
#include "cli/Commands.h"
#include "download/Downloader.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace vantrel::cli {

namespace {
// Prints every progress line as it is added.
class StdoutProgress : public ProgressList {
public:
    void clear() override { m_lines.clear(); }
    void add(const QString &line) override
    {
        std::printf("%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
        m_lines << line;
    }
    int count() const override { return int(m_lines.size()); }
    QString line(int index) const override { return m_lines.at(index); }
    void select(int) override {}

private:
    QStringList m_lines;
};
} // namespace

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
    return {};
}

int download(const QCommandLineParser &args)
{
    const auto opt = [&args](const char *name) { return args.value(QString::fromLatin1(name)); };
    const bool byName = args.isSet(QStringLiteral("connection"));
    const QString exeDir = QCoreApplication::applicationDirPath();
    StderrInteraction ui;
    AppCore core(exeDir, &ui);
    int unshown = 0;
    core.log.onLogged = [&unshown](const QString &text, bool shown) {
        if (!shown) {
            ++unshown;
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
    };
    StdoutProgress progress;
    Downloader downloader(core.ZConnection1, core.LoadTableT, core.log, progress);
    if (byName) {
        const QString db = opt("db").isEmpty() ? QDir(exeDir).filePath(QStringLiteral("Vantrel.s3db"))
                                               : QFileInfo(opt("db")).absoluteFilePath();
        if (!QFileInfo(db).isFile()) {
            std::fprintf(stderr, "vantrel-cli download: no database at '%s'\n", qPrintable(QDir::toNativeSeparators(db)));
            return 2;
        }
        core.databaseFile = db;
        core.FormActivate();
        if (!core.LoadTableT.isOpen() || !core.LoadTableT.locate(QStringLiteral("name"), opt("connection"))) {
            std::fprintf(stderr, "vantrel-cli download: no connection named '%s'\n", qPrintable(opt("connection")));
            return 2;
        }
        downloader.DownloadBtnClick();
    } else {
        downloader.download(opt("url"), opt("address"), opt("port"), opt("ext"), opt("save"));
    }
    return ui.count + unshown > 0 ? 1 : 0;
}

} // namespace vantrel::cli
