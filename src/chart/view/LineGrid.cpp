/*
 * Sets up the grid of a chart's lines. It binds the grid to its model, turns four columns into
 * check boxes, and gives the colour, line style, line width, offset, time offset and average
 * columns their own cell editors. It also places the visible columns in a fixed order and sets how
 * cells are edited and selected. Every editor is one delegate class whose behaviour comes from
 * lambdas set by small factory functions; hooks a factory leaves unset fall back to the standard
 * delegate. List editors store a choice as soon as it is activated, through the done callback
 * handed to make.
 */
#include "chart/view/LineGrid.h"
#include "chart/view/LinePictures.h"
#include "db/Columns.h"
#include "db/TableModel.h"
#include "editor/view/FieldEditors.h"
#include "editor/view/GridBinding.h"
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

namespace vantrel {

namespace {

// A cell editor made of a widget and three hooks: show the cell's value,
// read the edited value, and (for lists) the signal that ends the edit, so
// that a choice is stored at once. A spin edit stores when it is left.
class CellDelegate : public QStyledItemDelegate {
public:
    // Gets the editor's parent and a callback that commits and closes the edit. A delegate that
    // sets make must also set show and read, because the overrides below call those two without
    // checking them.
    std::function<QWidget *(QWidget *parent, std::function<void()> done)>
        make; // none: not editable
    std::function<void(QWidget *, const QVariant &)> show;
    std::function<QVariant(QWidget *)> read;
    std::function<QPixmap(const QVariant &)> picture; // painted instead of the text
    std::function<QString(const QVariant &)> text;    // shown instead of the value

    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        if (!make)
            return nullptr;
        // createEditor is const, but commitData and closeEditor are signals sent from the
        // delegate, so the callback needs a non-const pointer.
        auto *self = const_cast<CellDelegate *>(this);
        // The done callback is built before make returns the widget, so the callback shares a slot
        // that is filled afterwards and reads the widget only when it is called.
        auto editor = std::make_shared<QWidget *>();
        *editor = make(parent, [self, editor] {
            Q_EMIT self->commitData(*editor);
            Q_EMIT self->closeEditor(*editor);
        });
        return *editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // Reached only for cells whose delegate set make, since no editor exists otherwise.
        show(editor, index.data(Qt::EditRole));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        model->setData(index, read(editor), Qt::EditRole);
    }
    // When a text hook is set, it replaces the standard formatting completely, locale included.
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        return text ? text(value) : QStyledItemDelegate::displayText(value, locale);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        if (!picture) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The cell's background, selection and focus are drawn as usual but with the text cleared,
        // so only the picture shows the value.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QVariant v = index.data(Qt::EditRole);
        // An empty cell keeps just its background.
        if (v.isNull())
            return;
        const QPixmap pixmap = picture(v);
        // The picture is fitted into the cell less 2 px on each side, keeping its aspect, aligned
        // left and centred vertically. Example: a 100x24 cell gives a 96x20 area, and a 40x16
        // swatch fits it at 50x20. It can be scaled up as well as down.
        const QRect r = opt.rect.adjusted(2, 2, -2, -2);
        QRect target(QPoint(), pixmap.size().scaled(r.size(), Qt::KeepAspectRatio));
        target.moveTopLeft(QPoint(r.left(), r.center().y() - target.height() / 2));
        painter->drawPixmap(target, pixmap);
    }

protected:
    // A colour dialog opened from the editor takes the focus for a while:
    // the editor stays open meanwhile.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Returning false lets the focus loss through without the standard filter ending the edit
        // while the combo's "choosing" flag is set.
        if (event->type() == QEvent::FocusOut && object->property("choosing").toBool())
            return false;
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

// The swatch's colour is resolved from the stored reference against the application palette. The
// border rectangle is shrunk by one pixel so its right and bottom edges fall inside the 40x16
// pixmap.
QPixmap colorCell(const QVariant &v)
{
    QPixmap pixmap(40, 16);
    pixmap.fill(colorFromRef(v.toLongLong(), QApplication::palette()));
    QPainter p(&pixmap);
    p.setPen(Qt::gray);
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return pixmap;
}

CellDelegate *colorDelegate(QObject *parent)
{
    auto *d = new CellDelegate(parent);
    d->make = [](QWidget *p, std::function<void()> done) {
        auto *combo = new ColorCombo(p, ColorList::X11, false);
        combo->view()->setMinimumWidth(80);
        // Wraps the combo's own chooser, kept by value, so that "choosing" is set for the whole
        // time its dialog is open. The delegate's eventFilter reads that flag.
        combo->chooser = [combo, ask = combo->chooser](const QColor &start) {
            combo->setProperty("choosing", true);
            const QColor chosen = ask(start);
            combo->setProperty("choosing", false);
            return chosen;
        };
        // Picking a colour commits and closes the edit at once.
        QObject::connect(combo, &ColorCombo::colorChosen, combo, done);
        return combo;
    };
    d->show = [](QWidget *e, const QVariant &v) { static_cast<ColorCombo *>(e)->setColorValue(v); };
    d->read = [](QWidget *e) { return static_cast<ColorCombo *>(e)->colorValue(); };
    d->picture = colorCell;
    return d;
}

// Values shown as pictures, chosen from a list of the pictures.
CellDelegate *pictureDelegate(const PictureChoice &choice, QObject *parent)
{
    auto *d = new CellDelegate(parent);
    d->make = [choice](QWidget *p, std::function<void()> done) {
        QComboBox *combo = pictureList(choice, p);
        QObject::connect(combo, &QComboBox::activated, combo, done);
        return combo;
    };
    d->show = [](QWidget *e, const QVariant &v) {
        auto *combo = static_cast<QComboBox *>(e);
        // Both an empty value and a value missing from the list leave nothing selected, because
        // findData returns -1 when nothing matches.
        combo->setCurrentIndex(v.isNull() ? -1 : combo->findData(v.toLongLong()));
    };
    d->read = [](QWidget *e) { return static_cast<QComboBox *>(e)->currentData(); };
    d->picture = [choice](const QVariant &v) { return choice.pictureOf(v.toInt()); };
    return d;
}

// A key shown as the list text of its row; a value the list does not hold
// shows as stored. Without a list there is nothing to choose.
CellDelegate *lookupDelegate(Table *list, const QString &key, const QString &shown, QObject *parent)
{
    auto *d = new CellDelegate(parent);
    // A linear search that compares key and value as strings. It gives -1 when there is no list,
    // when the value is empty, or when no row matches.
    const auto rowOf = [list, key](const QVariant &v) {
        for (int row = 0; list && !v.isNull() && row < list->recordCount(); ++row)
            if (list->valueAt(row, list->fieldIndex(key)).toString() == v.toString())
                return row;
        return -1;
    };
    d->text = [list, shown, rowOf](const QVariant &v) {
        const int row = rowOf(v);
        return row < 0 ? v.toString() : list->valueAt(row, list->fieldIndex(shown)).toString();
    };
    // Without a list the delegate only translates keys to text, and cells of this column get no
    // editor.
    if (!list)
        return d;
    d->make = [list, shown](QWidget *p, std::function<void()> done) {
        auto *combo = new QComboBox(p);
        auto *model = new TableModel(list, combo);
        combo->setModel(model);
        // Falls back to the first column when the shown field gives a negative column.
        combo->setModelColumn(qMax(0, model->column(shown)));
        showRows(combo, 25);
        QObject::connect(combo, &QComboBox::activated, combo, done);
        return combo;
    };
    // The combo's index is taken as a row of the list, both here and in read.
    d->show = [rowOf](QWidget *e, const QVariant &v) {
        static_cast<QComboBox *>(e)->setCurrentIndex(rowOf(v));
    };
    d->read = [list, key](QWidget *e) {
        return list->valueAt(static_cast<QComboBox *>(e)->currentIndex(), list->fieldIndex(key));
    };
    return d;
}

CellDelegate *spinDelegate(QObject *parent)
{
    auto *d = new CellDelegate(parent);
    // The done callback is ignored, so the value is stored only when the editor is left.
    d->make = [](QWidget *p, std::function<void()>) {
        auto *spin = new QDoubleSpinBox(p);
        // A stored value outside ±1e9 is clamped when it is shown, and written back clamped if the
        // edit is committed.
        spin->setRange(-1e9, 1e9);
        spin->setDecimals(4);
        return spin;
    };
    d->show = [](QWidget *e, const QVariant &v) {
        static_cast<QDoubleSpinBox *>(e)->setValue(v.toDouble());
    };
    d->read = [](QWidget *e) { return QVariant(static_cast<QDoubleSpinBox *>(e)->value()); };
    return d;
}

} // namespace

void setUpLineGrid(QTableView *grid, TableModel *model, Table &averages, Table &timeOffsets,
                   const TImageList *VonalStyle, const TImageList *VonalWidth)
{
    grid->setModel(model);
    model->setEditable(true);
    model->setCheckColumns(
        {LineCol::LeftAxis, LineCol::Visible, LineCol::Smooth, LineCol::EmphaSized});
    model->setCaption(LineCol::LeftAxis, QStringLiteral("Bal lépték"));
    model->setCaption(LineCol::Visible, QStringLiteral("Látszik"));

    const auto column = [model](const QString &field) { return model->column(field); };
    // The delegates are parented to the grid, so they live exactly as long as the grid does.
    grid->setItemDelegateForColumn(column(LineCol::Color), colorDelegate(grid));
    grid->setItemDelegateForColumn(column(LineCol::LineStyle),
                                   pictureDelegate(lineStyleChoice(VonalStyle), grid));
    grid->setItemDelegateForColumn(column(LineCol::LineWidth),
                                   pictureDelegate(lineWidthChoice(VonalWidth), grid));
    grid->setItemDelegateForColumn(column(LineCol::Offset), spinDelegate(grid));
    // The dialog's list of time offsets; an offset set there by its time
    // editor shows as stored.
    grid->setItemDelegateForColumn(
        column(LineCol::TimeOffset),
        lookupDelegate(&timeOffsets, ListCol::IdoValue, ListCol::IdoStr, grid));
    grid->setItemDelegateForColumn(column(LineCol::Average),
                                   lookupDelegate(&averages, ListCol::ID, ListCol::Style, grid));

    applyColumns(grid, model,
                 {{LineCol::ValueName, 250},
                  {LineCol::Color, 48},
                  {LineCol::LineStyle, 50},
                  {LineCol::LineWidth, 40},
                  {LineCol::LIndex},
                  {LineCol::LeftAxis, 32},
                  {LineCol::Offset},
                  {LineCol::TimeOffset},
                  {LineCol::Average},
                  {Col::id, 0, false},
                  {LineCol::GrafikonID, 0, false},
                  {LineCol::ValueID, 0, false},
                  {LineCol::PointStyle, 0, false},
                  {LineCol::Visible, 0, false},
                  {LineCol::Smooth, 0, false},
                  {LineCol::EmphaSized, 0, false},
                  {LineCol::Stair, 0, false},
                  {LineCol::Invert, 0, false},
                  {LineCol::GStyle, 0, false},
                  {LineCol::Directory, 0, false}});
    // Left to right as listed above.
    const QString order[] = {LineCol::ValueName, LineCol::Color,      LineCol::LineStyle,
                             LineCol::LineWidth, LineCol::LIndex,     LineCol::LeftAxis,
                             LineCol::Offset,    LineCol::TimeOffset, LineCol::Average};
    QHeaderView *header = grid->horizontalHeader();
    header->setTextElideMode(Qt::ElideRight); // the narrow columns' headers
    // Each move looks up the column's current visual position, because earlier moves shift
    // positions. Filling positions 0 to 8 in turn leaves these nine columns leftmost in the listed
    // order.
    for (int visual = 0; visual < int(std::size(order)); ++visual)
        header->moveSection(header->visualIndex(column(order[visual])), visual);

    // AnyKeyPressed lets typing in a selected cell open its editor directly.
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    showRowIndicator(grid);
    grid->verticalHeader()->setSectionResizeMode(
        QHeaderView::ResizeToContents); // row height follows the cells
    // Sets the size of the icons the grid draws in its cells.
    grid->setIconSize(QSize(48, 24));
    keepCursorInStep(grid, model);
}

} // namespace vantrel
