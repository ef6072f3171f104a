#include "base/StateFolder.h"
#include "base/StepGuard.h"
#include "base/UserInteraction.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "db/Columns.h"
#include "db/Tables.h"
#include "editor/RecordCommands.h"
#include "workspace/Workspace.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace vantrel::cli {

namespace {

// The connection record's fields as the list prints them, and the options
// that fill them on add.
const struct {
    const QString &field;
    const char *option;
} kColumns[] = {{ConnectionCol::name, "name"},     {ConnectionCol::IpAddress, "address"},
                {ConnectionCol::Port, "port"},     {ConnectionCol::url, "url"},
                {ConnectionCol::Extension, "ext"}, {ConnectionCol::savepath, "save"}};

// Options each way of the command accepts besides --db.
QStringList optionsOf(const QString &action)
{
    if (action == QLatin1String("add"))
        return {"name", "address", "port", "save", "url", "ext"};
    if (action == QLatin1String("remove"))
        return {"name"};
    return {};
}

QString csvField(QString value)
{
    static const QRegularExpression special(QStringLiteral("[,\"\r\n]"));
    if (!value.contains(special))
        return value;
    value.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

bool print(const QString &line) { return writeOut((line + QLatin1Char('\n')).toUtf8()); }

} // namespace

// connection list [--db FILE]
// connection add --name N --address A --port P --save DIR [--url U] [--ext E] [--db FILE]
// connection remove --name N [--db FILE]
QString checkConnection(const QCommandLineParser &args)
{
    const QStringList plain = args.positionalArguments();
    const QString action = plain.isEmpty() ? QString() : plain.first();
    if (action != QLatin1String("list") && action != QLatin1String("add")
        && action != QLatin1String("remove"))
        return QStringLiteral("a list, az add vagy a remove kell");
    const QStringList allowed = optionsOf(action) << QStringLiteral("db");
    for (const QString &given : args.optionNames())
        if (!allowed.contains(given))
            return QStringLiteral("a --%1 nem adható meg a(z) %2 mellett").arg(given, action);
    const QStringList required = action == QLatin1String("add")
                                     ? QStringList{"name", "address", "port", "save"}
                                 : action == QLatin1String("remove") ? QStringList{"name"}
                                                                     : QStringList{};
    for (const QString &option : required)
        if (args.value(option).isEmpty())
            return QStringLiteral("a(z) %1 mellé a --%2 is kell").arg(action, option);
    if (action == QLatin1String("add")) {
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
        print(header.join(QLatin1Char(',')));
        for (T.first(); !T.eof(); T.next()) {
            QStringList line;
            for (const auto &c : kColumns)
                line << csvField(T.text(c.field));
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
        T.append(); // the new record's defaults come with it
        for (const auto &c : kColumns)
            if (args.isSet(QString::fromLatin1(c.option)))
                T.setValue(c.field, args.value(QString::fromLatin1(c.option)));
        makeFoldersAbsolute(T);
        T.post();
        transaction.commit();
    } else {
        if (!T.locate(ConnectionCol::name, name))
            return refuse(QStringLiteral("nincs ilyen nevű kapcsolat: '%1'").arg(name));
        T.remove();
    }
    return 0;
}

int connection(const QCommandLineParser &args)
{
    const QString action = args.positionalArguments().first();
    const QString stateDir = stateFolder();
    const QString db = databasePath(args.value(QStringLiteral("db")));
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
    if (!openDatabase(core, ui, db, QStringLiteral("vantrel-cli connection ") + action))
        return 1;
    try {
        if (const int refused =
                runAction(core.ZConnection1(), core.LoadTableT(), action, args, refuse))
            return refused;
    } catch (const std::exception &e) {
        complain(errorText(e));
        return 1;
    }
    return ui.count > 0 ? 1 : 0;
}

Command connectionCommand()
{
    using Needs = Command::Needs;
    return {"connection",
            "A kapcsolatok kezelése: list kiírja őket CSV-ként, add felvesz egyet, ahogy a "
            "Hozzáad gomb, remove törli az adott nevűt.",
            {"connection list [--db FÁJL]",
             "connection add --name N --address A --port P --save MAPPA [--url U] [--ext E]"
             " [--db FÁJL]",
             "connection remove --name N [--db FÁJL]"},
            {valued("name", "N", "a kapcsolat neve"),
             valued("address", "A", "a készülék gépneve vagy IP címe"),
             valued("port", "P", "a készülék portja (1–65535)"),
             valued("save", "MAPPA", "a mentés mappája (a relatív útvonal abszolút lesz)"),
             valued("url", "U",
                    "a naplók útvonala a készüléken (alapesetben "
                    "/services/ftp/removable/data/LOG/)"),
             valued("ext", "E", "a letöltendő fájlok kiterjesztése (alapesetben .dat)"),
             valued("db", "FÁJL",
                    "az adatbázis (alapesetben a Vantrel.s3db a program mellett, telepített "
                    "programnál a felhasználó adatmappájában; az add létrehozza, ha nincs)")},
            {kExitOk,
             {1, "az adatbázis nem olvasható vagy nem írható, vagy a kimenet nem írható"},
             {2, "hibás argumentumok (egy hibás cím, port vagy kiterjesztés is), már létező vagy "
                 "ismeretlen név, vagy nincs adatbázis"}},
            1,
            Needs::Core,
            checkConnection,
            connection};
}

} // namespace vantrel::cli
