#pragma once
#include "db/DataLink.h"
#include "download/Downloader.h"
#include "import/ChartGeneration.h"
#include "db/Database.h"
#include "db/SqlTable.h"
#include "eventlog/EventLog.h"
#include <QObject>

namespace vantrel {

class UserInteraction;

// What the main window owns apart from its widgets: the database connection,
// the three table objects, the lookup lists, the event log and the loaded
// time span. Headless, so every handler runs in tests.
class AppCore : public QObject {
    Q_OBJECT
public:
    AppCore(const QString &exeFolder, UserInteraction *ui, QObject *parent = nullptr);
    ~AppCore() override;

    QString exeFolder() const { return m_exeFolder; }
    QString databasePath() const;
    UserInteraction *ui() const { return m_ui; }
    // The main window's tables and data sources, found by name.
    const DataRegistry &registry() const { return m_registry; }
    DataSource *source(const QString &name) const { return m_registry.dataSource(name); }

    void LogMessage(const QString &S, bool Show) { log.LogMessage(S, Show); }
    // A new connection record starts with the device's usual listing path.
    void LoadTableTAfterInsert(Table *table);

    // Chart generation over this window's tables, reading what the
    // downloader left; the caller connects the download, tab and drawing.
    ChartGenerator chartGenerator(const Downloader &downloader);

    // The activation steps: connect, check and open the three tables, fill
    // the lookup lists. Runs once per run.
    void FormActivate();
    bool activated() const { return m_activated; }

    QString driverName = QStringLiteral("QSQLITE"); // the "client library"
    QString databaseFile = QStringLiteral("Vantrel.s3db");

    EventLog log;
    Database ZConnection1;
    SqlTable LoadTableT;
    SqlTable GrafikonT;
    SqlTable GrafikonLinesT;
    Table ExtensionT;
    Table IntervallT;
    Table Intervall2T;
    Table AvgT;
    Table LineStyleT;
    Table PointStyleT;
    Table FilterT;
    Table GMinMaxT; // the statistics panel's records

    double StartTime = 0; // span of the samples loaded since the last reset; 0 = not set
    double EndTime = 0;

private:
    DataRegistry m_registry;
    QString m_exeFolder;
    UserInteraction *m_ui;
    bool m_activated = false;
};

} // namespace vantrel
