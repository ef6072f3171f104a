#pragma once
#include <QList>
#include <QString>

class QTableView;

namespace vantrel {

class TableModel;

// Keeps a view's current row and its table's cursor in step, both ways, and
// keeps the current row selected when the rows are reloaded or the bound
// controls resume.
void keepCursorInStep(QTableView *view, TableModel *model);

// Replaces the row numbers of a grid by a narrow indicator column that
// marks the current row.
void showRowIndicator(QTableView *view);

// One column of a grid, found by its field name. Fields not listed keep
// their definition's visibility and the view's default width.
struct GridColumn {
    QString field;
    int width = 0; // pixels; 0 = the view's default
    bool visible = true;
};
void applyColumns(QTableView *view, const TableModel *model, const QList<GridColumn> &columns);

} // namespace vantrel
