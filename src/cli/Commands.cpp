#include "cli/Commands.h"

namespace vantrel::cli {

QString checkExportCsv(const QCommandLineParser &args);
int exportCsv(const QCommandLineParser &args);
QString checkRender(const QCommandLineParser &args);
int render(const QCommandLineParser &args);
QString checkDownload(const QCommandLineParser &args);
int download(const QCommandLineParser &args);
QString checkGenerate(const QCommandLineParser &args);
int generate(const QCommandLineParser &args);
QString checkConnection(const QCommandLineParser &args);
int connection(const QCommandLineParser &args);
QString checkSchedule(const QCommandLineParser &args);
int schedule(const QCommandLineParser &args);

namespace {
QCommandLineOption flag(const char *name) { return QCommandLineOption(QString::fromLatin1(name)); }
QCommandLineOption valued(const char *name, const char *valueName)
{
    return {QString::fromLatin1(name), QString(), QString::fromLatin1(valueName)};
}
} // namespace

const QList<Command> &commands()
{
    using Needs = Command::Needs;
    static const QList<Command> all{
        {"export-csv",
         {flag("span")},
         1,
         Needs::Core,
         "  export-csv [--span] PATH   print the samples of a .dat file or a variable folder"
         " as CSV\n",
         checkExportCsv,
         exportCsv},
        {"render",
         {valued("chart", "NAME"), valued("png", "FILE"), valued("pdf", "FILE"),
          valued("csv", "FILE"), valued("report", "FILE"), valued("db", "FILE"),
          valued("size", "WxH")},
         0,
         Needs::Pictures,
         "  render --chart NAME [--png FILE] [--pdf FILE] [--csv FILE] [--report FILE]\n"
         "         [--db FILE] [--size WxH]\n"
         "                             draw a stored chart into a PNG or PDF, write the samples\n"
         "                             of its shown lines in its window as CSV or its printed\n"
         "                             page as a PDF report, and print its statistics (at least\n"
         "                             one of --png, --pdf, --csv, --report)\n",
         checkRender,
         render},
        {"download",
         {valued("connection", "NAME"), valued("db", "FILE"), valued("address", "A"),
          valued("port", "P"), valued("url", "U"), valued("ext", "E"), valued("save", "DIR"),
          flag("all"), valued("only", "NAME"), valued("except", "NAME"), valued("jobs", "N"),
          flag("wait"), flag("no-wait")},
         0,
         Needs::Core,
         "  download --connection NAME [--db FILE] [--wait | --no-wait]\n"
         "  download --address A --port P --url U --ext E --save DIR [--wait | --no-wait]\n"
         "                             download a device's log files\n"
         "  download --all [--only NAME]... [--except NAME]... [--db FILE] [--jobs N]\n"
         "           [--wait | --no-wait]\n"
         "                             download every connection's device side by side, at most\n"
         "                             N requests at once (32); a device another run is\n"
         "                             downloading is waited for, or skipped with --no-wait\n",
         checkDownload,
         download},
        {"generate",
         {valued("connection", "NAME"), valued("db", "FILE"), valued("png", "FILE"),
          valued("size", "WxH"), flag("all"), valued("only", "NAME"), valued("except", "NAME"),
          valued("jobs", "N"), flag("wait"), flag("no-wait")},
         0,
         Needs::Pictures,
         "  generate --connection NAME [--db FILE] [--png FILE] [--size WxH] [--wait | --no-wait]\n"
         "                             download, make the connection's chart, draw it and\n"
         "                             print its statistics\n"
         "  generate --all [--only NAME]... [--except NAME]... [--db FILE] [--jobs N]\n"
         "           [--wait | --no-wait]\n"
         "                             the same for every connection, devices downloaded side\n"
         "                             by side; the statistics get a column of the chart's name\n",
         checkGenerate,
         generate},
        {"connection",
         {valued("name", "N"), valued("address", "A"), valued("port", "P"), valued("save", "DIR"),
          valued("url", "U"), valued("ext", "E"), valued("db", "FILE")},
         1,
         Needs::Core,
         "  connection list [--db FILE]\n"
         "                             print the connection records as CSV\n"
         "  connection add --name N --address A --port P --save DIR [--url U] [--ext E]"
         " [--db FILE]\n"
         "                             add a connection record\n"
         "  connection remove --name N [--db FILE]\n"
         "                             delete the connection record of that name\n",
         checkConnection,
         connection},
        {"schedule",
         {valued("every", "INTERVAL"), flag("charts"), valued("db", "FILE"), flag("off")},
         0,
         Needs::Core,
         "  schedule --every 15min|1h|1d [--charts] [--db FILE]\n"
         "                             download every connection at that interval by a systemd\n"
         "                             user timer (with --charts also update each one's chart)\n"
         "  schedule --off             remove that schedule\n"
         "  schedule                   show what is scheduled\n",
         checkSchedule,
         schedule},
    };
    return all;
}

} // namespace vantrel::cli
