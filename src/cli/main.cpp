#include "app/Translations.h"
#include "app/Version.h"
#include "cli/Commands.h"
#include <QApplication>
#include <cstdio>
#include <memory>

using vantrel::cli::Command;

namespace {

void printUsage(std::FILE *to)
{
    std::fputs("Usage: vantrel-cli COMMAND [OPTIONS]\n\nCommands:\n", to);
    for (const Command &c : vantrel::cli::commands())
        std::fputs(c.usage, to);
    std::fputs("\n"
               "Options:\n"
               "  --help                     show this help\n"
               "  --version                  show the version\n",
               to);
}

// The argument a failed parse stumbled on, as it was typed: an unknown
// option, a flag given a value, or a valued option at the end without one.
// With untilArgument the options end at the first plain argument.
QString offendingArgument(const QStringList &args, const QList<QCommandLineOption> &options,
                          bool untilArgument)
{
    const auto find = [&options](const QString &name) -> const QCommandLineOption * {
        for (const QCommandLineOption &o : options)
            if (o.names().contains(name))
                return &o;
        return nullptr;
    };
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--") || (untilArgument && !a.startsWith(QLatin1Char('-'))))
            break;
        if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-"))
            continue;
        const QString word = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const QCommandLineOption *option = find(word.section(QLatin1Char('='), 0, 0));
        const bool takesValue = option && !option->valueName().isEmpty();
        const bool joinedValue = a.contains(QLatin1Char('='));
        const bool valueMissing = takesValue && !joinedValue && i + 1 == args.size();
        if (!option || (!takesValue && joinedValue) || valueMissing)
            return a;
        if (takesValue && !joinedValue)
            ++i;
    }
    return args.last();
}

int badArgument(const QString &who, const QString &argument)
{
    std::fprintf(stderr, "%s: unexpected argument '%s'\n", qPrintable(who), qPrintable(argument));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));

    // First pass: the general options and the command; whatever follows the
    // command is the command's own.
    QCommandLineParser general;
    general.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    general.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    general.addOptions({help, version});
    if (!general.parse(args))
        return badArgument(QStringLiteral("vantrel-cli"),
                           offendingArgument(args, {help, version}, true));
    if (general.isSet(help)) {
        printUsage(stdout);
        return 0;
    }
    if (general.isSet(version)) {
        std::printf("vantrel-cli %s\n", qPrintable(vantrel::GetVersionText()));
        return 0;
    }
    const QStringList rest = general.positionalArguments();
    if (rest.isEmpty()) {
        printUsage(stderr);
        return 2;
    }
    const Command *command = nullptr;
    for (const Command &c : vantrel::cli::commands())
        if (rest.first() == QLatin1String(c.name))
            command = &c;
    if (!command) {
        std::fprintf(stderr, "vantrel-cli: unknown command '%s' (see --help)\n",
                     qPrintable(rest.first()));
        return 2;
    }

    // Second pass: the command's options and plain arguments.
    const QString who = QStringLiteral("vantrel-cli ") + QLatin1String(command->name);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(command->options);
    parser.addOption(help);
    if (!parser.parse(rest))
        return badArgument(who, offendingArgument(rest, command->options + QList{help}, false));
    if (parser.isSet(help)) {
        printUsage(stdout);
        return 0;
    }
    if (parser.positionalArguments().size() > command->maxArguments)
        return badArgument(who, parser.positionalArguments().at(command->maxArguments));
    if (const QString problem = command->check(parser); !problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(who), qPrintable(problem));
        return 2;
    }

    std::unique_ptr<QCoreApplication> app;
    if (command->needs == Command::Needs::Widgets) {
        // Drawing needs no screen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
            && qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    vantrel::loadQtTranslations();
    return command->run(parser);
}
