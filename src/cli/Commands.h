#pragma once
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

namespace vantrel::cli {

// One command of vantrel-cli: its name, its options, how many plain
// arguments it takes, whether it may draw pictures (and so needs the widget
// application when its options ask for one, see drawsPictures), its lines
// of the usage text, the check of its arguments (what is wrong with them,
// empty when nothing), run before the application starts, and what it
// runs, returning the process exit status.
struct Command {
    enum class Needs { Core, Pictures };
    const char *name;
    QList<QCommandLineOption> options;
    int maxArguments;
    Needs needs;
    const char *usage;
    QString (*check)(const QCommandLineParser &args);
    int (*run)(const QCommandLineParser &args);
};

// The option of a command that takes no value, and one that takes a value.
inline QCommandLineOption flag(const char *name)
{
    return QCommandLineOption(QString::fromLatin1(name));
}
inline QCommandLineOption valued(const char *name, const char *valueName)
{
    return {QString::fromLatin1(name), QString(), QString::fromLatin1(valueName)};
}

// Each command, defined beside its code.
Command exportCsvCommand();
Command renderCommand();
Command downloadCommand();
Command generateCommand();
Command connectionCommand();
Command scheduleCommand();

// Every command, in the order the usage text lists them.
const QList<Command> &commands();

} // namespace vantrel::cli
