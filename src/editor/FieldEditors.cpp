#include "FieldEditors.h"
#include "db/DateTime.h"
#include "db/TableModel.h"
#include <QColorDialog>
#include <QKeyEvent>
#include <QPainter>
#include <cmath>

namespace vantrel {

QColor colorFromRef(qint64 ref, const QPalette &palette)
{
    if ((ref & 0xFF000000) == 0xFF000000) {
        switch (ref & 0xFF) {
        case 15: return palette.color(QPalette::Button);
        case 18: return palette.color(QPalette::ButtonText);
        default: return palette.color(QPalette::Window);
        }
    }
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

qint64 colorRef(const QColor &color)
{
    return qint64(color.red()) | qint64(color.green()) << 8 | qint64(color.blue()) << 16;
}

QList<QPair<QString, qint64>> html4Colors()
{
    QList<QPair<QString, qint64>> list;
    for (const char *name : {"black", "maroon", "green", "olive", "navy", "purple", "teal", "gray", "silver",
                             "red", "lime", "yellow", "blue", "fuchsia", "aqua", "white"})
        list.append({QString::fromLatin1(name), colorRef(QColor::fromString(QLatin1String(name)))});
    return list;
}

QList<QPair<QString, qint64>> x11Colors()
{
    QList<QPair<QString, qint64>> list;
    for (const QString &name : QColor::colorNames())
        if (name != QLatin1String("transparent") && !name.contains(QLatin1String("grey"))) // "gray" twice
            list.append({name, colorRef(QColor::fromString(name))});
    return list;
}

static QIcon swatch(const QColor &color, const QSize &size = QSize(24, 14))
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    QPainter p(&pixmap);
    p.setPen(Qt::gray);
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

// Keys and values compare as numbers when both are numbers, else as text.
static bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    return okA && okB ? x == y : a.toString() == b.toString();
}

DateTimeEdit::DateTimeEdit(QWidget *parent) : QDateTimeEdit(parent)
{
    setTimeSpec(Qt::UTC); // wall-clock values: no gaps or doubled hours
    setMinimumDateTime(fromDays(-1)); // the blank: the day before day 0
    setSpecialValueText(QStringLiteral(" "));
    setDisplayFormat(QStringLiteral("yyyy.MM.dd. HH:mm:ss"));
    setCalendarPopup(true);
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_setting)
            Q_EMIT edited();
    });
}

QVariant DateTimeEdit::value() const
{
    return dateTime() == minimumDateTime() ? QVariant() : QVariant(toDays(dateTime()));
}

void DateTimeEdit::setValue(const QVariant &days)
{
    m_setting = true;
    setDateTime(days.isNull() ? minimumDateTime() : fromDays(days.toDouble()));
    m_setting = false;
}

NumberEdit::NumberEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::editingFinished, this, &NumberEdit::commit);
}

static QVariant parseNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    bool ok = false;
    const double d = QLocale().toDouble(t, &ok);
    if (ok)
        return d;
    const double c = QLocale::c().toDouble(t, &ok);
    return ok ? QVariant(c) : QVariant();
}

QVariant NumberEdit::value() const { return parseNumber(text()); }

void NumberEdit::setValue(const QVariant &number)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    m_shown = number.isNull() ? QString()
                              : locale.toString(number.toDouble(), 'f', QLocale::FloatingPointShortest);
    setText(m_shown);
}

void NumberEdit::commit()
{
    if (text() == m_shown)
        return;
    if (!text().trimmed().isEmpty() && parseNumber(text()).isNull()) {
        setText(m_shown); // not a number: keep what the field holds
        return;
    }
    m_shown = text();
    Q_EMIT edited();
}

DoubleSpinEdit::DoubleSpinEdit(QWidget *parent) : QDoubleSpinBox(parent)
{
    setRange(-1e9, 1e9);
    setDecimals(4);
    connect(this, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!m_setting)
            Q_EMIT edited();
    });
}

void DoubleSpinEdit::setValue(const QVariant &number)
{
    m_setting = true;
    QDoubleSpinBox::setValue(number.toDouble());
    m_setting = false;
}

CheckEdit::CheckEdit(const QString &caption, QWidget *parent) : QCheckBox(caption, parent)
{
    connect(this, &QCheckBox::clicked, this, &CheckEdit::edited); // the user's clicks only
}

void CheckEdit::setValue(const QVariant &v) { setChecked(!v.isNull() && v.toLongLong() != 0); }

ValueCombo::ValueCombo(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, [this](int index) { picked(index); });
}

QVariant ValueCombo::value() const { return currentIndex() < 0 ? QVariant() : currentData(); }

void ValueCombo::setValue(const QVariant &v) { setCurrentIndex(indexOf(v)); }

void ValueCombo::addValue(const QVariant &value, const QIcon &icon, const QString &text)
{
    addItem(icon, text, value);
}

int ValueCombo::indexOf(const QVariant &v) const
{
    if (v.isNull())
        return -1;
    for (int i = 0; i < count(); ++i)
        if (sameValue(itemData(i), v))
            return i;
    return -1;
}

void ValueCombo::picked(int) { Q_EMIT edited(); }

void ValueCombo::keyPressEvent(QKeyEvent *event)
{
    if (clearable && event->key() == Qt::Key_Delete) {
        setCurrentIndex(-1);
        picked(-1);
        return;
    }
    QComboBox::keyPressEvent(event);
}

ColorCombo::ColorCombo(const QList<QPair<QString, qint64>> &colors, bool showNames, QWidget *parent)
    : ValueCombo(parent), m_showNames(showNames)
{
    setMaxVisibleItems(25);
    setIconSize(QSize(24, 14));
    for (const auto &[name, ref] : colors)
        addValue(ref, swatch(colorFromRef(ref)), showNames ? name : QString());
    addItem(QStringLiteral("Egyéb…"));
    chooser = [this](const QColor &start) { return QColorDialog::getColor(start, this); };
}

int ColorCombo::addOwnColor(qint64 ref)
{
    const QColor color = colorFromRef(ref, palette());
    insertItem(otherIndex(), swatch(color), m_showNames ? color.name() : QString(), ref);
    return otherIndex() - 1;
}

void ColorCombo::setValue(const QVariant &v)
{
    int index = indexOf(v);
    if (index < 0 && !v.isNull())
        index = addOwnColor(v.toLongLong());
    setCurrentIndex(index);
    m_shown = index;
}

void ColorCombo::picked(int index)
{
    if (index == otherIndex()) {
        const QColor start = m_shown >= 0 ? colorFromRef(itemData(m_shown).toLongLong(), palette()) : Qt::white;
        const QColor chosen = chooser(start);
        if (!chosen.isValid()) {
            setCurrentIndex(m_shown);
            return;
        }
        const qint64 ref = colorRef(chosen);
        index = indexOf(ref) >= 0 ? indexOf(ref) : addOwnColor(ref);
        setCurrentIndex(index);
    }
    m_shown = index;
    Q_EMIT edited();
}

LookupCombo::LookupCombo(QWidget *parent) : ValueCombo(parent)
{
    setMaxVisibleItems(25);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void LookupCombo::setList(Table *list, const QString &keyField, const QString &listField)
{
    m_list = new TableModel(list, this);
    m_keyColumn = m_list->column(keyField);
    setModel(m_list);
    setModelColumn(qMax(0, m_list->column(listField)));
    // The combo box picks a row of its own after a reload: show the value again.
    connect(m_list, &QAbstractItemModel::modelReset, this, [this] { setCurrentIndex(indexOf(m_value)); });
}

QVariant LookupCombo::value() const
{
    if (!m_list || currentIndex() < 0)
        return {};
    return m_list->data(m_list->index(currentIndex(), m_keyColumn), Qt::EditRole);
}

void LookupCombo::setValue(const QVariant &v)
{
    m_value = v;
    setCurrentIndex(indexOf(v));
}

int LookupCombo::indexOf(const QVariant &v) const
{
    if (!m_list || v.isNull())
        return -1;
    for (int row = 0; row < m_list->rowCount(); ++row)
        if (sameValue(m_list->data(m_list->index(row, m_keyColumn), Qt::EditRole), v))
            return row;
    return -1;
}

void LookupCombo::picked(int)
{
    m_value = value();
    Q_EMIT edited();
}

} // namespace vantrel
