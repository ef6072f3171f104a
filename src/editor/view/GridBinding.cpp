/*
 * Ties a QTableView to a TableModel's table. A replacement vertical header draws an arrow at the
 * current row. Two connections keep the view's current row and the table's cursor on the same
 * record without feeding back into each other. Column widths and visibility come from a GridColumn
 * list, or else from the field definitions.
 */
#include "editor/view/GridBinding.h"
#include "db/TableModel.h"
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTableView>

namespace vantrel {

namespace {
class RowIndicator : public QHeaderView {
public:
    explicit RowIndicator(QTableView *view) : QHeaderView(Qt::Vertical, view), m_view(view)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setFixedWidth(12);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        painter->save(); // the style leaves its clipping behind
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        painter->restore();
        // Every section gets the plain header look; only the current row also gets the arrow, a
        // small right-pointing triangle centred in its section.
        if (m_view->currentIndex().row() != logicalIndex)
            return;
        const QPointF c = QRectF(rect).center();
        const QPointF arrow[] = {
            {c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->drawPolygon(arrow, 3);
        painter->restore();
    }

private:
    QTableView *m_view;
};
} // namespace

void showRowIndicator(QTableView *view)
{
    auto *indicator = new RowIndicator(view);
    view->setVerticalHeader(indicator);
    // The arrow follows the view's current row, which the header itself is not told about, so the
    // header is repainted here on each change.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, indicator,
                     [indicator] { indicator->viewport()->update(); });
}

void keepCursorInStep(QTableView *view, TableModel *model)
{
    Table *table = model->table();
    auto showCursor = [view, model, table] {
        const int row = table->recNo();
        if (table->controlsDisabled() || row < 0 || row >= model->rowCount())
            return;
        if (view->currentIndex().row() != row) {
            // With no current index the column is -1, so qMax falls back to column 0; otherwise
            // the user's column is kept when the row follows the cursor.
            const int column = qMax(0, view->currentIndex().column());
            view->selectionModel()->setCurrentIndex(model->index(row, column),
                                                    QItemSelectionModel::ClearAndSelect
                                                        | QItemSelectionModel::Rows);
        }
    };
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                     [table](const QModelIndex &current) {
                         // Comparing with recNo ends the round trip. A click on row 5 moves the
                         // table to 5, and currentChanged runs showCursor. showCursor finds the
                         // view already on row 5 and sets nothing.
                         if (current.isValid() && !table->controlsDisabled() && table->isOpen()
                             && current.row() != table->recNo())
                             table->moveTo(current.row());
                     });
    QObject::connect(table, &Table::currentChanged, view, showCursor);
    // After a reset the view has no current row: give it the cursor's.
    QObject::connect(model, &QAbstractItemModel::modelReset, view, showCursor);
    showCursor();
}

void applyColumns(QTableView *view, const TableModel *model, const QList<GridColumn> &columns)
{
    const FieldDefs &fields = model->table()->fields();
    for (int c = 0; c < fields.size(); ++c) {
        const auto listed = std::find_if(columns.begin(), columns.end(), [&](const GridColumn &g) {
            // Column c is taken to be field c; names match case-insensitively, and the first
            // GridColumn with the name wins.
            return g.field.compare(fields[c].name, Qt::CaseInsensitive) == 0;
        });
        if (listed == columns.end()) {
            view->setColumnHidden(c, !fields[c].visible);
            continue;
        }
        view->setColumnHidden(c, !listed->visible);
        // A width of 0 or less leaves the view's current width.
        if (listed->width > 0)
            view->setColumnWidth(c, listed->width);
    }
}

} // namespace vantrel
