/*
 * Implements the table object's cursor, states and edit cycle over an in-memory vector of rows,
 * and calls the storage hooks where rows are loaded, inserted, updated or deleted. open() and
 * reload() fill m_rows through loadRows(). Navigation first posts any pending edit through
 * requireBrowse(), then moves m_cursor and signals the move. edit() or append() enter an editing
 * state, and setValue() converts and records each written column. post() validates, hands the row
 * to the store and returns to Browse, while cancel() restores or drops it. A detail table reloads
 * whenever its master's id differs from the key it last loaded for.
 */
#include "Table.h"
#include "Columns.h"
#include "DateTime.h"
#include "FieldValue.h"

namespace vantrel {

Table::Table(const QString &tableName, const FieldDefs &fields, QObject *parent)
    : QObject(parent), m_tableName(tableName), m_fields(fields)
{
}

int Table::fieldIndex(const QString &name) const
{
    // A linear scan in declaration order, so when two names differ only in case, the first one
    // wins.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const FieldDef &Table::field(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("%1: Nincs '%2' nevű mező").arg(objectName(), name));
    return m_fields[i];
}

void Table::requireOpen(const char *what) const
{
    if (!isOpen())
        throw DbError(QStringLiteral("%1: Zárt adathalmazon nem végezhető el: %2")
                          .arg(objectName(), QString::fromLatin1(what)));
}

// Moving the cursor while editing stores the edit first. If post() throws (a required field is
// empty or the record check fails), the move does not happen and the table stays in its editing
// state.
void Table::requireBrowse()
{
    if (isEditing())
        post();
}

void Table::open()
{
    if (isOpen())
        return;
    // Recorded before loading, so that masterMoved() can later tell whether the master has really
    // moved to another key.
    m_followedKey = masterKey();
    m_rows = loadRows();
    m_eof = m_rows.isEmpty();
    setState(State::Browse);
    rowsReplaced(m_rows.isEmpty() ? -1 : 0);
}

void Table::close()
{
    if (!isOpen())
        return;
    m_rows.clear();
    m_backup.clear();
    m_set.clear();
    m_eof = true;
    setState(State::Inactive);
    Q_EMIT rowsReset();
    setCursor(-1);
}

// Empty equals empty whatever its type; a value equals only an equal value.
static bool sameValue(const QVariant &a, const QVariant &b)
{
    // Example: a null int QVariant and a null string QVariant compare equal here, while a null and
    // 0 do not.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

void Table::setState(State state)
{
    // Emits only on a real change, so repeated setState(Browse) calls stay silent.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void Table::reportChangedFields(const Row &before)
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (i < before.size() && !sameValue(before[i], m_rows[m_cursor][i]))
            Q_EMIT fieldChanged(m_cursor, i);
}

void Table::setCursor(int index)
{
    const bool moved = index != m_cursor;
    m_cursor = index;
    if (moved) {
        Q_EMIT currentChanged(m_cursor);
        Q_EMIT afterScroll(this);
    }
}

// The rows were replaced: the cursor stands on a row of the new ones before
// anyone hears of it, so no listener sees a record that is not there.
void Table::rowsReplaced(int index)
{
    // Assigned directly rather than through setCursor(), so the signals fire even when the index
    // is unchanged, because the row under it is new.
    m_cursor = index;
    Q_EMIT rowsReset();
    Q_EMIT currentChanged(m_cursor);
    Q_EMIT afterScroll(this);
}

void Table::first()
{
    requireOpen("First");
    requireBrowse();
    m_eof = m_rows.isEmpty();
    setCursor(m_rows.isEmpty() ? -1 : 0);
}

void Table::next()
{
    requireOpen("Next");
    requireBrowse();
    // On the last row the cursor stays where it is and only eof turns true; prior() clears eof
    // again.
    if (m_cursor + 1 < m_rows.size())
        setCursor(m_cursor + 1);
    else
        m_eof = true;
}

void Table::prior()
{
    requireOpen("Prior");
    requireBrowse();
    m_eof = false;
    if (m_cursor > 0)
        setCursor(m_cursor - 1);
}

void Table::last()
{
    requireOpen("Last");
    requireBrowse();
    m_eof = m_rows.isEmpty();
    // On an empty table this sets the cursor to -1.
    setCursor(int(m_rows.size()) - 1);
}

bool Table::moveTo(int index)
{
    requireOpen("MoveBy");
    requireBrowse();
    // An out-of-range index returns false without moving the cursor or changing eof.
    if (index < 0 || index >= m_rows.size())
        return false;
    m_eof = false;
    setCursor(index);
    return true;
}

bool Table::locate(const QString &fieldName, const QVariant &value)
{
    requireOpen("Locate");
    requireBrowse();
    const int column = fieldIndex(fieldName);
    if (column < 0)
        throw DbError(QStringLiteral("%1: Nincs '%2' nevű mező").arg(objectName(), fieldName));
    // The match is by text, so a stored int 5 matches the value "5"; stored nulls never match.
    const QString wanted = value.toString();
    for (int i = 0; i < m_rows.size(); ++i) {
        const QVariant &v = m_rows[i][column];
        if (!v.isNull() && v.toString() == wanted) {
            m_eof = false;
            setCursor(i);
            return true;
        }
    }
    return false;
}

void Table::append()
{
    requireOpen("Append");
    requireBrowse();
    // A new row holds one null QVariant per field.
    Row row(m_fields.size());
    if (m_master) {
        // In a detail table the link field is prefilled with the master's current id. A detail
        // field name that is not among the fields is ignored.
        const int link = fieldIndex(m_detailField);
        if (link >= 0)
            row[link] = masterKey();
    }
    m_rows.append(row);
    m_eof = false;
    // The cursor is placed before the state changes, so stateChanged listeners already find it on
    // the new row.
    m_cursor = int(m_rows.size()) - 1;
    setState(State::Insert);
    rowsReplaced(m_cursor);
    Q_EMIT afterInsert(this);
}

void Table::edit()
{
    requireOpen("Edit");
    if (isEditing())
        return;
    if (m_cursor < 0) { // editing an empty table appends, as the data layer does
        append();
        return;
    }
    // The whole row is backed up so that cancel() can restore every field. m_set starts empty to
    // collect the columns this edit touches.
    m_backup = m_rows[m_cursor];
    m_set.clear();
    setState(State::Edit);
}

void Table::post()
{
    if (!isEditing())
        return;
    Row &row = m_rows[m_cursor];
    // A validation throw here or below leaves the table in its editing state with the set values
    // kept, so the caller can correct them or cancel.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].required && row[i].isNull())
            throw DbError(
                QStringLiteral("A(z) '%1' mezőnek értéket kell adni").arg(m_fields[i].name));
    if (recordCheck)
        if (const std::optional<RecordFault> fault = recordCheck(*this))
            throw DbError(fault->message);
    const Row before = row;
    if (m_state == State::Insert) {
        // An insert always reaches the store, even when no field was set. An edit with nothing set
        // stores nothing and just returns to Browse.
        storeInsert(row);
    } else if (!m_set.isEmpty()) {
        // Only the fields given a value are written: a stored value this
        // object could not read (held as empty) stays, and so does what
        // another program wrote into the other fields since the row was
        // read. A value set equal to the one read is still written, as the
        // stored one may differ by now.
        storeUpdate(row, m_set);
        // When the store returns its current copy, that copy replaces the row, so values others
        // wrote show up. The in-memory backend returns nothing and keeps the row as it is.
        if (std::optional<Row> stored = storedRow(row))
            row = *std::move(stored);
    }
    m_backup.clear();
    m_set.clear();
    setState(State::Browse);
    reportChangedFields(before); // the store may have filled the key
}

void Table::cancel()
{
    if (m_state == State::Insert) {
        // Dropping the unposted row puts the cursor on the last row (-1 if none), not on the row
        // that was current before append().
        m_rows.removeAt(m_cursor);
        m_cursor = int(m_rows.size()) - 1;
        m_eof = m_rows.isEmpty();
        setState(State::Browse);
        rowsReplaced(m_cursor);
    } else if (m_state == State::Edit) {
        const Row edited = m_rows[m_cursor];
        m_rows[m_cursor] = m_backup;
        setState(State::Browse);
        // The restored backup is compared with the edited values, so only the fields the edit
        // really changed are reported.
        reportChangedFields(edited);
    }
    m_backup.clear();
    m_set.clear();
}

void Table::remove()
{
    requireOpen("Delete");
    // Deleting an unposted insert just discards it; nothing reaches the store.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    requireBrowse();
    if (m_cursor < 0)
        throw DbError(QStringLiteral("%1: Üres adathalmazon ez a művelet nem végezhető el")
                          .arg(objectName()));
    // The store is told first; if storeDelete() throws, the row stays in memory.
    storeDelete(m_rows[m_cursor]);
    m_rows.removeAt(m_cursor);
    m_eof = m_rows.isEmpty();
    // The cursor keeps its index and so lands on the following row. Example: 3 rows with cursor 2
    // give 2 rows with cursor 1, and deleting the only row gives -1.
    rowsReplaced(qMin(m_cursor, int(m_rows.size()) - 1));
}

void Table::reload(int keepIndex)
{
    m_followedKey = masterKey();
    m_rows = loadRows();
    m_eof = m_rows.isEmpty();
    // keepIndex is clamped into the new range: keepIndex 7 over 4 loaded rows gives 3.
    rowsReplaced(m_rows.isEmpty() ? -1 : qBound(0, keepIndex, int(m_rows.size()) - 1));
}

void Table::refresh()
{
    requireOpen("Refresh");
    requireBrowse();
    reload(m_cursor);
}

QVariant Table::value(const QString &fieldName) const
{
    const int column = fieldIndex(fieldName);
    // An unknown field throws even on a closed or empty table, where a known field reads as an
    // invalid QVariant.
    if (column < 0)
        throw DbError(QStringLiteral("%1: Nincs '%2' nevű mező").arg(objectName(), fieldName));
    if (!isOpen() || m_cursor < 0)
        return {};
    return m_rows[m_cursor][column];
}

QVariant Table::valueAt(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_fields.size())
        return {};
    return m_rows[row][column];
}

bool Table::isNull(const QString &fieldName) const { return value(fieldName).isNull(); }

QString Table::text(const QString &fieldName) const
{
    const QVariant v = value(fieldName);
    if (v.isNull())
        return {};
    // Doubles use %g with 15 significant digits: 2.0 gives "2" and 1.0/3 gives
    // "0.333333333333333".
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

qint64 Table::asInt64(const QString &fieldName) const { return value(fieldName).toLongLong(); }
int Table::asInt(const QString &fieldName) const { return int(value(fieldName).toLongLong()); }
double Table::asFloat(const QString &fieldName) const { return value(fieldName).toDouble(); }

QVariant Table::convert(int column, const QVariant &v) const
{
    return fieldValue(m_fields[column], v);
}

void Table::setValue(const QString &fieldName, const QVariant &value)
{
    const int column = fieldIndex(fieldName);
    if (column < 0)
        throw DbError(QStringLiteral("%1: Nincs '%2' nevű mező").arg(objectName(), fieldName));
    if (!isEditing())
        throw DbError(QStringLiteral("%1: Az adathalmaz nincs szerkesztés vagy beszúrás állapotban")
                          .arg(objectName()));
    const QVariant v = convert(column, value); // text is kept whole, whatever its declared size
    // Columns are recorded only in Edit, since an insert stores the whole row. Each column is
    // recorded once, and it is recorded even when the new value equals the old, so post() still
    // writes it.
    if (m_state == State::Edit && !m_set.contains(column))
        m_set << column;
    QVariant &stored = m_rows[m_cursor][column];
    // An unchanged value emits no fieldChanged.
    if (sameValue(stored, v))
        return;
    stored = v;
    Q_EMIT fieldChanged(m_cursor, column);
}

void Table::disableControls()
{
    // Calls are counted: disabling twice and enabling once keeps the controls suspended. Only the
    // first disable and the matching last enable emit a signal.
    if (m_disableCount++ == 0)
        Q_EMIT controlsSuspended();
}

void Table::enableControls()
{
    // Enable calls beyond the count are ignored.
    if (m_disableCount > 0 && --m_disableCount == 0)
        Q_EMIT controlsResumed();
}

void Table::setMaster(Table *master, const QString &detailField)
{
    m_master = master;
    m_detailField = detailField;
    // Both a scroll and a row reset of the master lead to masterMoved().
    connect(master, &Table::afterScroll, this, [this] { masterMoved(); });
    connect(master, &Table::rowsReset, this, [this] { masterMoved(); });
}

QVariant Table::masterKey() const
{
    // No master, a closed master or a master with no current row gives an invalid key.
    if (!m_master || !m_master->isOpen() || m_master->recNo() < 0)
        return {};
    return m_master->value(Col::id);
}

void Table::masterMoved()
{
    // A master move reports itself more than once; follow each key once.
    if (!isOpen() || isEditing() || masterKey() == m_followedKey)
        return;
    // The rows are reloaded for the new key, and the cursor goes to the first row.
    reload(0);
}

} // namespace vantrel
