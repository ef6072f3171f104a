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
int download(int argc, char *argv[], const QStringList &args)
{
    QMap<QString, QString> opt;
    const QStringList known{"--connection", "--db", "--address", "--port", "--url", "--ext", "--save"};
    for (int i = 0; i < args.size(); ++i) {
        if (!known.contains(args[i]) || i + 1 >= args.size()) {
            std::fprintf(stderr, "vantrel-cli download: unexpected argument '%s'\n", qPrintable(args[i]));
            return 2;
        }
        opt[args[i]] = args[i + 1];
        ++i;
    }
    const bool byName = opt.contains("--connection");
    const QStringList direct{"--address", "--port", "--url", "--ext", "--save"};
    bool anyDirect = false, allDirect = true;
    for (const QString &d : direct) {
        anyDirect |= opt.contains(d);
        allDirect &= opt.contains(d);
    }
    if (byName == anyDirect || (!byName && !allDirect) || (!byName && opt.contains("--db"))) {
        std::fprintf(stderr, "vantrel-cli download: give --connection NAME [--db FILE], or all of "
                             "--address --port --url --ext --save\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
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
        const QString db = opt.value("--db").isEmpty() ? QDir(exeDir).filePath(QStringLiteral("Vantrel.s3db"))
                                                        : QFileInfo(opt.value("--db")).absoluteFilePath();
        if (!QFileInfo(db).isFile()) {
            std::fprintf(stderr, "vantrel-cli download: no database at '%s'\n", qPrintable(QDir::toNativeSeparators(db)));
            return 2;
        }
        core.databaseFile = db;
        core.FormActivate();
        if (!core.LoadTableT.isOpen() || !core.LoadTableT.locate(QStringLiteral("name"), opt.value("--connection"))) {
            std::fprintf(stderr, "vantrel-cli download: no connection named '%s'\n", qPrintable(opt.value("--connection")));
            return 2;
        }
        downloader.DownloadBtnClick();
    } else {
        downloader.download(opt.value("--url"), opt.value("--address"), opt.value("--port"), opt.value("--ext"),
                            opt.value("--save"));
    }
    return ui.count + unshown > 0 ? 1 : 0;
}

} // namespace vantrel::cli
