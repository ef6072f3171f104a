#pragma once
#include "records/ChartDefinition.h"
#include "records/ChartLineRecord.h"
#include "stores/StoredRows.h"
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace vantrel {

class Database;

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

} // namespace vantrel
