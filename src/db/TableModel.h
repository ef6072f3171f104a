#pragma once
#include <QAbstractTableModel>

namespace vantrel {

class Table;

// Serves a table object to grids and pickers: one row per record, one
// column per field definition, headed by the display label. Read-only.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TableModel(Table *table, QObject *parent = nullptr);
    Table *table() const { return m_table; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Table *m_table;
};

} // namespace vantrel
