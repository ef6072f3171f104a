#pragma once
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

namespace vantrel::cli {

// An option of a command: its name (without the dashes), the name of its
// value (null for an option that takes none) and what it does, in a line.
struct Option {
    const char *name;
    const char *valueName;
    const char *description;
};

// An exit status of a command and when it comes.
struct ExitCode {
    int code;
    const char *meaning;
};

// One command of vantrel-cli. Its help (and any other text about it, such
// as a manual page) is made from these definitions alone: its name, what it
// does in a line, its forms (a line each, options in brackets when they may
// be left out), its options and its exit statuses. Besides: how many plain
// arguments it takes, whether it may draw pictures (and so needs the widget
// application when its options ask for one, see drawsPictures), the check
// of its arguments (what is wrong with them, empty when nothing), run
// before the application starts, and what it runs, returning the process
// exit status. The texts are UTF-8.
struct Command {
    enum class Needs { Core, Pictures };
    const char *name;
    const char *summary;
    QList<const char *> forms;
    QList<Option> options;
    QList<ExitCode> exitCodes;
    int maxArguments;
    Needs needs;
    QString (*check)(const QCommandLineParser &args);
    int (*run)(const QCommandLineParser &args);
    // The exit status of arguments it does not take.
    int badArgumentsStatus = 2;

    // The options as the parser takes them.
    QList<QCommandLineOption> parserOptions() const;
};

// An option that takes no value, and one that takes a value.
inline Option flag(const char *name, const char *description)
{
    return {name, nullptr, description};
}
inline Option valued(const char *name, const char *valueName, const char *description)
{
    return {name, valueName, description};
}

// The --db option most commands share. An installed program keeps its
// database in the user's data folder, any other beside itself.
inline Option dbOption()
{
    return valued("db", "FÁJL",
                  "az adatbázis (alapesetben a Vantrel.s3db a program mellett, telepített "
                  "programnál a felhasználó adatmappájában)");
}

// The exit statuses most commands share.
inline constexpr ExitCode kExitOk{0, "siker"};
inline constexpr ExitCode kExitBadArguments{2, "hibás argumentumok"};

// Each command, defined beside its code.
Command exportCsvCommand();
Command renderCommand();
Command downloadCommand();
Command generateCommand();
Command connectionCommand();
Command scheduleCommand();
Command statusCommand();

// Every command, in the order the help lists them.
const QList<Command> &commands();

// The general help: how to call the tool, every command with its forms and
// what it does, and the general options.
QByteArray generalHelp();
// The help of one command: its forms, what it does, its options with what
// each does, and its exit statuses.
QByteArray commandHelp(const Command &command);

} // namespace vantrel::cli
