/*
 * Builds the tool's help texts and parser options from the Command definitions. commands() holds
 * every command in one list, built on its first call. generalHelp() walks that list and
 * commandHelp() walks one entry. Each description goes through described(), which wraps the words
 * to kWidth characters, indents them to a column, and puts the first line beside its head (an
 * option or exit status) when the head fits before that column.
 */
#include "cli/Commands.h"
#include <QString>
#include <QStringList>
#include <utility>

namespace vantrel::cli {

namespace {

// The column where the descriptions begin, and the width they wrap at.
constexpr int kColumn = 30;
// Every wrapped line ends at or before this character count, counting the indent, unless a single
// word is longer than the room left.
constexpr int kWidth = 100;

// text in lines of at most kWidth characters, indented to column; the
// first goes on after `head` when it leaves room for it.
QString described(const QString &head, const QString &text, int column = kColumn)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A word moves to a new line when the indent, the line so far, a space and the word would
        // pass kWidth. For example, 30 + 60 + 1 + 10 = 101 > 100 breaks the line. The test needs a
        // non-empty line, so an overlong word still gets a line of its own instead of looping.
        if (!line.isEmpty() && column + line.size() + 1 + word.size() > kWidth)
            lines << std::exchange(line, QString());
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << line;
    QString out;
    // The head shares the first line only when it plus one space fits before the column. For
    // example, "  --fingerprint HEX" (19 characters) is padded to 30. A longer head gets a line of
    // its own, and every text line is indented. With column 0 and an empty head, neither branch
    // adds anything, and the text stays flush left.
    if (head.size() + 1 < column && !lines.isEmpty())
        out = head.leftJustified(column) + lines.takeFirst() + QLatin1Char('\n');
    else if (!head.isEmpty())
        out = head + QLatin1Char('\n');
    for (const QString &l : lines)
        out += QString(column, QLatin1Char(' ')) + l + QLatin1Char('\n');
    return out;
}

QString optionHead(const Option &o)
{
    QString head = QStringLiteral("  --") + QLatin1String(o.name);
    // A null valueName marks a flag, so only valued options show a placeholder after their name.
    if (o.valueName)
        head += QLatin1Char(' ') + QString::fromUtf8(o.valueName);
    return head;
}

} // namespace

QList<QCommandLineOption> Command::parserOptions() const
{
    QList<QCommandLineOption> list;
    // The parser gets no descriptions, because the help is written from the same definitions by
    // commandHelp() and generalHelp() instead of by the parser.
    for (const Option &o : options)
        list << (o.valueName ? QCommandLineOption(QString::fromLatin1(o.name), QString(),
                                                  QString::fromUtf8(o.valueName))
                             : QCommandLineOption(QString::fromLatin1(o.name)));
    return list;
}

const QList<Command> &commands()
{
    // This function-local static is built once, on the first call, and the order of its entries is
    // the order the general help lists the commands in.
    static const QList<Command> all{exportCsvCommand(), renderCommand(),     downloadCommand(),
                                    generateCommand(),  connectionCommand(), scheduleCommand(),
                                    statusCommand()};
    return all;
}

QByteArray generalHelp()
{
    QString text = QStringLiteral("Használat: vantrel-cli PARANCS [KAPCSOLÓK]\n\nParancsok:\n");
    for (const Command &c : commands()) {
        for (const char *form : c.forms)
            text += QStringLiteral("  ") + QString::fromUtf8(form) + QLatin1Char('\n');
        // An empty head puts each summary at column 30, under the command's forms.
        text += described(QString(), QString::fromUtf8(c.summary));
    }
    text += QStringLiteral("\nKapcsolók:\n");
    text += described(QStringLiteral("  --help"), QStringLiteral("ez a súgó"));
    text += described(QStringLiteral("  --version"), QStringLiteral("a változat kiírása"));
    text += QStringLiteral("\nEgy parancs kapcsolói és kilépési kódjai: vantrel-cli PARANCS "
                           "--help\n");
    return text.toUtf8();
}

QByteArray commandHelp(const Command &command)
{
    QString text = QStringLiteral("Használat:\n");
    for (const char *form : command.forms)
        text += QStringLiteral("  vantrel-cli ") + QString::fromUtf8(form) + QLatin1Char('\n');
    // Column 0 keeps the summary flush left, still wrapped at kWidth.
    text += QLatin1Char('\n') + described(QString(), QString::fromUtf8(command.summary), 0)
            + QLatin1Char('\n');
    text += QStringLiteral("Kapcsolók:\n");
    for (const Option &o : command.options)
        text += described(optionHead(o), QString::fromUtf8(o.description));
    text += described(QStringLiteral("  --help"), QStringLiteral("ez a súgó"));
    text += QStringLiteral("\nKilépési kódok:\n");
    for (const ExitCode &e : command.exitCodes)
        text +=
            described(QStringLiteral("  ") + QString::number(e.code), QString::fromUtf8(e.meaning));
    return text.toUtf8();
}

} // namespace vantrel::cli
