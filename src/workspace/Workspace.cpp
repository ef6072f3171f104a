/*
 * Builds the shared state behind the window, the chart and the command line. The constructor binds
 * the three SQL tables to one database connection, registers eleven tables by object name, links
 * the line table to the chart table and installs the connection record's insert defaults and
 * check. FormActivate runs once: it connects, installs the process-wide access resolver, opens the
 * three tables, fills the lookup lists and records the database's change counter.
 * followOtherWriters compares that counter with a fresh reading to decide when to re-read tables.
 * The destructor removes the resolver before closing anything, because the resolver's lambda
 * captures this object.
 */
#include "workspace/Workspace.h"
#include "db/Columns.h"
#include "db/Schema.h"
#include "db/Tables.h"
#include "download/ConnectionCheck.h"
#include "download/Downloader.h"
#include "stores/AccessStore.h"
#include "usecases/GenerateChart.h"
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace vantrel {

// The connection name carries this object's address in hex, so two workspaces in one process (as
// in the tests) never share a QSqlDatabase connection name. The tables built with an empty
// connection name are not tied to m_zConnection1.
Workspace::Workspace(const QString &stateFolder, UserInteraction *ui, QObject *parent)
    : QObject(parent), m_log(QDir(stateFolder).filePath(QStringLiteral("LOG")), ui),
      m_zConnection1(QStringLiteral("ZConnection1-%1").arg(quintptr(this), 0, 16)),
      m_loadTableT(m_zConnection1.connectionName(), QStringLiteral("\"LoadTable\""),
                   loadTableFields()),
      m_grafikonT(m_zConnection1.connectionName(), QStringLiteral("Grafikon"), grafikonFields()),
      m_grafikonLinesT(m_zConnection1.connectionName(), QStringLiteral("GrafikonLines"),
                       grafikonLinesFields()),
      m_extensionT(QString(), extensionFields()), m_intervallT(QString(), intervallFields()),
      m_intervall2T(QString(), intervallFields()), m_avgT(QString(), idStyleFields()),
      m_lineStyleT(QString(), idStyleFields()), m_pointStyleT(QString(), idStyleFields()),
      m_filterT(QString(), filterFields()), m_gMinMaxT(QString(), gMinMaxFields()),
      m_stateFolder(stateFolder), m_secrets(stateFolder), m_ui(ui)
{
    // Each name becomes the table's objectName and the key that registry() and source() look it up
    // by.
    const std::initializer_list<std::pair<Table *, const char *>> named = {
        {&m_loadTableT, "LoadTableT"},
        {&m_grafikonT, "GrafikonT"},
        {&m_grafikonLinesT, "GrafikonLinesT"},
        {&m_extensionT, "ExtensionT"},
        {&m_intervallT, "IntervallT"},
        {&m_intervall2T, "Intervall2T"},
        {&m_avgT, "AvgT"},
        {&m_lineStyleT, "LineStyleT"},
        {&m_pointStyleT, "PointStyleT"},
        {&m_filterT, "FilterT"},
        {&m_gMinMaxT, "GMinMaxT"}};
    for (const auto &[table, name] : named) {
        table->setObjectName(QString::fromLatin1(name));
        m_registry.add(table); // its data source, named by the rule
    }
    // The line table follows the chart table's current row through its GrafikonID column, so it
    // must be linked after both tables exist.
    m_grafikonLinesT.setMaster(&m_grafikonT, LineCol::GrafikonID);

    // Every record appended to the connection table gets its defaults from this handler, and the
    // record editor's check runs through recordCheck.
    connect(&m_loadTableT, &Table::afterInsert, this, &Workspace::LoadTableTAfterInsert);
    m_loadTableT.recordCheck = connectionRecordFault;
}

// Only url and Extension are preset, so a new row starts with the device's usual listing path and
// ".dat". The download command's first list line depends on this url.
void Workspace::LoadTableTAfterInsert(Table *table)
{
    table->setValue(ConnectionCol::url, kDefaultUrl);
    table->setValue(ConnectionCol::Extension, QStringLiteral(".dat"));
}

// Reads the table's current row and checks all five connection fields at once. Only the first
// fault that connectionFault reports reaches the editor, as a field plus its labelled message.
// ConnectionFault::None means the record may be stored.
std::optional<RecordFault> connectionRecordFault(const Table &record)
{
    const ConnectionRecord connection = readConnection(record);
    const ConnectionFault fault =
        connectionFault(connection.name, connection.url, connection.ipAddress, connection.port,
                        connection.extension);
    if (fault == ConnectionFault::None)
        return std::nullopt;
    return RecordFault{faultField(fault), faultMessage(fault, faultLabel(fault))};
}

// The access resolver is cleared first because its lambda calls accessOf on this object. The line
// table is closed before the chart table it follows, and the connection is dropped only after all
// three tables are closed.
Workspace::~Workspace()
{
    Downloader::accessResolver() = nullptr;
    for (Table *t : {static_cast<Table *>(&m_grafikonLinesT), static_cast<Table *>(&m_grafikonT),
                     static_cast<Table *>(&m_loadTableT)})
        t->close();
    m_zConnection1.disconnect();
}

// Returns an empty access when the id is null, the database is not open or no stored access
// exists. The password is read only when a user name is stored. A failing secret store does not
// throw out of here: its message lands in unusable, for the download to report.
HttpAccess Workspace::accessOf(const QVariant &connectionId)
{
    if (connectionId.isNull() || !m_zConnection1.isConnected())
        return {};
    const std::optional<StoredAccess> stored =
        AccessStore(m_zConnection1).of(connectionId.toLongLong());
    if (!stored)
        return {};
    HttpAccess access{stored->caFile, stored->pin, stored->user, {}, stored->plainBasic, {}};
    if (!access.user.isEmpty()) {
        try {
            access.password = m_secrets.read(stored->secretKey).value_or(QString());
        } catch (const std::exception &e) {
            access.unusable = QString::fromStdString(e.what());
        }
    }
    return access;
}

QString Workspace::databasePath() const { return QDir(m_stateFolder).filePath(m_databaseFile); }

// Controls stay disabled for the whole run, so the grids do not repaint while the tables change
// under them. Each step is guarded and logged with its own prefix, so a failing step does not skip
// the steps after it.
bool Workspace::generateChart(const ConnectionRecord &connection, const DownloadResult &result)
{
    const bool show = true;
    const StepLogger log = m_log.stepLogger();
    guardedStep(log, QStringLiteral("Hiba on DisableControls: "), show, [&] {
        m_grafikonLinesT.disableControls();
        m_grafikonT.disableControls();
    });
    // The chart table is read anew first: a chart being edited there ends
    // the run before anything is written.
    std::optional<qint64> chart;
    // If the refresh fails, chart stays empty and GenerateChart never runs.
    if (guardedStep(log, QStringLiteral("Hiba on Add to Grafikon: "), show,
                    [&] { m_grafikonT.refresh(); }))
        chart = GenerateChart(m_zConnection1, log).store(connection, result);
    // Without a chart, pending edits of both tables are cancelled so the reopen below shows only
    // what is stored.
    if (!chart)
        for (Table *table :
             {static_cast<Table *>(&m_grafikonLinesT), static_cast<Table *>(&m_grafikonT)})
            table->cancel();
    // The chart table is read again and placed on the new chart before the line table is reopened,
    // so the line table shows that chart's lines.
    guardedStep(log, QStringLiteral("Hiba on GrafikonLinesT Reopen: "), show, [&] {
        m_grafikonT.refresh();
        if (chart)
            m_grafikonT.locate(Col::id, *chart);
        m_grafikonLinesT.close();
        m_grafikonLinesT.open();
    });
    // FilterT is touched only on success, which keeps its previous chart id when the run fails.
    if (chart)
        guardedStep(log, QStringLiteral("Hiba on FilterT.Edit: "), show, [&] {
            m_filterT.close();
            m_filterT.open();
            m_filterT.edit(); // on the empty table this appends the one row
            m_filterT.setValue(ListCol::GrafikonID, *chart);
            m_filterT.post();
        });
    guardedStep(log, QStringLiteral("Hiba on Gl, Fl.Free: "), show, [&] {
        m_grafikonT.enableControls();
        m_grafikonLinesT.enableControls();
    });
    return chart.has_value();
}

// A second call returns at once, so the lookup lists never get their rows twice.
void Workspace::FormActivate()
{
    if (m_activated)
        return;
    m_activated = true;
    const StepLogger logger = m_log.stepLogger();
    guardedStep(logger, QStringLiteral("Hiba on ZConnection1.Connect "), true,
                [this] { m_zConnection1.connect(databasePath(), m_driverName); });
    // The resolver is installed even when the connection failed; accessOf then returns an empty
    // access for every id.
    Downloader::accessResolver() = [this](const QVariant &id) { return accessOf(id); };
    if (m_zConnection1.isConnected())
        guardedStep(logger, QStringLiteral("Hiba on OpenTables: "), true, [this] {
            OpenTable(m_zConnection1, m_loadTableT, m_log);
            OpenTable(m_zConnection1, m_grafikonT, m_log);
            OpenTable(m_zConnection1, m_grafikonLinesT, m_log);
        });
    // The lookup lists are filled whether or not the database opened, because they come from fixed
    // rows in code rather than from the database.
    m_extensionT.open();
    for (const QString &e : extensionRows()) {
        m_extensionT.append();
        m_extensionT.setValue(ListCol::Extension, e);
        m_extensionT.post();
    }
    m_intervallT.open();
    for (const auto &[label, days] : intervallRows()) {
        m_intervallT.append();
        m_intervallT.setValue(ListCol::IdoStr, label);
        m_intervallT.setValue(ListCol::IdoValue, days);
        m_intervallT.post();
    }
    m_intervall2T.open();
    for (const auto &[label, days] : intervall2Rows()) {
        m_intervall2T.append();
        m_intervall2T.setValue(ListCol::IdoStr, label);
        m_intervall2T.setValue(ListCol::IdoValue, days);
        m_intervall2T.post();
    }
    m_avgT.open();
    for (const auto &[id, style] : avgRows()) {
        m_avgT.append();
        m_avgT.setValue(ListCol::ID, id);
        m_avgT.setValue(ListCol::Style, style);
        m_avgT.post();
    }
    m_filterT.open();
    // The baseline for followOtherWriters. Taking it after the tables are opened means the first
    // later look does not re-read what was just loaded.
    m_seenVersion = dataVersion();
}

// QSqlDatabase::database is called with open=false so a closed connection is not reopened here.
// SQLite's data_version changes only when another connection commits, so this process's own writes
// do not move it.
std::optional<qint64> Workspace::dataVersion() const
{
    if (!m_zConnection1.isConnected())
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(m_zConnection1.connectionName(), false));
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// Nothing is done when the counter cannot be read or has not moved since the last full look.
bool Workspace::followOtherWriters()
{
    const std::optional<qint64> version = dataVersion();
    if (!version || version == m_seenVersion)
        return false;
    // all stays true only if every open table was read again. Closed tables count as done.
    bool all = true;
    bool read = false;
    const StepLogger log = m_log.stepLogger();
    for (SqlTable *table : {&m_loadTableT, &m_grafikonT, &m_grafikonLinesT}) {
        if (!table->isOpen())
            continue;
        if (table->isEditing() || (heldByUser && heldByUser(*table))) {
            all = false; // not under the user's hands: at a later look
            continue;
        }
        read = true;
        guardedStep(
            log, QStringLiteral("Hiba on ") + table->objectName() + QStringLiteral(".Refresh: "),
            true, [table] {
                // The current row's id is remembered because refresh may move the cursor. recNo
                // below zero means there is no current row, and then the table is not relocated.
                const QVariant id = table->recNo() >= 0 ? table->value(Col::id) : QVariant();
                table->refresh();
                if (!id.isNull() && table->value(Col::id) != id)
                    table->locate(Col::id, id);
            });
    }
    // The new counter is kept only after a complete pass, so a table that was skipped is still
    // read at the next look even if nothing else changes.
    if (all)
        m_seenVersion = version;
    return read;
}

} // namespace vantrel
