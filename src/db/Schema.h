#pragma once
#include "Field.h"
#include <QString>

namespace vantrel {

class Database;
class EventLog;
class SqlTable;
class UserInteraction;

// Table maintenance at start: create missing tables from their field
// definitions, add missing columns, then open the table object.
QString FieldSqlType(const FieldDef &field, UserInteraction *ui);
void CreateTable(Database &db, SqlTable &table, EventLog &log);
QString UnquoteName(const QString &name);
void CheckTable(Database &db, SqlTable &table, EventLog &log);
void OpenTable(Database &db, SqlTable &table, EventLog &log);

} // namespace vantrel
