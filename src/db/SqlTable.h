#pragma once
#include "Table.h"

class QSqlQuery;

namespace vantrel {

// A table object stored in the SQLite database. The table name setting is
// used unchanged in every statement; values always travel as bound parameters.
class SqlTable : public Table {
    Q_OBJECT
public:
    SqlTable(const QString &connectionName, const QString &tableName, const FieldDefs &fields,
             QObject *parent = nullptr);
    QString connectionName() const { return m_connection; }

protected:
    QVector<Row> loadRows() override;
    void storeInsert(Row &row) override;
    void storeUpdate(const Row &row, const QVector<int> &changed) override;
    void storeDelete(const Row &row) override;
    std::optional<Row> storedRow(const Row &row) override;

private:
    QVariant toStored(int column, const QVariant &v) const;
    QVector<Row> readRows(QSqlQuery &query) const;
    QString m_connection;
};

} // namespace vantrel
