/*
 * Links tables to controls. DataSource watches a Table and re-emits its changes as record, field
 * and state signals, staying silent while quiet() holds. DataRegistry keeps the tables and their
 * sources under lower-cased names. FieldLink ties one field of a source's current record to a
 * control: it sends the field's value out with dataChanged and writes edits back into the table.
 * The m_writing and m_applying flags stop a write and the refresh it triggers from echoing back
 * and forth.
 */
#include "DataLink.h"
#include <QScopedValueRollback>

namespace vantrel {

QString dataSourceName(const QString &tableObjectName)
{
    // Replaces the last character with 'S', so "ChartT" becomes "ChartS"; an empty name stays
    // empty.
    return tableObjectName.isEmpty() ? QString() : tableObjectName.chopped(1) + QLatin1Char('S');
}

DataSource::DataSource(Table *table, QObject *parent) : QObject(parent) { setDataSet(table); }

void DataSource::setDataSet(Table *table)
{
    // Setting the same table again does nothing. Otherwise the old connections are cut so that the
    // previous table no longer reaches this source.
    if (table == m_table)
        return;
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_table = table;
    if (table) {
        m_connections << connect(table, &Table::currentChanged, this, [this] {
            if (!quiet())
                Q_EMIT recordChanged();
        });
        m_connections << connect(table, &Table::rowsReset, this, [this] {
            if (!quiet())
                Q_EMIT recordChanged();
        });
        m_connections << connect(table, &Table::fieldChanged, this, [this](int row, int field) {
            // Only changes to the current row are passed on, because links show just the current
            // record.
            if (!quiet() && row == m_table->recNo())
                Q_EMIT fieldChanged(field);
        });
        m_connections << connect(table, &Table::stateChanged, this, [this] {
            if (!quiet())
                Q_EMIT stateChanged();
        });
        // Sent even while quiet so that the controls catch up on everything they missed.
        m_connections << connect(table, &Table::controlsResumed, this, [this] {
            Q_EMIT stateChanged();
            Q_EMIT recordChanged();
        });
    }
    Q_EMIT dataSetChanged();
}

DataSource *DataRegistry::add(Table *table, const QString &sourceName)
{
    const QString name = sourceName.isEmpty() ? dataSourceName(table->objectName()) : sourceName;
    auto *source = new DataSource(table, this);
    source->setObjectName(name);
    // Names are lower-cased, so names that differ only in case share one entry and a later add
    // replaces the earlier one.
    m_tables.insert(table->objectName().toLower(), table);
    m_sources.insert(name.toLower(), source);
    table->setRegistry(this);
    return source;
}

Table *DataRegistry::table(const QString &name) const { return m_tables.value(name.toLower()); }

DataSource *DataRegistry::dataSource(const QString &name) const
{
    return m_sources.value(name.toLower());
}

DataSource *findDataSource(const QString &name, const DataRegistry *first, const Table *table)
{
    // Looks in the given registry first, then falls back to the table's own registry.
    if (first)
        if (DataSource *found = first->dataSource(name))
            return found;
    if (table && table->registry())
        return table->registry()->dataSource(name);
    return nullptr;
}

FieldLink::FieldLink(QObject *parent) : QObject(parent) {}

void FieldLink::setDataSource(DataSource *source)
{
    if (source == m_source)
        return;
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        m_connections << connect(source, &DataSource::recordChanged, this, &FieldLink::refresh);
        m_connections << connect(source, &DataSource::dataSetChanged, this, &FieldLink::refresh);
        m_connections << connect(source, &DataSource::fieldChanged, this, [this](int field) {
            // Skips the echo of this link's own write.
            if (!m_writing && field == fieldIndex())
                refresh();
        });
        m_connections << connect(source, &DataSource::stateChanged, this, &FieldLink::stateChanged);
    }
    refresh();
}

void FieldLink::setFieldName(const QString &name)
{
    if (name == m_fieldName)
        return;
    m_fieldName = name;
    refresh();
}

int FieldLink::fieldIndex() const
{
    Table *t = table();
    return t && !m_fieldName.isEmpty() ? t->fieldIndex(m_fieldName) : -1;
}

QVariant FieldLink::value() const
{
    if (!active())
        return {};
    Table *t = table();
    return t->valueAt(t->recNo(), fieldIndex());
}

QString FieldLink::text() const
{
    if (!active() || table()->recNo() < 0)
        return {};
    return table()->text(m_fieldName);
}

bool FieldLink::edit()
{
    if (!active())
        return false;
    // Gives false when the table does not enter editing.
    if (!table()->isEditing())
        table()->edit();
    return table()->isEditing();
}

void FieldLink::write(const QVariant &value)
{
    if (!active())
        return;
    // A write made while a refresh is being applied, such as a control setting itself from
    // dataChanged, does not count as a user edit.
    const bool fromUser = !m_applying;
    {
        const QScopedValueRollback<bool> writing(m_writing, true);
        edit();
        table()->setValue(m_fieldName, value);
    }
    if (fromUser)
        Q_EMIT userEdited(value);
}

void FieldLink::updateRecord()
{
    if (active())
        Q_EMIT updateData();
}

void FieldLink::refresh()
{
    // Skipped during this link's own write, when no field is bound, or while the table's controls
    // are disabled.
    if (m_writing || !hasField() || table()->controlsDisabled())
        return;
    const QScopedValueRollback<bool> applying(m_applying, true);
    Q_EMIT dataChanged(value());
}

} // namespace vantrel
