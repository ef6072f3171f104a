/*
 * Copies a chart line's edited columns into a one-row dialog table and writes the changes back.
 * The list of edited columns fixes one order: dialog field i edits column i. Loading and storing
 * both index by that position, so the dialog table must have been built from linePropertiesFields.
 * Loading turns any non-null Boolean into 1 or 0. Storing compares each dialog value with the row
 * as it was loaded and writes only the fields that differ, entering edit mode and posting at most
 * once.
 */
#include "LineProperties.h"
#include "db/Columns.h"

namespace vantrel {

namespace {
struct EditedColumn {
    QString column;
    FieldType type;
};
} // namespace

// The line's columns the dialog edits, in the dialog's order; a Boolean
// stands for the line's 1/0 column.
static QList<EditedColumn> editedColumns()
{
    return {
        {LineCol::Color, FieldType::Integer},      {LineCol::LineStyle, FieldType::Integer},
        {LineCol::LineWidth, FieldType::Integer},  {LineCol::LeftAxis, FieldType::Boolean},
        {LineCol::Offset, FieldType::Float},       {LineCol::Smooth, FieldType::Boolean},
        {LineCol::Average, FieldType::Integer},    {LineCol::TimeOffset, FieldType::Float},
        {LineCol::EmphaSized, FieldType::Boolean}, {LineCol::Stair, FieldType::Boolean},
        {LineCol::Invert, FieldType::Boolean},     {LineCol::GStyle, FieldType::Integer},
    };
}

// The dialog's fields carry the names of the columns they edit, but for
// the emphasis flag, which the dialog spells Emphasized.
FieldDefs linePropertiesFields()
{
    FieldDefs fields;
    for (const EditedColumn &c : editedColumns())
        fields.append(
            {c.column == LineCol::EmphaSized ? QStringLiteral("Emphasized") : c.column, c.type, 0});
    return fields;
}

void loadLineProperties(const Table &lines, Table &dialog)
{
    if (!dialog.isOpen())
        dialog.open();
    // Each call appends a new row, which becomes the dialog's current record.
    dialog.append();
    const QList<EditedColumn> columns = editedColumns();
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant v = lines.value(columns[i].column);
        // The field name is read from the dialog by position, because the emphasis field's name
        // differs from its column.
        const QString &field = dialog.fields()[i].name;
        // A null value stays null, so an empty column leaves the box neither ticked nor cleared.
        if (columns[i].type == FieldType::Boolean && !v.isNull())
            dialog.setValue(field, qint64(v.toLongLong() != 0 ? 1 : 0));
        else
            dialog.setValue(field, v);
    }
    dialog.post();
}

bool storeLineProperties(const Table::Row &loaded, const Table &dialog, Table &lines)
{
    const QList<EditedColumn> columns = editedColumns();
    bool wrote = false;
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant now = dialog.valueAt(dialog.recNo(), i);
        // A loaded row shorter than the column list counts its missing entries as null.
        const QVariant before = i < loaded.size() ? loaded[i] : QVariant();
        // A field is skipped when both values are null, or when neither is null and they are
        // equal. For example, null before and 0 now is written, while 1 before and 1 now is
        // skipped.
        if (now.isNull() == before.isNull() && (now.isNull() || now == before))
            continue;
        // The line enters edit mode only at its first real change, so an unchanged line is never
        // edited.
        if (!lines.isEditing())
            lines.edit();
        lines.setValue(columns[i].column, columns[i].type == FieldType::Boolean && !now.isNull()
                                              ? QVariant(qint64(now.toLongLong() != 0 ? 1 : 0))
                                              : now);
        wrote = true;
    }
    if (wrote)
        lines.post();
    return wrote;
}

} // namespace vantrel
