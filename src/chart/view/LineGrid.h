#pragma once

class QTableView;

namespace vantrel {

class Table;
class TImageList;
class TableModel;

// Lays out the chart line grid over its model: the visible columns in their
// order with widths and headers, their in-place editors (colour list, pen
// style and width pictures, check boxes, spin edit, pickers), and the
// columns kept hidden. The pen style and width show as the pictures of the
// image lists VonalStyle and VonalWidth, the averaging code as its name in
// the list of averages, the time offset as its name in the list of offsets.
void setUpLineGrid(QTableView *grid, TableModel *model, Table &averages, Table &timeOffsets,
                   const TImageList *VonalStyle, const TImageList *VonalWidth);

} // namespace vantrel
