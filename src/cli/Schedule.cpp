/*
 * Manages a per-user systemd timer that runs this program's download or generate command at a
 * fixed interval. checkSchedule vets the option combinations. schedule then dispatches to one of
 * three actions: setSchedule writes the service unit and then the timer unit, and enables them
 * when the user's manager runs. removeSchedule disables the timer, then deletes the files and
 * reloads. showSchedule reads the units back and prints the interval, the command, the after-run
 * command and the timer state. Every systemctl and loginctl call goes through runTool.
 * scheduledSecondsFor reads the same files to tell whether a given database is scheduled, and at
 * what interval.
 */
#include "cli/Schedule.h"
#include "base/SaveFile.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ScheduleUnits.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <cstdio>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vantrel::cli {

namespace {

// Prefix of every message fail writes to stderr.
const char kWho[] = "vantrel-cli schedule";

// Printed when units exist but nothing here could enable them: after writing without a manager, or
// by showSchedule when the wants link is missing.
const char kEnableHint[] =
    "Egy bejelentkezett munkamenetből így kapcsolható be:\n"
    "  systemctl --user daemon-reload && systemctl --user enable --now vantrel-download.timer\n";
// Printed whenever lingering is not confirmed to be on, including after the hint to enable the
// timer.
const char kLingerHint[] =
    "Hogy kijelentkezve is fusson, a felhasználó szolgáltatáskezelője fusson tovább (sudo kell "
    "hozzá):\n"
    "  sudo loginctl enable-linger $USER\n";

// Where the user's own units live, read as systemd reads it: a relative
// XDG_CONFIG_HOME counts as unset.
QString unitFolder()
{
    // For example, XDG_CONFIG_HOME=cfg is ignored, so the units go to ~/.config/systemd/user.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(configHome).filePath(QStringLiteral("systemd/user"));
}

// The link that enabling creates for the timer's WantedBy=timers.target; its presence is read as
// "enabled" when no manager can be asked.
QString wantsLink(const QDir &folder)
{
    return folder.filePath(QStringLiteral("timers.target.wants/") + QLatin1String(kScheduleTimer));
}

bool isThere(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows the link, so a dangling link alone would read as absent and would survive
    // removal.
    return info.exists() || info.isSymLink(); // a link whose unit is gone too
}

// Normal output goes through writeOut in the local 8-bit encoding; failures go to stderr through
// fail.
void say(const QString &text) { writeOut(text.toLocal8Bit()); }

void fail(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", kWho, text.toLocal8Bit().constData());
}

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// A tool's run: ok when it started and exited with 0; its output; and when
// not ok, what went wrong in a line.
struct Ran {
    bool ok = false;
    // Standard output only, and filled only when the tool finished in time.
    QString out;
    // Holds the command line and the cause, so a caller can print it as is.
    QString why;
};

Ran runTool(const QString &program, const QStringList &arguments)
{
    // The same limit applies to starting and to finishing, so a call can take up to about two
    // minutes.
    constexpr int kWaitMs = 60'000;
    const QString call = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    QProcess process;
    // Standard input is the null device, so a tool that would prompt reads end of input instead of
    // waiting on the terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    Ran ran;
    // For example, a missing executable: errorString says why it did not start.
    if (!process.waitForStarted(kWaitMs)) {
        ran.why = call + QStringLiteral(": ") + process.errorString();
        return ran;
    }
    if (!process.waitForFinished(kWaitMs)) {
        // Killed and then waited on, so the process is reaped before the QProcess goes away.
        process.kill();
        process.waitForFinished();
        ran.why = call + QStringLiteral(": egy percen belül nem válaszolt");
        return ran;
    }
    ran.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    // A crash counts as a failure even when its exit code happens to be 0.
    ran.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ran.ok)
        ran.why = call + QStringLiteral(" nem sikerült") + (err.isEmpty() ? QString() : ": " + err);
    return ran;
}

Ran systemctl(const QStringList &arguments)
{
    // Every call goes to the user's service manager, never the system one.
    return runTool(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + arguments);
}

// Whether this user's service manager runs and can be asked: not on a
// server without a login session, nor in most containers.
bool managerRuns() { return systemctl({QStringLiteral("show-environment")}).ok; }

// Whether the user's manager runs on after they log out; none when logind
// cannot say.
std::optional<bool> lingering()
{
#ifdef Q_OS_UNIX
    // Asks logind about the user by numeric uid, reading only the Linger property.
    const Ran ran = runTool(QStringLiteral("loginctl"),
                            {QStringLiteral("show-user"), QString::number(::getuid()),
                             QStringLiteral("--property=Linger")});
    const QString answer = ran.out.trimmed();
    // Any other answer, a failed call or an unexpected format, gives none, which sayLingering
    // reports as "cannot tell".
    if (ran.ok && (answer == QLatin1String("Linger=yes") || answer == QLatin1String("Linger=no")))
        return answer.endsWith(QLatin1String("yes"));
#endif
    return std::nullopt;
}

void sayLingering()
{
    const std::optional<bool> lingers = lingering();
    // Silent when lingering is confirmed on; otherwise it says which case holds and adds the hint.
    if (lingers == true)
        return;
    say(lingers == false ? QStringLiteral("A felhasználó szolgáltatáskezelője kijelentkezéskor "
                                          "leáll (linger kikapcsolva): a letöltések csak "
                                          "bejelentkezve futnak.\n")
                         : QStringLiteral("Itt nem kérdezhető meg, hogy a felhasználó "
                                          "szolgáltatáskezelője kijelentkezés után is fut-e "
                                          "(linger); ha nem, a letöltések csak bejelentkezve "
                                          "futnak.\n"));
    say(QString::fromUtf8(kLingerHint));
}

// Runs the calls one after another; false, with the reason on stderr, at
// the first that fails.
bool runAll(const QList<QStringList> &calls)
{
    // For example, when daemon-reload fails, the enable call after it never runs.
    for (const QStringList &call : calls) {
        if (const Ran ran = systemctl(call); !ran.ok) {
            fail(ran.why);
            return false;
        }
    }
    return true;
}

} // namespace

// schedule --every 15min|1h|1d [--charts] [--db FILE] | --off | nothing
QString checkSchedule(const QCommandLineParser &args)
{
    // isSet counts an option given with an empty value as given; the order of the checks below
    // decides which message wins.
    const auto given = [&args](const char *name) { return args.isSet(QString::fromLatin1(name)); };
    // Any other option alongside --off is refused before the --every checks.
    if (given("off") && (given("every") || given("charts") || given("db") || given("notify")))
        return QStringLiteral("az --off mellett más kapcsoló nem adható meg");
    if (!given("every") && (given("charts") || given("db")))
        return QStringLiteral("a --charts és a --db csak az --every mellett adható meg");
    if (!given("every") && given("notify"))
        return QStringLiteral("a --notify csak az --every mellett adható meg");
    // A --notify value of only whitespace is refused, since the after-run command would have
    // nothing to run.
    if (given("notify") && args.value(QStringLiteral("notify")).trimmed().isEmpty())
        return QStringLiteral("a --notify egy parancsot vár");
    const QString every = args.value(QStringLiteral("every"));
    // Only 15min, 1h and 1d parse; anything else is quoted back in the message.
    if (given("every") && !scheduleInterval(every))
        return QStringLiteral("az --every értéke 15min, 1h vagy 1d lehet, nem '") + every
               + QLatin1Char('\'');
    return {};
}

namespace {

// Creates the folder, then writes the units in list order; it stops at the first failure with 1,
// leaving any file already written in place.
int writeUnits(const QDir &folder, const QList<std::pair<const char *, QString>> &units)
{
    if (!QDir().mkpath(folder.path())) {
        fail(QStringLiteral("a mappa nem hozható létre: '") + shown(folder.path())
             + QLatin1Char('\''));
        return 1;
    }
    for (const auto &[name, text] : units) {
        const QString path = folder.filePath(QLatin1String(name));
        const QByteArray bytes = text.toUtf8();
        // The callback returns an empty string only when every byte was written; otherwise the
        // device's error becomes the failure text.
        const QString failed = saveFile(path, [&bytes](QIODevice &device) {
            return device.write(bytes) == bytes.size() ? QString() : device.errorString();
        });
        if (!failed.isEmpty()) {
            fail(QStringLiteral("nem írható: '") + shown(path) + QStringLiteral("': ") + failed);
            return 1;
        }
    }
    return 0;
}

int setSchedule(const QCommandLineParser &args)
{
    // Relies on checkSchedule having refused every other --every value, so the optional holds a
    // value here.
    const ScheduleInterval interval = *scheduleInterval(args.value(QStringLiteral("every")));
    // The running executable's own path becomes the first ExecStart word, so it must be one
    // systemd will start.
    const QString program = QCoreApplication::applicationFilePath();
    if (const QString problem = executableProblem(program); !problem.isEmpty()) {
        fail(QStringLiteral("nem ütemezhető: '") + shown(program) + QStringLiteral("': ")
             + problem);
        return 1;
    }
    const QString db = databasePath(args.value(QStringLiteral("db")));
    // For example, with --charts the unit runs "<program> generate --all --wait --db <db>";
    // without it, download.
    const QStringList argv{program,
                           args.isSet(QStringLiteral("charts")) ? QStringLiteral("generate")
                                                                : QStringLiteral("download"),
                           QStringLiteral("--all"),
                           QStringLiteral("--wait"),
                           QStringLiteral("--db"),
                           db};
    // Only a note on stderr: scheduling continues and the exit code stays 0.
    if (!QFileInfo(db).isFile())
        fail(QStringLiteral("megjegyzés: még nincs adatbázis: '") + shown(db) + QLatin1Char('\''));
    // The after-run command calls this program's status with the same database and passes the
    // --notify value on unchanged.
    const QStringList afterRun =
        args.isSet(QStringLiteral("notify"))
            ? QStringList{program, QStringLiteral("status"),   QStringLiteral("--db"),
                          db,      QStringLiteral("--notify"), args.value(QStringLiteral("notify"))}
            : QStringList();
    const QDir folder(unitFolder());
    // The service first: the timer that starts it comes last.
    if (const int failed =
            writeUnits(folder, {{kScheduleService, serviceUnit(argv, interval, afterRun)},
                                {kScheduleTimer, timerUnit(interval)}}))
        return failed;
    // Printed before enabling, so the user sees what was written even if systemctl then fails.
    say(QStringLiteral("Ütemezve ") + intervalText(interval) + QStringLiteral(": ")
        + shellLine(argv) + QStringLiteral("\nEgységek: ")
        + shown(folder.filePath(kScheduleService)) + QStringLiteral(", ")
        + QLatin1String(kScheduleTimer) + QLatin1Char('\n'));
    // Without a manager the files stay written and the exit code is 0; the hints tell how to
    // enable them later.
    if (!managerRuns()) {
        say(QStringLiteral("Itt nem fut a felhasználó szolgáltatáskezelője (nincs bejelentkezett "
                           "munkamenet), ezért az időzítő nincs bekapcsolva.\n")
            + QString::fromUtf8(kEnableHint) + QString::fromUtf8(kLingerHint));
        return 0;
    }
    // daemon-reload comes first so the manager knows the new or changed units before enable --now
    // starts the timer.
    if (!runAll({{QStringLiteral("daemon-reload")},
                 {QStringLiteral("enable"), QStringLiteral("--now"), kScheduleTimer}}))
        return 1;
    say(QStringLiteral("A felhasználó szolgáltatáskezelője újratöltve; bekapcsolva és elindítva: ")
        + QLatin1String(kScheduleTimer) + QStringLiteral(".\n"));
    sayLingering();
    return 0;
}

int removeSchedule()
{
    const QDir folder(unitFolder());
    // The timer comes first and the service last, mirroring the order in which they were written.
    const QStringList paths{folder.filePath(kScheduleTimer), wantsLink(folder),
                            folder.filePath(kScheduleService)};
    // Nothing to remove still exits with 0, so --off run twice does not fail.
    if (std::none_of(paths.begin(), paths.end(), isThere)) {
        say(QStringLiteral("Nincs ütemezett letöltés.\n"));
        return 0;
    }
    // Stopped while its unit is still there to stop; without a manager
    // nothing runs it, and the link that would is removed with the units.
    const bool manager = managerRuns();
    // A failure here stops before any file is deleted, so the schedule stays whole.
    if (manager && !runAll({{QStringLiteral("disable"), QStringLiteral("--now"), kScheduleTimer}}))
        return 1;
    for (const QString &path : paths) {
        // disable may already have removed the wants link, so only paths still present are
        // deleted.
        if (isThere(path) && !QFile::remove(path)) {
            fail(QStringLiteral("nem törölhető: '") + shown(path) + QLatin1Char('\''));
            return 1;
        }
    }
    // The reload makes the manager forget the deleted units.
    if (manager && !runAll({{QStringLiteral("daemon-reload")}}))
        return 1;
    say(QStringLiteral("Az ütemezett letöltés törölve: ") + QLatin1String(kScheduleService)
        + QStringLiteral(" és ") + QLatin1String(kScheduleTimer)
        + (manager ? QStringLiteral(", az időzítő kikapcsolva és leállítva.\n")
                   : QStringLiteral(".\n")));
    return 0;
}

// The value of each `key=value` line of systemctl show.
QHash<QString, QString> properties(const QString &text)
{
    // For example, "ActiveState=active" maps ActiveState to active. A value is split at its first
    // "=" only, lines without a key are skipped, and a repeated key keeps its last value.
    QHash<QString, QString> values;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const qsizetype equals = line.indexOf(QLatin1Char('=')); equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).trimmed());
    return values;
}

// The timer's state as its manager tells it; false, with the reason on
// stderr, when it cannot be asked.
bool sayTimerState()
{
    const Ran ran = systemctl({QStringLiteral("show"), kScheduleTimer,
                               QStringLiteral("--property=UnitFileState,ActiveState,"
                                              "NextElapseUSecRealtime,LastTriggerUSec")});
    if (!ran.ok) {
        fail(ran.why);
        return false;
    }
    const QHash<QString, QString> state = properties(ran.out);
    // Times reported empty or as n/a are left out of the line rather than printed.
    const auto known = [](const QString &v) { return !v.isEmpty() && v != QLatin1String("n/a"); };
    QString line = QStringLiteral("Időzítő: ") + state.value(QStringLiteral("UnitFileState"))
                   + QStringLiteral(", ") + state.value(QStringLiteral("ActiveState"));
    if (const QString next = state.value(QStringLiteral("NextElapseUSecRealtime")); known(next))
        line += QStringLiteral("; következő futás: ") + next;
    if (const QString last = state.value(QStringLiteral("LastTriggerUSec")); known(last))
        line += QStringLiteral("; utolsó futás: ") + last;
    say(line + QLatin1Char('\n'));
    // Any file state other than enabled, such as disabled, gets the enable hint.
    if (state.value(QStringLiteral("UnitFileState")) != QLatin1String("enabled"))
        say(QStringLiteral("Így kapcsolható be:\n  systemctl --user enable --now ")
            + QLatin1String(kScheduleTimer) + QLatin1Char('\n'));
    sayLingering();
    return true;
}

// Gives none without touching failed when the file is absent, and none with failed set when it
// cannot be opened; failed is never cleared, so it gathers over several calls.
std::optional<QString> readUnit(const QString &path, bool &failed)
{
    if (!isThere(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("nem olvasható: '") + shown(path) + QStringLiteral("': ")
             + file.errorString());
        failed = true;
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

// The line that names what runs after each run, when something does.
QString notifyLine(const QString &service)
{
    // serviceUnit writes ExecStopPost with a leading "-"; it is stripped before parsing, and a
    // value that does not parse is shown raw.
    const std::optional<QString> after =
        unitValue(service, QStringLiteral("Service"), QStringLiteral("ExecStopPost"));
    if (!after)
        return {};
    const std::optional<QStringList> argv =
        parseExecLine(after->startsWith(QLatin1Char('-')) ? after->mid(1) : *after);
    return QStringLiteral("\nMinden futás után: ") + (argv ? shellLine(*argv) : *after);
}

int showSchedule()
{
    const QDir folder(unitFolder());
    bool failed = false;
    // Both files are read before failed is checked, so each unreadable one gets its own message.
    const std::optional<QString> service = readUnit(folder.filePath(kScheduleService), failed);
    const std::optional<QString> timer = readUnit(folder.filePath(kScheduleTimer), failed);
    if (failed)
        return 1;
    if (!service && !timer) {
        say(QStringLiteral("Nincs ütemezett letöltés.\n"));
        return 0;
    }
    // Exactly one unit exists here; the message names the missing one.
    if (!service || !timer) {
        say(QStringLiteral("Az ütemezés hiányos, nincs meg: '")
            + shown(folder.filePath(QLatin1String(service ? kScheduleTimer : kScheduleService)))
            + QStringLiteral("'. Állítsa be újra az --every kapcsolóval, vagy törölje az --off"
                             " kapcsolóval.\n"));
        return 0;
    }
    const QString calendar =
        unitValue(*timer, QStringLiteral("Timer"), QStringLiteral("OnCalendar"))
            .value_or(QString());
    // An OnCalendar value other than the three written ones, for example one edited by hand, is
    // shown raw.
    const std::optional<ScheduleInterval> interval = intervalOfCalendar(calendar);
    const QString exec = unitValue(*service, QStringLiteral("Service"), QStringLiteral("ExecStart"))
                             .value_or(QString());
    const std::optional<QStringList> argv = parseExecLine(exec);
    say(QStringLiteral("Ütemezve ")
        + (interval ? intervalText(*interval) : QStringLiteral("OnCalendar=") + calendar)
        + QStringLiteral("\nParancs: ") + (argv ? shellLine(*argv) : exec) + notifyLine(*service)
        + QStringLiteral("\nEgységek: ") + shown(folder.filePath(kScheduleService))
        + QStringLiteral(", ") + QLatin1String(kScheduleTimer) + QLatin1Char('\n'));
    // When the manager runs, its own answer decides the state; a failed query gives exit 1.
    if (managerRuns())
        return sayTimerState() ? 0 : 1;
    // Without a manager, the wants link is the only sign that the timer was enabled.
    const bool enabled = isThere(wantsLink(folder));
    say(QStringLiteral("Időzítő: ")
        + (enabled ? QStringLiteral("bekapcsolva") : QStringLiteral("nincs bekapcsolva"))
        + QStringLiteral("; itt nem fut a felhasználó szolgáltatáskezelője, amely megmondaná, "
                         "hogy működik-e.\n"));
    // The enable hint is left out when the link exists; the linger hint is always printed here.
    say(QString::fromUtf8(enabled ? "" : kEnableHint) + QString::fromUtf8(kLingerHint));
    return 0;
}

} // namespace

qint64 scheduledSecondsFor(const QString &dbPath)
{
    const QDir folder(unitFolder());
    bool failed = false;
    const std::optional<QString> service = readUnit(folder.filePath(kScheduleService), failed);
    const std::optional<QString> timer = readUnit(folder.filePath(kScheduleTimer), failed);
    // A database counts as scheduled only when both units and the wants link exist; an unreadable
    // unit counts as absent.
    if (!service || !timer || !isThere(wantsLink(folder)))
        return 0;
    const std::optional<QStringList> argv =
        parseExecLine(unitValue(*service, QStringLiteral("Service"), QStringLiteral("ExecStart"))
                          .value_or(QString()));
    // The database is the word after --db in the parsed ExecStart; no --db, or --db as the last
    // word, gives 0.
    const qsizetype db = argv ? argv->indexOf(QStringLiteral("--db")) : -1;
    // The paths are compared through QFileInfo rather than as raw strings.
    if (db < 0 || db + 1 >= argv->size() || QFileInfo(argv->at(db + 1)) != QFileInfo(dbPath))
        return 0;
    const std::optional<ScheduleInterval> interval =
        intervalOfCalendar(unitValue(*timer, QStringLiteral("Timer"), QStringLiteral("OnCalendar"))
                               .value_or(QString()));
    // An unrecognised OnCalendar value gives 0, the same as no schedule.
    return interval ? intervalSeconds(*interval) : 0;
}

int schedule(const QCommandLineParser &args)
{
#ifndef Q_OS_LINUX
    // On systems without systemd user timers the command fails with 1.
    fail(QStringLiteral("az ütemezés a systemd felhasználói időzítőivel működik, ezen a "
                        "rendszeren ilyen nincs"));
    return 1;
#endif
    // --every is handled first, then --off; checkSchedule refuses the two together.
    if (args.isSet(QStringLiteral("every")))
        return setSchedule(args);
    if (args.isSet(QStringLiteral("off")))
        return removeSchedule();
    return showSchedule();
}

Command scheduleCommand()
{
    using Needs = Command::Needs;
    return {"schedule",
            "Minden kapcsolat letöltése a megadott időközönként a systemd egy felhasználói "
            "időzítőjével (--charts mellett a grafikonjaik frissítése is); --off törli az "
            "ütemezést, kapcsoló nélkül kiírja, mi van ütemezve.",
            {"schedule --every 15min|1h|1d [--charts] [--notify PARANCS] [--db FÁJL]",
             "schedule --off", "schedule"},
            {valued("every", "IDŐKÖZ", "az időköz: 15min, 1h vagy 1d"),
             flag("charts", "a letöltés után a grafikonok frissítése is (generate --all)"),
             valued("notify", "PARANCS",
                    "minden futás után a status --notify fut: ha a készülékek állapota változott, "
                    "a /bin/sh -c lefuttatja a parancsot, bemenetén az állapot szövegével, a "
                    "VANTREL_STATUS változóban a status kilépési kódjával"),
             dbOption(), flag("off", "az ütemezés kikapcsolása és törlése")},
            {kExitOk,
             {1, "egy egység nem írható vagy nem törölhető, vagy a systemctl hibát jelzett"},
             {2, "más időköz, az --off más kapcsolóval, vagy a --charts, a --db vagy a --notify az "
                 "--every nélkül"}},
            0,
            Needs::Core,
            checkSchedule,
            schedule};
}

} // namespace vantrel::cli
