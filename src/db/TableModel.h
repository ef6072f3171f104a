#pragma once
#include "Table.h"
#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <functional>
#include <optional>

namespace vantrel {

// Serves a table object to grids and pickers: one row per record, one
// column per field definition, headed by the display label (also its
// tooltip). Read-only unless
// made editable: then editing a cell moves to its record, edits, sets and
// posts through the table. Integer columns named as check columns show 1/0
// as a check box. While the table's bound controls are suspended the model
// keeps showing the rows as they were, and catches up once on resume.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TableModel(Table *table, QObject *parent = nullptr);
    Table *table() const { return m_table; }

    void setEditable(bool editable) { m_editable = editable; }
    void setCheckColumns(const QStringList &fieldNames);
    // A column header other than the field's display label.
    void setCaption(const QString &fieldName, const QString &caption);
    int column(const QString &fieldName) const { return m_table->fieldIndex(fieldName); }
    // A look of its own for a row (a colour, a hint), asked for the roles
    // the model has no value of its own for; an invalid value when none.
    std::function<QVariant(int row, int role)> rowLook;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // An edit in place failed; the record was put back as it was.
    void editFailed(const QString &message);
    // An edit in place was stored.
    void edited(int row, const QString &fieldName);

private:
    const QVector<Table::Row> &rows() const { return m_frozen ? *m_frozen : m_table->rows(); }
    void resetIfLive();
    Table *m_table;
    bool m_editable = false;
    QSet<int> m_checkColumns;
    QHash<int, QString> m_captions;
    std::optional<QVector<Table::Row>> m_frozen; // what the views show while suspended
};

} // namespace vantrel
