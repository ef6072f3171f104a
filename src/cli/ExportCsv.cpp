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
        return QStringLiteral("egy .dat fájl vagy egy mappa kell");
    return {};
}

int exportCsv(const QCommandLineParser &args)
{
    const bool span = args.isSet(QStringLiteral("span"));
    const QString path = args.positionalArguments().value(0);
    const QFileInfo info(path);
    if (!info.exists()) {
        std::fprintf(stderr, "vantrel-cli export-csv: nem létezik: '%s'\n", qPrintable(path));
        return 2;
    }
    // File after file: the rows of one file at a time are in memory, so a
    // folder of years is written as it is read.
    const QStringList files = info.isDir() ? listLogFiles(path) : QStringList{path};
    const auto write = [](const char *data, std::size_t size) { return writeOut(data, size); };
    if (!span)
        write("idopont,avalue\n", 15);
    SampleTable table;
    LoadSpan loaded;
    QStringList failures;
    for (const QString &file : files) {
        table.clear();
        if (QString why; !ConnectTable(file, table, loaded, &why))
            failures << why;
        if (!span)
            writeCsv(table, write, false);
    }
    if (span) {
        const auto text = [](double t) { return t == 0 ? std::string() : formatSampleTime(t); };
        writeOut(
            QByteArray::fromStdString(text(loaded.StartTime) + ',' + text(loaded.EndTime) + '\n'));
    }
    for (const QString &f : failures)
        std::fprintf(stderr, "vantrel-cli export-csv: %s\n", qPrintable(f));
    return failures.isEmpty() ? 0 : 1;
}

Command exportCsvCommand()
{
    using Needs = Command::Needs;
    return {"export-csv",
            "Egy .dat fájl vagy egy változó mappájának mintái CSV-ként (idopont,avalue).",
            {"export-csv [--span] ÚTVONAL"},
            {flag("span", "csak az első és az utolsó minta ideje")},
            {kExitOk,
             {1, "egy napló nem olvasható, vagy a kimenet nem írható"},
             {2, "hibás argumentumok, vagy nem létező útvonal"}},
            1,
            Needs::Core,
            checkExportCsv,
            exportCsv};
}

} // namespace vantrel::cli
