/*
 * Turns field definitions into the record editor's layout without touching any widget.
 * layoutRecord walks the fields in order and asks chooseEditor which editor each visible data
 * field gets. It sizes each editor with editorSize from the size the caller reports for it, then
 * stacks the editors in one column beside the button panel. What the form found by name comes in
 * through LayoutLookups and the own-size callback, so the same fields and lookups always give the
 * same layout.
 */
#include "RecordLayout.h"

namespace vantrel {

EditorChoice chooseEditor(const FieldDef &field, const LayoutLookups &lookups)
{
    // A lookup field becomes a drop-down only when both data sources were found. With its list
    // missing it gets plain text, and with the table's own source missing it falls through to the
    // rows below like any other field.
    if (!field.lookupDataSet.isEmpty() && lookups.ownSourceFound) {
        if (lookups.listFields && lookups.listFields(field))
            return {EditorKind::LookupCombo};
        return {EditorKind::LineEdit};
    }
    // The markers live in the lookup key setting, so they are reached only when the field was not
    // taken as a lookup above.
    if (field.lookupKeyFields == kFileNameMarker)
        return {EditorKind::FilePicker};
    if (field.lookupKeyFields == kDirectoryMarker)
        return {EditorKind::DirectoryPicker};
    switch (field.type) {
    case FieldType::Integer:
        if (field.tag == 0)
            return {EditorKind::Spin};
        if (field.tag == 2)
            return {EditorKind::ColorCombo};
        // Integers with any other tag get a line edit that carries no object name.
        return {EditorKind::LineEdit, false};
    case FieldType::Boolean: return {EditorKind::CheckBox};
    case FieldType::Float: return {EditorKind::Calculator};
    case FieldType::DateTime:
        if (field.tag == 1)
            return {EditorKind::DateTimeEdit};
        if (field.tag == 2)
            return {EditorKind::TimeEdit};
        return {EditorKind::DateEdit};
    case FieldType::Memo:
    case FieldType::WideMemo: return {EditorKind::Memo};
    // Other types go by size: a 50-character string gets a memo, a 40-character one a line edit.
    default: return {field.size > 40 ? EditorKind::Memo : EditorKind::LineEdit};
    }
}

int displayWidthOf(const FieldDef &field)
{
    if (field.displayWidth > 0)
        return field.displayWidth;
    return field.isText() ? field.size : 10;
}

// The display width of the first field that the lookup result setting names.
static int listWidth(const FieldDef &field, const LayoutLookups &lookups)
{
    const FieldDefs *list = lookups.listFields ? lookups.listFields(field) : nullptr;
    if (!list)
        return 0;
    // Only the first name of a semicolon-separated result setting counts, matched without regard
    // to case. With no list or no match the list adds no width.
    const QString first = field.lookupResultField.section(QLatin1Char(';'), 0, 0).trimmed();
    for (const FieldDef &f : *list)
        if (f.name.compare(first, Qt::CaseInsensitive) == 0)
            return displayWidthOf(f);
    return 0;
}

QSize editorSize(EditorKind kind, const FieldDef &field, const QSize &own,
                 const LayoutLookups &lookups)
{
    const int chars = displayWidthOf(field) * 8;
    switch (kind) {
    case EditorKind::Memo: {
        // A sized field gets one row per started 40 characters, capped at four: size 100 gives 3
        // rows, 54 pixels high. A size of 0 gives five rows.
        const int rows = field.size == 0 ? 5 : qMin(field.size / 40 + 1, 4);
        return {320, rows * 18};
    }
    case EditorKind::LookupCombo:
        // Example: size 6 with a 30-character list column gives (6 + 30) * 8 = 288 pixels.
        return {((field.size == 0 ? 10 : field.size) + listWidth(field, lookups)) * 8,
                own.height()};
    case EditorKind::DateEdit:
    case EditorKind::TimeEdit: return own;
    case EditorKind::DateTimeEdit: return {own.width() + 12, own.height()};
    case EditorKind::CheckBox: return {own.width() * 2, own.height()};
    default: // text, number, spin, colour and picker editors
        // Eight pixels per character, so a 20-character text field is 160 wide.
        return {chars, own.height()};
    }
}

QString editorName(const QString &fieldName)
{
    QString name = fieldName.toUpper();
    for (QChar &c : name)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_')))
            c = QLatin1Char('_');
    return name;
}

RecordLayout layoutRecord(const FieldDefs &fields, const LayoutLookups &lookups,
                          const std::function<QSize(EditorKind, const FieldDef &)> &ownSize)
{
    RecordLayout layout;
    layout.controlTop = kFirstControlTop;
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef &field = fields[i];
        if (!field.visible || field.kind != FieldKind::Data)
            continue;
        PlacedEditor placed;
        placed.field = i;
        // The label sits 2 pixels below its editor's top, and the next editor starts 4 pixels
        // below this one.
        placed.labelTop = layout.controlTop + 2;
        placed.choice = chooseEditor(field, lookups);
        const EditorKind kind = placed.choice.kind;
        placed.labelShown = kind != EditorKind::CheckBox;
        if (placed.choice.named)
            placed.name = editorName(field.name);
        const QSize size = editorSize(kind, field, ownSize(kind, field), lookups);
        placed.geometry = QRect(QPoint(kControlLeft, layout.controlTop), size);
        layout.controlTop += size.height() + 4;
        layout.controlWidth = qMax(layout.controlWidth, size.width());
        // Focus starts on the first editor only when that editor is not a drop-down or picker;
        // otherwise firstControl stays -1.
        if (layout.editors.isEmpty() && kind != EditorKind::LookupCombo
            && kind != EditorKind::FilePicker && kind != EditorKind::DirectoryPicker)
            layout.firstControl = 0;
        layout.editors << placed;
    }
    const int helpBottom = kHelpBtn.top() + kHelpBtn.height() + 10;
    // The client height is 103 (help button bottom 93 plus 10) while that exceeds the editors'
    // bottom, and otherwise the editors' bottom plus 10. A bottom of 100 gives 103; a bottom of
    // 103 gives 113.
    layout.form = QSize(kBtnPanelWidth + layout.controlWidth + 150,
                        helpBottom > layout.controlTop ? helpBottom : layout.controlTop + 10);
    return layout;
}

QPoint centredPosition(const QSize &screen, const QSize &form)
{
    return {(screen.width() - form.width()) / 2, (screen.height() - form.height()) / 2};
}

QString editorCaption(bool newRecord, const QString &tablaName)
{
    return (newRecord ? QStringLiteral("Új ") : QStringLiteral("Egy ")) + tablaName
           + QStringLiteral(" adat");
}

} // namespace vantrel
