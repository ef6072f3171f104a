#include "app/Version.h"
#include "cli/Commands.h"
#include <QApplication>
#include <QDir>
#include <cstdio>

static const char *kUsage =
    "Usage: vantrel-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  export-csv [--span] PATH   print the samples of a .dat file or a variable folder as CSV\n"
    "  render --chart NAME --png FILE [--db FILE] [--size WxH]\n"
    "                             draw a stored chart into a PNG and print its statistics\n"
    "  download --connection NAME [--db FILE]\n"
    "  download --address A --port P --url U --ext E --save DIR\n"
    "                             download a device's log files\n"
    "\n"
    "Options:\n"
    "  --help                     show this help\n"
    "  --version                  show the version\n";

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::printf("vantrel-cli %s\n", qPrintable(vantrel::GetVersionText()));
        return 0;
    }
    return vantrel::cli::run(argc, argv, args);
}
