/*
 * Brings a value into the storage form of its field's type. Integer-like types, Boolean included,
 * become qint64. Float becomes double, DateTime becomes days through daysFromStored, and any other
 * type becomes text. A null value stays null, and a value the type cannot take raises DbError
 * naming the value and the field.
 */
#include "FieldValue.h"
#include "DateTime.h"
#include "DbError.h"

namespace vantrel {

QVariant fieldValue(const FieldDef &f, const QVariant &v)
{
    if (v.isNull())
        return {};
    bool ok = true;
    switch (f.type) {
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::AutoInc:
    case FieldType::Boolean: {
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
            return {};
        // A double is truncated toward zero, so 2.9 becomes 2 and -2.9 becomes -2. Other kinds go
        // through toLongLong, which sets ok.
        const qint64 n = v.typeId() == QMetaType::Double ? qint64(v.toDouble()) : v.toLongLong(&ok);
        if (!ok)
            throw DbError(QStringLiteral("'%1' nem érvényes egész szám a(z) '%2' mezőben")
                              .arg(v.toString(), f.name));
        return n;
    }
    case FieldType::Float: {
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
            return {};
        const double d = v.toDouble(&ok);
        if (!ok)
            throw DbError(QStringLiteral("'%1' nem érvényes szám a(z) '%2' mezőben")
                              .arg(v.toString(), f.name));
        return d;
    }
    case FieldType::DateTime: {
        const QVariant d = daysFromStored(v);
        // Blank text throws here, unlike the number types, because daysFromStored returns empty
        // for blank text.
        if (d.isNull())
            throw DbError(QStringLiteral("'%1' nem érvényes dátum és idő a(z) '%2' mezőben")
                              .arg(v.toString(), f.name));
        return d;
    }
    default: return v.toString();
    }
}

} // namespace vantrel
