/*
 * Record-level operations for a table editor. They check required fields, store a record after
 * resolving relative folder fields, and cancel an edit by reloading the table and finding the
 * edited record again. They also build field texts, resolving lookup values, for the delete
 * confirmation. Deleting either removes the record or, when the table has a Rontott field, marks
 * it and reopens the table on a neighbour.
 */
#include "RecordCommands.h"
#include "base/UserInteraction.h"
#include "db/Columns.h"
#include "db/DataLink.h"
#include "db/DateTime.h"
#include "db/Table.h"
#include <QDir>
#include <QLocale>
#include <QScopeGuard>
#include <optional>

namespace vantrel {

int firstMissingRequired(const Table &table)
{
    const FieldDefs &fields = table.fields();
    // Returns the index of the first required field whose text is empty, or -1 when all are
    // filled.
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].required && table.text(fields[i].name).isEmpty())
            return i;
    return -1;
}

QString missingFieldMessage(const FieldDef &field)
{
    return field.displayLabel() + QStringLiteral("\rNem adott meg egy szükséges adatot!");
}

void makeFoldersAbsolute(Table &table)
{
    for (const FieldDef &field : table.fields()) {
        // Only fields whose lookupKeyFields equals kDirectoryMarker hold folders.
        if (field.lookupKeyFields != kDirectoryMarker)
            continue;
        const QString folder = table.text(field.name);
        // Relative paths are resolved against the current working directory. For example, with cwd
        // /srv/app, "data/../logs" becomes "/srv/app/logs" in native separators.
        if (!folder.isEmpty() && QDir::isRelativePath(folder))
            table.setValue(field.name, QDir::toNativeSeparators(QDir::cleanPath(
                                           QDir::current().absoluteFilePath(folder))));
    }
}

QString storeRecord(Table &table)
{
    try {
        makeFoldersAbsolute(table);
        table.post();
        table.refresh();
        return {};
    } catch (const std::exception &e) {
        const QString message =
            QStringLiteral("Nem sikerült tárolni az adatot.\r\r") + errorText(e);
        // After a failed post the table goes back into edit mode, so the user's input stays
        // editable. An error here is dropped in favour of the post's message.
        try {
            if (!table.isEditing())
                table.edit();
        } catch (const std::exception &) {
            // The message above says what went wrong.
        }
        return message;
    }
}

void cancelRecord(Table &table)
{
    table.disableControls();
    // Controls are enabled again even when reopening or locating throws.
    const auto resume = qScopeGuard([&table] { table.enableControls(); });
    qint64 edited = -1;
    // The id is remembered only for an existing record in Edit state. Inserts, and tables without
    // an id column, end on the last record.
    if (table.state() == Table::State::Edit && table.fieldIndex(Col::id) >= 0)
        edited = table.asInt64(Col::id);
    try {
        table.cancel();
    } catch (const std::exception &) {
        // Reopening below puts the table right whatever the cancel left.
    }
    table.close();
    table.open();
    if (edited == -1)
        table.last();
    else
        table.locate(Col::id, edited);
}

static QString plainText(const QVariant &v)
{
    if (v.isNull())
        return {};
    // Doubles are written with 15 significant digits, so lookup keys compare as the same text
    // whatever their stored form.
    return v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 15) : v.toString();
}

// The text a field shows: numbers and dates the user's way.
static QString displayText(const Table &table, const FieldDef &field)
{
    const QVariant v = table.value(field.name);
    if (v.isNull())
        return {};
    switch (field.type) {
    case FieldType::Float: return QLocale().toString(v.toDouble(), 'g', 15);
    case FieldType::DateTime:
        return QLocale().toString(fromDays(v.toDouble()), QLocale::ShortFormat);
    default: return plainText(v);
    }
}

// The lookup list's text for a value; nothing when the list cannot be searched.
static std::optional<QString> lookupText(const Table &table, const FieldDef &field,
                                         const QString &plain)
{
    const Table *list = table.registry() ? table.registry()->table(field.lookupDataSet) : nullptr;
    const int key = list ? list->fieldIndex(field.lookupKeyFields) : -1;
    const int result = list ? list->fieldIndex(field.lookupResultField) : -1;
    // nullopt means no registry, no list table, or a missing key or result field. FieldText then
    // shows the plain text. A list that is searched but has no matching row gives an empty text.
    if (key < 0 || result < 0)
        return std::nullopt;
    for (int r = 0; r < list->recordCount(); ++r)
        if (plainText(list->valueAt(r, key)) == plain)
            return plainText(list->valueAt(r, result));
    return QString();
}

QString FieldText(const Table &table, const FieldDef &field)
{
    try {
        if (field.lookupDataSet.isEmpty())
            return displayText(table, field);
        const QString plain = table.text(field.name);
        return lookupText(table, field, plain).value_or(plain);
    } catch (const std::exception &) {
        return {};
    }
}

QString deleteConfirmation(const Table &table)
{
    QString text = QStringLiteral("Biztos benne?\rTényleg törölni akarja?\r\r");
    int lines = 0;
    for (const FieldDef &field : table.fields()) {
        if (!field.visible || table.text(field.name).isEmpty())
            continue;
        text += field.displayLabel() + QStringLiteral(": ") + FieldText(table, field)
                + QLatin1Char('\r');
        // The check runs after the line is added, so the text can pass 512 characters by one line.
        if (++lines == 6 || text.size() > 512)
            break;
    }
    return text;
}

bool DeleteRecord(Table &table, UserInteraction &ui)
{
    const UserInteraction::Button answer =
        ui.ask({deleteConfirmation(table), QStringLiteral("Record törlés!"),
                UserInteraction::Yes | UserInteraction::No | UserInteraction::Cancel,
                UserInteraction::No, UserInteraction::Icon::None, UserInteraction::Owner::None});
    if (answer != UserInteraction::Yes)
        return false;
    const QString mark = QStringLiteral("Rontott");
    // Without the mark field the record is removed outright. Otherwise it is marked and posted,
    // and the record stays in the table.
    if (table.fieldIndex(mark) < 0) {
        table.remove();
        return true;
    }
    table.edit();
    table.setValue(mark, true);
    table.post();
    const int marked = table.recNo();
    // The record after the marked one, or the one before it when the marked record is last, is
    // remembered by its first field's text. After reopening, locate goes to the first record
    // holding that text.
    table.next();
    if (table.recNo() == marked)
        table.prior();
    const QString firstField = table.fields().first().name;
    const QString standOn = table.text(firstField);
    table.close();
    table.open();
    table.locate(firstField, standOn);
    return true;
}

} // namespace vantrel
