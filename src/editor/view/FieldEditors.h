#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QVariant>
#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QKeyEvent;
class QPlainTextEdit;
class QSpinBox;

namespace vantrel {

class DataSource;
class DirectoryEdit;
class FieldLink;
class FilenameEdit;

// Stored colours are COLORREF numbers (red in the low byte); a top byte of
// 0xFF names a system colour, shown through the palette.
QColor colorFromRef(qint64 ref, const QPalette &palette = QPalette());
qint64 colorRefOf(const QColor &color);

// Shows `rows` entries of a drop-down's list at a time, also in styles that
// would otherwise open the whole list over the screen.
void showRows(QComboBox *combo, int rows);
// Keeps a drop-down's list as wide as its widest entry, whatever the width
// of the drop-down itself. Call it once its model is set.
void listFitsContent(QComboBox *combo);

// A line edit for a floating-point number written the user's way ("1,5" in
// Hungarian). Empty text is no value.
class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberEdit(QWidget *parent = nullptr);
    // A double, or an empty value for empty text. Throws DbError when the
    // text is not a whole number yet ("-", "1e").
    QVariant value() const;
    void setValue(const QVariant &value);
};

// The colour lists of the colour pickers: the X11 colours in the X11 order,
// and the 16 colours of HTML 4 named in Hungarian.
enum class ColorList { X11, Html4 };

// The colours of a list by name (or swatches alone); a colour number outside
// the list is shown as an entry of its own, and the last entry asks for any
// colour. When clearable, the Delete key empties it.
class ColorCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ColorCombo(QWidget *parent = nullptr, ColorList colors = ColorList::X11,
                        bool showNames = true);
    bool clearable = false;
    QVariant colorValue() const { return m_value; } // the COLORREF number, or empty
    void setColorValue(const QVariant &ref);
    // Asks for a custom colour; an invalid colour means cancelled.
    // Replaceable, so the dialog can be answered without a screen.
    std::function<QColor(const QColor &start)> chooser;

Q_SIGNALS:
    void colorChosen(); // the user picked an entry or a custom colour, or emptied it

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void choose(int index);
    bool m_showNames;
    QVariant m_value;
    int m_customIndex = -1; // the entry holding a value outside the list
};

// The bond between one editor and one field. The editor shows the field of
// the current record; only the user's input is written back, never a value
// the editor has just been given.
//
// A check box, a combo box, a spin box and the date and time editors write
// each change at once. Text editors (line, multi-line, number) write when the
// user finishes: Return in a line editor, the focus moving to another control
// of the window, or FieldLink::updateRecord(); their first keystroke puts the
// table into editing.
//
// When the table refuses the user's input, writeFailed() carries the reason:
// a text editor keeps the input and takes the focus back, the others show
// the field's value again. updateRecord() throws instead.
class FieldBinding : public QObject {
    Q_OBJECT
public:
    FieldLink *link() const { return m_link; }

Q_SIGNALS:
    void writeFailed(const QString &message);

protected:
    FieldBinding(QWidget *editor, DataSource *source, const QString &field);
    // Called with the field's value whenever the record or the field changes.
    virtual void show(const QVariant &value) = 0;
    void showField();
    // Writes the user's value; false (and writeFailed) when refused.
    bool tryWrite(const QVariant &value);
    bool showing() const { return m_showing; }

private:
    void apply(const QVariant &value);
    FieldLink *m_link;
    bool m_showing = false;
};

FieldBinding *bindField(QLineEdit *editor, DataSource *source, const QString &field);
FieldBinding *bindField(NumberEdit *editor, DataSource *source, const QString &field);
FieldBinding *bindField(QPlainTextEdit *editor, DataSource *source, const QString &field);
FieldBinding *bindField(QSpinBox *editor, DataSource *source, const QString &field);
FieldBinding *bindField(QDoubleSpinBox *editor, DataSource *source, const QString &field);
FieldBinding *bindField(QCheckBox *editor, DataSource *source, const QString &field);
FieldBinding *bindField(ColorCombo *editor, DataSource *source, const QString &field);
// Date, date-and-time and time editors; the field holds days. An editor
// showing a date stands for no value with its minimum, shown blank, and
// shows day 0 (a date never set) blank as well; a time editor shows no value
// as midnight. Month and day names, in the editor and its calendar, are
// Hungarian. With backspaceClears, Backspace empties the field.
FieldBinding *bindField(QDateTimeEdit *editor, DataSource *source, const QString &field,
                        bool backspaceClears = false);

// Folder and file pickers write their text whenever it changes: typed,
// chosen in the dialog, or shown from the record. The folder picker writes
// every change, also a value it has just been shown (a record whose folder
// differs from the picker's text puts the table into editing), and its
// text, however it came, is where its dialog starts; the file picker
// writes only a text that differs from the field's. A write the table
// refuses throws to whoever changed the text, instead of writeFailed().
// When the focus leaves, the record is updated; should that fail, the
// picker takes the focus back without a word.
FieldBinding *bindField(DirectoryEdit *editor, DataSource *source, const QString &field);
FieldBinding *bindField(FilenameEdit *editor, DataSource *source, const QString &field);

// A drop-down of the rows of a lookup list: shows the list's listField, and
// choosing a row writes that row's keyField value into the field. A value
// that no row holds shows as no choice. With deleteClears, the Delete key
// empties the field.
FieldBinding *bindLookup(QComboBox *editor, DataSource *source, const QString &field,
                         DataSource *list, const QString &keyField, const QString &listField,
                         bool deleteClears = false);
// A drop-down whose entries carry the values (their item data), such as a
// list of pictures.
FieldBinding *bindItems(QComboBox *editor, DataSource *source, const QString &field);

// A multi-line editor of a one-line text: Return and Enter put no line
// break in it but go on to the window, as they do from a line editor (a
// dialog's default button takes them).
void keepOnOneLine(QPlainTextEdit *editor);

// Posts each of the user's changes at once, instead of leaving it pending
// in the record.
void postAtOnce(FieldBinding *binding);

} // namespace vantrel
