#include "app/AppCore.h"
#include "base/UserInteraction.h"
#include "chart/ChartDrawer.h"
#include "chart/ChartView.h"
#include "chart/GrafikonTab.h"
#include "cli/Commands.h"
#include "import/CsvExport.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace vantrel::cli {

namespace {
std::string csvText(const QString &s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')))
        return s.toStdString();
    QString q = s;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return ("\"" + q + "\"").toStdString();
}
} // namespace

// render --chart NAME --png FILE [--db FILE] [--size WxH]
int render(int argc, char *argv[], const QStringList &args)
{
    QString chartName, png, db, size = QStringLiteral("1469x715");
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        QString *target = a == QLatin1String("--chart") ? &chartName
                          : a == QLatin1String("--png")  ? &png
                          : a == QLatin1String("--db")   ? &db
                          : a == QLatin1String("--size") ? &size
                                                         : nullptr;
        if (!target || i + 1 >= args.size()) {
            std::fprintf(stderr, "vantrel-cli render: unexpected argument '%s'\n", qPrintable(a));
            return 2;
        }
        *target = args[++i];
    }
    const auto sizeMatch = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(size);
    if (chartName.isEmpty() || png.isEmpty() || !sizeMatch.hasMatch()) {
        std::fprintf(stderr, "vantrel-cli render: --chart NAME and --png FILE are needed; --size is WxH\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString dbPath = db.isEmpty() ? QDir(exeDir).filePath(QStringLiteral("Vantrel.s3db"))
                                        : QFileInfo(db).absoluteFilePath();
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
    chart->replot();
    if (!chart->grab().save(png, "PNG")) {
        std::fprintf(stderr, "vantrel-cli render: cannot write '%s'\n", qPrintable(png));
        ++failures;
    }
    std::printf("Grafikon,Maximum,AvgValue,Minimum,Color\n");
    Table &T = core.GMinMaxT;
    for (int r = 0; r < T.recordCount(); ++r) {
        std::printf("%s,%s,%s,%s,%lld\n", csvText(T.valueAt(r, 0).toString()).c_str(),
                    formatShortest(T.valueAt(r, 2).toDouble()).c_str(),
                    formatShortest(T.valueAt(r, 3).toDouble()).c_str(),
                    formatShortest(T.valueAt(r, 4).toDouble()).c_str(), T.valueAt(r, 5).toLongLong());
    }
    std::fflush(stdout);
    delete chart;
    return failures ? 1 : 0;
}

} // namespace vantrel::cli
