#include "cli/Commands.h"
#include <cstdio>

namespace vantrel::cli {

int exportCsv(const QStringList &args);
int render(int argc, char *argv[], const QStringList &args);
int download(int argc, char *argv[], const QStringList &args);

int run(int argc, char *argv[], const QStringList &args)
{
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("export-csv"))
        return exportCsv(rest);
    if (command == QLatin1String("download"))
        return download(argc, argv, rest);
    if (command == QLatin1String("render"))
        return render(argc, argv, rest);
    std::fprintf(stderr, "vantrel-cli: unknown command '%s' (see --help)\n", qPrintable(command));
    return 2;
}

} // namespace vantrel::cli
