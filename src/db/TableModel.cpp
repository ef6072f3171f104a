#include "TableModel.h"
#include "Table.h"

namespace vantrel {

TableModel::TableModel(Table *table, QObject *parent) : QAbstractTableModel(parent), m_table(table)
{
    connect(table, &Table::rowsReset, this, [this] {
        if (!m_table->controlsDisabled()) {
            beginResetModel();
            endResetModel();
        }
    });
    connect(table, &Table::currentChanged, this, [this](int row) {
        if (!m_table->controlsDisabled() && row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
}

int TableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_table->controlsDisabled() ? 0 : m_table->recordCount();
}

int TableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table->fields().size());
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::EditRole))
        return {};
    const QVariant v = m_table->valueAt(index.row(), index.column());
    if (role == Qt::EditRole)
        return v;
    return v.isNull() ? QString() : v.toString();
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal && section >= 0 && section < m_table->fields().size())
        return m_table->fields()[section].displayLabel();
    return orientation == Qt::Vertical ? QVariant(section + 1) : QVariant();
}

} // namespace vantrel
