#pragma once
#include "editor/RecordLayout.h"
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

namespace vantrel {

class DataRegistry;
class DataSource;
class Table;
class UserInteraction;

// Where a record editor belongs: its owner window, that window's tables and
// data sources (searched first by name), and how it talks to the user.
struct EditorOwner {
    QWidget *window = nullptr;
    const DataRegistry *registry = nullptr;
    UserInteraction *ui = nullptr;
};

// A modal form that edits one record of any table: one label and one
// data-aware editor per visible data field, laid out from the field
// definitions. OK checks the required fields and stores the record; Cancel
// discards the changes and re-reads the table.
class TTorzsEdit : public QDialog {
    Q_OBJECT
public:
    explicit TTorzsEdit(const EditorOwner &owner);
    ~TTorzsEdit() override;

    Table *TabTable() const { return FTabTable; }
    // Lays out the editors for the table, once; the same table again, or no
    // table, does nothing.
    void setTabTable(Table *table);

    bool UjAdat = false; // true: append a new record; false: edit the current one
    QString TablaName;   // the table's name in the caption

    // Appends or edits, then shows the form modally; QDialog::Accepted when
    // the record was stored.
    int ShowModal();

    QFrame *BtnPanel;
    QPushButton *OkBtn;
    QPushButton *EscBtn;
    QPushButton *HelpBtn;
    QLabel *DBStatusLabel1;
    QScrollArea *Panel;
    vantrel::DataSource *DataSource;
    QWidget *FirstControl = nullptr;
    int MezokSzama = 0;
    const RecordLayout &layout() const { return m_layout; }

protected:
    void done(int result) override;

private:
    QWidget *makeEditor(EditorKind kind, const FieldDef &field, vantrel::DataSource *ownSource);
    bool storeConfirmed();
    void showState();

    EditorOwner m_owner;
    Table *FTabTable = nullptr;
    QWidget *m_controls;        // the scroll box's content: every label and editor
    QList<QWidget *> m_editors; // in layout order
    RecordLayout m_layout;
};

// Appends a record to the table in the record editor; true when stored.
bool NewRecord(Table *table, const EditorOwner &owner);
// Edits the table's current record in the record editor; true when stored.
bool ModifyRecord(Table *table, const EditorOwner &owner);

} // namespace vantrel
