/*
 * Ties the record editor's widgets to table fields through FieldLink objects. Each bindField
 * overload wraps an editor in a FieldBinding that is a child of that editor. The link's
 * dataChanged reaches show with the showing flag set, so signals the editor emits while being
 * filled are not taken as input. Text-like editors mark themselves modified on the first keystroke
 * and start an edit, then write only when the link asks for data or the input is finished. Value
 * editors write every change at once and show the stored value again when the write is refused. A
 * locale-plain number edit, a colour drop-down and small event filters for clearing, section
 * selection and one-line memos complete the set.
 */
#include "editor/view/FieldEditors.h"
#include "base/StepGuard.h"
#include "db/DataLink.h"
#include "db/DateTime.h"
#include "db/TableModel.h"
#include "editor/view/PathEdit.h"
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSpinBox>

namespace vantrel {

QColor colorFromRef(qint64 ref, const QPalette &palette)
{
    // A reference whose top byte is all ones names a palette colour chosen by its low byte; any
    // low byte other than the two listed gives the window colour.
    if ((ref & 0xFF000000) == 0xFF000000) {
        switch (ref & 0xFF) {
        case 15: return palette.color(QPalette::Button);
        case 18: return palette.color(QPalette::ButtonText);
        default: return palette.color(QPalette::Window);
        }
    }
    // Any other reference carries red in its low byte, then green, then blue.
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

qint64 colorRefOf(const QColor &color)
{
    // This is the inverse of colorFromRef's plain branch: pure red gives 0x0000FF and pure blue
    // 0xFF0000. The top byte stays zero, so the result never reads back as a palette reference.
    return qint64(color.red()) | (qint64(color.green()) << 8) | (qint64(color.blue()) << 16);
}

void showRows(QComboBox *combo, int rows)
{
    combo->setMaxVisibleItems(rows);
    // The style sheet makes the popup a plain list, the kind of popup for which the visible-row
    // limit takes effect under every style.
    combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
}

void listFitsContent(QComboBox *combo)
{
    // The popup list is widened to its widest entry in the shown column, plus a scroll bar and
    // both frames, so entries are not cut off.
    const auto fit = [combo] {
        QAbstractItemView *list = combo->view();
        list->setMinimumWidth(list->sizeHintForColumn(combo->modelColumn())
                              + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                              + 2 * list->frameWidth());
    };
    QAbstractItemModel *model = combo->model();
    // The width is worked out again whenever the model is reset, changes data or gains rows.
    QObject::connect(model, &QAbstractItemModel::modelReset, combo, fit);
    QObject::connect(model, &QAbstractItemModel::dataChanged, combo, fit);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, combo, fit);
    fit();
}

NumberEdit::NumberEdit(QWidget *parent) : QLineEdit(parent)
{
    QLocale plain = locale();
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(plain);
    auto *validator = new QDoubleValidator(this);
    validator->setLocale(plain);
    setValidator(validator);
}

QVariant NumberEdit::value() const
{
    const QString shown = text().trimmed();
    if (shown.isEmpty())
        return {};
    bool ok = false;
    // The text is read with the same plain locale: with comma decimals, "1234,5" is 1234.5.
    const double number = locale().toDouble(shown, &ok);
    // Text the locale cannot read throws rather than returning null, because null stands for an
    // empty editor.
    if (!ok)
        throw DbError(QStringLiteral("'%1' nem érvényes szám").arg(shown));
    return number;
}

void NumberEdit::setValue(const QVariant &value)
{
    // Fifteen significant digits keep a double such as 0.1 short instead of showing its binary
    // expansion.
    setText(value.isNull() ? QString() : locale().toString(value.toDouble(), 'g', 15));
}

static QIcon swatch(const QColor &color)
{
    // A 16 by 12 swatch, filled with the colour and outlined with the painter's default pen.
    QPixmap pixmap(16, 12);
    pixmap.fill(color);
    QPainter(&pixmap).drawRect(0, 0, 15, 11);
    return QIcon(pixmap);
}

namespace {

struct NamedColor {
    const char *name;
    QRgb rgb;
};

// The X11 colours in the X11 order (the order of its colour database, which
// groups them by shade), each under its first name and with its X11 value.
// clang-format off
const NamedColor x11Colors[] = {
    {"snow", 0xFFFAFA}, {"GhostWhite", 0xF8F8FF}, {"WhiteSmoke", 0xF5F5F5},
    {"gainsboro", 0xDCDCDC}, {"FloralWhite", 0xFFFAF0}, {"OldLace", 0xFDF5E6},
    {"linen", 0xFAF0E6}, {"AntiqueWhite", 0xFAEBD7}, {"PapayaWhip", 0xFFEFD5},
    {"BlanchedAlmond", 0xFFEBCD}, {"bisque", 0xFFE4C4}, {"PeachPuff", 0xFFDAB9},
    {"NavajoWhite", 0xFFDEAD}, {"moccasin", 0xFFE4B5}, {"cornsilk", 0xFFF8DC},
    {"ivory", 0xFFFFF0}, {"LemonChiffon", 0xFFFACD}, {"seashell", 0xFFF5EE},
    {"honeydew", 0xF0FFF0}, {"MintCream", 0xF5FFFA}, {"azure", 0xF0FFFF}, {"AliceBlue", 0xF0F8FF},
    {"lavender", 0xE6E6FA}, {"LavenderBlush", 0xFFF0F5}, {"MistyRose", 0xFFE4E1},
    {"white", 0xFFFFFF}, {"black", 0x000000}, {"DarkSlateGray", 0x2F4F4F}, {"DimGray", 0x696969},
    {"SlateGray", 0x708090}, {"LightSlateGray", 0x778899}, {"gray", 0xBEBEBE},
    {"LightGrey", 0xD3D3D3}, {"MidnightBlue", 0x191970}, {"navy", 0x000080},
    {"CornflowerBlue", 0x6495ED}, {"DarkSlateBlue", 0x483D8B}, {"SlateBlue", 0x6A5ACD},
    {"MediumSlateBlue", 0x7B68EE}, {"LightSlateBlue", 0x8470FF}, {"MediumBlue", 0x0000CD},
    {"RoyalBlue", 0x4169E1}, {"blue", 0x0000FF}, {"DodgerBlue", 0x1E90FF},
    {"DeepSkyBlue", 0x00BFFF}, {"SkyBlue", 0x87CEEB}, {"LightSkyBlue", 0x87CEFA},
    {"SteelBlue", 0x4682B4}, {"LightSteelBlue", 0xB0C4DE}, {"LightBlue", 0xADD8E6},
    {"PowderBlue", 0xB0E0E6}, {"PaleTurquoise", 0xAFEEEE}, {"DarkTurquoise", 0x00CED1},
    {"MediumTurquoise", 0x48D1CC}, {"turquoise", 0x40E0D0}, {"cyan", 0x00FFFF},
    {"LightCyan", 0xE0FFFF}, {"CadetBlue", 0x5F9EA0}, {"MediumAquamarine", 0x66CDAA},
    {"aquamarine", 0x7FFFD4}, {"DarkGreen", 0x006400}, {"DarkOliveGreen", 0x556B2F},
    {"DarkSeaGreen", 0x8FBC8F}, {"SeaGreen", 0x2E8B57}, {"MediumSeaGreen", 0x3CB371},
    {"LightSeaGreen", 0x20B2AA}, {"PaleGreen", 0x98FB98}, {"SpringGreen", 0x00FF7F},
    {"LawnGreen", 0x7CFC00}, {"green", 0x00FF00}, {"chartreuse", 0x7FFF00},
    {"MediumSpringGreen", 0x00FA9A}, {"GreenYellow", 0xADFF2F}, {"LimeGreen", 0x32CD32},
    {"YellowGreen", 0x9ACD32}, {"ForestGreen", 0x228B22}, {"OliveDrab", 0x6B8E23},
    {"DarkKhaki", 0xBDB76B}, {"khaki", 0xF0E68C}, {"PaleGoldenrod", 0xEEE8AA},
    {"LightGoldenrodYellow", 0xFAFAD2}, {"LightYellow", 0xFFFFE0}, {"yellow", 0xFFFF00},
    {"gold", 0xFFD700}, {"LightGoldenrod", 0xEEDD82}, {"goldenrod", 0xDAA520},
    {"DarkGoldenrod", 0xB8860B}, {"RosyBrown", 0xBC8F8F}, {"IndianRed", 0xCD5C5C},
    {"SaddleBrown", 0x8B4513}, {"sienna", 0xA0522D}, {"peru", 0xCD853F}, {"burlywood", 0xDEB887},
    {"beige", 0xF5F5DC}, {"wheat", 0xF5DEB3}, {"SandyBrown", 0xF4A460}, {"tan", 0xD2B48C},
    {"chocolate", 0xD2691E}, {"firebrick", 0xB22222}, {"brown", 0xA52A2A},
    {"DarkSalmon", 0xE9967A}, {"salmon", 0xFA8072}, {"LightSalmon", 0xFFA07A},
    {"orange", 0xFFA500}, {"DarkOrange", 0xFF8C00}, {"coral", 0xFF7F50}, {"LightCoral", 0xF08080},
    {"tomato", 0xFF6347}, {"OrangeRed", 0xFF4500}, {"red", 0xFF0000}, {"HotPink", 0xFF69B4},
    {"DeepPink", 0xFF1493}, {"pink", 0xFFC0CB}, {"LightPink", 0xFFB6C1},
    {"PaleVioletRed", 0xDB7093}, {"maroon", 0xB03060}, {"MediumVioletRed", 0xC71585},
    {"VioletRed", 0xD02090}, {"magenta", 0xFF00FF}, {"violet", 0xEE82EE}, {"plum", 0xDDA0DD},
    {"orchid", 0xDA70D6}, {"MediumOrchid", 0xBA55D3}, {"DarkOrchid", 0x9932CC},
    {"DarkViolet", 0x9400D3}, {"BlueViolet", 0x8A2BE2}, {"purple", 0xA020F0},
    {"MediumPurple", 0x9370DB}, {"thistle", 0xD8BFD8}, {"DarkGrey", 0xA9A9A9},
    {"DarkBlue", 0x00008B}, {"DarkCyan", 0x008B8B}, {"DarkMagenta", 0x8B008B},
    {"DarkRed", 0x8B0000}, {"LightGreen", 0x90EE90},
};
// clang-format on

// The 16 colours of HTML 4, named in Hungarian.
const NamedColor html4Colors[] = {
    {"fekete", 0x000000},    {"gesztenyebarna", 0x800000}, {"zöld", 0x008000},
    {"olajzöld", 0x808000},  {"tengerészkék", 0x000080},   {"lila", 0x800080},
    {"kékeszöld", 0x008080}, {"szürke", 0x808080},         {"ezüst", 0xC0C0C0},
    {"piros", 0xFF0000},     {"citromzöld", 0x00FF00},     {"sárga", 0xFFFF00},
    {"kék", 0x0000FF},       {"fukszia", 0xFF00FF},        {"vízkék", 0x00FFFF},
    {"fehér", 0xFFFFFF},
};

} // namespace

ColorCombo::ColorCombo(QWidget *parent, ColorList colors, bool showNames)
    : QComboBox(parent), m_showNames(showNames)
{
    // 25 rows are shown before the list scrolls.
    showRows(this, 25);
    const auto add = [this, showNames](const auto &list) {
        // Each entry's data is its colour reference, so findData in setColorValue matches stored
        // values. Names stay empty when they are not shown.
        for (const NamedColor &c : list)
            addItem(swatch(QColor(c.rgb)), showNames ? QString::fromUtf8(c.name) : QString(),
                    colorRefOf(QColor(c.rgb)));
    };
    if (colors == ColorList::Html4)
        add(html4Colors);
    else
        add(x11Colors);
    // The last entry opens the colour dialog and carries no colour data. choose recognises it only
    // by position, so it must stay last.
    addItem(QStringLiteral("Egyéni…"));
    // Nothing is selected until a value is shown.
    setCurrentIndex(-1);
    // chooser can be replaced; by default it is the modal colour dialog over this combo box.
    chooser = [this](const QColor &start) { return QColorDialog::getColor(start, this); };
    connect(this, &QComboBox::activated, this, &ColorCombo::choose);
}

void ColorCombo::setColorValue(const QVariant &ref)
{
    // The value is held as a 64-bit integer so that it compares equal to the entries' data.
    m_value = ref.isNull() ? QVariant() : QVariant(ref.toLongLong());
    if (m_value.isNull()) {
        setCurrentIndex(-1);
        return;
    }
    const int listed = findData(m_value);
    // A listed colour is selected as it is. The custom slot never counts as listed, so a value
    // held only there is rebuilt below.
    if (listed >= 0 && listed != m_customIndex) {
        setCurrentIndex(listed);
        return;
    }
    const QColor color = colorFromRef(m_value.toLongLong(), palette());
    if (m_customIndex < 0) {
        // The single custom entry is inserted once, just before the dialog entry, which keeps the
        // dialog entry last. Later unlisted values reuse that slot.
        m_customIndex = count() - 1;
        insertItem(m_customIndex, QString());
    }
    setItemIcon(m_customIndex, swatch(color));
    // A custom colour is named by its #rrggbb text when names are shown.
    setItemText(m_customIndex, m_showNames ? color.name() : QString());
    setItemData(m_customIndex, m_value);
    setCurrentIndex(m_customIndex);
}

void ColorCombo::choose(int index)
{
    if (index == count() - 1) {
        // The dialog starts on the current colour. A cancelled dialog returns an invalid colour,
        // which keeps the old value and emits nothing.
        const QColor chosen = chooser(colorFromRef(m_value.toLongLong(), palette()));
        if (!chosen.isValid()) {
            setColorValue(m_value); // cancelled: the entry shown before
            return;
        }
        setColorValue(colorRefOf(chosen));
    } else {
        // A listed entry's data becomes the value directly.
        m_value = itemData(index);
    }
    Q_EMIT colorChosen();
}

void ColorCombo::keyPressEvent(QKeyEvent *event)
{
    // Delete empties the value only when clearable is set. The change is reported like a choice,
    // so a binding writes it.
    if (clearable && event->key() == Qt::Key_Delete) {
        setColorValue(QVariant());
        Q_EMIT colorChosen();
        return;
    }
    QComboBox::keyPressEvent(event);
}

FieldBinding::FieldBinding(QWidget *editor, DataSource *source, const QString &field)
    : QObject(editor), m_link(new FieldLink(this))
{
    m_link->setFieldName(field);
    m_link->setDataSource(source);
    connect(m_link, &FieldLink::dataChanged, this, &FieldBinding::apply);
}

void FieldBinding::apply(const QVariant &value)
{
    // showing() is true only while show runs, then returns to its earlier value. This lets the
    // bindings tell their own refill apart from user input.
    const QScopedValueRollback<bool> showing(m_showing, true);
    show(value);
}

void FieldBinding::showField()
{
    // Nothing is shown until the link has a field.
    if (m_link->hasField())
        apply(m_link->value());
}

bool FieldBinding::tryWrite(const QVariant &value)
{
    // Any std::exception from the write is reported through writeFailed instead of propagating.
    // The result tells the caller whether to restore the display.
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
            // Typed input still pending when the table stops editing is replaced by the field's
            // value.
            if (m_modified && !link()->editing())
                showField();
        });
        connect(link(), &FieldLink::updateData, this, [this] {
            // When the link asks for data, pending input is written. A write that throws
            // propagates to the link's caller and leaves the input marked modified.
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
        // A value just shown is never pending input.
        m_modified = false;
    }

    void typed()
    {
        // The first keystroke starts the edit. Later keystrokes, and changes caused by show, do
        // nothing here.
        if (showing() || m_modified)
            return;
        m_modified = true;
        try {
            link()->edit();
        } catch (const std::exception &e) {
            // A refused edit is reported, but the input stays marked modified.
            Q_EMIT writeFailed(errorText(e));
        }
    }

    void finish()
    {
        try {
            link()->updateRecord();
        } catch (const std::exception &e) {
            // A failed update puts the focus back into the editor before reporting the error.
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
        // The event always goes on to the editor.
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
        connect(editor, &QLineEdit::textEdited, this, &LineBinding::typed);
        // Return finishes the input, just as the focus leaving does.
        connect(editor, &QLineEdit::returnPressed, this, &LineBinding::finish);
        showField();
    }

protected:
    QVariant read() const override { return m_edit->text(); }
    // The line shows the link's text rather than the raw value.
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
    // NumberEdit::value throws on unreadable text, so a bad number fails the write when the link
    // asks for data.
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
        // A memo has no Return finish; its input ends when the focus leaves or when the link asks
        // for data.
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
        // Changes emitted while the field is being shown are skipped. After a refused write the
        // stored value is shown again, which puts the editor back.
        if (!showing() && !tryWrite(m_read()))
            showField();
    }

protected:
    void show(const QVariant &value) override { m_show(value); }

private:
    Show m_show;
    Read m_read;
};

// Folder and file pickers: every change of their text is a finished value.
class PathBinding : public FieldBinding {
public:
    enum class Writes { EveryChange, Differences };
    PathBinding(PathEdit *editor, DataSource *source, const QString &field, Writes writes)
        : FieldBinding(editor, source, field), m_editor(editor), m_writes(writes)
    {
        // Each text change writes at once; the path editors keep no modified state, unlike the
        // text editors.
        connect(editor, &PathEdit::textChanged, this, &PathBinding::changed);
        editor->lineEdit()->installEventFilter(this);
        showField();
    }

protected:
    void show(const QVariant &) override { m_editor->setText(link()->text()); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Leaving the path's line edit asks the link to update the record. On failure the focus
        // goes back to the line edit.
        if (watched == m_editor->lineEdit() && event->type() == QEvent::FocusOut) {
            try {
                link()->updateRecord();
            } catch (const std::exception &) {
                m_editor->lineEdit()->setFocus(); // the failure is dropped; the user stays here
            }
        }
        return false;
    }

private:
    void changed(const QString &text)
    {
        // A refused write is not caught: it goes to whoever changed the text.
        if (m_writes == Writes::EveryChange || link()->text() != text)
            link()->write(text);
    }

    PathEdit *m_editor;
    Writes m_writes;
};

// Values that stand for the same key: numbers by value, the rest as text.
bool sameKey(const QVariant &a, const QVariant &b)
{
    // A null never matches anything, not even another null.
    if (a.isNull() || b.isNull())
        return false;
    const auto numeric = [](const QVariant &v) {
        const int t = v.typeId();
        return t == QMetaType::Double || t == QMetaType::LongLong || t == QMetaType::Int;
    };
    // Numbers of different types compare by value, so 3 and 3.0 match. Anything else compares as
    // text, so the string "3" also matches the number 3.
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

FieldBinding *bindField(DirectoryEdit *editor, DataSource *source, const QString &field)
{
    // Connected ahead of the binding: a text whose write the table refuses
    // is still where the dialog starts.
    editor->InitialDir = editor->text();
    QObject::connect(editor, &PathEdit::textChanged, editor,
                     [editor](const QString &text) { editor->InitialDir = text; });
    return new PathBinding(editor, source, field, PathBinding::Writes::EveryChange);
}

FieldBinding *bindField(FilenameEdit *editor, DataSource *source, const QString &field)
{
    return new PathBinding(editor, source, field, PathBinding::Writes::Differences);
}

FieldBinding *bindField(QSpinBox *editor, DataSource *source, const QString &field)
{
    auto *binding = new ValueBinding(
        editor, source, field,
        [editor](const QVariant &v) {
            // A null value sets 0 and then clears the editor's text, so an empty field shows
            // blank.
            editor->setValue(v.toInt());
            if (v.isNull())
                editor->clear();
        },
        [editor] { return QVariant(qint64(editor->value())); });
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
    // clicked reports only user clicks, so a setChecked from show does not write.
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
        if (watched != m_editor || event->type() != QEvent::KeyPress
            || static_cast<QKeyEvent *>(event)->key() != m_key)
            return false;
        if (!m_clear()) // already empty: the editor would not report it
            m_binding->changed();
        // The key is swallowed, so the editor itself never sees it.
        return true;
    }

private:
    QWidget *m_editor;
    ValueBinding *m_binding;
    int m_key;
    std::function<bool()> m_clear; // empties the editor; false when it was empty
};
// A click into a date or time editor selects the section under the mouse,
// as entering it with the keyboard does: the digits typed then replace that
// section and run on into the next ones. Left with a bare cursor, the editor
// would refuse a digit typed into a full section.
class SectionOnClick : public QObject {
public:
    explicit SectionOnClick(QDateTimeEdit *editor) : QObject(editor), m_editor(editor)
    {
        if (QLineEdit *line = editor->findChild<QLineEdit *>()) {
            m_line = line;
            line->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_line && event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // After the line edit has placed its cursor; a dragged selection stays.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_line->hasSelectedText())
                        m_editor->setSelectedSection(m_editor->currentSection());
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QDateTimeEdit *m_editor;
    QLineEdit *m_line = nullptr;
};

} // namespace

FieldBinding *bindField(QDateTimeEdit *editor, DataSource *source, const QString &field,
                        bool backspaceClears)
{
    // The field holds wall-clock days: the editor must not convert time zones.
    editor->setTimeSpec(Qt::UTC);
    // Month and day names speak the window's language whatever the system's
    // locale; everything else keeps the user's regional settings.
    const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
    editor->setLocale(hungarian);
    if (editor->calendarPopup() && editor->calendarWidget())
        editor->calendarWidget()->setLocale(hungarian);
    // Typed digits are a value once the user has finished them (Return, the
    // focus leaving, a step with the arrows): written one at a time, each
    // would come back into the editor while the next is being typed.
    editor->setKeyboardTracking(false);
    new SectionOnClick(editor);
    // Editors that show a date use their minimum as the empty value, displayed blank through the
    // special text. Time-only editors use day 0 and have no empty state.
    const bool withDate = editor->displayedSections() & QDateTimeEdit::DateSections_Mask;
    const QDateTime empty = withDate ? editor->minimumDateTime() : fromDays(0);
    if (withDate)
        editor->setSpecialValueText(QStringLiteral(" "));
    auto *binding = new ValueBinding(
        editor, source, field,
        [editor, empty, withDate](const QVariant &v) {
            // With a date, a stored 0 counts as empty just like null, so a zero date shows blank.
            const bool unset = v.isNull() || (withDate && v.toDouble() == 0);
            editor->setDateTime(unset ? empty : fromDays(v.toDouble()));
        },
        [editor, empty, withDate] {
            const QDateTime shown = editor->dateTime();
            // Reading back the minimum gives null, so a blanked date is written as an empty field.
            return withDate && shown == empty ? QVariant() : QVariant(toDays(shown));
        });
    QObject::connect(editor, &QDateTimeEdit::dateTimeChanged, binding, &ValueBinding::changed);
    // Backspace blanks the editor, and the dateTimeChanged that follows does the write. On an
    // already blank editor, KeyClear writes by itself.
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
    // A list field missing from the list's table falls back to the first column.
    editor->setModelColumn(qMax(0, rows->fieldIndex(listField)));
    const int key = rows->fieldIndex(keyField);
    auto *binding = new ValueBinding(
        editor, source, field,
        [editor, rows, key](const QVariant &v) {
            int found = -1;
            // The first list row whose key matches is selected. With no match, or with a null
            // value, nothing is selected.
            for (int r = 0; r < rows->recordCount() && found < 0; ++r)
                if (sameKey(rows->valueAt(r, key), v))
                    found = r;
            editor->setCurrentIndex(found);
        },
        [editor, rows, key] { return rows->valueAt(editor->currentIndex(), key); });
    // activated fires only on a user choice, so a selection set by show never writes.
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
            // Items are matched on their data through sameKey, and the first match wins.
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
    // The filter is the editor's child and goes with it.
    explicit OneLine(QPlainTextEdit *editor) : QObject(editor) { editor->installEventFilter(this); }

protected:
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
        // The key is swallowed in every case, so Return or Enter never puts a line break into the
        // memo.
        return true;
    }
};
} // namespace

void keepOnOneLine(QPlainTextEdit *editor) { new OneLine(editor); }

void postAtOnce(FieldBinding *binding)
{
    FieldLink *link = binding->link();
    // Each user edit of this field is posted at once while the table is editing.
    QObject::connect(link, &FieldLink::userEdited, binding, [link] {
        if (link->editing())
            link->table()->post();
    });
}

} // namespace vantrel
