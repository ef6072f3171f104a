#include "cli/CliSupport.h"
#include "chart/ChartSamples.h"
#include "db/Table.h"
#include "import/CsvExport.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace vantrel::cli {

namespace {
std::string figure(const QVariant &v) { return v.isNull() ? std::string() : formatShortest(v.toDouble()); }
} // namespace

QRegularExpressionMatch chartSize(const QCommandLineParser &args)
{
    const QString size = args.isSet(QStringLiteral("size")) ? args.value(QStringLiteral("size"))
                                                            : QStringLiteral("1469x715");
    return QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(size);
}

QString databasePath(const QString &dbOption)
{
    return dbOption.isEmpty()
               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Vantrel.s3db"))
               : QFileInfo(dbOption).absoluteFilePath();
}

QString connectionProblem(const QString &name, const QString &url, const QString &address,
                          const QString &port)
{
    switch (connectionFault(name, url, address, port)) {
    case ConnectionFault::NameLineBreak:
        return QStringLiteral("a connection name holds no line break");
    case ConnectionFault::Address:
        return QStringLiteral("address '") + address
               + QStringLiteral("' is not a host name or IP address (no spaces, path or port)");
    case ConnectionFault::Port:
        return QStringLiteral("port '") + port
               + QStringLiteral("' is not a whole number from 1 to 65535");
    case ConnectionFault::None:
        break;
    }
    return {};
}

QString connectionProblem(const Table &T)
{
    return connectionProblem(QString(), T.text(QStringLiteral("url")),
                             T.text(QStringLiteral("IpAddress")), T.text(QStringLiteral("Port")));
}

void printStatistics(const Table &T)
{
    std::printf("Grafikon,Maximum,AvgValue,Minimum,Color\n");
    for (int r = 0; r < T.recordCount(); ++r)
        std::printf("%s,%s,%s,%s,%lld\n", csvField(T.valueAt(r, 0).toString()).toUtf8().constData(),
                    figure(T.valueAt(r, 2)).c_str(), figure(T.valueAt(r, 3)).c_str(),
                    figure(T.valueAt(r, 4)).c_str(), T.valueAt(r, 5).toLongLong());
    std::fflush(stdout);
}

} // namespace vantrel::cli
