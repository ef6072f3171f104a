#include "cli/CliSupport.h"
#include "db/Table.h"
#include "import/CsvExport.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vantrel::cli {

namespace {
std::string csvText(const QString &s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))
        && !s.contains(QLatin1Char('\r')))
        return s.toStdString();
    QString q = s;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return ("\"" + q + "\"").toStdString();
}

std::string figure(const QVariant &v) { return v.isNull() ? std::string() : formatShortest(v.toDouble()); }
} // namespace

QString databasePath(const QString &dbOption)
{
    return dbOption.isEmpty()
               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Vantrel.s3db"))
               : QFileInfo(dbOption).absoluteFilePath();
}

void printStatistics(const Table &T)
{
    std::printf("Grafikon,Maximum,AvgValue,Minimum,Color\n");
    for (int r = 0; r < T.recordCount(); ++r)
        std::printf("%s,%s,%s,%s,%lld\n", csvText(T.valueAt(r, 0).toString()).c_str(),
                    figure(T.valueAt(r, 2)).c_str(), figure(T.valueAt(r, 3)).c_str(),
                    figure(T.valueAt(r, 4)).c_str(), T.valueAt(r, 5).toLongLong());
    std::fflush(stdout);
}

} // namespace vantrel::cli
