/*
 * Builds schema SQL from field definitions and brings a stored table in line with them. OpenTable
 * runs CheckTable and then the table object's open(), each as a guarded step. CheckTable reads the
 * stored table names and calls CreateTable when the table is missing. Otherwise it reads the
 * table's columns and, for each data field, issues a column change for an intolerable type or a
 * changed text size, a rebuild through tmp_table for a missing AutoInc, or an ADD for a missing
 * column. Messages and failures go through the event log's step logger.
 */
#include "Schema.h"
#include "Columns.h"
#include "Database.h"
#include "SqlTable.h"
#include "base/StepGuard.h"
#include "base/UserInteraction.h"
#include "eventlog/EventLog.h"

namespace vantrel {

static const QString CR = QStringLiteral("\r");

QString FieldSqlType(const FieldDef &field, UserInteraction *ui)
{
    // The sized form is built up front because it also serves as the fallback for unknown types.
    const QString sized = QStringLiteral(" VARCHAR(%1) ").arg(field.size);
    switch (field.type) {
    case FieldType::String:
    case FieldType::WideString: return sized;
    case FieldType::Integer:
    case FieldType::Boolean: return QStringLiteral(" INTEGER ");
    case FieldType::Float: return QStringLiteral(" FLOAT ");
    case FieldType::DateTime: return QStringLiteral(" DATETIME ");
    case FieldType::Blob: return QStringLiteral(" VarBinary(MAX) ");
    case FieldType::Memo:
    case FieldType::WideMemo: return QStringLiteral(" TEXT ");
    case FieldType::LargeInt: return QStringLiteral(" BIGINT ");
    default:
        // With no UserInteraction the unknown type falls back to VARCHAR silently.
        if (ui)
            ui->inform(QStringLiteral("FieldType error ! ") + field.name);
        return sized;
    }
}

// At most one quote is stripped from each end: "\"Loads\"" becomes Loads, and Loads stays as it
// is.
QString UnquoteName(const QString &name)
{
    QString n = name;
    if (n.startsWith(QLatin1Char('"')))
        n.remove(0, 1);
    if (n.endsWith(QLatin1Char('"')))
        n.chop(1);
    return n;
}

void CreateTable(Database &db, SqlTable &table, EventLog &log)
{
    // Col::id always comes first as the autoincrement key. The loop below starts at 1, skipping
    // fields[0], whose column this key takes.
    QString sql = QStringLiteral("Create Table if not Exists ") + table.tableName()
                  + QStringLiteral("( ") + Col::id
                  + QStringLiteral(" Integer primary key autoincrement, ");
    const FieldDefs &fields = table.fields();
    for (int i = 1; i < fields.size(); ++i) {
        sql += fields[i].name + FieldSqlType(fields[i], log.ui());
        // A comma separates the columns, and the closing parenthesis follows the last one.
        sql += i + 1 < fields.size() ? QStringLiteral(", ") : QStringLiteral(") ");
    }
    const QString prefix = QStringLiteral("Hiba a tábla ") + table.tableName()
                           + QStringLiteral(" létrehozásakor.") + CR + CR + sql + CR + CR;
    guardedStep(log.stepLogger(), prefix, true, [&] { db.exec(sql); });
}

// Pairs of definition and stored type that need no statement.
static bool tolerated(FieldType def, FieldType stored)
{
    // These are pairs that the stored type already covers. For example, a Boolean or Integer
    // definition stored as a LargeInt column, which deriveColumnType gives for any INT type, needs
    // no change.
    return def == stored || (def == FieldType::Boolean && stored == FieldType::LargeInt)
           || (def == FieldType::Integer && stored == FieldType::LargeInt)
           || (def == FieldType::String && stored == FieldType::WideString)
           || (def == FieldType::Memo && stored == FieldType::WideMemo);
}

void CheckTable(Database &db, SqlTable &table, EventLog &log)
{
    // Without a connection nothing is checked or created.
    if (!db.isConnected())
        return;
    const QString name = table.tableName();
    const StepLogger logger = log.stepLogger();
    QStringList stored;
    guardedStep(logger, QStringLiteral("Hiba a táblanevek lekérdezésekor. "), true,
                [&] { stored = db.tableNames(); });
    const QString structureError = QStringLiteral("Hiba tábla struktúra ellenõrzés közben. Tábla: ")
                                   + name + QStringLiteral(" Hiba: ");
    guardedStep(logger, structureError, true, [&] {
        // The stored names are compared with the unquoted name, ignoring letter case.
        if (!stored.contains(UnquoteName(name), Qt::CaseInsensitive)) {
            CreateTable(db, table, log);
            return;
        }
        QList<Database::ColumnInfo> columns;
        try {
            // The id=-1 condition should return no rows, so only the column list is fetched. If
            // that query fails, for example because there is no id column, the plain select is
            // used instead.
            columns =
                db.queryColumns(QStringLiteral("select * from ") + name + QStringLiteral(" where ")
                                    + Col::id + QStringLiteral("=-1"),
                                UnquoteName(name));
        } catch (const DbError &) {
            columns = db.queryColumns(QStringLiteral("select * from ") + name, UnquoteName(name));
        }
        auto find = [&columns](const QString &n) -> const Database::ColumnInfo * {
            for (const auto &c : columns)
                if (c.name.compare(n, Qt::CaseInsensitive) == 0)
                    return &c;
            return nullptr;
        };
        const QString alter = QStringLiteral("ALTER TABLE ") + name;
        for (const FieldDef &f : table.fields()) {
            // Calculated and lookup fields have no stored column.
            if (f.kind != FieldKind::Data)
                continue;
            const Database::ColumnInfo *c = find(f.name);
            if (c && !tolerated(f.type, c->type)) {
                const QString sql =
                    alter + QStringLiteral(" ALTER COLUMN ") + f.name + FieldSqlType(f, log.ui());
                guardedStep(logger, QStringLiteral(" ALTER COLUMN Hiba> ") + CR + sql + CR, true,
                            [&] { db.exec(sql); });
            } else if (c) {
                // Size is compared only for text fields. For example, a definition of 50 against a
                // stored VARCHAR(40) gives a varchar(50) change.
                if (c->size != f.size && f.isText()) {
                    const QString sql = alter + QStringLiteral(" ALTER COLUMN ") + f.name
                                        + QStringLiteral(" varchar(%1) ").arg(f.size);
                    guardedStep(logger,
                                QStringLiteral("ALTER COLUMN string-widestring Hiba> ") + CR + sql
                                    + CR,
                                true, [&] { db.exec(sql); });
                }
            } else if (f.type == FieldType::AutoInc) {
                const auto quietly = [&db](const QString &sql) {
                    guardedStep(unlogged, {}, false, [&] { db.exec(sql); });
                };
                // Any leftover tmp_table is dropped, found in the names read at the start of the
                // check.
                if (stored.contains(QStringLiteral("tmp_table")))
                    quietly(QStringLiteral("DROP TABLE tmp_table"));
                quietly(QStringLiteral("RENAME TABLE ") + name + QStringLiteral(" TO tmp_table"));
                CreateTable(db, table, log);
                quietly(QStringLiteral("INSERT INTO ") + name
                        + QStringLiteral(" select * from tmp_table"));
                // The rebuilt table comes from the full definitions, so the loop ends here and the
                // remaining fields get no per-column step.
                return;
            } else {
                const QString sql =
                    alter + QStringLiteral(" ADD ") + f.name + FieldSqlType(f, log.ui());
                guardedStep(logger, QStringLiteral("ALTER TABLE Hiba: ") + CR + sql + CR, true,
                            [&] { db.exec(sql); });
            }
        }
    });
}

void OpenTable(Database &db, SqlTable &table, EventLog &log)
{
    const StepLogger logger = log.stepLogger();
    const QString theTable = QStringLiteral("A ") + table.tableName();
    // The check runs before open, so the table object opens against a table that exists and has
    // the defined columns.
    guardedStep(logger, theTable + QStringLiteral(" táblát nem sikerült ellenõrizni.") + CR, true,
                [&] { CheckTable(db, table, log); });
    guardedStep(logger, theTable + QStringLiteral(" táblát nem sikerült megnyitni.") + CR, true,
                [&] { table.open(); });
}

} // namespace vantrel
