/*
 * Binds editor widgets to one field of a data source and provides the widgets it needs: a locale
 * number entry and a colour picker that stores COLORREF-style integers. Every binding is a
 * FieldBinding owned by its editor that shows the linked field and writes user changes back.
 * TextBinding handles typed text: it puts the table into edit mode on the first keystroke, writes
 * the text on the link's updateData signal, and ends the input on Enter or focus loss.
 * ValueBinding writes each change at once and shows the field again when the write is refused.
 * Both use the showing flag so that changes made while displaying a value are not taken as user
 * edits.
 */
#include "FieldEditors.h"
#include "base/StepGuard.h"
#include "db/DataLink.h"
#include "db/DateTime.h"
#include "db/TableModel.h"
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSpinBox>

namespace vantrel {

QColor colorFromRef(qint64 ref, const QPalette &palette)
{
    // A top byte of all ones selects a palette role by the low byte (15 Button, 18 ButtonText, any
    // other Window). Otherwise the low three bytes are red, green and blue, so 0x00336699 gives
    // red 0x99, green 0x66 and blue 0x33.
    if ((ref & 0xFF000000) == 0xFF000000) {
        switch (ref & 0xFF) {
        case 15: return palette.color(QPalette::Button);
        case 18: return palette.color(QPalette::ButtonText);
        default: return palette.color(QPalette::Window);
        }
    }
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

qint64 colorRefOf(const QColor &color)
{
    // Alpha is dropped and the top byte stays zero, so the result never reads as a palette role in
    // colorFromRef.
    return qint64(color.red()) | (qint64(color.green()) << 8) | (qint64(color.blue()) << 16);
}

NumberEdit::NumberEdit(QWidget *parent) : QLineEdit(parent)
{
    // Group separators are left out so that text written by setValue passes the validator and
    // parses back: 1234.5 shows as "1234.5", never with a thousands mark.
    QLocale plain = locale();
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(plain);
    auto *validator = new QDoubleValidator(this);
    validator->setLocale(plain);
    setValidator(validator);
}

QVariant NumberEdit::value() const
{
    // Blank text reads as a null QVariant. Text the locale cannot parse throws a DbError naming
    // that text, and the binding reports it.
    const QString shown = text().trimmed();
    if (shown.isEmpty())
        return {};
    bool ok = false;
    const double number = locale().toDouble(shown, &ok);
    if (!ok)
        throw DbError(QStringLiteral("'%1' nem érvényes szám").arg(shown));
    return number;
}

void NumberEdit::setValue(const QVariant &value)
{
    // Fifteen significant digits are enough to bring the stored double back unchanged in ordinary
    // cases while hiding binary noise.
    setText(value.isNull() ? QString() : locale().toString(value.toDouble(), 'g', 15));
}

static QIcon swatch(const QColor &color)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(color);
    // The rectangle covers the outermost pixels of the 16×12 pixmap, giving the swatch a border in
    // the painter's default pen.
    QPainter(&pixmap).drawRect(0, 0, 15, 11);
    return QIcon(pixmap);
}

ColorCombo::ColorCombo(QWidget *parent, ColorList colors, bool showNames)
    : QComboBox(parent), m_showNames(showNames)
{
    setMaxVisibleItems(25);
    static const char *const html4[] = {"black", "maroon", "green", "olive",   "navy", "purple",
                                        "teal",  "gray",   "silver", "red",    "lime", "yellow",
                                        "blue",  "fuchsia", "aqua",  "white"};
    QStringList names;
    // Item data is each colour's COLORREF, which findData in setColorValue matches. The last item
    // is the chooser entry and has no data.
    if (colors == ColorList::Html4)
        for (const char *name : html4)
            names << QString::fromLatin1(name);
    else
        names = QColor::colorNames();
    for (const QString &name : std::as_const(names))
        if (name != QLatin1String("transparent"))
            addItem(swatch(QColor(name)), showNames ? name : QString(), colorRefOf(QColor(name)));
    addItem(QStringLiteral("Egyéni…"));
    // Nothing is selected until setColorValue shows a value.
    setCurrentIndex(-1);
    // Tests can replace the chooser so they get an answer without opening a dialog.
    chooser = [this](const QColor &start) { return QColorDialog::getColor(start, this); };
    // activated fires only for user picks, so setting the index in code never leads to choose.
    connect(this, &QComboBox::activated, this, &ColorCombo::choose);
}

void ColorCombo::setColorValue(const QVariant &ref)
{
    m_value = ref.isNull() ? QVariant() : QVariant(ref.toLongLong());
    if (m_value.isNull()) {
        setCurrentIndex(-1);
        return;
    }
    // A value that is already listed is selected directly. Any other value goes to the single
    // own-colour slot.
    const int listed = findData(m_value);
    if (listed >= 0 && listed != m_customIndex) {
        setCurrentIndex(listed);
        return;
    }
    const QColor color = colorFromRef(m_value.toLongLong(), palette());
    // The own-colour slot is created on first use, just before the chooser entry, so that entry
    // stays last. Later own colours reuse the slot instead of adding items.
    if (m_customIndex < 0) {
        m_customIndex = count() - 1;
        insertItem(m_customIndex, QString());
    }
    setItemIcon(m_customIndex, swatch(color));
    setItemText(m_customIndex, m_showNames ? color.name() : QString());
    setItemData(m_customIndex, m_value);
    setCurrentIndex(m_customIndex);
}

void ColorCombo::choose(int index)
{
    // The last item is the chooser entry.
    if (index == count() - 1) {
        // The dialog starts from the current colour. A null value converts to ref 0, which is
        // black.
        const QColor chosen = chooser(colorFromRef(m_value.toLongLong(), palette()));
        if (!chosen.isValid()) {
            setColorValue(m_value); // cancelled: the entry shown before
            return;
        }
        // setColorValue stores the new ref in m_value and selects the own-colour slot, or the
        // listed item when the colour is in the list.
        setColorValue(colorRefOf(chosen));
    } else {
        m_value = itemData(index);
    }
    Q_EMIT colorChosen();
}

void ColorCombo::keyPressEvent(QKeyEvent *event)
{
    // Delete empties the value only when clearable is set. Any other key gets the normal combo
    // handling.
    if (clearable && event->key() == Qt::Key_Delete) {
        setColorValue(QVariant());
        Q_EMIT colorChosen();
        return;
    }
    QComboBox::keyPressEvent(event);
}

// The binding is a child of the editor, and the link a child of the binding, so all of them are
// destroyed together with the editor.
FieldBinding::FieldBinding(QWidget *editor, DataSource *source, const QString &field)
    : QObject(editor), m_link(new FieldLink(this))
{
    m_link->setFieldName(field);
    m_link->setDataSource(source);
    connect(m_link, &FieldLink::dataChanged, this, &FieldBinding::apply);
}

void FieldBinding::apply(const QVariant &value)
{
    // m_showing stays true only while show runs. Editor signals raised by show are then ignored by
    // typed and changed.
    const QScopedValueRollback<bool> showing(m_showing, true);
    show(value);
}

void FieldBinding::showField()
{
    // Nothing is shown while the link has no field, for example before the data source is open.
    if (m_link->hasField())
        apply(m_link->value());
}

bool FieldBinding::tryWrite(const QVariant &value)
{
    // A refused write is reported through writeFailed instead of throwing into the caller's signal
    // handler.
    try {
        m_link->write(value);
        return true;
    } catch (const std::exception &e) {
        Q_EMIT writeFailed(errorText(e));
        return false;
    }
}

namespace {

// Editors whose input is a value only once the user has finished it.
class TextBinding : public FieldBinding {
public:
    TextBinding(QWidget *editor, DataSource *source, const QString &field)
        : FieldBinding(editor, source, field), m_editor(editor)
    {
        editor->installEventFilter(this);
        // Input not written when the table leaves editing is dropped with the edit.
        connect(link(), &FieldLink::stateChanged, this, [this] {
            if (m_modified && !link()->editing())
                showField();
        });
        // Pending text is written only when asked for, so each keystroke does not write to the
        // record.
        connect(link(), &FieldLink::updateData, this, [this] {
            if (m_modified) {
                link()->write(read());
                m_modified = false;
            }
        });
    }

protected:
    virtual QVariant read() const = 0;
    virtual void display(const QVariant &value) = 0;

    void show(const QVariant &value) final
    {
        display(value);
        // A freshly shown value has no pending input.
        m_modified = false;
    }

    void typed()
    {
        // Only the first keystroke of an input starts the edit. m_modified stays set even when
        // edit() fails, so later keystrokes do not retry it.
        if (showing() || m_modified)
            return;
        m_modified = true;
        try {
            // Puts the table into edit mode, so that leaving editing later resets this input
            // through stateChanged.
            link()->edit();
        } catch (const std::exception &e) {
            Q_EMIT writeFailed(errorText(e));
        }
    }

    void finish()
    {
        try {
            // updateRecord leads to the updateData handler above writing the pending text.
            link()->updateRecord();
        } catch (const std::exception &e) {
            // Focus returns to the editor so the refused input can be corrected in place.
            m_editor->setFocus();
            Q_EMIT writeFailed(errorText(e));
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_editor && event->type() == QEvent::FocusOut) {
            // Leaving the window or opening a popup is no end of the input.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                finish();
        }
        // The editor still receives every event, including the focus change.
        return false;
    }

private:
    QWidget *m_editor;
    bool m_modified = false;
};

class LineBinding : public TextBinding {
public:
    LineBinding(QLineEdit *editor, DataSource *source, const QString &field)
        : TextBinding(editor, source, field), m_edit(editor)
    {
        // textEdited fires only for user typing and not for setText in display, so showing the
        // field starts no edit.
        connect(editor, &QLineEdit::textEdited, this, &LineBinding::typed);
        connect(editor, &QLineEdit::returnPressed, this, &LineBinding::finish);
        showField();
    }

protected:
    QVariant read() const override { return m_edit->text(); }
    // The text comes from the link, not from the value handed in.
    void display(const QVariant &) override { m_edit->setText(link()->text()); }

private:
    QLineEdit *m_edit;
};

class NumberBinding : public TextBinding {
public:
    NumberBinding(NumberEdit *editor, DataSource *source, const QString &field)
        : TextBinding(editor, source, field), m_edit(editor)
    {
        connect(editor, &QLineEdit::textEdited, this, &NumberBinding::typed);
        connect(editor, &QLineEdit::returnPressed, this, &NumberBinding::finish);
        showField();
    }

protected:
    QVariant read() const override { return m_edit->value(); }
    void display(const QVariant &value) override { m_edit->setValue(value); }

private:
    NumberEdit *m_edit;
};

class MemoBinding : public TextBinding {
public:
    MemoBinding(QPlainTextEdit *editor, DataSource *source, const QString &field)
        : TextBinding(editor, source, field), m_edit(editor)
    {
        // textChanged also fires on setPlainText in display, which the showing check in typed
        // filters out.
        connect(editor, &QPlainTextEdit::textChanged, this, &MemoBinding::typed);
        showField();
    }

protected:
    QVariant read() const override { return m_edit->toPlainText(); }
    void display(const QVariant &) override { m_edit->setPlainText(link()->text()); }

private:
    QPlainTextEdit *m_edit;
};

// Editors whose every change is a finished value.
class ValueBinding : public FieldBinding {
public:
    using Show = std::function<void(const QVariant &)>;
    using Read = std::function<QVariant()>;
    ValueBinding(QWidget *editor, DataSource *source, const QString &field, Show show, Read read)
        : FieldBinding(editor, source, field), m_show(std::move(show)), m_read(std::move(read))
    {
        showField();
    }
    using FieldBinding::showField;
    // The user changed the editor: write, or show the field again when refused.
    void changed()
    {
        // A change raised while showing a value is never written back. A refused write puts the
        // field's value back into the editor.
        if (!showing() && !tryWrite(m_read()))
            showField();
    }

protected:
    void show(const QVariant &value) override { m_show(value); }

private:
    Show m_show;
    Read m_read;
};

// Values that stand for the same key: numbers by value, the rest as text.
bool sameKey(const QVariant &a, const QVariant &b)
{
    // Null never matches, so a null value selects no item. Numbers compare by value, so Int 3
    // matches Double 3.0. The rest compare as text, so the string "3" also matches Int 3.
    if (a.isNull() || b.isNull())
        return false;
    const auto numeric = [](const QVariant &v) {
        const int t = v.typeId();
        return t == QMetaType::Double || t == QMetaType::LongLong || t == QMetaType::Int;
    };
    if (numeric(a) && numeric(b))
        return a.toDouble() == b.toDouble();
    return a.toString() == b.toString();
}

} // namespace

FieldBinding *bindField(QLineEdit *editor, DataSource *source, const QString &field)
{
    return new LineBinding(editor, source, field);
}

FieldBinding *bindField(NumberEdit *editor, DataSource *source, const QString &field)
{
    return new NumberBinding(editor, source, field);
}

FieldBinding *bindField(QPlainTextEdit *editor, DataSource *source, const QString &field)
{
    return new MemoBinding(editor, source, field);
}

FieldBinding *bindField(QSpinBox *editor, DataSource *source, const QString &field)
{
    auto *binding = new ValueBinding(
        editor, source, field,
        [editor](const QVariant &v) {
            // A null value converts to 0. clear() then blanks the text, so an empty field does not
            // show as a number.
            editor->setValue(v.toInt());
            if (v.isNull())
                editor->clear();
        },
        [editor] { return QVariant(qint64(editor->value())); });
    // Setting the value in show also emits valueChanged. Because it happens inside apply, changed
    // ignores it.
    QObject::connect(editor, &QSpinBox::valueChanged, binding, &ValueBinding::changed);
    return binding;
}

FieldBinding *bindField(QDoubleSpinBox *editor, DataSource *source, const QString &field)
{
    auto *binding = new ValueBinding(
        editor, source, field, [editor](const QVariant &v) { editor->setValue(v.toDouble()); },
        [editor] { return QVariant(editor->value()); });
    QObject::connect(editor, &QDoubleSpinBox::valueChanged, binding, &ValueBinding::changed);
    return binding;
}

FieldBinding *bindField(QCheckBox *editor, DataSource *source, const QString &field)
{
    auto *binding = new ValueBinding(
        editor, source, field,
        [editor](const QVariant &v) { editor->setChecked(v.toLongLong() != 0); },
        [editor] { return QVariant(editor->isChecked()); });
    // clicked fires only for user clicks, so setChecked in show is never reported.
    QObject::connect(editor, &QCheckBox::clicked, binding, &ValueBinding::changed);
    return binding;
}

FieldBinding *bindField(ColorCombo *editor, DataSource *source, const QString &field)
{
    auto *binding = new ValueBinding(
        editor, source, field, [editor](const QVariant &v) { editor->setColorValue(v); },
        [editor] { return editor->colorValue(); });
    QObject::connect(editor, &ColorCombo::colorChosen, binding, &ValueBinding::changed);
    return binding;
}

namespace {
// Empties an editor's field on a key: Backspace in a date or time editor,
// Delete in a drop-down.
class KeyClear : public QObject {
public:
    KeyClear(QWidget *editor, ValueBinding *binding, int key, std::function<bool()> clear)
        : QObject(binding), m_editor(editor), m_binding(binding), m_key(key),
          m_clear(std::move(clear))
    {
        editor->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the chosen key on the watched editor is handled. That key is always consumed, so
        // the editor never sees it.
        if (watched != m_editor || event->type() != QEvent::KeyPress
            || static_cast<QKeyEvent *>(event)->key() != m_key)
            return false;
        if (!m_clear()) // already empty: the editor would not report it
            m_binding->changed();
        return true;
    }

private:
    QWidget *m_editor;
    ValueBinding *m_binding;
    int m_key;
    std::function<bool()> m_clear; // empties the editor; false when it was empty
};
} // namespace

FieldBinding *bindField(QDateTimeEdit *editor, DataSource *source, const QString &field,
                        bool backspaceClears)
{
    // The field holds wall-clock days: the editor must not convert time zones.
    editor->setTimeSpec(Qt::UTC);
    const bool withDate = editor->displayedSections() & QDateTimeEdit::DateSections_Mask;
    // Editors that show a date take their minimum as the empty value and show it blank through the
    // special-value text. Time-only editors show an empty field as day 0 and always read back a
    // number, never null.
    const QDateTime empty = withDate ? editor->minimumDateTime() : fromDays(0);
    if (withDate)
        editor->setSpecialValueText(QStringLiteral(" "));
    auto *binding = new ValueBinding(
        editor, source, field,
        [editor, empty](const QVariant &v) {
            editor->setDateTime(v.isNull() ? empty : fromDays(v.toDouble()));
        },
        [editor, empty, withDate] {
            const QDateTime shown = editor->dateTime();
            // Only the date editor's empty value reads back as null. Any other shown time is
            // stored as a day count.
            return withDate && shown == empty ? QVariant() : QVariant(toDays(shown));
        });
    QObject::connect(editor, &QDateTimeEdit::dateTimeChanged, binding, &ValueBinding::changed);
    if (backspaceClears)
        new KeyClear(editor, binding, Qt::Key_Backspace, [editor, empty] {
            if (editor->dateTime() == empty)
                return false;
            editor->setDateTime(empty);
            return true;
        });
    return binding;
}

FieldBinding *bindLookup(QComboBox *editor, DataSource *source, const QString &field,
                         DataSource *list, const QString &keyField, const QString &listField,
                         bool deleteClears)
{
    Table *rows = list->dataSet();
    auto *model = new TableModel(rows, editor);
    editor->setModel(model);
    // If the list field is missing, column 0 is shown.
    editor->setModelColumn(qMax(0, rows->fieldIndex(listField)));
    const int key = rows->fieldIndex(keyField);
    auto *binding = new ValueBinding(
        editor, source, field,
        [editor, rows, key](const QVariant &v) {
            int found = -1;
            // The search takes the first row whose key matches. No match leaves the box with no
            // choice.
            for (int r = 0; r < rows->recordCount() && found < 0; ++r)
                if (sameKey(rows->valueAt(r, key), v))
                    found = r;
            editor->setCurrentIndex(found);
        },
        [editor, rows, key] { return rows->valueAt(editor->currentIndex(), key); });
    QObject::connect(editor, &QComboBox::activated, binding, &ValueBinding::changed);
    // A refilled list loses the combo box's choice: find the value again.
    QObject::connect(model, &QAbstractItemModel::modelReset, binding, &ValueBinding::showField);
    if (deleteClears)
        new KeyClear(editor, binding, Qt::Key_Delete, [editor] {
            editor->setCurrentIndex(-1);
            return false; // a choice made in code is not reported: write it here
        });
    return binding;
}

FieldBinding *bindItems(QComboBox *editor, DataSource *source, const QString &field)
{
    auto *binding = new ValueBinding(
        editor, source, field,
        [editor](const QVariant &v) {
            int found = -1;
            // Items are matched by their item data, not by their text.
            for (int i = 0; i < editor->count() && found < 0; ++i)
                if (sameKey(editor->itemData(i), v))
                    found = i;
            editor->setCurrentIndex(found);
        },
        [editor] { return editor->currentData(); });
    QObject::connect(editor, &QComboBox::activated, binding, &ValueBinding::changed);
    return binding;
}

namespace {
class OneLine : public QObject {
public:
    explicit OneLine(QPlainTextEdit *editor) : QObject(editor) { editor->installEventFilter(this); }

protected:
    // Only Return and Enter are intercepted, so the editor never receives a line break from them.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // Handed to the parent, a key the parent ignores travels on up.
        if (QWidget *parent = static_cast<QWidget *>(watched)->parentWidget())
            QCoreApplication::sendEvent(parent, event);
        return true;
    }
};
} // namespace

// The filter is a child of the editor and lives as long as it.
void keepOnOneLine(QPlainTextEdit *editor) { new OneLine(editor); }

void postAtOnce(FieldBinding *binding)
{
    FieldLink *link = binding->link();
    // Each user edit is posted at once while the table is still editing, so the change does not
    // wait for a separate save.
    QObject::connect(link, &FieldLink::userEdited, binding, [link] {
        if (link->editing())
            link->table()->post();
    });
}

} // namespace vantrel
