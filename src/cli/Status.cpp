/*
 * Runs the status command: checkStatus rejects bad options before the database is opened, then
 * status opens the database and hands over to runStatus. runStatus chooses the connections,
 * applies the changing options, and reads each device's status. It then either prints that status
 * as a table or JSON, or passes it to a notify command. The exit status comes from exitStatusOf on
 * the devices, or kCannotTell when anything before that fails. The alarm signature stored as a
 * note in StatusStore carries over between runs, so a notify command only runs again once that
 * signature changes.
 */
#include "base/UserInteraction.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Schedule.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "stores/ConnectionStore.h"
#include "stores/StatusStore.h"
#include "usecases/FleetStatus.h"
#include "usecases/KeepStatus.h"
#include "workspace/Workspace.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

namespace vantrel::cli {

namespace {

// The status command's own exit status when it cannot tell: no database,
// arguments it does not take.
constexpr int kCannotTell = 3;
// The upper bound for --days and, multiplied by 24, for the hours of --limit.
constexpr int kMaxDays = 3660;
// The note key under which the signature last handed to a notify command is kept.
constexpr char kAlarmNote[] = "alarmSignature";

const QString kWho = QStringLiteral("vantrel-cli status");

void complain(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(kWho), qPrintable(text));
}

// Gives 30 when --days is absent. Gives 0 for text that is not a whole number or falls outside
// 1..kMaxDays; for example "0", "abc" and "4000" all give 0, which checkStatus turns into an
// error.
int daysOption(const QCommandLineParser &args)
{
    if (!args.isSet(QStringLiteral("days")))
        return 30;
    bool ok = false;
    const int days = args.value(QStringLiteral("days")).toInt(&ok);
    return ok && days >= 1 && days <= kMaxDays ? days : 0;
}

// Gives none for a missing, non-numeric or negative value, or one above 24 * 3660 = 87840 hours.
// change only dereferences the result when --limit is set, and checkStatus has already refused an
// invalid given value.
std::optional<double> limitOption(const QCommandLineParser &args)
{
    bool ok = false;
    const double hours = args.value(QStringLiteral("limit")).toDouble(&ok);
    return ok && hours >= 0 && hours <= 24.0 * kMaxDays ? std::optional(hours) : std::nullopt;
}

// The connections named (all when none is), in record order; none when a
// name is unknown (told).
std::optional<std::vector<ConnectionRecord>> chosen(const Database &db, const QStringList &names)
{
    std::vector<ConnectionRecord> out;
    const std::vector<ConnectionRecord> all = ConnectionStore(db).all();
    // Every name is checked before any record is collected, so a single unknown name fails the
    // whole choice.
    for (const QString &name : names)
        if (std::none_of(all.begin(), all.end(), [&](const auto &r) { return r.name == name; })) {
            complain(QStringLiteral("nincs ilyen nevű kapcsolat: '") + name + QLatin1Char('\''));
            return std::nullopt;
        }
    // Output follows the store's record order rather than the typed order, and a name given twice
    // still yields its record only once.
    for (const ConnectionRecord &r : all)
        if (names.isEmpty() || names.contains(r.name))
            out.push_back(r);
    return out;
}

// What the options change before the status is read: figures made anew,
// lost files acknowledged, a limit or a pause set. False when it failed (told).
bool change(const Database &db, const QCommandLineParser &args,
            const std::vector<ConnectionRecord> &connections)
{
    const StatusStore store(db);
    for (const ConnectionRecord &c : connections) {
        const qint64 id = c.id.toLongLong();
        if (args.isSet(QStringLiteral("rebuild"))) {
            // A failed rebuild stops at once, but connections earlier in the list have already
            // been changed.
            if (const QString failed = rebuildStatus(db, c); !failed.isEmpty()) {
                complain(c.name + QStringLiteral(": az állapot nem építhető újra: ") + failed);
                return false;
            }
        }
        if (args.isSet(QStringLiteral("ack")))
            store.acknowledge(id);
        const bool pause = args.isSet(QStringLiteral("pause"));
        // Keeps whichever of the stored limit and paused flag the options leave alone. For
        // example, on a paused device, "--limit 1.5" stores 5400 seconds and the device stays
        // paused; "--resume" keeps the limit and clears the pause.
        if (args.isSet(QStringLiteral("limit")) || pause || args.isSet(QStringLiteral("resume"))) {
            const StatusStore::Device d = store.device(id);
            const qint64 limit =
                args.isSet(QStringLiteral("limit")) ? qint64(*limitOption(args) * 3600.0) : d.limit;
            store.setLimit(id, limit, pause || (d.paused && !args.isSet(QStringLiteral("resume"))));
        }
    }
    return true;
}

// Runs the command through the shell when the alarm's signature changed
// since it was last told, with the status text on its input.
int notify(const Database &db, const QString &command, const std::vector<DeviceStatus> &devices,
           const StatusRequest &request)
{
    const StatusStore store(db);
    const QString signature = alarmSignature(devices);
    // An unchanged signature means the command is not run and only the exit status is returned.
    if (store.note(QString::fromLatin1(kAlarmNote)).value_or(QString()) == signature)
        return exitStatusOf(devices);
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The command sees the same exit status that this run returns.
    env.insert(QStringLiteral("VANTREL_STATUS"), QString::number(exitStatusOf(devices)));
    shell.setProcessEnvironment(env);
    shell.setProcessChannelMode(QProcess::ForwardedChannels);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // When the shell cannot start, the note is left as it was, so the next run tries again.
    if (!shell.waitForStarted()) {
        complain(QStringLiteral("a parancs nem indult el: ") + shell.errorString());
        return exitStatusOf(devices);
    }
    shell.write(statusText(devices, request).toUtf8());
    // Closing the input lets the command see end of input after the status text. The wait that
    // follows has no time limit.
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    // Told once it ran, whatever it ended with: the next run tells the next change.
    store.setNote(QString::fromLatin1(kAlarmNote), signature);
    return exitStatusOf(devices);
}

// Changes are applied before the read so that the printed status already reflects them. The
// absolute form of the database path is passed so that a relative --db names the same file as the
// schedule lookup expects.
int runStatus(const Database &db, const QCommandLineParser &args, const QString &dbPath)
{
    const std::optional<std::vector<ConnectionRecord>> connections =
        chosen(db, args.values(QStringLiteral("connection")));
    if (!connections)
        return kCannotTell;
    StatusStore(db).prepare();
    if (!change(db, args, *connections))
        return kCannotTell;
    const StatusRequest request{QDateTime::currentSecsSinceEpoch(), daysOption(args),
                                scheduledSecondsFor(QFileInfo(dbPath).absoluteFilePath())};
    const std::vector<DeviceStatus> devices = readStatus(db, *connections, request);
    // With --notify nothing is written to standard output; only the exit status is returned.
    if (args.isSet(QStringLiteral("notify")))
        return notify(db, args.value(QStringLiteral("notify")), devices, request);
    writeOut(args.isSet(QStringLiteral("json")) ? statusJson(devices, request)
                                                : statusText(devices, request).toUtf8());
    return exitStatusOf(devices);
}

} // namespace

// Gives an empty string when the options are acceptable. Any text returned is printed by main, and
// the process exits with the command's badArgumentsStatus (3). Requiring --connection for --limit,
// --pause and --resume keeps those options from changing every connection at once.
QString checkStatus(const QCommandLineParser &args)
{
    const auto given = [&args](const char *name) { return args.isSet(QString::fromLatin1(name)); };
    if (daysOption(args) == 0)
        return QStringLiteral("a --days egész szám 1 és %1 között").arg(kMaxDays);
    if (given("limit") && !limitOption(args))
        return QStringLiteral("a --limit órák száma, 0 (az alapérték) vagy több");
    if (given("pause") && given("resume"))
        return QStringLiteral("a --pause és a --resume közül csak az egyik adható meg");
    if ((given("limit") || given("pause") || given("resume")) && !given("connection"))
        return QStringLiteral(
            "a --limit, a --pause és a --resume a --connection NÉV mellett adható "
            "meg");
    if (given("notify") && args.value(QStringLiteral("notify")).trimmed().isEmpty())
        return QStringLiteral("a --notify egy parancsot vár");
    return {};
}

int status(const QCommandLineParser &args)
{
    const QString dbPath = databasePath(args.value(QStringLiteral("db")));
    // A missing database file is reported with 3 before any workspace is created.
    if (!QFileInfo(dbPath).isFile()) {
        complain(QStringLiteral("nincs adatbázis: '") + QDir::toNativeSeparators(dbPath)
                 + QLatin1Char('\''));
        return kCannotTell;
    }
    StderrInteraction ui;
    Workspace core(QFileInfo(dbPath).absolutePath(), &ui);
    if (!openDatabase(core, ui, dbPath, kWho))
        return kCannotTell;
    try {
        return runStatus(core.ZConnection1(), args, dbPath);
    } catch (const DbError &e) {
        complain(QStringLiteral("az adatbázis nem olvasható: ") + e.message());
        return kCannotTell;
    }
}

Command statusCommand()
{
    using Needs = Command::Needs;
    Command c{
        "status",
        "A készülékek állapota: utolsó próba és siker, a hiba oka, a legújabb minta, a napok "
        "teljessége (a lefedett másodpercek aránya a nap másodperceihez, a mai nap a mostani "
        "pillanatig), a hézagok és az elveszett fájlok, táblázatként vagy JSON-ként. Állapotok: "
        "ok, late (késik), failing (hibás), lost (elveszett fájl), paused (szünetel), never "
        "(még nem volt letöltve).",
        {"status [--connection NÉV]... [--days N] [--json] [--db FÁJL]",
         "status --rebuild [--connection NÉV]... [--db FÁJL]",
         "status --ack [--connection NÉV]... [--db FÁJL]",
         "status --connection NÉV [--limit ÓRA] [--pause | --resume] [--db FÁJL]",
         "status --notify PARANCS [--db FÁJL]"},
        {valued("connection", "NÉV", "csak ez a kapcsolat (többször is megadható)"),
         valued("days", "N", "ennyi nap teljessége, a mai az utolsó (alapesetben 30)"),
         flag("json", "JSON a táblázat helyett, rögzített szerkezettel"),
         flag("rebuild", "az adatok újraépítése a lemezen levő naplófájlokból"),
         flag("ack", "az elveszett fájlok nyugtázása: többé nem jelennek meg"),
         valued("limit", "ÓRA",
                "ennyi óránál régebbi legújabb minta késés (0: az alapérték, egy nap, vagy "
                "ütemezés mellett három időköz)"),
         flag("pause", "a kapcsolat szüneteltetése: nem késik és nem hibás"),
         flag("resume", "a szüneteltetés vége"),
         valued("notify", "PARANCS",
                "ha az állapot változott a legutóbbi óta, a parancs lefuttatása a /bin/sh -c "
                "által, bemenetén az állapot szövegével, a VANTREL_STATUS változóban a "
                "kilépési kóddal; semmit nem ír ki"),
         dbOption()},
        {{0, "minden készülék ok vagy paused (vagy még nem volt letöltve)"},
         {1, "egy készülék late"},
         {2, "egy készülék failing vagy lost"},
         {3, "nem dönthető el: nincs vagy nem olvasható az adatbázis, ismeretlen kapcsolat, "
             "hibás argumentumok (a megfigyelő programok szokása szerint, a többi parancs "
             "2-es kódja helyett)"}},
        0,
        Needs::Core,
        checkStatus,
        status};
    // Argument parse errors found in main also report 3, in line with the status exit codes
    // instead of the usual 2.
    c.badArgumentsStatus = kCannotTell;
    return c;
}

} // namespace vantrel::cli
