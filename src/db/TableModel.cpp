/*
 * Adapts a Table to Qt's item model. Cells are read from the table's row vector, or from a
 * snapshot taken while the table's controls are suspended. Table signals drive the model: a rows
 * reset becomes a model reset, a field change becomes dataChanged for one cell, and suspend and
 * resume take and drop the snapshot, with one reset at the end. Edits from a view go back through
 * the table's own moveTo, edit, setValue and post calls.
 */
#include "TableModel.h"

namespace vantrel {

TableModel::TableModel(Table *table, QObject *parent) : QAbstractTableModel(parent), m_table(table)
{
    connect(table, &Table::rowsReset, this, &TableModel::resetIfLive);
    connect(table, &Table::fieldChanged, this, [this](int row, int field) {
        // Cell updates are dropped while frozen, because the reset on resume covers them.
        if (!m_frozen && row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row, field), index(row, field));
    });
    connect(table, &Table::controlsSuspended, this, [this] { m_frozen = m_table->rows(); });
    connect(table, &Table::controlsResumed, this, [this] {
        beginResetModel();
        m_frozen.reset();
        endResetModel();
    });
    // A model created while the table is already suspended starts frozen, so it matches the other
    // views until the resume.
    if (table->controlsDisabled())
        m_frozen = table->rows();
}

void TableModel::resetIfLive()
{
    if (m_frozen)
        return;
    beginResetModel();
    endResetModel();
}

void TableModel::setCheckColumns(const QStringList &fieldNames)
{
    m_checkColumns.clear();
    for (const QString &name : fieldNames)
        if (const int c = column(name); c >= 0)
            m_checkColumns.insert(c);
}

void TableModel::setCaption(const QString &fieldName, const QString &caption)
{
    if (const int c = column(fieldName); c >= 0) {
        m_captions.insert(c, caption);
        Q_EMIT headerDataChanged(Qt::Horizontal, c, c);
    }
}

int TableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows().size());
}

int TableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table->fields().size());
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    // A frozen model answers from its snapshot even after the table's rows have changed.
    const QVariant &v = rows()[index.row()][index.column()];
    if (m_checkColumns.contains(index.column())) {
        if (role == Qt::CheckStateRole)
            return v.toLongLong() != 0 ? Qt::Checked : Qt::Unchecked;
        return role == Qt::EditRole ? v : QVariant();
    }
    switch (role) {
    case Qt::EditRole: return v;
    case Qt::DisplayRole: return v.isNull() ? QString() : v.toString();
    case Qt::ToolTipRole:
        if (rowLook)
            if (QVariant hint = rowLook(index.row(), role); hint.isValid())
                return hint;
        return v.isNull() ? QString() : v.toString();
    // Other roles, such as colours, go to rowLook. The tooltip case asks rowLook first and falls
    // back to the cell text.
    default: return rowLook ? rowLook(index.row(), role) : QVariant();
    }
}

Qt::ItemFlags TableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!m_editable || !index.isValid())
        return f;
    return f
           | (m_checkColumns.contains(index.column()) ? Qt::ItemIsUserCheckable
                                                      : Qt::ItemIsEditable);
}

bool TableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Refused while frozen, because the view's row numbers belong to the snapshot and may not
    // match the table's rows.
    if (!m_editable || m_frozen || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    const bool check = m_checkColumns.contains(index.column());
    if (check ? role != Qt::CheckStateRole : role != Qt::EditRole)
        return false;
    // A check box stores 1 or 0 as a qint64 in the integer column.
    const QVariant stored = check ? QVariant(qint64(value.toInt() == Qt::Checked ? 1 : 0)) : value;
    const QString field = m_table->fields()[index.column()].name;
    try {
        if (m_table->recNo() != index.row())
            m_table->moveTo(index.row());
        m_table->edit();
        m_table->setValue(field, stored);
        m_table->post();
        Q_EMIT edited(index.row(), field);
        return true;
    } catch (const std::exception &e) {
        // cancel() is wrapped so that a second exception cannot escape and hide the first message.
        try {
            m_table->cancel();
        } catch (const std::exception &) {
        }
        Q_EMIT editFailed(errorText(e));
        return false;
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_table->fields().size()
        && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        // The tooltip tells the whole caption of a column too narrow for it.
        return m_captions.value(section, m_table->fields()[section].displayLabel());
    }
    // Rows are numbered from 1 in the vertical header.
    return orientation == Qt::Vertical && role == Qt::DisplayRole ? QVariant(section + 1)
                                                                  : QVariant();
}

} // namespace vantrel
