/*
 * Tests the schedule command and the unit-file helpers behind it: execLine and parseExecLine,
 * unitValue, serviceUnit and timerUnit, executableProblem and shellLine. The helpers are checked
 * against tables, and the unit files they write are checked with systemd-analyze verify, so
 * systemd itself judges the escaping rules. The end-to-end tests run the built tool in a Sandbox
 * whose PATH holds only fake systemctl and loginctl scripts. Those scripts log each call, noting
 * whether the timer unit existed at that moment, and answer as the FAKE_* variables set in the
 * Sandbox's environment say. takeCalls reads and clears that log, so each test compares only the
 * calls of the run under test.
 */
#include "cli/ScheduleUnits.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace vantrel::cli;

namespace QTest {
// Used by QCOMPARE to print a value on failure. Each word is bracketed, as in "[a b] []", so
// spaces and empty words show; an absent list prints "none".
template<> inline char *toString(const std::optional<QStringList> &words)
{
    return words
               ? toString(QLatin1Char('[') + words->join(QStringLiteral("] [")) + QLatin1Char(']'))
               : qstrdup("none");
}
// An absent value prints "none", so it cannot be confused with an empty string.
template<> inline char *toString(const std::optional<QString> &text)
{
    return text ? toString(*text) : qstrdup("none");
}
} // namespace QTest

namespace {

// Stands in for the user's service manager: notes each call, with whether
// the timer's unit was there at that moment, and answers as FAKE_* say.
const char kFakeSystemctl[] = R"(#!/bin/sh
if [ -e "$XDG_CONFIG_HOME/systemd/user/vantrel-download.timer" ]; then there=unit; else there=nounit; fi
echo "$* [$there]" >> "$FAKE_LOG"
case "$*" in
"--user show-environment")
    if [ "$FAKE_MANAGER" = running ]; then echo "HOME=$HOME"; exit 0; fi
    echo "Failed to connect to bus: No medium found" >&2
    exit 1;;
"--user show "*)
    echo "UnitFileState=$FAKE_ENABLED"
    echo "ActiveState=$FAKE_ACTIVE"
    echo "NextElapseUSecRealtime=Mon 2030-01-07 10:15:00 UTC"
    echo "LastTriggerUSec=n/a";;
esac
if [ -n "$FAKE_FAIL" ]; then
    case "$*" in *"$FAKE_FAIL"*) echo "Failed to $FAKE_FAIL: Access denied" >&2; exit 1;; esac
fi
exit 0
)";

// Fake loginctl: it fails unless FAKE_LINGER is non-empty, and otherwise prints "Linger=" with
// that value. An empty FAKE_LINGER therefore models a logind that does not answer.
const char kFakeLoginctl[] = R"(#!/bin/sh
[ -n "$FAKE_LINGER" ] || { echo "Could not get properties: no logind" >&2; exit 1; }
echo "Linger=$FAKE_LINGER"
)";

// A path that needs every kind of care in a unit file: spaces, a "%h"
// specifier, a "$HOME" variable, both quotes, a backslash and non-ASCII.
const QString kAwkwardName = QStringLiteral("data dir 100%h $HOME \"q\" it's \\ ő");

// Creates the parent folders first. It returns false if opening fails, a write is short, or, when
// executable is asked for, the owner's execute bit cannot be set.
bool writeFile(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size()
           && (!executable || f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

// An unreadable or missing file reads as an empty string, which takeCalls turns into no calls.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// systemd-analyze verify on the unit files of a folder: empty when it
// accepts them, else what it says. A setting it ignores (one it cannot
// parse, or one without effect for the unit's type) is only warned about,
// with the unit's name: that counts as a refusal too.
QString verifyUnits(const QString &folder)
{
    // Without systemd-analyze the result is a non-empty message, so every caller's isEmpty check
    // fails instead of passing.
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        return QStringLiteral("systemd-analyze is missing: install the Debian package systemd"
                              " (scripts/setup-deps)");
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the folder itself and names the two units relative to it, so systemd-analyze loads
    // exactly the files written there.
    p.start(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"),
                      QLatin1String(kScheduleTimer), QLatin1String(kScheduleService)});
    if (!p.waitForFinished(60000))
        return QStringLiteral("systemd-analyze did not finish");
    const QString said = QString::fromLocal8Bit(p.readAll());
    // Exit status 0 alone is not acceptance, because an ignored setting only produces a warning.
    // Any output naming either unit file counts as a refusal.
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
        && !said.contains(QLatin1String(kScheduleService))
        && !said.contains(QLatin1String(kScheduleTimer)))
        return {};
    // A failure without output still returns non-empty text, so it is never read as acceptance.
    return said.isEmpty() ? QStringLiteral("systemd-analyze failed silently") : said;
}

// Same shape as a run in the other tests: status -1 stands for a timeout or a crash.
struct Result {
    int status = -1;
    QString out, err;
};

// A home of its own for each run of the tool: its config and runtime
// folders, and a folder of fake tools that is the whole PATH.
class Sandbox {
public:
    // Running: the fake systemctl answers show-environment. Down: the fakes exist but that probe
    // fails. Absent: no systemctl or loginctl on PATH at all.
    enum class Manager { Running, Down, Absent };

    Sandbox()
    {
        m_bin = m_dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(m_bin);
        QDir().mkpath(runtime());
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        // PATH is only the fake folder, so the tool reaches the fakes or, with Absent, nothing.
        // The user's real service manager is never called.
        env.insert(QStringLiteral("PATH"), m_bin);
        env.insert(QStringLiteral("FAKE_LOG"), m_dir.filePath(QStringLiteral("calls.log")));
        // A fixed locale, so the tool's output does not depend on the machine running the test.
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // Every sandbox starts with a manager that does not answer; a test gets a running one only
        // by asking.
        setManager(Manager::Down);
    }

    bool valid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString runtime() const { return m_dir.filePath(QStringLiteral("run")); }
    QString units() const { return m_dir.filePath(QStringLiteral("config/systemd/user")); }
    QString unit(const char *name) const { return QDir(units()).filePath(QLatin1String(name)); }
    // The link that enabling the timer leaves under timers.target.wants; off and status create it
    // by hand to model a timer enabled earlier.
    QString wantsLink() const
    {
        return units() + QStringLiteral("/timers.target.wants/") + QLatin1String(kScheduleTimer);
    }

    void setManager(Manager manager)
    {
        // Both fakes are removed first, so switching to Absent leaves neither behind.
        QFile::remove(QDir(m_bin).filePath(QStringLiteral("systemctl")));
        QFile::remove(QDir(m_bin).filePath(QStringLiteral("loginctl")));
        if (manager != Manager::Absent) {
            writeFile(QDir(m_bin).filePath(QStringLiteral("systemctl")), kFakeSystemctl, true);
            writeFile(QDir(m_bin).filePath(QStringLiteral("loginctl")), kFakeLoginctl, true);
        }
        // Absent also sets "down"; with no script on PATH the value is never read.
        env.insert(QStringLiteral("FAKE_MANAGER"), manager == Manager::Running
                                                       ? QStringLiteral("running")
                                                       : QStringLiteral("down"));
    }

    // The systemctl calls made so far, each with whether the timer's unit
    // was there; forgotten after.
    QStringList takeCalls()
    {
        // Deleting the log means the next call returns only calls made since; with no log the
        // result is an empty list.
        const QString log = m_dir.filePath(QStringLiteral("calls.log"));
        const QStringList calls = readText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QFile::remove(log);
        return calls;
    }

    // The cli parameter lets toolPath run a linked copy of the tool from an awkward folder.
    Result run(const QStringList &args, const QString &cli = qEnvironmentVariable("VANTREL_CLI"))
    {
        QProcess p;
        p.setProcessEnvironment(env);
        // Relative paths given to the tool resolve against the sandbox root, so "rel/x y.s3db"
        // becomes "<sandbox>/rel/x y.s3db" in writesUnits.
        p.setWorkingDirectory(m_dir.path());
        p.start(cli, QStringList{QStringLiteral("schedule")} + args);
        Result r;
        if (!p.waitForFinished(60000))
            return r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Public so tests can set FAKE_* values or XDG_CONFIG_HOME between runs; each run takes the
    // environment as it is when it starts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

private:
    QTemporaryDir m_dir;
    QString m_bin;
};

// The tool as systemd will find it: its own resolved path.
QString cliPath() { return QFileInfo(qEnvironmentVariable("VANTREL_CLI")).canonicalFilePath(); }

} // namespace

class ScheduleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void execLineRoundTrip_data();
    void execLineRoundTrip();
    void readsExecLine_data();
    void readsExecLine();
    void readsUnitValue_data();
    void readsUnitValue();
    void executableRule_data();
    void executableRule();
    void writesUnits_data();
    void writesUnits();
    void toolPath_data();
    void toolPath();
    void relativeConfigHome();
    void enables_data();
    void enables();
    void off_data();
    void off();
    void status_data();
    void status();
    void failures_data();
    void failures();
    void badArguments_data();
    void badArguments();
};

// Both checks run up front, so a missing tool fails here with a clear message rather than deep
// inside the verify calls.
void ScheduleTest::initTestCase()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("VANTREL_CLI")),
             "VANTREL_CLI must name the built vantrel-cli");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty(),
             "systemd-analyze is missing: install the Debian package systemd (scripts/setup-deps)");
}

// Each row is a tool path followed by words that hit one ExecStart= rule: specifiers with "%",
// variables with "$", quotes, backslashes, control characters, ";" separators, an empty word,
// non-ASCII, and characters that act as prefixes at the start of a command.
void ScheduleTest::execLineRoundTrip_data()
{
    QTest::addColumn<QStringList>("argv");
    const QString tool = QStringLiteral("/opt/vantrel/vantrel-cli");
    const auto row = [&tool](const char *name, const QStringList &words) {
        QTest::newRow(name) << (QStringList{tool} + words);
    };
    row("plain", {"download", "--all", "--db", "/srv/x.s3db"});
    row("spaces", {"/a b/c  d.s3db", " lead", "trail "});
    row("specifiers", {"100%h", "%%", "%", "50% %n"});
    row("variables", {"$HOME", "${HOME}", "$$", "a$", "$"});
    row("quotes", {"\"q\"", "it's", "'\"'"});
    row("backslashes", {"a\\b", "end\\", "\\x41", "\\\\"});
    row("control characters", {"a\nb", "tab\there", QString(QChar(0x7f)), "cr\r"});
    row("separators", {";", "\\;", "a;b", "#c"});
    row("empty word", {""});
    row("non-ASCII", {QStringLiteral("ő é 😀")});
    row("prefix characters", {"-x", "@y", ":z", "+!"});
    // Here the program word itself needs the same escaping as its arguments.
    QTest::newRow("awkward program") << QStringList{"/opt/100%h $HOME ő/vantrel-cli", "x"};
}

void ScheduleTest::execLineRoundTrip()
{
    QFETCH(QStringList, argv);
    // The line must be a single line that parseExecLine, checked against systemd's reading in
    // readsExecLine, turns back into exactly argv.
    const QString line = execLine(argv);
    // A line break would end the setting and leave the rest as garbage.
    QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')),
             qPrintable(line));
    // Round trip: every word comes back unchanged, the empty word and control characters included.
    QCOMPARE(parseExecLine(line), std::optional<QStringList>(argv));
    // The unit file holds the same line.
    QCOMPARE(unitValue(serviceUnit(argv, ScheduleInterval::Hour), QStringLiteral("Service"),
                       QStringLiteral("ExecStart")),
             std::optional<QString>(line));
}

void ScheduleTest::readsExecLine_data()
{
    // What systemd runs for each ExecStart= value; none where it would
    // substitute something or refuse the line.
    QTest::addColumn<QString>("line");
    // An absent list means systemd would substitute something in the line or refuse it, so the
    // tool must never write such a line.
    QTest::addColumn<std::optional<QStringList>>("argv");
    // Each row is named by its line, so a failure shows the exact ExecStart= text.
    const auto row = [](const char *line, std::optional<QStringList> argv) {
        QTest::newRow(line) << QString::fromUtf8(line) << argv;
    };
    const std::optional<QStringList> none;
    // Runs of spaces separate words. Double or single quotes join a word, even inside it: x"y z"w
    // gives xy zw.
    row("/bin/echo a  b", QStringList{"/bin/echo", "a", "b"});
    row("-/bin/echo \"a b\" 'c d'", QStringList{"/bin/echo", "a b", "c d"});
    row("/bin/echo x\"y z\"w", QStringList{"/bin/echo", "xy zw"});
    // Leading "-" and ":" are prefixes and are dropped. After ":" variables are not expanded, so
    // $HOME and ${X} stay literal.
    row(":/bin/echo $HOME ${X}", QStringList{"/bin/echo", "$HOME", "${X}"});
    // "$$" is a literal dollar sign, and a "$" with no name after it stays as it is.
    row("/bin/echo $$HOME a$ $", QStringList{"/bin/echo", "$HOME", "a$", "$"});
    // A bare variable would be expanded by systemd, so it cannot stand for a literal word.
    row("/bin/echo $HOME", none);
    row("/bin/echo ${HOME}", none);
    // "%%" is a literal percent sign. A lone "%" or a specifier such as %h is refused.
    row("/bin/echo 100%%", QStringList{"/bin/echo", "100%"});
    row("/bin/echo %h", none);
    row("/bin/echo 100%", none);
    row("/bin/echo \"a\\\"b\" \\x41 \"\\\\\" \\s \"\\101\" \\u00e9",
        QStringList{"/bin/echo", "a\"b", "A", "\\", " ", "A", QStringLiteral("é")});
    row("/bin/echo \"unterminated", none);
    // An escape that systemd does not know makes the line unusable.
    row("/bin/echo \\q", none);
    row("/bin/echo \\x00", none);
    row("/bin/echo \\xff", none);
    // A lone ";" separates commands, so a second command follows and the line is refused. An
    // escaped or quoted ";" is an ordinary word.
    row("/bin/echo a ; /bin/true", none);
    row("/bin/echo \\; \";\"", QStringList{"/bin/echo", ";", ";"});
    // The "@" prefix changes what the program is told its own name is, so the line does not run
    // the given argv as it stands.
    row("@/bin/echo name", none);
    row("-", none);
    QTest::newRow("empty") << QString() << none;
}

void ScheduleTest::readsExecLine()
{
    QFETCH(QString, line);
    QFETCH(std::optional<QStringList>, argv);
    QCOMPARE(vantrel::cli::parseExecLine(line), argv);
}

// Rules of the reader: only keys in the asked section count, spaces around the key and value are
// trimmed, the last assignment wins across repeated sections, and lines starting with "#" or ";"
// are comments. A trailing backslash continues the value, skipping comment lines in between:
// "/bin/a " plus "b" joined by a space gives "/bin/a  b". The key must match whole, so
// ExecStartPre is not ExecStart.
void ScheduleTest::readsUnitValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("value");
    const std::optional<QString> none;
    QTest::newRow("plain") << "[Service]\nType=oneshot\nExecStart=/bin/a b\n"
                           << std::optional<QString>("/bin/a b");
    QTest::newRow("spaces around") << "[Service]\n  ExecStart = /bin/a  \n"
                                   << std::optional<QString>("/bin/a");
    QTest::newRow("other section") << "[Unit]\nExecStart=/bin/u\n[Service]\nType=oneshot\n" << none;
    QTest::newRow("last wins") << "[Service]\nExecStart=/bin/a\n[Unit]\nX=1\n[Service]\n"
                                  "ExecStart=/bin/b\n"
                               << std::optional<QString>("/bin/b");
    QTest::newRow("comments") << "[Service]\n#ExecStart=/bin/c\n; ExecStart=/bin/d\n" << none;
    QTest::newRow("continued") << "[Service]\nExecStart=/bin/a \\\n# note\n  b\n"
                               << std::optional<QString>("/bin/a  b");
    QTest::newRow("similar key") << "[Service]\nExecStartPre=/bin/p\n" << none;
}

void ScheduleTest::readsUnitValue()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, value);
    QCOMPARE(vantrel::cli::unitValue(text, QStringLiteral("Service"), QStringLiteral("ExecStart")),
             value);
}

// Each folder name puts one awkward character into the program's path.
void ScheduleTest::executableRule_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("spaces") << "a b";
    QTest::newRow("specifier") << "100%h";
    QTest::newRow("variable") << "$HOME";
    QTest::newRow("non-ASCII") << QStringLiteral("ő");
    QTest::newRow("double quote") << "a\"b";
    QTest::newRow("single quote") << "it's";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("tab") << "a\tb";
}

// The rule on the tool's path is systemd's: what it refuses to run is
// refused here, and what it runs is taken.
void ScheduleTest::executableRule()
{
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The program lies inside the awkward folder, and the written service starts it with no
    // arguments.
    const QString program = dir.filePath(folder + QStringLiteral("/tool"));
    QVERIFY(writeFile(program, "#!/bin/sh\n", true));
    const QString units = dir.filePath(QStringLiteral("units"));
    QVERIFY(QDir().mkpath(units));
    QVERIFY(writeFile(QDir(units).filePath(kScheduleService),
                      serviceUnit({program}, ScheduleInterval::Hour).toUtf8()));
    QVERIFY(writeFile(QDir(units).filePath(kScheduleTimer),
                      timerUnit(ScheduleInterval::Hour).toUtf8()));
    // systemd-analyze decides whether it would run this path, so the test holds no list of allowed
    // characters of its own.
    const QString verdict = verifyUnits(units);
    const bool runs = verdict.isEmpty();
    // A refusal is systemd's, of the service's command line.
    QVERIFY2(runs || verdict.contains(QLatin1String(kScheduleService) + QLatin1Char(':')),
             qPrintable(verdict));
    // executableProblem must be empty exactly when systemd accepts the path.
    QCOMPARE(executableProblem(program).isEmpty(), runs);
}

// The "<sandbox>" and "<tool>" placeholders in db are replaced in the test, because those folders
// are known only at run time.
void ScheduleTest::writesUnits_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("calendar");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shownInterval");
    // In each row the limit is 2 min under the interval: 15min gives 13min, 1h (60 min) gives
    // 58min, and 1d (1440 min) gives 1438 min, which is 23h 58min.
    QTest::addColumn<QString>("limit");  // of one run
    QTest::addColumn<QString>("notify"); // the alarm's command; none when empty
    const QString awkward =
        QStringLiteral("/tmp/") + kAwkwardName + QStringLiteral("/Vantrel.s3db");
    QTest::newRow("15 minutes, awkward database")
        << QStringList{"--every", "15min", "--db", awkward} << awkward << "*:0/15"
        << "download"
        << "15 percenként"
        << "13min" << QString();
    // The relative database is resolved against the working directory of the run, the sandbox
    // root, before it is written.
    QTest::newRow("hourly charts, relative database")
        << QStringList{"--every", "1h", "--charts", "--db", "rel/x y.s3db"}
        << "<sandbox>/rel/x y.s3db"
        << "hourly"
        << "generate"
        << "óránként"
        << "58min" << QString();
    // Without --db the database is the one in the tool's own folder.
    QTest::newRow("daily, the tool's own database")
        << QStringList{"--every", "1d"} << "<tool>/Vantrel.s3db"
        << "daily"
        << "download"
        << "naponta"
        << "23h 58min" << QString();
    // The command reaches the shell as given: quotes, "$" and "%" included.
    QTest::newRow("hourly with an alarm")
        << QStringList{"--every", "1h", "--notify",
                       "echo \"$VANTREL_STATUS\" 100% >> 'a b'; mail -s \"x\" root"}
        << "<tool>/Vantrel.s3db"
        << "hourly"
        << "download"
        << "óránként"
        << "58min"
        << "echo \"$VANTREL_STATUS\" 100% >> 'a b'; mail -s \"x\" root";
}

void ScheduleTest::writesUnits()
{
    QFETCH(QStringList, options);
    QFETCH(QString, db);
    QFETCH(QString, calendar);
    QFETCH(QString, command);
    QFETCH(QString, shownInterval);
    QFETCH(QString, limit);
    QFETCH(QString, notify);
    Sandbox box;
    QVERIFY(box.valid());
    db.replace(QLatin1String("<sandbox>"), box.root());
    // The tool's folder comes from its canonical path, the same path the tool writes for itself.
    db.replace(QLatin1String("<tool>"), QFileInfo(cliPath()).path());

    const Result r = box.run(options);
    QVERIFY2(r.status == 0, qPrintable(r.err));
    const QString verdict = verifyUnits(box.units());
    // The units must pass systemd's own check before any value is read from them.
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));

    const QString service = readText(box.unit(kScheduleService));
    const QString timer = readText(box.unit(kScheduleTimer));
    const auto value = [](const QString &text, const char *section, const char *key) {
        return unitValue(text, QLatin1String(section), QLatin1String(key)).value_or("<none>");
    };
    QCOMPARE(value(service, "Service", "Type"), QStringLiteral("oneshot"));
    // A one-shot run is bounded by its start timeout (systemd ignores a
    // RuntimeMaxSec= there); the verification above took the value.
    QCOMPARE(value(service, "Service", "TimeoutStartSec"), limit);
    QCOMPARE(value(service, "Service", "RuntimeMaxSec"), QStringLiteral("<none>"));
    // The service runs the canonical tool path with the chosen command, --all and --wait, and an
    // absolute database path.
    const QStringList argv{cliPath(), command, "--all", "--wait", "--db", db};
    QCOMPARE(parseExecLine(value(service, "Service", "ExecStart")),
             std::optional<QStringList>(argv));
    // The alarm runs after every run, failed or not, and its own failure
    // ("-") fails nothing.
    const QString after = value(service, "Service", "ExecStopPost");
    if (notify.isEmpty()) {
        QCOMPARE(after, QStringLiteral("<none>"));
    } else {
        // The "-" prefix is stripped before parsing; the rest is read like ExecStart.
        QVERIFY2(after.startsWith(QLatin1Char('-')), qPrintable(after));
        const QStringList status{cliPath(), "status", "--db", db, "--notify", notify};
        // The alarm runs the tool's status command with the database and the notify text as
        // separate words.
        QCOMPARE(parseExecLine(after.mid(1)), std::optional<QStringList>(status));
    }
    QCOMPARE(value(timer, "Timer", "OnCalendar"), calendar);
    QCOMPARE(value(timer, "Timer", "Persistent"), QStringLiteral("true"));
    QCOMPARE(value(timer, "Install", "WantedBy"), QStringLiteral("timers.target"));

    // What was set reads back the same way.
    const Result shown = box.run({});
    QCOMPARE(shown.status, 0);
    // Running schedule with no arguments reports the interval and the command, the command quoted
    // by shellLine.
    QVERIFY2(shown.out.contains(QStringLiteral("Ütemezve ") + shownInterval),
             qPrintable(shown.out));
    QVERIFY2(shown.out.contains(QStringLiteral("Parancs: ") + shellLine(argv)),
             qPrintable(shown.out));
}

void ScheduleTest::toolPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("accepted");
    // One folder with a space, a specifier, a variable and non-ASCII is accepted, while a single
    // quote is refused.
    QTest::newRow("spaces, specifier, variable") << "bin dir 100%h $HOME ő" << true;
    QTest::newRow("quote") << "it's" << false;
}

// The tool writes its own path into the service: one that systemd runs is
// written so that it finds it, one that it does not is refused up front.
void ScheduleTest::toolPath()
{
    QFETCH(QString, folder);
    QFETCH(bool, accepted);
    Sandbox box;
    QVERIFY(box.valid());
    // The copy sits in the awkward folder, so the tool's own path carries those characters into
    // the service.
    const QString copy = box.path(folder + QStringLiteral("/vantrel-cli"));
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    // A second name of the same file, or a copy where that cannot be.
    if (::link(QFile::encodeName(cliPath()).constData(), QFile::encodeName(copy).constData()) != 0)
        QVERIFY(QFile::copy(cliPath(), copy));

    // The copy is the program that runs, so the path it writes is the copy's own.
    const Result r = box.run({"--every", "1h", "--db", box.path("x.s3db")}, copy);
    if (!accepted) {
        // A refused path fails with status 1 before any unit file is written.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("idézőjel")), qPrintable(r.err));
        QVERIFY(!QFile::exists(box.unit(kScheduleService)));
        QVERIFY(!QFile::exists(box.unit(kScheduleTimer)));
        return;
    }
    QVERIFY2(r.status == 0, qPrintable(r.err));
    const QString verdict = verifyUnits(box.units());
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    const std::optional<QStringList> argv = parseExecLine(
        unitValue(readText(box.unit(kScheduleService)), "Service", "ExecStart").value_or(""));
    QVERIFY(argv);
    // The first word of ExecStart is exactly the copy's path.
    QCOMPARE(argv->value(0), copy);
}

// systemd reads a relative XDG_CONFIG_HOME as unset, and so must the tool,
// or the units land where no manager looks.
void ScheduleTest::relativeConfigHome()
{
    Sandbox box;
    QVERIFY(box.valid());
    // A relative XDG_CONFIG_HOME, "config", which the tool must ignore in favour of $HOME/.config.
    box.env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("config"));
    const Result r = box.run({"--every", "1d", "--db", box.path("x.s3db")});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    // Units land under the sandbox home's .config, and nothing under the relative folder.
    QVERIFY(QFile::exists(box.path("home/.config/systemd/user/vantrel-download.timer")));
    QVERIFY(!QFile::exists(box.unit(kScheduleTimer)));
}

void ScheduleTest::enables_data()
{
    QTest::addColumn<Sandbox::Manager>("manager");
    QTest::addColumn<QString>("linger");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("enableHint");
    QTest::addColumn<bool>("lingerHint");
    // Expected order: probe the manager, reload it, enable the timer. Each call sees "[unit]", so
    // the unit files are written before the manager is told.
    const QStringList enabling{"--user show-environment [unit]", "--user daemon-reload [unit]",
                               "--user enable --now vantrel-download.timer [unit]"};
    QTest::newRow("manager, lingering")
        << Sandbox::Manager::Running << "yes" << enabling << false << false;
    // The linger hint shows whenever Linger is not "yes", including when logind does not answer.
    QTest::newRow("manager, no lingering")
        << Sandbox::Manager::Running << "no" << enabling << false << true;
    QTest::newRow("manager, logind silent")
        << Sandbox::Manager::Running << "" << enabling << false << true;
    // Only the probe is made, and it fails; the tool then prints the enable command for the user
    // instead.
    QTest::newRow("no manager") << Sandbox::Manager::Down << "yes"
                                << QStringList{"--user show-environment [unit]"} << true << true;
    // No systemctl at all means no calls, and both hints are printed.
    QTest::newRow("no systemctl") << Sandbox::Manager::Absent << "yes" << QStringList() << true
                                  << true;
}

void ScheduleTest::enables()
{
    QFETCH(Sandbox::Manager, manager);
    QFETCH(QString, linger);
    QFETCH(QStringList, calls);
    QFETCH(bool, enableHint);
    QFETCH(bool, lingerHint);
    Sandbox box;
    QVERIFY(box.valid());
    box.setManager(manager);
    box.env.insert(QStringLiteral("FAKE_LINGER"), linger);

    const Result r = box.run({"--every", "15min", "--db", box.path("x.s3db")});
    // Status 0 in every row: the units are written even when no manager can be told.
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(box.takeCalls(), calls);
    QCOMPARE(r.out.contains(QLatin1String("systemctl --user daemon-reload && systemctl --user "
                                          "enable --now vantrel-download.timer")),
             enableHint);
    QCOMPARE(r.out.contains(QLatin1String("sudo loginctl enable-linger $USER")), lingerHint);
    QVERIFY(QFile::exists(box.unit(kScheduleService)));
    QVERIFY(QFile::exists(box.unit(kScheduleTimer)));
}

void ScheduleTest::off_data()
{
    QTest::addColumn<Sandbox::Manager>("manager");
    QTest::addColumn<QStringList>("calls");
    // Disabled while its unit is there; the manager reloaded once it is gone.
    QTest::newRow("manager") << Sandbox::Manager::Running
                             << QStringList{"--user show-environment [unit]",
                                            "--user disable --now vantrel-download.timer [unit]",
                                            "--user daemon-reload [nounit]"};
    QTest::newRow("no manager") << Sandbox::Manager::Down
                                << QStringList{"--user show-environment [unit]"};
}

void ScheduleTest::off()
{
    QFETCH(Sandbox::Manager, manager);
    QFETCH(QStringList, calls);
    Sandbox box;
    QVERIFY(box.valid());
    // The schedule is first set with the default Down manager; the calls of that run are discarded
    // at 1222.
    QCOMPARE(box.run({"--every", "1h", "--db", box.path("x.s3db")}).status, 0);
    // As enabling it from a login session leaves it.
    QVERIFY(QDir().mkpath(QFileInfo(box.wantsLink()).path()));
    // The wants link is created by hand, because the Down manager never enabled the timer.
    QVERIFY(QFile::link(box.unit(kScheduleTimer), box.wantsLink()));
    box.setManager(manager);
    box.takeCalls();

    const Result r = box.run({"--off"});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    // The timer is disabled while its unit still exists ("[unit]"), and the reload comes after
    // removal ("[nounit]").
    QCOMPARE(box.takeCalls(), calls);
    QVERIFY(!QFile::exists(box.unit(kScheduleService)));
    QVERIFY(!QFile::exists(box.unit(kScheduleTimer)));
    // The link goes even when no manager answers, so nothing is left pointing at a deleted unit.
    QVERIFY(!QFileInfo(box.wantsLink()).isSymLink());
    QVERIFY2(box.run({}).out.contains(QStringLiteral("Nincs ütemezett letöltés")), "after --off");

    // A second --off finds nothing and still succeeds, with the same message.
    const Result again = box.run({"--off"});
    QCOMPARE(again.status, 0);
    QVERIFY2(again.out.contains(QStringLiteral("Nincs ütemezett letöltés")), qPrintable(again.out));
}

void ScheduleTest::status_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Sandbox::Manager>("manager");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("unsaid");
    // "<db>" is replaced in status() with the database quoted for a shell, inside the single
    // quotes shown here.
    const QString command = QStringLiteral("Parancs: ") + shellLine({cliPath()})
                            + QStringLiteral(" download --all --wait --db '<db>'");
    // Setup codes: "none" sets nothing, "set" sets an hourly schedule, "+link" adds the wants
    // link, "+disabled" makes the fake report disabled and inactive, and "-timer" deletes the
    // timer unit afterwards.
    QTest::newRow("nothing") << "none" << Sandbox::Manager::Running
                             << QStringList{"Nincs ütemezett letöltés."} << QStringList{"Időzítő"};
    QTest::newRow("no manager, not enabled")
        << "set" << Sandbox::Manager::Down
        << QStringList{"Ütemezve óránként", command, "Időzítő: nincs bekapcsolva",
                       "systemctl --user enable --now vantrel-download.timer",
                       "loginctl enable-linger"}
        << QStringList{"Nincs"};
    QTest::newRow("no manager, enabled")
        << "set+link" << Sandbox::Manager::Down
        << QStringList{"Ütemezve óránként", "Időzítő: bekapcsolva", "loginctl enable-linger"}
        << QStringList{"nincs bekapcsolva", "daemon-reload"};
    // With a running manager, state and next run come from the fake's show output. LastTriggerUSec
    // is "n/a", so no last run is reported.
    QTest::newRow("manager, enabled and active")
        << "set" << Sandbox::Manager::Running
        << QStringList{command,
                       "Időzítő: enabled, active; következő futás: Mon 2030-01-07 10:15:00 UTC"}
        << QStringList{"utolsó futás", "Így kapcsolható be", "enable-linger"};
    QTest::newRow("manager, disabled")
        << "set+disabled" << Sandbox::Manager::Running
        << QStringList{"Időzítő: disabled, inactive",
                       "systemctl --user enable --now vantrel-download.timer"}
        << QStringList{};
    // With the timer unit gone, the schedule is reported incomplete and the command line is not
    // shown.
    QTest::newRow("timer gone") << "set-timer" << Sandbox::Manager::Down
                                << QStringList{"hiányos", "vantrel-download.timer'. Állítsa"}
                                << QStringList{"Parancs"};
}

void ScheduleTest::status()
{
    QFETCH(QString, setup);
    QFETCH(Sandbox::Manager, manager);
    QFETCH(QStringList, said);
    QFETCH(QStringList, unsaid);
    Sandbox box;
    QVERIFY(box.valid());
    // An apostrophe in the database name exercises the shell quoting of the shown command.
    const QString db = box.path(QStringLiteral("it's a db.s3db"));
    if (setup != QLatin1String("none"))
        QCOMPARE(box.run({"--every", "1h", "--db", db}).status, 0);
    if (setup.contains(QLatin1String("+link"))) {
        QVERIFY(QDir().mkpath(QFileInfo(box.wantsLink()).path()));
        QVERIFY(QFile::link(box.unit(kScheduleTimer), box.wantsLink()));
    }
    if (setup.contains(QLatin1String("-timer")))
        QVERIFY(QFile::remove(box.unit(kScheduleTimer)));
    // Only "+disabled" switches the fake's show answer to disabled and inactive.
    const bool enabled = !setup.contains(QLatin1String("+disabled"));
    box.env.insert(QStringLiteral("FAKE_ENABLED"), enabled ? "enabled" : "disabled");
    box.env.insert(QStringLiteral("FAKE_ACTIVE"), enabled ? "active" : "inactive");
    box.env.insert(QStringLiteral("FAKE_LINGER"), QStringLiteral("yes"));
    box.setManager(manager);

    const Result r = box.run({});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    // Each ' becomes '\'' inside single quotes, so "it's a db.s3db" appears as it'\''s a db.s3db.
    const QString shellDb = QString(db).replace(QLatin1String("'"), QLatin1String("'\\''"));
    for (QString text : said) {
        text.replace(QLatin1String("<db>"), shellDb);
        QVERIFY2(r.out.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + r.out));
    }
    for (const QString &text : unsaid)
        QVERIFY2(!r.out.contains(text), qPrintable(text + QStringLiteral(" in:\n") + r.out));
}

void ScheduleTest::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("unitsLeft");
    // FAKE_FAIL fails any systemctl call whose arguments contain it, and its message is expected
    // on standard error.
    QTest::newRow("enable fails") << QStringList{"--every", "1h"} << "enable"
                                  << "Failed to enable: Access denied" << true;
    QTest::newRow("reload fails") << QStringList{"--every", "1h"} << "daemon-reload"
                                  << "Failed to daemon-reload: Access denied" << true;
    QTest::newRow("disable fails") << QStringList{"--off"} << "disable"
                                   << "Failed to disable: Access denied" << true;
    // "show vantrel" matches only the show call naming the unit, so the earlier show-environment
    // probe still succeeds.
    QTest::newRow("status cannot be asked") << QStringList{} << "show vantrel"
                                            << "Failed to show vantrel: Access denied" << true;
    // The only row that leaves no units: the folder cannot be made, so nothing is written.
    QTest::newRow("folder cannot be made") << QStringList{"--every", "1h"} << "<file>"
                                           << "a mappa nem hozható létre" << false;
}

// A step that fails is reported and fails the command; the units stay as
// that step found them.
void ScheduleTest::failures()
{
    QFETCH(QStringList, args);
    QFETCH(QString, failing);
    QFETCH(QString, message);
    QFETCH(bool, unitsLeft);
    Sandbox box;
    QVERIFY(box.valid());
    // A plain file where the systemd folder should be makes creating the units folder fail.
    if (failing == QLatin1String("<file>")) {
        // A file where the folder of the units should be.
        QVERIFY(writeFile(box.path("config/systemd"), "not a folder"));
    } else {
        // The units are set first with the default Down manager; then a running manager that fails
        // the named step is switched in.
        QCOMPARE(box.run({"--every", "1d", "--db", box.path("x.s3db")}).status, 0);
        box.setManager(Sandbox::Manager::Running);
        box.env.insert(QStringLiteral("FAKE_FAIL"), failing);
    }
    const Result r = box.run(args);
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(QFile::exists(box.unit(kScheduleService)), unitsLeft);
    QCOMPARE(QFile::exists(box.unit(kScheduleTimer)), unitsLeft);
}

void ScheduleTest::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Only 15min, 1h and 1d are accepted, and the message quotes the value given.
    QTest::newRow("5 minutes") << QStringList{"--every", "5min"}
                               << "az --every értéke 15min, 1h vagy 1d lehet, nem '5min'";
    QTest::newRow("empty interval") << QStringList{"--every="} << "az --every értéke";
    QTest::newRow("off with every") << QStringList{"--off", "--every", "1h"} << "az --off mellett";
    QTest::newRow("off with charts") << QStringList{"--off", "--charts"} << "az --off mellett";
    QTest::newRow("charts alone") << QStringList{"--charts"}
                                  << "a --charts és a --db csak az --every mellett";
    QTest::newRow("db alone") << QStringList{"--db", "x.s3db"} << "csak az --every mellett";
    QTest::newRow("every without value") << QStringList{"--every"} << "váratlan argumentum";
    QTest::newRow("stray word") << QStringList{"now"} << "váratlan argumentum: 'now'";
}

void ScheduleTest::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Sandbox box;
    QVERIFY(box.valid());
    // A running manager would log any call, so the empty call list at 1376 shows that none was
    // made.
    box.setManager(Sandbox::Manager::Running);
    const Result r = box.run(args);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Bad arguments are rejected before anything is written: even the units folder is never
    // created.
    QVERIFY(!QFileInfo::exists(box.units()));
    QCOMPARE(box.takeCalls(), QStringList());
}

// No window system is needed; every run goes through a separate process or a helper that only
// builds text.
QTEST_GUILESS_MAIN(ScheduleTest)
#include "test_schedule.moc"
