#pragma once
#include <QList>
#include <QString>

namespace vantrel {

// Field types of the data-access layer. The names follow the layer's own
// vocabulary because the upgrade rules compare them pairwise.
enum class FieldType {
    String,     // 8-bit text of a declared size
    WideString, // Unicode text of a declared size
    Integer,    // 32-bit integer
    Boolean,
    Float,    // IEEE double
    DateTime, // days since 1899-12-30, time of day as fraction
    Blob,
    Memo,
    WideMemo,
    LargeInt, // 64-bit integer
    AutoInc,
    Unknown,
};

enum class FieldKind { Data, Calculated, Lookup };

struct FieldDef {
    QString name;
    FieldType type = FieldType::WideString;
    // The declared size of a text column, in characters. It shapes the
    // schema and the editors; a longer text is still stored whole.
    int size = 0;
    QString label{};      // display label; empty means the field name
    int displayWidth = 0; // in characters; 0 means the view's default
    bool visible = true;
    bool required = false;
    FieldKind kind = FieldKind::Data;
    int tag = 0;
    // Lookup settings name the list of offered values. Without a lookup
    // table, lookupKeyFields "Directory" or "FileName" asks editors for a
    // folder or file picker (lookupResultField then holds the file filter).
    QString lookupDataSet{};
    QString lookupKeyFields{};
    QString lookupResultField{};

    QString displayLabel() const { return label.isEmpty() ? name : label; }
    bool isText() const { return type == FieldType::String || type == FieldType::WideString; }
};

using FieldDefs = QList<FieldDef>;

// The lookupKeyFields values that ask for a folder and a file picker.
inline const QString kDirectoryMarker = QStringLiteral("Directory");
inline const QString kFileNameMarker = QStringLiteral("FileName");

// Short builders keep the table declarations readable.
inline FieldDef wideStr(const QString &n, int size) { return {n, FieldType::WideString, size}; }
inline FieldDef largeInt(const QString &n) { return {n, FieldType::LargeInt, 0}; }
inline FieldDef intField(const QString &n) { return {n, FieldType::Integer, 0}; }
inline FieldDef floatField(const QString &n) { return {n, FieldType::Float, 0}; }
inline FieldDef dateTimeField(const QString &n) { return {n, FieldType::DateTime, 0}; }

} // namespace vantrel
