#pragma once
#include "Field.h"
#include "records/ConnectionRecord.h"
#include <QList>
#include <QPair>
#include <QVariant>

namespace vantrel {

class Table;

// The schema: the ordered field definitions of the three stored tables.
FieldDefs loadTableFields();
FieldDefs grafikonFields();
FieldDefs grafikonLinesFields();

// The lookup lists' layouts and the rows that start-up appends.
FieldDefs extensionFields();
FieldDefs intervallFields();
FieldDefs idStyleFields();
FieldDefs filterFields();
FieldDefs gMinMaxFields();
QStringList extensionRows();
QList<QPair<QString, double>> intervallRows();
// The time offsets a line's picker offers (days), and the averaging codes
// of the line column Average with their names.
QList<QPair<QString, double>> intervall2Rows();
QList<QPair<qint64, QString>> avgRows();

// The connection record on which a table with the connection record's
// fields stands.
ConnectionRecord readConnection(const Table &loadTable);

inline const QString kDefaultUrl = QStringLiteral("/services/ftp/removable/data/LOG/");

} // namespace vantrel
