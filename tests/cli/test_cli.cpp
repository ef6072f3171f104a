// What vantrel-cli tells people: the help of each command, made from the
// command's definitions, and its messages, in the program's language.
#include "cli/Commands.h"
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using vantrel::cli::Command;
using vantrel::cli::commands;

namespace {

// Outcome of one run of the tool. The status stays -1 when the process did not finish within the
// wait or did not exit normally, so a hang or a crash never matches an expected status of 0, 1 or
// 2.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Starts the binary named by VANTREL_CLI with the given arguments and waits up to 60 s. On a
// timeout it returns the default Run with empty output. Both streams are decoded as UTF-8, so
// Hungarian text compares as text.
Run runCli(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("VANTREL_CLI"), args);
    Run run;
    if (!p.waitForFinished(60000))
        return run;
    // A crashed process has no meaningful exit code, so it is folded into -1.
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Text with its line breaks and runs of spaces as single spaces, so that a
// description wrapped over lines is found whole.
QString flat(const QString &text) { return text.simplified(); }

// Finds the entry in the command table whose name matches exactly, or returns nullptr. The help
// tests use it to reach a command's definition, and englishWords uses it to skip command names.
const Command *command(const QString &name)
{
    for (const Command &c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// Words of English sentences, none of them a word of Hungarian.
const QSet<QString> kEnglish{
    "the",     "not",      "no",      "cannot",  "and",        "or",      "with",     "of",
    "for",     "give",     "needs",   "needed",  "unexpected", "unknown", "usage",    "fetched",
    "skipped", "up",       "date",    "waiting", "exists",     "goes",    "takes",    "does",
    "named",   "database", "show",    "print",   "every",      "options", "commands", "failed",
    "busy",    "there",    "writing", "another", "into",       "only",    "when",     "file"};

// The English words of what a run printed for people. What is the
// tool's own vocabulary or the user's is left out first: the quoted values,
// option names, the command names, and names of units, paths and programs
// (words with a dash, dot, slash, '=' or '$' in them).
QStringList englishWords(const QString &printed)
{
    QString text = printed;
    // Quoted values go first, quotes and all, so "unknown command 'frob'" leaves only "unknown
    // command". The match stops at a line end, so one stray apostrophe cannot swallow the lines
    // after it.
    text.remove(QRegularExpression(QStringLiteral("'[^'\\n]*'")));
    QStringList found;
    // Splits on whitespace and punctuation. For example "usage: vantrel-cli (download|render)"
    // gives "usage", "vantrel-cli", "download" and "render".
    for (const QString &word : text.split(
             QRegularExpression(QStringLiteral("[\\s,;:()\\[\\]|!?\"]+")), Qt::SkipEmptyParts)) {
        // "vantrel-cli" is skipped for its dash, and "download" and "render" are skipped as
        // command names, so only "usage" is tested against the word list.
        if (word.contains(QRegularExpression(QStringLiteral("[-./=$_0-9]"))) || command(word))
            continue;
        // Compared in lower case, so "Usage" counts as "usage". Every occurrence is kept, so the
        // failure message shows each one.
        if (kEnglish.contains(word.toLower()))
            found << word;
    }
    return found;
}

} // namespace

// Runs the built tool as a separate process and checks its help text against the command
// definitions, and its messages for English words.
class CliTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Database in the temporary folder that holds the connection "Egy" after initTestCase. Rows
    // pass it with --db so the tool gets past the database lookup and reaches the error under
    // test.
    QString db;
    // Found by letting the system choose a free local port and then closing it, so a download from
    // it is refused at once instead of waiting.
    QString refusingPort; // a port nothing listens on

private slots:
    // Needs VANTREL_CLI to name an existing file. It adds connection "Egy" on the refusing port,
    // which the rows "connection added twice", "--all and --connection" and "a refusing device and
    // the summary line" rely on.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(qEnvironmentVariable("VANTREL_CLI")),
                 "VANTREL_CLI must name the built vantrel-cli");
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        refusingPort = QString::number(probe.serverPort());
        probe.close();
        db = dir.filePath(QStringLiteral("Vantrel.s3db"));
        QCOMPARE(runCli({"connection", "add", "--name", "Egy", "--address", "127.0.0.1", "--port",
                         refusingPort, "--save", dir.filePath("egy"), "--db", db})
                     .status,
                 0);
    }

    // Each command's help names its forms, every option with what it does
    // and every exit status with its meaning, as the command defines them,
    // and no other command's.
    void commandHelp_data()
    {
        // One row per defined command, named after it, so a command added to the table gets its
        // help checked without touching this test.
        QTest::addColumn<QString>("name");
        for (const Command &c : commands())
            QTest::newRow(c.name) << QString::fromLatin1(c.name);
    }
    void commandHelp()
    {
        QFETCH(QString, name);
        // The name comes from commands() itself, so the lookup always finds it.
        const Command &c = *command(name);
        const Run run = runCli({name, QStringLiteral("--help")});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QString());
        // The flattened text is compared with summaries and descriptions that the help may wrap.
        // Forms are searched in the raw output, prefixed with the program name.
        const QString help = flat(run.out);
        QVERIFY2(help.contains(flat(QString::fromUtf8(c.summary))), qPrintable(run.out));
        for (const char *form : c.forms)
            QVERIFY2(run.out.contains(QStringLiteral("vantrel-cli ") + QString::fromUtf8(form)),
                     form);
        QVERIFY(!c.options.isEmpty());
        for (const vantrel::cli::Option &o : c.options) {
            // Expected head of an option's entry. An option named db with a value name FILE gives
            // "--db FILE", which must be followed by a space and its description in the flattened
            // help.
            QString head = QStringLiteral("--") + QLatin1String(o.name);
            if (o.valueName)
                head += QLatin1Char(' ') + QString::fromUtf8(o.valueName);
            QVERIFY2(
                help.contains(head + QLatin1Char(' ') + flat(QString::fromUtf8(o.description))),
                qPrintable(head + QStringLiteral(" in\n") + run.out));
        }
        QVERIFY(!c.exitCodes.isEmpty());
        // Each exit code must start a line indented by two spaces and be followed by more spaces.
        // In the flattened text the number must be followed directly by its meaning.
        for (const vantrel::cli::ExitCode &e : c.exitCodes)
            QVERIFY2(QRegularExpression(QStringLiteral("\\n  %1 +").arg(e.code))
                             .match(run.out)
                             .hasMatch()
                         && help.contains(QString::number(e.code) + QLatin1Char(' ')
                                          + flat(QString::fromUtf8(e.meaning))),
                     qPrintable(QString::number(e.code) + QStringLiteral(" in\n") + run.out));
        // A command's help carries no other command's summary.
        for (const Command &other : commands())
            if (&other != &c)
                QVERIFY2(!help.contains(flat(QString::fromUtf8(other.summary))), other.name);
    }

    // The general help lists every command with its forms and what it does.
    void generalHelp()
    {
        // The general help's forms are matched on flattened text, unlike the per-command help.
        const Run run = runCli({QStringLiteral("--help")});
        QCOMPARE(run.status, 0);
        const QString help = flat(run.out);
        for (const Command &c : commands()) {
            QVERIFY2(help.contains(flat(QString::fromUtf8(c.summary))), c.name);
            for (const char *form : c.forms)
                QVERIFY2(help.contains(flat(QString::fromUtf8(form))), form);
        }
        // Without a command it is the answer to a call that names none.
        const Run bare = runCli({});
        // A call naming no command fails with status 2 and prints the general help on standard
        // error, byte for byte what --help prints on standard output.
        QCOMPARE(bare.status, 2);
        QCOMPARE(bare.err, run.out);
    }

    // The lines the tool prints for people on its usual ways to fail and to
    // report are in the program's language: no English sentence is left.
    void peopleLinesAreHungarian_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        // Save folder for the downloads that name a device by address rather than by a stored
        // connection.
        const QString save = dir.filePath(QStringLiteral("save"));
        // Base of the direct-download rows: the address, port and extension are added per row,
        // each making one value bad.
        const QStringList direct{"download", "--url", "/LOG/", "--save", save};
        QTest::newRow("no command") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{"frob"} << 2;
        QTest::newRow("unknown general option") << QStringList{"--frob"} << 2;
        QTest::newRow("unknown option") << QStringList{"render", "--frob"} << 2;
        QTest::newRow("option without its value") << QStringList{"render", "--chart"} << 2;
        QTest::newRow("download without a way") << QStringList{"download"} << 2;
        QTest::newRow("download --all and a device")
            << QStringList{"download", "--all", "--address", "x"} << 2;
        QTest::newRow("--all and --connection")
            << QStringList{"download", "--all", "--connection", "Egy"} << 2;
        QTest::newRow("--jobs 0") << QStringList{"download", "--all", "--jobs", "0"} << 2;
        QTest::newRow("--wait and --no-wait")
            << QStringList{"download", "--connection", "Egy", "--wait", "--no-wait"} << 2;
        QTest::newRow("--json of one connection")
            << QStringList{"download", "--connection", "Egy", "--json"} << 2;
        QTest::newRow("no database")
            << QStringList{"download", "--connection", "Egy", "--db", dir.filePath("nincs.s3db")}
            << 2;
        QTest::newRow("unknown connection")
            << QStringList{"download", "--connection", "Nincs", "--db", db} << 2;
        QTest::newRow("unknown --only")
            << QStringList{"download", "--all", "--only", "Nincs", "--db", db} << 2;
        QTest::newRow("bad address")
            << direct + QStringList{"--address", "1.2.3.4/x", "--port", "80", "--ext", ".dat"} << 2;
        QTest::newRow("bad port") << direct + QStringList{"--address", "1.2.3.4", "--port",
                                                          "0",         "--ext",   ".dat"}
                                  << 2;
        QTest::newRow("bad extension")
            << direct + QStringList{"--address", "1.2.3.4", "--port", "80", "--ext", "DAT"} << 2;
        // The only row expected to fail at run time rather than on its arguments. Connection "Egy"
        // points at the refusing port, so the download fails and status 1 comes with a summary
        // line.
        QTest::newRow("a refusing device and the summary line")
            << QStringList{"download", "--all", "--db", db} << 1;
        QTest::newRow("generate without a way") << QStringList{"generate"} << 2;
        QTest::newRow("generate --all --png")
            << QStringList{"generate", "--all", "--png", "x.png"} << 2;
        QTest::newRow("bad size") << QStringList{"generate", "--connection", "Egy", "--size", "0x0"}
                                  << 2;
        QTest::newRow("render without output") << QStringList{"render", "--chart", "X"} << 2;
        QTest::newRow("unknown chart")
            << QStringList{"render", "--chart", "Nincs", "--csv", "x.csv", "--db", db} << 2;
        QTest::newRow("export-csv without a path") << QStringList{"export-csv"} << 2;
        QTest::newRow("export-csv of nothing")
            << QStringList{"export-csv", dir.filePath("nincs.dat")} << 2;
        QTest::newRow("connection without action") << QStringList{"connection"} << 2;
        QTest::newRow("connection add without values")
            << QStringList{"connection", "add", "--name", "Kettő"} << 2;
        QTest::newRow("connection list with --name")
            << QStringList{"connection", "list", "--name", "x"} << 2;
        // "Egy" already exists from initTestCase, so adding it again is refused.
        QTest::newRow("connection added twice")
            << QStringList{"connection", "add", "--name", "Egy", "--address", "127.0.0.1",
                           "--port",     "80",  "--save", save,  "--db",      db}
            << 2;
        QTest::newRow("connection removed that is not there")
            << QStringList{"connection", "remove", "--name", "Nincs", "--db", db} << 2;
        QTest::newRow("schedule interval") << QStringList{"schedule", "--every", "5min"} << 2;
        QTest::newRow("schedule --off with others")
            << QStringList{"schedule", "--off", "--charts"} << 2;
        QTest::newRow("schedule --charts alone") << QStringList{"schedule", "--charts"} << 2;
        // Each command's help, with status 0, is held to the same language rule.
        for (const Command &c : commands())
            QTest::newRow(qPrintable(QLatin1String(c.name) + QStringLiteral(" --help")))
                << QStringList{QString::fromLatin1(c.name), "--help"} << 0;
    }
    void peopleLinesAreHungarian()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        const Run run = runCli(args);
        QCOMPARE(run.status, status);
        const QString printed = run.out + run.err;
        // An empty output would pass the word check trivially, so saying nothing fails the row.
        QVERIFY2(!printed.trimmed().isEmpty(), "says nothing");
        const QStringList english = englishWords(printed);
        QVERIFY2(english.isEmpty(),
                 qPrintable(english.join(' ') + QStringLiteral(" in\n") + printed));
    }
};

// No window system is needed, because the tool runs in its own process.
QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
