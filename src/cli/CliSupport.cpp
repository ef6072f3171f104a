#include "cli/CliSupport.h"
#include "app/AppCore.h"
#include "base/UserInteraction.h"
#include "chart/ChartSamples.h"
#include "db/Table.h"
#include "import/CsvExport.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>

namespace vantrel::cli {

namespace {

std::string figure(const QVariant &v) { return v.isNull() ? std::string() : formatShortest(v.toDouble()); }

// How standard output stands: still taking writes, closed by its reader,
// or failed with an error number.
enum class OutState { Open, Closed, Failed };
OutState g_outState = OutState::Open;
int g_outError = 0;

// After a failed write or flush: why, from errno.
void outputFailed()
{
    const int error = errno;
    if (error == EPIPE) {
        g_outState = OutState::Closed;
        return;
    }
    g_outState = OutState::Failed;
    g_outError = error ? error : EIO;
}

bool flushOut()
{
    errno = 0;
    if (g_outState == OutState::Open && std::fflush(stdout) != 0)
        outputFailed();
    return g_outState == OutState::Open;
}

} // namespace

bool writeOut(const char *data, std::size_t size)
{
    if (g_outState != OutState::Open)
        return false;
    errno = 0;
    if (size && std::fwrite(data, 1, size, stdout) != size)
        outputFailed();
    return g_outState == OutState::Open;
}

bool writeOut(const QByteArray &bytes)
{
    return writeOut(bytes.constData(), std::size_t(bytes.size()));
}

int finishOutput(const QString &who, int status)
{
    flushOut();
    if (g_outState != OutState::Failed)
        return status;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", qPrintable(who),
                 qt_error_string(g_outError).toLocal8Bit().constData());
    return status == 0 ? 1 : status;
}

void StreamProgress::add(const QString &line)
{
    const QByteArray text = line.toLocal8Bit() + '\n';
    if (m_to == To::Out) {
        // Flushed line by line, so that a reader follows the download.
        if (writeOut(text))
            flushOut();
    } else {
        std::fputs(text.constData(), stderr);
        std::fflush(stderr);
    }
    m_lines << line;
}

std::optional<QSize> chartSize(const QCommandLineParser &args)
{
    const QString size = args.isSet(QStringLiteral("size")) ? args.value(QStringLiteral("size"))
                                                            : QStringLiteral("1469x715");
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(size);
    if (!m.hasMatch())
        return std::nullopt;
    const int width = m.captured(1).toInt(), height = m.captured(2).toInt();
    constexpr int kMaxSide = 16384;
    constexpr qint64 kMaxPixels = 64'000'000; // a quarter of a gigabyte as a picture
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide
        || qint64(width) * height > kMaxPixels)
        return std::nullopt;
    return QSize(width, height);
}

QString databasePath(const QString &dbOption)
{
    return dbOption.isEmpty()
               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Vantrel.s3db"))
               : QFileInfo(dbOption).absoluteFilePath();
}

bool openDatabase(AppCore &core, StderrInteraction &ui, const QString &path, const QString &who)
{
    core.databaseFile = path;
    core.FormActivate();
    ui.count = 0;
    if (core.ZConnection1.isConnected() && core.LoadTableT.isOpen() && core.GrafikonT.isOpen()
        && core.GrafikonLinesT.isOpen())
        return true;
    std::fprintf(stderr, "%s: cannot read the database '%s'\n", qPrintable(who),
                 qPrintable(QDir::toNativeSeparators(path)));
    return false;
}

void printStatistics(const Table &T)
{
    writeOut(QByteArrayLiteral("Grafikon,Maximum,AvgValue,Minimum,Color\n"));
    for (int r = 0; r < T.recordCount(); ++r) {
        const std::string row = csvField(T.valueAt(r, 0).toString()).toStdString() + ','
                                + figure(T.valueAt(r, 2)) + ',' + figure(T.valueAt(r, 3)) + ','
                                + figure(T.valueAt(r, 4)) + ','
                                + std::to_string(T.valueAt(r, 5).toLongLong()) + '\n';
        writeOut(row.data(), row.size());
    }
}

} // namespace vantrel::cli
