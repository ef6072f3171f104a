#pragma once
#include "db/Database.h"
#include "records/ChartDefinition.h"
#include "records/ChartLineRecord.h"
#include "stores/StoredRows.h"
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace vantrel {

// A chart definition and a chart line from a row's values: the one rule by
// which the store and the window's table objects read them.
ChartDefinition chartDefinitionOf(const ColumnValue &column);
ChartLineRecord chartLineOf(const ColumnValue &column);

// The chart definitions and their lines in the database, read and written
// with bound parameters. A stored value of the wrong kind reads as empty,
// as the table objects read it. Every call throws DbError when the
// database refuses.
class ChartStore {
public:
    explicit ChartStore(const Database &db) : m_db(db) {}

    // The first chart of exactly that name in table order, as the chart
    // table's locate finds it.
    std::optional<ChartDefinition> chartByName(const QString &name) const;
    // The id of every name's chart as chartByName finds it, from one
    // reading of the table: for asking the names of many connections.
    QHash<QString, QVariant> chartIdsByName() const;
    std::optional<ChartDefinition> chartById(qint64 id) const;
    // The chart's lines in the order the line table shows them.
    std::vector<ChartLineRecord> lines(qint64 chartId) const;
    // Stores the span of the samples a drawing loaded as the chart's time
    // window (days; DATETIME columns hold ISO text). False when there is no
    // such chart any more: then nothing is written.
    bool storeSpan(qint64 chartId, double startTime, double endTime) const;

private:
    const Database &m_db;
};

// Colour (COLORREF) and pen style of the n-th line of a generated chart.
qint64 linePaletteColor(int n);
int generatedLineStyle(int n);

// The writes of one chart generation, from the search of the chart to the
// commit in one write transaction (BEGIN IMMEDIATE): each search reads what
// the database holds then, and no other program writes in between, so runs
// at once give the rows of runs one after another. What is not committed
// is rolled back when it goes. Every call throws DbError when the database
// refuses.
class ChartGeneration {
public:
    // Takes the write lock, then finds the first chart named exactly so
    // (also past the column's declared width) or makes it with the
    // defaults of a generated chart.
    ChartGeneration(const Database &db, const QString &name, const QVariant &connectionId);
    qint64 chartId() const { return m_chart; }
    // Value name k was found in directories[k]: a line the chart has of it
    // keeps its values, but a name or folder stored cut (as texts were cut
    // to their columns once) becomes whole again; a missing one is appended
    // with the next index, its palette colour and style.
    void appendMissingLines(const QStringList &valueNames, const QStringList &directories);
    // Deletes the lines of value names not found; after a download that
    // failed somewhere, only those whose folder is gone from the disk as
    // well. Returns the names of the lines kept so. Nothing found deletes
    // nothing.
    QStringList deleteVanishedLines(const QStringList &valueNames, bool wholeDownload);
    void commit() { m_transaction.commit(); }

private:
    const Database &m_db;
    WriteTransaction m_transaction;
    qint64 m_chart = 0;
};

} // namespace vantrel
