#pragma once
#include "DbError.h"
#include "Field.h"
#include "base/StepGuard.h"
#include <QObject>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vantrel {

class DataRegistry;

// What keeps a record from being stored: the field at fault and a message
// for the user.
struct RecordFault {
    QString field;
    QString message;
};

// A table object: ordered field definitions, a cursor over its rows and the
// browse/edit/insert states. This class is the in-memory backend; SqlTable
// overrides the four storage hooks.
class Table : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Row = QVector<QVariant>;

    explicit Table(const QString &tableName, const FieldDefs &fields, QObject *parent = nullptr);

    QString tableName() const { return m_tableName; }
    const FieldDefs &fields() const { return m_fields; }
    int fieldIndex(const QString &name) const; // case-insensitive; -1 when absent
    const FieldDef &field(const QString &name) const;

    void open();
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }

    int recordCount() const { return int(m_rows.size()); }
    int recNo() const { return m_cursor; } // 0-based; -1 when empty
    bool eof() const { return m_eof; }
    bool isEmpty() const { return m_rows.isEmpty(); }
    void first();
    void next();
    void prior();
    void last();
    bool moveTo(int index);
    // Moves to the first row whose field equals value (whole value, case-sensitive).
    bool locate(const QString &fieldName, const QVariant &value);

    void append();
    void edit();
    void post();
    void cancel();
    void remove();
    void refresh();

    QVariant value(const QString &fieldName) const;
    QVariant valueAt(int row, int column) const;
    bool isNull(const QString &fieldName) const;
    QString text(const QString &fieldName) const;
    qint64 asInt64(const QString &fieldName) const; // empty reads as 0
    int asInt(const QString &fieldName) const;
    double asFloat(const QString &fieldName) const; // empty reads as 0.0
    void setValue(const QString &fieldName, const QVariant &value);

    // A check of the current record's values; post() refuses a record it
    // finds fault with, and editors ask it before they store.
    std::function<std::optional<RecordFault>(const Table &)> recordCheck;

    // Suspends the bound controls: views keep what they show until the
    // matching enableControls(), which brings them up to date once.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // The rows as they are now; shared, so a view can keep a frozen copy.
    const QVector<Row> &rows() const { return m_rows; }

    // The window's registry that holds this table, if any.
    DataRegistry *registry() const { return m_registry; }
    void setRegistry(DataRegistry *registry) { m_registry = registry; }

    // Makes this table the detail of master: it holds the rows whose
    // detailField equals the master's id and follows every move of the master.
    void setMaster(Table *master, const QString &detailField);
    Table *master() const { return m_master; }
    QString detailField() const { return m_detailField; }
    QVariant masterKey() const;

Q_SIGNALS:
    void afterInsert(vantrel::Table *table);
    void afterScroll(vantrel::Table *table);
    void rowsReset();             // rows were loaded, added or removed
    void currentChanged(int row); // the cursor moved
    void stateChanged(vantrel::Table::State state);
    void fieldChanged(int row, int field); // one stored value changed
    void controlsSuspended();
    void controlsResumed();

protected:
    // Storage hooks. In memory the rows are their own store: re-reading
    // keeps them, closing drops them, and the hooks have nothing to store.
    virtual QVector<Row> loadRows() { return m_rows; }
    virtual void storeInsert(Row &) {}
    // Stores the fields listed in `changed` (column indexes) of an edited row.
    virtual void storeUpdate(const Row &, const QVector<int> &changed) { Q_UNUSED(changed) }
    virtual void storeDelete(const Row &) {}
    // The row as it is stored now, with what others wrote since it was read;
    // nothing when the store keeps no other copy or the row is gone.
    virtual std::optional<Row> storedRow(const Row &) { return std::nullopt; }
    QVariant convert(int column, const QVariant &v) const;

private:
    void requireOpen(const char *what) const;
    void requireBrowse();
    void setCursor(int index);
    void rowsReplaced(int index);
    void setState(State state);
    void reportChangedFields(const Row &before);
    void reload(int keepIndex);
    void masterMoved();

    QString m_tableName;
    FieldDefs m_fields;
    State m_state = State::Inactive;
    QVector<Row> m_rows;
    Row m_backup;       // the row as it was before edit
    QVector<int> m_set; // the fields given a value since edit
    int m_cursor = -1;
    bool m_eof = true;
    int m_disableCount = 0;
    Table *m_master = nullptr;
    QString m_detailField;
    QVariant m_followedKey; // the master key the rows were loaded for
    DataRegistry *m_registry = nullptr;
};

} // namespace vantrel
