#pragma once
#include "base/SecretStore.h"
#include "db/DataLink.h"
#include "db/Database.h"
#include "db/SqlTable.h"
#include "download/HttpClient.h"
#include "eventlog/EventLog.h"
#include "records/ConnectionRecord.h"
#include "records/DownloadResult.h"
#include <QObject>
#include <functional>
#include <optional>

namespace vantrel {

class UserInteraction;

// What the window, the chart, the editor and the command line share: the
// database connection, the three table objects, the lookup lists and the
// event log. Headless, so every handler runs in tests.
class Workspace : public QObject {
    Q_OBJECT
public:
    // stateFolder holds the database and the LOG folder (see base/StateFolder.h).
    Workspace(const QString &stateFolder, UserInteraction *ui, QObject *parent = nullptr);
    ~Workspace() override;

    QString stateFolder() const { return m_stateFolder; }
    QString databasePath() const;
    UserInteraction *ui() const { return m_ui; }
    // The main window's tables and data sources, found by name.
    const DataRegistry &registry() const { return m_registry; }
    DataSource *source(const QString &name) const { return m_registry.dataSource(name); }

    // The "client library" and the database file in the state folder;
    // set before FormActivate.
    QString driverName() const { return m_driverName; }
    void setDriverName(const QString &name) { m_driverName = name; }
    QString databaseFile() const { return m_databaseFile; }
    void setDatabaseFile(const QString &file) { m_databaseFile = file; }

    EventLog &log() { return m_log; }
    // The passwords of devices; the file it falls back on is in the state folder.
    SecretStore &secrets() { return m_secrets; }
    // How the connection of that id reaches its device, its password
    // included. Once the database is open, every download of the process
    // asks this.
    HttpAccess accessOf(const QVariant &connectionId);
    void LogMessage(const QString &S, bool Show) { m_log.LogMessage(S, Show); }
    // A new connection record starts with the device's usual listing path.
    void LoadTableTAfterInsert(Table *table);

    // "Grafikonba" after its download was found usable (see
    // GenerateChart::usable): the connection's chart made or brought up to
    // date from the download's files, the chart and line tables read anew
    // on the chart, and FilterT holding its id. False when it ended
    // without a chart (the reason was told): then the tables show what is
    // stored and FilterT stays as it was.
    bool generateChart(const ConnectionRecord &connection, const DownloadResult &result);

    // How many downloads of the window ended: a drawing that saw another
    // number asks every log file's stamp again.
    const quint64 &downloadsEnded() const { return m_downloadsEnded; }
    void downloadEnded() { ++m_downloadsEnded; }

    // The activation steps: connect, check and open the three tables, fill
    // the lookup lists. Runs once per run.
    void FormActivate();
    bool activated() const { return m_activated; }

    // Reads the connection, chart and line tables again when another
    // process wrote the database since the last look (its change counter,
    // PRAGMA data_version, moved), each on the row it stood on. A table in
    // edit, or one the user holds (heldByUser), is left as it is and read
    // at a later look. Returns whether a table was read again.
    bool followOtherWriters();
    std::function<bool(const Table &)> heldByUser;

    Database &ZConnection1() { return m_zConnection1; }
    SqlTable &LoadTableT() { return m_loadTableT; }
    SqlTable &GrafikonT() { return m_grafikonT; }
    SqlTable &GrafikonLinesT() { return m_grafikonLinesT; }
    Table &ExtensionT() { return m_extensionT; }
    Table &IntervallT() { return m_intervallT; }
    Table &Intervall2T() { return m_intervall2T; }
    Table &AvgT() { return m_avgT; }
    Table &LineStyleT() { return m_lineStyleT; }
    Table &PointStyleT() { return m_pointStyleT; }
    Table &FilterT() { return m_filterT; }
    Table &GMinMaxT() { return m_gMinMaxT; } // the statistics panel's records

private:
    // The database's change counter; none when it cannot be read.
    std::optional<qint64> dataVersion() const;
    std::optional<qint64> m_seenVersion;
    QString m_driverName = QStringLiteral("QSQLITE");
    QString m_databaseFile = QStringLiteral("Vantrel.s3db");
    EventLog m_log;
    Database m_zConnection1;
    SqlTable m_loadTableT;
    SqlTable m_grafikonT;
    SqlTable m_grafikonLinesT;
    Table m_extensionT;
    Table m_intervallT;
    Table m_intervall2T;
    Table m_avgT;
    Table m_lineStyleT;
    Table m_pointStyleT;
    Table m_filterT;
    Table m_gMinMaxT;
    DataRegistry m_registry;
    QString m_stateFolder;
    SecretStore m_secrets;
    UserInteraction *m_ui;
    bool m_activated = false;
    quint64 m_downloadsEnded = 0;
};

// The check of a connection record (the current row of a table with the
// connection record's fields), with the message the record editor shows:
// the field's display label, then what it must hold.
std::optional<RecordFault> connectionRecordFault(const Table &record);

} // namespace vantrel
