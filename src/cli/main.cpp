#include "base/DescriptorLimit.h"
#include "base/Translations.h"
#include "base/Version.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <memory>

using vantrel::cli::Command;
using vantrel::cli::finishOutput;
using vantrel::cli::writeOut;

namespace {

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

int badArgument(const QString &who, const QString &argument, int status = 2)
{
    std::fprintf(stderr, "%s: váratlan argumentum: '%s' (lásd --help)\n", qPrintable(who),
                 qPrintable(argument));
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef SIGPIPE
    // A reader that closes the pipe (`| head`) makes the write fail, and the
    // output ends quietly, instead of the signal ending the process midway.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    vantrel::raiseDescriptorLimit();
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
        writeOut(vantrel::cli::generalHelp());
        return finishOutput(QStringLiteral("vantrel-cli"), 0);
    }
    if (general.isSet(version)) {
        writeOut("vantrel-cli " + vantrel::GetVersionText().toLocal8Bit() + '\n');
        return finishOutput(QStringLiteral("vantrel-cli"), 0);
    }
    const QStringList rest = general.positionalArguments();
    if (rest.isEmpty()) {
        std::fputs(vantrel::cli::generalHelp().constData(), stderr);
        return 2;
    }
    const Command *command = nullptr;
    for (const Command &c : vantrel::cli::commands())
        if (rest.first() == QLatin1String(c.name))
            command = &c;
    if (!command) {
        std::fprintf(stderr, "vantrel-cli: ismeretlen parancs: '%s' (lásd --help)\n",
                     qPrintable(rest.first()));
        return 2;
    }

    // Second pass: the command's options and plain arguments.
    const QString who = QStringLiteral("vantrel-cli ") + QLatin1String(command->name);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QList<QCommandLineOption> options = command->parserOptions();
    parser.addOptions(options);
    parser.addOption(help);
    if (!parser.parse(rest))
        return badArgument(who, offendingArgument(rest, options + QList{help}, false),
                           command->badArgumentsStatus);
    if (parser.isSet(help)) {
        writeOut(vantrel::cli::commandHelp(*command));
        return finishOutput(who, 0);
    }
    if (parser.positionalArguments().size() > command->maxArguments)
        return badArgument(who, parser.positionalArguments().at(command->maxArguments),
                           command->badArgumentsStatus);
    if (const QString problem = command->check(parser); !problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(who), qPrintable(problem));
        return command->badArgumentsStatus;
    }

    // Only pictures need the widget application; the rest, statistics and
    // CSV among them, needs no window system at all.
    std::unique_ptr<QCoreApplication> app;
    if (command->needs == Command::Needs::Pictures && vantrel::cli::drawsPictures(parser)) {
        // Drawing needs no screen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    vantrel::loadQtTranslations();
    return finishOutput(who, command->run(parser));
}
