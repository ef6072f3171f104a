#pragma once
#include "db/Table.h"

namespace vantrel {

// The line properties dialog's own table: the fields of a chart line that
// the dialog edits, its Boolean fields standing for the line's 1/0 columns.
FieldDefs linePropertiesFields();

// Fills the dialog's table with one row copied from the current line: a
// Boolean field is ticked for any non-zero value (a stored -1 included).
void loadLineProperties(const Table &lines, Table &dialog);

// Writes into the current line the fields whose dialog values differ from
// `loaded` (the row as loadLineProperties left it); a Boolean writes 1 or 0.
// Untouched fields keep what the line holds. Returns whether it wrote.
bool storeLineProperties(const Table::Row &loaded, const Table &dialog, Table &lines);

} // namespace vantrel
