/*
 * Owns the main window's data and wires it together: one database connection, three SQL tables
 * bound to it, and in-memory tables for lookup lists and panels. The constructor names and
 * registers each table, makes GrafikonLinesT follow GrafikonT, and installs the insert defaults
 * and the record check of LoadTableT. FormActivate runs once: it connects, opens the SQL tables
 * only if the connection succeeded, then fills the extension and interval lists. The destructor
 * closes the tables before it disconnects.
 */
#include "AppCore.h"
#include "db/Schema.h"
#include "db/Tables.h"
#include "download/ConnectionCheck.h"
#include <QDir>

namespace vantrel {

// The connection name carries this object's address in hex, for example "ZConnection1-1a2b", so
// two AppCore instances never share a named connection. The SQL tables read that name, so
// ZConnection1 must stay declared before them in the header.
AppCore::AppCore(const QString &exeFolder, UserInteraction *ui, QObject *parent)
    : QObject(parent),
      log(QDir(exeFolder).filePath(QStringLiteral("LOG")), ui),
      ZConnection1(QStringLiteral("ZConnection1-%1").arg(quintptr(this), 0, 16)),
      LoadTableT(ZConnection1.connectionName(), QStringLiteral("\"LoadTable\""), loadTableFields()),
      GrafikonT(ZConnection1.connectionName(), QStringLiteral("Grafikon"), grafikonFields()),
      GrafikonLinesT(ZConnection1.connectionName(), QStringLiteral("GrafikonLines"), grafikonLinesFields()),
      ExtensionT(QString(), extensionFields()),
      IntervallT(QString(), intervallFields()),
      Intervall2T(QString(), intervallFields()),
      AvgT(QString(), idStyleFields()),
      LineStyleT(QString(), idStyleFields()),
      PointStyleT(QString(), idStyleFields()),
      FilterT(QString(), filterFields()),
      GMinMaxT(QString(), gMinMaxFields()),
      m_exeFolder(exeFolder),
      m_ui(ui)
{
    // Pairs each table with the name it is registered under in the registry.
    const std::initializer_list<std::pair<Table *, const char *>> named = {
        {&LoadTableT, "LoadTableT"}, {&GrafikonT, "GrafikonT"},     {&GrafikonLinesT, "GrafikonLinesT"},
        {&ExtensionT, "ExtensionT"}, {&IntervallT, "IntervallT"},   {&Intervall2T, "Intervall2T"},
        {&AvgT, "AvgT"},             {&LineStyleT, "LineStyleT"},   {&PointStyleT, "PointStyleT"},
        {&FilterT, "FilterT"}, {&GMinMaxT, "GMinMaxT"}};
    for (const auto &[table, name] : named) {
        table->setObjectName(QString::fromLatin1(name));
        m_registry.add(table); // its data source, named by the rule
    }
    // GrafikonLinesT follows the current GrafikonT record through its GrafikonID field.
    GrafikonLinesT.setMaster(&GrafikonT, QStringLiteral("GrafikonID"));

    connect(&LoadTableT, &Table::afterInsert, this, &AppCore::LoadTableTAfterInsert);
    // Records of LoadTableT are checked by connectionRecordFault.
    LoadTableT.recordCheck = connectionRecordFault;
}

void AppCore::LoadTableTAfterInsert(Table *table)
{
    // Runs after each insert into LoadTableT and fills the url and the extension of the new
    // record.
    table->setValue(QStringLiteral("url"), kDefaultUrl);
    table->setValue(QStringLiteral("Extension"), QStringLiteral(".dat"));
}

AppCore::~AppCore()
{
    // The detail table closes before its master, and all three close before the connection they
    // use is dropped.
    for (Table *t : {static_cast<Table *>(&GrafikonLinesT), static_cast<Table *>(&GrafikonT),
                     static_cast<Table *>(&LoadTableT)})
        t->close();
    ZConnection1.disconnect();
}

QString AppCore::databasePath() const { return QDir(m_exeFolder).filePath(databaseFile); }

// The lambdas hold the downloader by reference, so the downloader must outlive the returned
// generator.
ChartGenerator AppCore::chartGenerator(const Downloader &downloader)
{
    ChartGenerator generator(ZConnection1, LoadTableT, GrafikonT, GrafikonLinesT, FilterT);
    generator.progressLines = [&downloader] { return downloader.progressList().lines(); };
    generator.savepath = [&downloader] { return downloader.savepath(); };
    generator.listedFor = [&downloader] { return downloader.listedFor(); };
    generator.downloadWhole = [&downloader] { return downloader.whole(); };
    generator.log = log.stepLogger();
    return generator;
}

void AppCore::FormActivate()
{
    // A second activation would append the lookup rows again, so later calls return at once.
    if (m_activated)
        return;
    m_activated = true;
    const StepLogger logger = log.stepLogger();
    // A failed connect is reported through the logger rather than thrown. The isConnected check
    // below then skips opening the tables.
    guardedStep(logger, QStringLiteral("Hiba on ZConnection1.Connect "), true,
                [this] { ZConnection1.connect(databasePath(), driverName); });
    if (ZConnection1.isConnected())
        guardedStep(logger, QStringLiteral("Hiba on OpenTables: "), true, [this] {
            OpenTable(ZConnection1, LoadTableT, log);
            OpenTable(ZConnection1, GrafikonT, log);
            OpenTable(ZConnection1, GrafikonLinesT, log);
        });
    // The lookup lists are in memory and are filled even without a database. FilterT is opened
    // empty.
    ExtensionT.open();
    for (const QString &e : extensionRows()) {
        ExtensionT.append();
        ExtensionT.setValue(QStringLiteral("Extension"), e);
        ExtensionT.post();
    }
    IntervallT.open();
    for (const auto &[label, days] : intervallRows()) {
        IntervallT.append();
        IntervallT.setValue(QStringLiteral("IdoStr"), label);
        IntervallT.setValue(QStringLiteral("IdoValue"), days);
        IntervallT.post();
    }
    FilterT.open();
}

} // namespace vantrel
