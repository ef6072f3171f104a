#pragma once
#include "db/Field.h"
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

namespace vantrel {

// The record editor's layout, worked out from the field definitions alone:
// which editor each field gets, where it goes and how big the form is. The
// form only creates the widgets and puts them where this says.

enum class EditorKind {
    LookupCombo, // drop-down of a lookup list, bound through the table's own data source
    LineEdit,    // single-line text
    Memo,        // multi-line text
    FilePicker,
    DirectoryPicker,
    Spin,
    ColorCombo,
    CheckBox,     // captioned with the display label; the label is hidden
    Calculator,   // floating-point number
    DateEdit,     // date with a drop-down calendar
    DateTimeEdit, // date and time
    TimeEdit,
};

struct EditorChoice {
    EditorKind kind;
    bool named = true; // the label's focus control, named after the field
};

// What the form found by name before laying out.
struct LayoutLookups {
    bool ownSourceFound = false; // the edited table's own data source
    // The fields of a lookup field's list when the list's data source was
    // found; null when it was not.
    std::function<const FieldDefs *(const FieldDef &lookupField)> listFields;
};

// The first matching row of the editor choice: lookups and the "FileName"
// and "Directory" markers before the field types.
EditorChoice chooseEditor(const FieldDef &field, const LayoutLookups &lookups);

// The display width in characters: the declared one, else the field's
// size for text and 10 for the rest.
int displayWidthOf(const FieldDef &field);

// An editor's size; `own` is the size the editor would take by itself.
QSize editorSize(EditorKind kind, const FieldDef &field, const QSize &own,
                 const LayoutLookups &lookups);

// Editor object name: the field name upper-cased, every character other
// than 0-9, A-Z and "_" replaced by "_" ("Név 1" gives "N_V_1").
QString editorName(const QString &fieldName);

inline constexpr int kControlLeft = 112;
inline constexpr int kFirstControlTop = 8;
inline constexpr int kLabelLeft = 8;
inline constexpr int kLabelWidth = 100;
inline constexpr int kBtnPanelWidth = 101;
inline constexpr QRect kOkBtn{4, 8, 88, 29};
inline constexpr QRect kEscBtn{4, 36, 88, 29};
inline constexpr QRect kHelpBtn{4, 64, 88, 29};
inline constexpr QPoint kStatusLabel{8, 292};

struct PlacedEditor {
    int field; // index into the table's fields
    EditorChoice choice;
    QString name;   // object name; empty when unnamed
    QRect geometry; // in the scroll box
    int labelTop;   // the label: kLabelLeft, labelTop, kLabelWidth wide
    bool labelShown;
};

struct RecordLayout {
    QList<PlacedEditor> editors; // field order; hidden, calculated and lookup fields skipped
    int firstControl = -1;       // index into editors of the one focused first; -1 none
    int controlWidth = 0;        // widest editor
    int controlTop = 0;          // below the last editor
    QSize form;                  // width and client height
};

// Lays out every visible data field; ownSize gives an editor kind's own size
// for a field.
RecordLayout layoutRecord(const FieldDefs &fields, const LayoutLookups &lookups,
                          const std::function<QSize(EditorKind, const FieldDef &)> &ownSize);

// Top-left corner that centres a form on the screen, divisions rounding
// toward zero.
QPoint centredPosition(const QSize &screen, const QSize &form);

// "Új LoadTable adat" when appending, "Egy LoadTable adat" when editing.
QString editorCaption(bool newRecord, const QString &tablaName);

} // namespace vantrel
