#pragma once
#include "db/DataLink.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <functional>

namespace vantrel {

class TableModel;

// Colours are stored as COLORREF values (red in the low byte); a top byte
// of 0xFF names a system colour by the index in its low byte: 15 the button
// face, 18 the button text.
QColor colorFromRef(qint64 ref, const QPalette &palette = QPalette());
qint64 colorRef(const QColor &color);
// The colours the pickers offer, as (name, value): the 16 colours of HTML 4,
// and the X11 colours.
QList<QPair<QString, qint64>> html4Colors();
QList<QPair<QString, qint64>> x11Colors();

// Value editors. Each shows a value handed to setValue() and reports the
// user's changes with edited(), never a value it was handed; value() is
// what it holds, an empty (null) QVariant when blank. bindField() binds any
// of them to a field; unbound, they serve as a grid's cell editors.

// A date and time editor that shows a blank while its value is empty.
class DateTimeEdit : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit DateTimeEdit(QWidget *parent = nullptr);
    QVariant value() const; // days since 1899-12-30
    void setValue(const QVariant &days);

Q_SIGNALS:
    void edited();

private:
    bool m_setting = false;
};

// A number entry in the user's locale that can be emptied (a point is
// taken as the decimal separator as well). Typed text counts when the
// editor is left or Enter is pressed; text that is no number is undone.
class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberEdit(QWidget *parent = nullptr);
    QVariant value() const;
    void setValue(const QVariant &number);
    void commit(); // reports typed text not reported yet

Q_SIGNALS:
    void edited();

private:
    QString m_shown;
};

// A spin edit with fractional values; an empty value shows as 0.
class DoubleSpinEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit DoubleSpinEdit(QWidget *parent = nullptr);
    QVariant value() const { return QDoubleSpinBox::value(); }
    void setValue(const QVariant &number);

Q_SIGNALS:
    void edited();

private:
    bool m_setting = false;
};

// A check box for a 1/0 column: ticked for any non-zero value, writes 1 or 0.
class CheckEdit : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckEdit(const QString &caption = {}, QWidget *parent = nullptr);
    QVariant value() const { return qint64(isChecked() ? 1 : 0); }
    void setValue(const QVariant &v);

Q_SIGNALS:
    void edited();
};

// A drop-down list of values (item data); the Delete key empties it when
// it is clearable. A value that no item holds shows as no choice.
class ValueCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ValueCombo(QWidget *parent = nullptr);
    bool clearable = true;
    virtual QVariant value() const;
    virtual void setValue(const QVariant &v);
    void addValue(const QVariant &value, const QIcon &icon, const QString &text = {});

Q_SIGNALS:
    void edited();

protected:
    virtual int indexOf(const QVariant &v) const;
    virtual void picked(int index);
    void keyPressEvent(QKeyEvent *event) override;
};

// A colour picker: a list of colours, and at its end "Egyéb…", which asks
// for an own colour. A stored colour outside the list is shown as an own
// colour. The value is a COLORREF.
class ColorCombo : public ValueCombo {
    Q_OBJECT
public:
    ColorCombo(const QList<QPair<QString, qint64>> &colors, bool showNames, QWidget *parent = nullptr);
    void setValue(const QVariant &v) override;
    // Asks for an own colour, starting from the given one; invalid when
    // cancelled. Replaceable, so tests can answer without a dialog.
    std::function<QColor(const QColor &start)> chooser;

protected:
    void picked(int index) override;

private:
    int addOwnColor(qint64 ref);
    int otherIndex() const { return count() - 1; }
    bool m_showNames;
    int m_shown = -1; // the choice before "Egyéb…" was picked
};

// A picker over a list table: shows the list field of the row whose key
// field holds the value; the list is the table as it is now.
class LookupCombo : public ValueCombo {
    Q_OBJECT
public:
    explicit LookupCombo(QWidget *parent = nullptr);
    void setList(Table *list, const QString &keyField, const QString &listField);
    QVariant value() const override;
    void setValue(const QVariant &v) override;

protected:
    int indexOf(const QVariant &v) const override;
    void picked(int index) override;

private:
    TableModel *m_list = nullptr;
    int m_keyColumn = -1;
    QVariant m_value; // shown again after the list reloads
};

// Whether an edit is posted at once or left pending in the record.
enum class Posting { Later, AtOnce };

// Binds a value editor to one field: the editor shows the field of the
// current record, and each edit of the user is written into the record,
// and posted when the posting is AtOnce. Returns the link; the editor owns it.
template <typename Editor>
FieldLink *bindField(Editor *editor, DataSource *source, const QString &field,
                     Posting posting = Posting::Later)
{
    auto *link = new FieldLink(editor);
    QObject::connect(link, &FieldLink::dataChanged, editor, [editor](const QVariant &v) {
        editor->setValue(v);
    });
    QObject::connect(editor, &Editor::edited, link, [editor, link, posting] {
        link->write(editor->value());
        if (posting == Posting::AtOnce && link->editing())
            link->table()->post();
    });
    if constexpr (requires { editor->commit(); })
        QObject::connect(link, &FieldLink::updateData, editor, [editor] { editor->commit(); });
    link->setFieldName(field);
    link->setDataSource(source);
    return link;
}

} // namespace vantrel
