#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "import/CsvExport.h"
#include "import/LogReader.h"
#include <QFileInfo>
#include <cstdio>

namespace vantrel::cli {

// export-csv [--span] PATH: one .dat file, or a variable folder read as a
// chart line's folder is read.
QString checkExportCsv(const QCommandLineParser &args)
{
    if (args.positionalArguments().value(0).isEmpty())
        return QStringLiteral("a .dat file or a folder is needed");
    return {};
}

int exportCsv(const QCommandLineParser &args)
{
    const bool span = args.isSet(QStringLiteral("span"));
    const QString path = args.positionalArguments().value(0);
    const QFileInfo info(path);
    if (!info.exists()) {
        std::fprintf(stderr, "vantrel-cli export-csv: '%s' does not exist\n", qPrintable(path));
        return 2;
    }
    SampleTable table;
    LoadSpan loaded;
    QStringList failures;
    QString why;
    if (info.isDir()) {
        for (const QString &file : listLogFiles(path))
            if (!ConnectTable(file, table, loaded, &why))
                failures << why;
    } else if (!ConnectTable(path, table, loaded, &why)) {
        failures << why;
    }
    if (span) {
        const auto text = [](double t) { return t == 0 ? std::string() : formatSampleTime(t); };
        writeOut(
            QByteArray::fromStdString(text(loaded.StartTime) + ',' + text(loaded.EndTime) + '\n'));
    } else {
        writeCsv(table, [](const char *data, std::size_t size) { return writeOut(data, size); });
    }
    for (const QString &f : failures)
        std::fprintf(stderr, "vantrel-cli export-csv: %s\n", qPrintable(f));
    return failures.isEmpty() ? 0 : 1;
}

} // namespace vantrel::cli
