#pragma once
#include <QString>

namespace vantrel {

class Table;
struct FieldDef;
class UserInteraction;

// The record editor's OK and Cancel as they act on the table, and the delete
// command. The form and the add and modify commands are in TorzsEdit.h.

// The first field, in field order and hidden ones included, that is required
// and whose text is empty; -1 when none.
int firstMissingRequired(const Table &table);
QString missingFieldMessage(const FieldDef &field);

// Makes every folder field (one marked for a folder picker) of the current
// record absolute, against the current folder: a relative folder would name
// another one for every run started elsewhere. The table is editing.
void makeFoldersAbsolute(Table &table);

// Stores the record, its folders made absolute, and re-reads the table. On
// failure returns the message to show and leaves the record in editing;
// empty when stored.
QString storeRecord(Table &table);

// Discards the edit or append and re-reads the table with its bound controls
// suspended, then stands on the edited record again, or on the last record
// after an append.
void cancelRecord(Table &table);

// The text under which the delete confirmation shows a field of the current
// record: a lookup field through its list (empty when no row matches, the
// plain value when the list cannot be searched), any other field as
// displayed.
QString FieldText(const Table &table, const FieldDef &field);

// The confirmation text: a heading and up to six "label: text" lines of the
// visible, non-empty fields, stopping early once the text passes 512
// characters.
QString deleteConfirmation(const Table &table);

// Asks for confirmation, then deletes the current record, or marks it
// deleted when the table has a "Rontott" field. True when done.
bool DeleteRecord(Table &table, UserInteraction &ui);

} // namespace vantrel
