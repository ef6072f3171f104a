#pragma once
#include "Table.h"
#include <QHash>
#include <QObject>
#include <QPointer>

namespace vantrel {

// The name of a table object's data source: the table object's name with its
// last letter replaced by "S" (LoadTableT -> LoadTableS).
QString dataSourceName(const QString &tableObjectName);

// Connects bound controls to one table object. It passes on what the table
// reports, except while the table's bound controls are suspended; resuming
// them is reported once as a new record.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(Table *table = nullptr, QObject *parent = nullptr);
    Table *dataSet() const { return m_table; }
    void setDataSet(Table *table);
    bool active() const { return m_table && m_table->isOpen(); }

Q_SIGNALS:
    void recordChanged();         // another record, reloaded rows, opened, closed, resumed
    void fieldChanged(int field); // a field of the current record
    void stateChanged();
    void dataSetChanged();

private:
    bool quiet() const { return m_table->controlsDisabled(); }
    QPointer<Table> m_table;
    QList<QMetaObject::Connection> m_connections;
};

// A window's tables and data sources, found by name (letter case ignored).
class DataRegistry : public QObject {
    Q_OBJECT
public:
    explicit DataRegistry(QObject *parent = nullptr) : QObject(parent) {}
    // Registers the table and makes its data source, named by the naming
    // rule unless sourceName is given.
    DataSource *add(Table *table, const QString &sourceName = {});
    Table *table(const QString &name) const;
    DataSource *dataSource(const QString &name) const;

private:
    QHash<QString, Table *> m_tables;
    QHash<QString, DataSource *> m_sources;
};

// Finds a data source by name: in `first` (the main window's registry), and
// when not there, in the registry of the window that owns `table`.
DataSource *findDataSource(const QString &name, const DataRegistry *first, const Table *table);

// Binds one editor to one field of a data source. The editor shows what
// dataChanged() carries and writes the user's input with write(). An empty
// value (NULL) travels both ways. Without a data source or a field that the
// table has, both directions do nothing.
class FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(QObject *parent = nullptr);

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    QString fieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);

    Table *table() const { return m_source ? m_source->dataSet() : nullptr; }
    int fieldIndex() const; // -1 when no field is bound
    bool hasField() const { return fieldIndex() >= 0; }
    bool active() const { return hasField() && m_source->active(); }
    QVariant value() const; // the current record's value; empty when none
    QString text() const;
    bool editing() const { return active() && table()->isEditing(); }

    // Puts the table into editing when it is not; true when it is editing.
    bool edit();
    // Writes the editor's value into the field, editing first when needed.
    // The table's report of this write does not come back to this link.
    // Throws when the table refuses.
    void write(const QVariant &value);
    // The editor is being left: it writes what it holds and has not written
    // yet (through updateData()). Does not store the record. Throws.
    void updateRecord();

    // True while the link hands the field's value to its editor: a change
    // the editor reports now came from the table, not from the user.
    bool applying() const { return m_applying; }

Q_SIGNALS:
    void dataChanged(const QVariant &value); // field -> editor
    void stateChanged();
    void userEdited(const QVariant &value); // the user's value was written
    void updateData();                      // write pending input now

private:
    void refresh();
    QPointer<DataSource> m_source;
    QString m_fieldName;
    QList<QMetaObject::Connection> m_connections;
    bool m_writing = false;
    bool m_applying = false;
};

} // namespace vantrel
