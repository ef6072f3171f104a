/*
 * Implements the connection command, whose actions are list, add, remove, login and trust.
 * checkConnection() runs before the application starts and vets the action, which options may go
 * with it, which are required, and the values add would store. connection() then opens the
 * database through a Workspace and passes list, add and remove to runAction() on the connection
 * table. After that, runAccess() handles login, trust, and add when access options were given,
 * through the AccessStore and the workspace's secret store. A refusal prints one line tagged with
 * the action on stderr and gives 2, a thrown exception gives 1, and any message counted by the
 * interaction after opening gives 1.
 */
#include "base/StateFolder.h"
#include "base/StepGuard.h"
#include "base/UserInteraction.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "db/Columns.h"
#include "db/Tables.h"
#include "download/DeviceCertificate.h"
#include "download/LinkRules.h"
#include "editor/RecordCommands.h"
#include "stores/AccessStore.h"
#include "stores/ConnectionStore.h"
#include "usecases/DeviceAccess.h"
#include "workspace/Workspace.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <iostream>
#include <string>
#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace vantrel::cli {

namespace {

// The connection record's fields as the list prints them, and the options
// that fill them on add.
const struct {
    // References to the column-name strings; the array order is the list's column order and the
    // order add applies the options in.
    const QString &field;
    const char *option;
} kColumns[] = {{ConnectionCol::name, "name"},     {ConnectionCol::IpAddress, "address"},
                {ConnectionCol::Port, "port"},     {ConnectionCol::url, "url"},
                {ConnectionCol::Extension, "ext"}, {ConnectionCol::savepath, "save"}};

// Options each way of the command accepts besides --db.
QStringList optionsOf(const QString &action)
{
    // The access options shared by add and login, so add can set up a device's login in the same
    // call.
    const QStringList access{"user", "password-stdin", "ca", "plain-basic"};
    if (action == QLatin1String("add"))
        return QStringList{"name", "address", "port", "save", "url", "ext"} + access;
    if (action == QLatin1String("login"))
        return QStringList{"name"} + access;
    if (action == QLatin1String("trust"))
        return {"name", "fingerprint"};
    if (action == QLatin1String("remove"))
        return {"name"};
    // Never reached for a valid action, because isAction() is tested before this is used.
    return {};
}

bool isAction(const QString &action)
{
    for (const char *known : {"list", "add", "remove", "login", "trust"})
        if (action == QLatin1String(known))
            return true;
    return false;
}

// The password from standard input: asked without echo at a terminal,
// else its first line. Never an argument, so no other process sees it.
QString readPassword()
{
    std::string line;
#ifndef _WIN32
    // At a terminal the prompt and newline go to stderr so stdout stays clean. Echo is switched
    // off for the read and the old settings are restored afterwards, and TCSAFLUSH discards input
    // typed before each change.
    if (isatty(STDIN_FILENO)) {
        std::fputs("Jelszó: ", stderr);
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::getline(std::cin, line);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::fputs("\n", stderr);
        return QString::fromLocal8Bit(line.c_str());
    }
#endif
    // On a pipe, or without termios, only the first line is read, and a trailing CR from CRLF
    // input is dropped. Empty input yields an empty string, which setAccess() takes as keeping the
    // stored password.
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.c_str());
}

QString csvField(QString value)
{
    // A field is quoted only when it holds a comma, quote, CR or LF, and inner quotes are doubled,
    // so a"b becomes "a""b".
    static const QRegularExpression special(QStringLiteral("[,\"\r\n]"));
    if (!value.contains(special))
        return value;
    value.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// Returns false once standard output has ended, which lets the list loop stop early.
bool print(const QString &line) { return writeOut((line + QLatin1Char('\n')).toUtf8()); }

} // namespace

// connection list [--db FILE]
// connection add --name N --address A --port P --save DIR [--url U] [--ext E] [--db FILE]
// connection remove --name N [--db FILE]
QString checkConnection(const QCommandLineParser &args)
{
    // The action is the first plain argument; the command's definition allows at most one.
    const QStringList plain = args.positionalArguments();
    const QString action = plain.isEmpty() ? QString() : plain.first();
    if (!isAction(action))
        return QStringLiteral("a list, az add, a remove, a login vagy a trust kell");
    // --db is allowed with every action, so an option such as --fingerprint given with login is
    // rejected here.
    const QStringList allowed = optionsOf(action) << QStringLiteral("db");
    for (const QString &given : args.optionNames())
        if (!allowed.contains(given))
            return QStringLiteral("a --%1 nem adható meg a(z) %2 mellett").arg(given, action);
    // isEmpty() catches both an option left out and one given an empty value; list requires
    // nothing, while remove, login and trust need only --name.
    const QStringList required = action == QLatin1String("add")
                                     ? QStringList{"name", "address", "port", "save"}
                                 : action == QLatin1String("list") ? QStringList{}
                                                                   : QStringList{"name"};
    for (const QString &option : required)
        if (args.value(option).isEmpty())
            return QStringLiteral("a(z) %1 mellé a --%2 is kell").arg(action, option);
    // Only trust reaches this with --fingerprint, since the allowed-option check above rejects it
    // elsewhere.
    if (args.isSet(QStringLiteral("fingerprint"))
        && !isFingerprint(args.value(QStringLiteral("fingerprint"))))
        return QStringLiteral("a --fingerprint a kulcs SHA-256 lenyomata: 64 hexadecimális jegy");
    if (action == QLatin1String("add")) {
        // Without --url the check sees the default path the new record would get, so it tests what
        // would be stored.
        const QString url =
            args.isSet(QStringLiteral("url")) ? args.value(QStringLiteral("url")) : kDefaultUrl;
        // An extension not given gets the new record's default, which passes.
        return connectionProblem(
            args.value(QStringLiteral("name")), url, args.value(QStringLiteral("address")),
            args.value(QStringLiteral("port")), args.value(QStringLiteral("ext")));
    }
    return {};
}

// Prints the records, or adds or removes one; the status when refused, else 0.
static int runAction(const Database &db, Table &T, const QString &action,
                     const QCommandLineParser &args,
                     const std::function<int(const QString &)> &refuse)
{
    const QString name = args.value(QStringLiteral("name"));
    if (action == QLatin1String("list")) {
        QStringList header;
        for (const auto &c : kColumns)
            header << c.field;
        // How the device is reached, the password left out.
        header << QStringLiteral("user") << QStringLiteral("pin") << QStringLiteral("cafile");
        // The header's end state is ignored here; a closed output is noticed at the first row.
        print(header.join(QLatin1Char(',')));
        for (T.first(); !T.eof(); T.next()) {
            QStringList line;
            for (const auto &c : kColumns)
                line << csvField(T.text(c.field));
            // The three access columns named in the header follow from the record's id, after the
            // connection fields.
            for (const QString &access : accessColumns(db, T.value(Col::id).toLongLong()))
                line << csvField(access);
            if (!print(line.join(QLatin1Char(','))))
                break; // the output has ended
        }
    } else if (action == QLatin1String("add")) {
        // The search for the name reads the table anew inside the write
        // transaction of the insert, so adds at once add a name once.
        WriteTransaction transaction(db);
        T.refresh();
        if (T.locate(ConnectionCol::name, name))
            return refuse(QStringLiteral("már van ilyen nevű kapcsolat: '%1'").arg(name));
        // Only the options actually given overwrite the appended record's defaults, so a missing
        // --url or --ext keeps the default.
        T.append(); // the new record's defaults come with it
        for (const auto &c : kColumns)
            if (args.isSet(QString::fromLatin1(c.option)))
                T.setValue(c.field, args.value(QString::fromLatin1(c.option)));
        // Per --save's help, a relative folder becomes absolute before the record is posted.
        makeFoldersAbsolute(T);
        T.post();
        // A refusal above returns before this line, so a duplicate name never reaches the commit.
        transaction.commit();
    } else {
        // remove looks the name up in the loaded table, with no refresh or transaction as add has.
        if (!T.locate(ConnectionCol::name, name))
            return refuse(QStringLiteral("nincs ilyen nevű kapcsolat: '%1'").arg(name));
        T.remove();
    }
    return 0;
}

namespace {

// Any one of these makes add also run the access step after the record is inserted.
bool accessGiven(const QCommandLineParser &args)
{
    for (const char *option : {"user", "password-stdin", "ca", "plain-basic"})
        if (args.isSet(QString::fromLatin1(option)))
            return true;
    return false;
}

// Sets the user, CA file, Basic over plain HTTP and password of a
// connection as the options give them; what they leave out stays.
void setAccess(Workspace &core, qint64 id, const QCommandLineParser &args)
{
    // A connection with no stored access starts from default values, so every option applies to an
    // empty entry.
    const AccessStore store(core.ZConnection1());
    StoredAccess access = store.of(id).value_or(StoredAccess{});
    if (args.isSet(QStringLiteral("user")))
        access.user = args.value(QStringLiteral("user"));
    // An empty --ca clears the CA file; any other path is made absolute against the current
    // directory before it is stored.
    if (args.isSet(QStringLiteral("ca")))
        access.caFile = args.value(QStringLiteral("ca")).isEmpty()
                            ? QString()
                            : QFileInfo(args.value(QStringLiteral("ca"))).absoluteFilePath();
    // --plain-basic can only switch Basic over plain HTTP on; this command has no option that
    // turns it off.
    if (args.isSet(QStringLiteral("plain-basic")))
        access.plainBasic = true;
    // The saved entry is kept because its secretKey is where the password is written below.
    access = store.save(id, access);
    if (!args.isSet(QStringLiteral("password-stdin")))
        return;
    const QString password = readPassword();
    if (password.isEmpty()) // keeps the stored one
        return;
    // When the secret goes to a file instead of a keyring, stderr names that file so the user
    // knows where the password lies.
    if (core.secrets().write(access.secretKey, password) == SecretStore::Place::File)
        std::fprintf(stderr, "A jelszó a csak a tulajdonosa által olvasható %s fájlba került.\n",
                     qPrintable(QDir::toNativeSeparators(core.secrets().filePath())));
}

// Shows the certificate the connection's device presents; with
// --fingerprint pins that key when the device presents it.
int trust(Workspace &core, const ConnectionRecord &record, const QCommandLineParser &args,
          const std::function<int(const QString &)> &refuse)
{
    const AccessStore store(core.ZConnection1());
    StoredAccess access = store.of(record.id.toLongLong()).value_or(StoredAccess{});
    const QString url = composeStartAddress(record.url, record.ipAddress, record.port);
    // The device is reached at the address built from the record, and its certificate is checked
    // with the stored CA file when there is one.
    const DeviceCertificate c = readDeviceCertificate(url, access.caFile);
    if (!c.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", c.error.toLocal8Bit().constData());
        return 1;
    }
    for (const QString &line : certificateLines(c))
        print(line);
    if (!access.pin.isEmpty())
        print(QStringLiteral("Rögzített kulcs: ") + access.pin);
    if (!args.isSet(QStringLiteral("fingerprint")))
        return 0;
    // Both fingerprints are compared in normal form. refuse() gives 2, and adding 1 makes the 3
    // the command lists for a key that does not match.
    if (normalFingerprint(args.value(QStringLiteral("fingerprint"))) != c.fingerprint)
        return refuse(QStringLiteral("a készülék nem a megadott kulcsot mutatja, semmi sem "
                                     "változott"))
               + 1;
    pinKey(core.ZConnection1(), record.id.toLongLong(), c.fingerprint);
    print(QStringLiteral("A kulcs a kapcsolathoz rögzítve."));
    return 0;
}

// The ways of the command that reach a device's access; -1 for the others.
int runAccess(Workspace &core, const QString &action, const QCommandLineParser &args,
              const std::function<int(const QString &)> &refuse)
{
    // Returns -1 for list, remove, and add without access options; the caller treats only a
    // positive value as a failure, so 0 and -1 both continue.
    if (action != QLatin1String("login") && action != QLatin1String("trust")
        && !(action == QLatin1String("add") && accessGiven(args)))
        return -1;
    const QString name = args.value(QStringLiteral("name"));
    // The name is read anew here, so a record just inserted by add is found and gets its access.
    const std::optional<ConnectionRecord> record =
        ConnectionStore(core.ZConnection1()).byName(name);
    if (!record)
        return refuse(QStringLiteral("nincs ilyen nevű kapcsolat: '%1'").arg(name));
    if (action == QLatin1String("trust"))
        return trust(core, *record, args, refuse);
    setAccess(core, record->id.toLongLong(), args);
    return 0;
}

} // namespace

int connection(const QCommandLineParser &args)
{
    // first() is safe because checkConnection() has already required an action.
    const QString action = args.positionalArguments().first();
    const QString stateDir = stateFolder();
    const QString db = databasePath(args.value(QStringLiteral("db")));
    // complain() tags every message with the action; refuse() adds status 2 for argument and name
    // errors.
    const auto complain = [&action](const QString &message) {
        std::fprintf(stderr, "vantrel-cli connection %s: %s\n", qPrintable(action),
                     message.toLocal8Bit().constData());
    };
    const auto refuse = [&complain](const QString &message) {
        complain(message);
        return 2;
    };
    // Only add may make the database; it does so as the program's first start does.
    if (action != QLatin1String("add") && !QFileInfo(db).isFile())
        return refuse(QStringLiteral("nincs adatbázis: '%1'").arg(QDir::toNativeSeparators(db)));

    StderrInteraction ui;
    Workspace core(stateDir, &ui);
    // openDatabase() has already printed the reason, so only the status is returned here.
    if (!openDatabase(core, ui, db, QStringLiteral("vantrel-cli connection ") + action))
        return 1;
    try {
        // The password goes with the connection, from the keyring or the file.
        if (action == QLatin1String("remove"))
            if (const auto r = ConnectionStore(core.ZConnection1()).byName(args.value("name")))
                forgetAccess(core.ZConnection1(), core.secrets(), r->id.toLongLong());
        // remove forgets the access before runAction() deletes the record, because byName() could
        // no longer find the record afterwards. login and trust change no record, so they skip
        // runAction().
        if (action != QLatin1String("login") && action != QLatin1String("trust"))
            if (const int refused =
                    runAction(core.ZConnection1(), core.LoadTableT(), action, args, refuse))
                return refused;
        const int accessStatus = runAccess(core, action, args, refuse);
        if (accessStatus > 0)
            return accessStatus;
    } catch (const std::exception &e) {
        // Database or store failures surface as exceptions and end the command with status 1.
        complain(errorText(e));
        return 1;
    }
    // openDatabase() starts the count again after start-up, so only messages from the action
    // itself turn a success into 1.
    return ui.count > 0 ? 1 : 0;
}

Command connectionCommand()
{
    using Needs = Command::Needs;
    // One plain argument (the action), no picture drawing, checkConnection() run before start-up
    // and connection() as the body; exit 3 comes only from trust.
    return {
        "connection",
        "A kapcsolatok kezelése: list kiírja őket CSV-ként (a belépés felhasználójával, "
        "és hogy van-e rögzített kulcsa és CA-fájlja, jelszó nélkül), add felvesz egyet, ahogy a "
        "Hozzáad gomb, remove törli az adott nevűt a jelszavával együtt, login beállítja a "
        "belépését, trust "
        "megmutatja a készülék tanúsítványát és rögzítheti a kulcsát.",
        {"connection list [--db FÁJL]",
         "connection add --name N --address A --port P --save MAPPA [--url U] [--ext E]"
         " [--db FÁJL]",
         "connection remove --name N [--db FÁJL]",
         "connection login --name N [--user U] [--password-stdin] [--ca FÁJL] "
         "[--plain-basic] [--db FÁJL]",
         "connection trust --name N [--fingerprint HEX] [--db FÁJL]"},
        {valued("name", "N", "a kapcsolat neve"),
         valued("address", "A", "a készülék gépneve vagy IP címe"),
         valued("port", "P", "a készülék portja (1–65535)"),
         valued("save", "MAPPA", "a mentés mappája (a relatív útvonal abszolút lesz)"),
         valued("url", "U",
                "a naplók útvonala a készüléken (alapesetben "
                "/services/ftp/removable/data/LOG/)"),
         valued("ext", "E", "a letöltendő fájlok kiterjesztése (alapesetben .dat)"),
         valued("user", "U", "a felhasználónév, amellyel a készülékre belép"),
         flag("password-stdin",
              "a jelszó a szabványos bemenetről (terminálon visszhang nélkül kérdezi); "
              "üresen a tárolt marad"),
         valued("ca", "FÁJL",
                "a készülék tanúsítványát igazoló CA-fájl a rendszer megbízható kiadói mellé"),
         flag("plain-basic", "a Basic belépés titkosítatlan HTTP-n is mehet ehhez a készülékhez"),
         valued("fingerprint", "HEX",
                "a trust ezt a kulcsot rögzíti, ha a készülék ezt mutatja (SHA-256, 64 "
                "hexadecimális jegy)"),
         valued("db", "FÁJL",
                "az adatbázis (alapesetben a Vantrel.s3db a program mellett, telepített "
                "programnál a felhasználó adatmappájában; az add létrehozza, ha nincs)")},
        {kExitOk,
         {1, "az adatbázis nem olvasható vagy nem írható, vagy a kimenet nem írható"},
         {2, "hibás argumentumok (egy hibás cím, port vagy kiterjesztés is), már létező vagy "
             "ismeretlen név, vagy nincs adatbázis"},
         {3, "a trust: a készülék nem a --fingerprint kulcsát mutatja"}},
        1,
        Needs::Core,
        checkConnection,
        connection};
}

} // namespace vantrel::cli
