/*
 * Sets up the chart-line grid. It makes the model editable, shows four fields as check boxes, sets
 * two captions, applies column widths, and fixes the visual column order. Special columns get
 * delegates. CellDelegate wraps a value editor and, when asked, commits as soon as that editor
 * reports an edit. PictureDelegate paints the value as a pixmap instead of text. LookupDelegate
 * shows, for a key, the text of the matching row of a list. Edit triggers and single-cell
 * selection are set last.
 */
#include "LineGrid.h"
#include "LinePictures.h"
#include "app/AppCore.h"
#include "db/TableModel.h"
#include "editor/FieldEditors.h"
#include "editor/GridBinding.h"
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

namespace vantrel {

namespace {

// A cell editor made of one of the value editors. Choosing from a list
// stores the choice at once; a spin edit stores when it is left.
template <typename Editor>
class CellDelegate : public QStyledItemDelegate {
public:
    using Make = std::function<Editor *(QWidget *parent)>;
    CellDelegate(Make make, bool commitOnEdit, QObject *parent)
        : QStyledItemDelegate(parent), m_make(std::move(make)), m_commitOnEdit(commitOnEdit)
    {
    }

    // Without a factory no editor is made, so the cell cannot be edited. With commitOnEdit, the
    // editor's edited signal commits the value and closes the editor at once.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        if (!m_make)
            return nullptr;
        Editor *editor = m_make(parent);
        if (m_commitOnEdit)
            connect(editor, &Editor::edited, this, [this, editor] {
                // createEditor is const but the signals are not, hence the cast.
                auto *self = const_cast<CellDelegate *>(this);
                Q_EMIT self->commitData(editor);
                Q_EMIT self->closeEditor(editor);
            });
        return editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // Both directions go through EditRole, so the editor sees the stored value and never the
        // display text.
        static_cast<Editor *>(editor)->setValue(index.data(Qt::EditRole));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<Editor *>(editor)->value(), Qt::EditRole);
    }

protected:
    // A colour dialog opened from the editor takes the focus for a while:
    // the editor stays open meanwhile.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Returning false without calling the base handler keeps this focus-out from closing the
        // editor. The colour combo's chooser wrapper below sets the property for the duration of
        // its dialog.
        if (event->type() == QEvent::FocusOut && object->property("choosing").toBool())
            return false;
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    Make m_make;
    bool m_commitOnEdit;
};

// Paints a cell's value as a picture instead of its text.
template <typename Editor>
class PictureDelegate : public CellDelegate<Editor> {
public:
    PictureDelegate(typename CellDelegate<Editor>::Make make, std::function<QPixmap(const QVariant &)> picture,
                    QObject *parent)
        : CellDelegate<Editor>(std::move(make), true, parent), m_picture(std::move(picture))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        this->initStyleOption(&opt, index);
        // The text is cleared so the style still draws background, selection and focus but no text
        // under the picture.
        opt.text.clear();
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QVariant v = index.data(Qt::EditRole);
        if (v.isNull())
            return;
        const QPixmap pixmap = m_picture(v);
        const QRect r = opt.rect.adjusted(2, 2, -2, -2);
        // The picture is scaled to fit with its aspect kept, placed at the left and centred
        // vertically. For example, a 40x16 pixmap in a 44x20 cell shrinks the rect to 40x16 and
        // fills it exactly.
        QRect target(QPoint(), pixmap.size().scaled(r.size(), Qt::KeepAspectRatio));
        target.moveTopLeft(QPoint(r.left(), r.center().y() - target.height() / 2));
        painter->drawPixmap(target, pixmap);
    }

private:
    std::function<QPixmap(const QVariant &)> m_picture;
};

// Shows a key as the list text of its row; a value the list does not hold
// shows as stored.
class LookupDelegate : public CellDelegate<LookupCombo> {
public:
    LookupDelegate(Table *list, const QString &key, const QString &shown, QObject *parent)
        : CellDelegate<LookupCombo>(list ? Make([=](QWidget *p) {
                                        auto *combo = new LookupCombo(p);
                                        combo->setList(list, key, shown);
                                        return combo;
                                    })
                                         : Make(),
                                    true, parent),
          m_list(list), m_key(key), m_shown(shown)
    {
    }
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        // The list is scanned linearly and keys are compared as text, so a number key matches its
        // string form. The first matching row wins.
        if (m_list)
            for (int row = 0; row < m_list->recordCount(); ++row)
                if (m_list->valueAt(row, m_list->fieldIndex(m_key)).toString() == value.toString())
                    return m_list->valueAt(row, m_list->fieldIndex(m_shown)).toString();
        return QStyledItemDelegate::displayText(value, locale);
    }

private:
    Table *m_list;
    QString m_key, m_shown;
};

QPixmap colorCell(const QVariant &v)
{
    QPixmap pixmap(40, 16);
    // The fill colour comes from colorFromRef using the application palette, and a grey frame is
    // drawn inside the pixmap's edge.
    pixmap.fill(colorFromRef(v.toLongLong(), QApplication::palette()));
    QPainter p(&pixmap);
    p.setPen(Qt::gray);
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return pixmap;
}

template <typename Make>
ValueCombo *pictureCombo(QWidget *parent, const QList<int> &values, Make picture)
{
    auto *combo = new ValueCombo(parent);
    combo->clearable = false;
    combo->setIconSize(QSize(48, 24));
    for (int v : values)
        combo->addValue(qint64(v), QIcon(picture(v)));
    return combo;
}

} // namespace

void setUpLineGrid(QTableView *grid, TableModel *model, AppCore &core)
{
    grid->setModel(model);
    model->setEditable(true);
    model->setCheckColumns({QStringLiteral("LeftAxis"), QStringLiteral("Visible"), QStringLiteral("Smooth"),
                            QStringLiteral("EmphaSized")});
    model->setCaption(QStringLiteral("LeftAxis"), QStringLiteral("Bal lépték"));
    model->setCaption(QStringLiteral("Visible"), QStringLiteral("Látszik"));

    const auto column = [model](const char *field) { return model->column(QString::fromLatin1(field)); };
    auto *colors = new PictureDelegate<ColorCombo>(
        [](QWidget *p) {
            auto *combo = new ColorCombo(x11Colors(), false, p);
            combo->view()->setMinimumWidth(80);
            const auto ask = combo->chooser;
            // The original chooser is wrapped so the choosing property is true while its dialog
            // runs, which is what the delegate's eventFilter checks.
            combo->chooser = [combo, ask](const QColor &start) {
                combo->setProperty("choosing", true);
                const QColor chosen = ask(start);
                combo->setProperty("choosing", false);
                return chosen;
            };
            return combo;
        },
        colorCell, grid);
    grid->setItemDelegateForColumn(column("Color"), colors);
    grid->setItemDelegateForColumn(
        column("LineStyle"),
        new PictureDelegate<ValueCombo>([](QWidget *p) { return pictureCombo(p, lineStyleValues(), lineStylePicture); },
                                        [](const QVariant &v) { return lineStylePicture(v.toInt()); }, grid));
    grid->setItemDelegateForColumn(
        column("LineWidth"),
        new PictureDelegate<ValueCombo>([](QWidget *p) { return pictureCombo(p, lineWidthValues(), lineWidthPicture); },
                                        [](const QVariant &v) { return lineWidthPicture(v.toInt()); }, grid));
    // Offset is the only delegate built without commitOnEdit, so its value is stored when the
    // editor is left.
    grid->setItemDelegateForColumn(column("Offset"), new CellDelegate<DoubleSpinEdit>(
                                                         [](QWidget *p) { return new DoubleSpinEdit(p); }, false, grid));
    // The time offset's picker has no list attached: nothing to choose.
    grid->setItemDelegateForColumn(column("TimeOffset"),
                                   new LookupDelegate(nullptr, QStringLiteral("IdoValue"), QStringLiteral("IdoStr"), grid));
    // Average shows the Style text of the core's AvgT row whose ID equals the stored value.
    grid->setItemDelegateForColumn(column("Average"),
                                   new LookupDelegate(&core.AvgT, QStringLiteral("ID"), QStringLiteral("Style"), grid));

    applyColumns(grid, model,
                 {{QStringLiteral("ValueName"), 250},
                  {QStringLiteral("Color"), 48},
                  {QStringLiteral("LineStyle"), 50},
                  {QStringLiteral("LineWidth"), 40},
                  {QStringLiteral("LIndex")},
                  {QStringLiteral("LeftAxis"), 32},
                  {QStringLiteral("Offset")},
                  {QStringLiteral("TimeOffset")},
                  {QStringLiteral("Average")},
                  {QStringLiteral("id"), 0, false},
                  {QStringLiteral("GrafikonID"), 0, false},
                  {QStringLiteral("ValueID"), 0, false},
                  {QStringLiteral("PointStyle"), 0, false},
                  {QStringLiteral("Visible"), 0, false},
                  {QStringLiteral("Smooth"), 0, false},
                  {QStringLiteral("EmphaSized"), 0, false},
                  {QStringLiteral("Stair"), 0, false},
                  {QStringLiteral("Invert"), 0, false},
                  {QStringLiteral("GStyle"), 0, false},
                  {QStringLiteral("Directory"), 0, false}});
    // Left to right as listed above.
    const char *order[] = {"ValueName", "Color", "LineStyle", "LineWidth", "LIndex",
                           "LeftAxis",  "Offset", "TimeOffset", "Average"};
    QHeaderView *header = grid->horizontalHeader();
    header->setTextElideMode(Qt::ElideRight); // the narrow columns' headers
    // Each listed column is moved to its target position in turn. A move only shifts sections at
    // or after that position, so the columns already placed keep their places.
    for (int visual = 0; visual < int(std::size(order)); ++visual)
        header->moveSection(header->visualIndex(column(order[visual])), visual);

    // Typing starts an edit as well as double-clicking, but selection stays on a single cell.
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents); // row height follows the cells
    grid->setIconSize(QSize(48, 24));
    keepCursorInStep(grid, model);
}

} // namespace vantrel
