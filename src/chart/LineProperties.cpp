#include "LineProperties.h"

namespace vantrel {

FieldDefs linePropertiesFields()
{
    const auto boolean = [](const char *name) {
        return FieldDef{QString::fromLatin1(name), FieldType::Boolean, 0};
    };
    return {
        intField(QStringLiteral("Color")),
        intField(QStringLiteral("LineStyle")),
        intField(QStringLiteral("LineWidth")),
        boolean("LeftAxis"),
        floatField(QStringLiteral("Offset")),
        boolean("Smooth"),
        intField(QStringLiteral("Average")),
        floatField(QStringLiteral("TimeOffset")),
        boolean("Emphasized"),
        boolean("Stair"),
        boolean("Invert"),
        intField(QStringLiteral("GStyle")),
    };
}

// The dialog's fields carry the names of the line's columns; letter case
// aside ("Emphasized" is the column EmphaSized), they match one to one.
void loadLineProperties(const Table &lines, Table &dialog)
{
    if (!dialog.isOpen())
        dialog.open();
    dialog.append();
    for (const FieldDef &f : dialog.fields()) {
        const QVariant v = lines.value(f.name);
        if (f.type == FieldType::Boolean && !v.isNull())
            dialog.setValue(f.name, qint64(v.toLongLong() != 0 ? 1 : 0));
        else
            dialog.setValue(f.name, v);
    }
    dialog.post();
}

bool storeLineProperties(const Table::Row &loaded, const Table &dialog, Table &lines)
{
    const FieldDefs &fields = dialog.fields();
    bool wrote = false;
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant now = dialog.valueAt(dialog.recNo(), i);
        const QVariant before = i < loaded.size() ? loaded[i] : QVariant();
        if (now.isNull() == before.isNull() && (now.isNull() || now == before))
            continue;
        if (!lines.isEditing())
            lines.edit();
        lines.setValue(fields[i].name, fields[i].type == FieldType::Boolean && !now.isNull()
                                           ? QVariant(qint64(now.toLongLong() != 0 ? 1 : 0))
                                           : now);
        wrote = true;
    }
    if (wrote)
        lines.post();
    return wrote;
}

} // namespace vantrel
