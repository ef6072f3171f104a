#pragma once
#include "db/Field.h"
#include <QHash>
#include <QSqlRecord>
#include <QVariant>
#include <functional>
#include <vector>

namespace vantrel {

// A stored row's value of a column, as the field of its table holds it
// (see fieldValue); empty for a column the row does not have.
using ColumnValue = std::function<QVariant(const QString &column)>;

// A value as text, as a table object shows it: a double in 15 digits.
QString textOf(const QVariant &v);

// A row's values by lower-cased column name, each as its field holds it; a
// stored value of the wrong kind reads as empty, as the table objects read it.
using StoredRow = QHash<QString, QVariant>;
std::vector<StoredRow> readRows(const QList<QSqlRecord> &records, const FieldDefs &fields);
// The row's values by column name; the row must outlive it.
ColumnValue columnsOf(const StoredRow &row);

} // namespace vantrel
