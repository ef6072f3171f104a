/*
 * Builds and runs a modal form that edits one record of a table. setTabTable() lays out one editor
 * and label per field through layoutRecord(). It binds each editor to the form's DataSource,
 * lookups to the table's own data source, and attaches the table last. ShowModal() puts the table
 * into append or edit, by UjAdat, and runs the dialog. done() closes it on acceptance only after
 * storeConfirmed() has written every editor, passed the checks and stored the record; any other
 * result cancels the record.
 */
#include "editor/view/TorzsEdit.h"
#include "base/StepGuard.h"
#include "base/UserInteraction.h"
#include "db/DataLink.h"
#include "editor/RecordCommands.h"
#include "editor/view/FieldEditors.h"
#include "editor/view/PathEdit.h"
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>

namespace vantrel {

TTorzsEdit::TTorzsEdit(const EditorOwner &owner) : QDialog(owner.window), m_owner(owner)
{
    setObjectName(QStringLiteral("TorzsEdit"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(11);
    setFont(arial);

    Panel = new QScrollArea(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    m_controls = new QWidget;
    Panel->setWidget(m_controls);

    BtnPanel = new QFrame(this);
    BtnPanel->setObjectName(QStringLiteral("BtnPanel"));
    BtnPanel->setFrameShape(QFrame::Panel);
    BtnPanel->setFixedWidth(kBtnPanelWidth);
    const auto button = [this](const char *name, const QString &caption, const QRect &at) {
        auto *b = new QPushButton(caption, BtnPanel);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(at);
        return b;
    };
    OkBtn = button("OkBtn", QStringLiteral("Rendben"), kOkBtn);
    // As the default button, OK takes Return from the line editors, which leads through accept()
    // into done().
    OkBtn->setDefault(true);
    EscBtn = button("EscBtn", QStringLiteral("Mégse"), kEscBtn);
    HelpBtn = button("HelpBtn", QStringLiteral("&Súgó"), kHelpBtn);
    HelpBtn->hide();
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(EscBtn, &QPushButton::clicked, this, &QDialog::reject);
    DBStatusLabel1 = new QLabel(BtnPanel);
    DBStatusLabel1->setObjectName(QStringLiteral("DBStatusLabel1"));
    // The status label is placed by position rather than by a layout, so showState() resizes it to
    // each new text.
    DBStatusLabel1->move(kStatusLabel);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel, 1);
    layout->addWidget(BtnPanel);

    DataSource = new vantrel::DataSource(nullptr, this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    connect(DataSource, &DataSource::stateChanged, this, &TTorzsEdit::showState);
    connect(DataSource, &DataSource::dataSetChanged, this, &TTorzsEdit::showState);
}

TTorzsEdit::~TTorzsEdit() = default;

void TTorzsEdit::showState()
{
    const Table *table = DataSource->dataSet();
    // With no table the state is Inactive; the label shows the text at the state's position in the
    // list, the first of which is empty.
    const Table::State state = table ? table->state() : Table::State::Inactive;
    static const QString texts[] = {QString(), QStringLiteral("Böngészés"),
                                    QStringLiteral("Szerkesztés"), QStringLiteral("Beszúrás")};
    DBStatusLabel1->setText(texts[int(state)]);
    DBStatusLabel1->adjustSize();
}

void TTorzsEdit::setTabTable(Table *table)
{
    // A null table, or the one already shown, leaves the form as it is, so the editors are built
    // only once per table.
    if (!table || table == FTabTable)
        return;
    FTabTable = table;
    // The table is detached before the old editors and their labels, all direct children of
    // m_controls, are deleted; m_editors is cleared as its pointers would dangle.
    DataSource->setDataSet(nullptr);
    qDeleteAll(m_controls->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    m_editors.clear();

    vantrel::DataSource *own =
        findDataSource(dataSourceName(table->objectName()), m_owner.registry, table);
    LayoutLookups lookups;
    lookups.ownSourceFound = own != nullptr;
    // Gives layoutRecord the field definitions of a lookup field's list, or null when its data
    // source or that source's table is not found.
    lookups.listFields = [this, table](const FieldDef &field) -> const FieldDefs * {
        const vantrel::DataSource *list =
            findDataSource(dataSourceName(field.lookupDataSet), m_owner.registry, table);
        return list && list->dataSet() ? &list->dataSet()->fields() : nullptr;
    };
    // The callback makes each editor as it is laid out and returns its size hint, so m_editors[i]
    // belongs to m_layout.editors[i], which the loop below relies on.
    m_layout = layoutRecord(table->fields(), lookups, [&](EditorKind kind, const FieldDef &field) {
        m_editors << makeEditor(kind, field, own);
        return m_editors.last()->sizeHint();
    });

    for (int i = 0; i < m_layout.editors.size(); ++i) {
        const PlacedEditor &placed = m_layout.editors[i];
        QWidget *editor = m_editors[i];
        editor->setGeometry(placed.geometry);
        editor->setObjectName(placed.name);
        auto *label = new QLabel(table->fields()[placed.field].displayLabel(), m_controls);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // A label longer than its place takes two lines.
        label->setWordWrap(label->sizeHint().width() > kLabelWidth);
        // The height comes from heightForWidth, so a wrapped label gets room for both lines.
        label->setGeometry(kLabelLeft, placed.labelTop, kLabelWidth,
                           label->heightForWidth(kLabelWidth));
        // Only when placed.choice.named is set does the label's mnemonic pass focus to its editor.
        if (placed.choice.named)
            label->setBuddy(editor);
        label->setVisible(placed.labelShown);
    }
    MezokSzama = int(m_layout.editors.size());
    FirstControl = m_layout.firstControl >= 0 ? m_editors[m_layout.firstControl] : nullptr;
    m_controls->resize(kControlLeft + m_layout.controlWidth, m_layout.controlTop);

    resize(m_layout.form);
    move(centredPosition(screen()->geometry().size(), m_layout.form));
    // The table is attached last, so every binding first shows the current record with all editors
    // in place.
    DataSource->setDataSet(table);
}

namespace {

// An editor with its bond to its field.
struct BoundEditor {
    QWidget *editor;
    FieldBinding *binding;
};

template<typename Editor>
BoundEditor bound(Editor *editor, DataSource *source, const QString &field)
{
    // The bindField overload is chosen by the editor's static type, so a NumberEdit is bound as a
    // number rather than through the QLineEdit overload.
    return {editor, bindField(editor, source, field)};
}

// A drop-down of the field's lookup list.
BoundEditor lookupEditor(QWidget *parent, DataSource *source, const FieldDef &field,
                         DataSource *list)
{
    auto *combo = new QComboBox(parent);
    FieldBinding *binding =
        bindLookup(combo, source, field.name, list, field.lookupKeyFields, field.lookupResultField);
    showRows(combo, 25);
    // Called after bindLookup, as fitting the list's width needs the drop-down's model set first.
    listFitsContent(combo);
    return {combo, binding};
}

BoundEditor memoEditor(QWidget *parent, DataSource *source, const FieldDef &field)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setTabChangesFocus(true);
    if (field.isText())
        keepOnOneLine(memo); // a long text field, not a memo
    return bound(memo, source, field.name);
}

BoundEditor spinEditor(QWidget *parent, DataSource *source, const FieldDef &field)
{
    auto *spin = new QSpinBox(parent);
    // QSpinBox's default range of 0 to 99 would clamp stored values; the full int range shows any
    // of them.
    spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return bound(spin, source, field.name);
}

BoundEditor filePicker(QWidget *parent, DataSource *source, const FieldDef &field)
{
    auto *picker = new FilenameEdit(parent);
    picker->Filter = field.lookupResultField;
    return bound(picker, source, field.name);
}

// A date, date-and-time or time editor.
BoundEditor dateEditor(EditorKind kind, QWidget *parent, DataSource *source, const FieldDef &field)
{
    QDateTimeEdit *date = kind == EditorKind::TimeEdit   ? new QTimeEdit(parent)
                          : kind == EditorKind::DateEdit ? new QDateEdit(parent)
                                                         : new QDateTimeEdit(parent);
    if (kind != EditorKind::TimeEdit)
        date->setCalendarPopup(true);
    if (kind == EditorKind::DateTimeEdit)
        date->calendarWidget()->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    // Backspace clears time and date-and-time editors, but not plain date editors.
    return {date, bindField(date, source, field.name, kind != EditorKind::DateEdit)};
}

// An editor of every kind but the lookup drop-down.
BoundEditor plainEditor(EditorKind kind, QWidget *parent, DataSource *source, const FieldDef &field)
{
    switch (kind) {
    case EditorKind::LineEdit: return bound(new QLineEdit(parent), source, field.name);
    case EditorKind::Memo: return memoEditor(parent, source, field);
    case EditorKind::FilePicker: return filePicker(parent, source, field);
    case EditorKind::DirectoryPicker: return bound(new DirectoryEdit(parent), source, field.name);
    case EditorKind::Spin: return spinEditor(parent, source, field);
    case EditorKind::ColorCombo: return bound(new ColorCombo(parent), source, field.name);
    case EditorKind::CheckBox:
        return bound(new QCheckBox(field.displayLabel(), parent), source, field.name);
    case EditorKind::Calculator: return bound(new NumberEdit(parent), source, field.name);
    case EditorKind::DateEdit:
    case EditorKind::DateTimeEdit:
    case EditorKind::TimeEdit: return dateEditor(kind, parent, source, field);
    case EditorKind::LookupCombo: break;
    }
    // makeEditor() sends LookupCombo to lookupEditor() instead of here.
    Q_UNREACHABLE();
}

} // namespace

QWidget *TTorzsEdit::makeEditor(EditorKind kind, const FieldDef &field,
                                vantrel::DataSource *ownSource)
{
    // A lookup binds through the table's own data source, which its list
    // is found beside; every other editor through the form's.
    const BoundEditor made = kind == EditorKind::LookupCombo
                                 ? lookupEditor(m_controls, ownSource, field,
                                                findDataSource(dataSourceName(field.lookupDataSet),
                                                               m_owner.registry, FTabTable))
                                 : plainEditor(kind, m_controls, DataSource, field);
    // A write the table refuses is reported to the user through the owner's interface.
    connect(made.binding, &FieldBinding::writeFailed, this,
            [this](const QString &message) { m_owner.ui->inform(message); });
    return made.editor;
}

int TTorzsEdit::ShowModal()
{
    // Without setTabTable() the form is never shown and counts as rejected.
    if (!FTabTable)
        return Rejected;
    // The default name in the title is the table's object name without its last character.
    if (TablaName.isEmpty())
        TablaName = FTabTable->objectName().chopped(1);
    if (UjAdat)
        FTabTable->append();
    else
        FTabTable->edit();
    setWindowTitle(editorCaption(UjAdat, TablaName));
    if (FirstControl)
        FirstControl->setFocus();
    // Attached again because cancelling in done() detaches the form from the table.
    DataSource->setDataSet(FTabTable);
    return exec();
}

bool TTorzsEdit::storeConfirmed()
{
    // The editor being left writes what it holds.
    OkBtn->setFocus();
    // Every field link under the form is updated. The first one that throws stops the store: its
    // message is shown, and focus goes to the nearest widget among the link's parents.
    for (FieldLink *link : m_controls->findChildren<FieldLink *>()) {
        try {
            link->updateRecord();
        } catch (const std::exception &e) {
            m_owner.ui->inform(errorText(e));
            for (QObject *o = link->parent(); o; o = o->parent())
                if (auto *editor = qobject_cast<QWidget *>(o)) {
                    editor->setFocus();
                    break;
                }
            return false;
        }
    }
    std::optional<RecordFault> fault;
    // The required-field check comes first; recordCheck runs only when every required field is
    // filled and the table has one.
    const int missing = firstMissingRequired(*FTabTable);
    if (missing >= 0) {
        const FieldDef &field = FTabTable->fields()[missing];
        fault = RecordFault{field.name, missingFieldMessage(field)};
    } else if (FTabTable->recordCheck) {
        fault = FTabTable->recordCheck(*FTabTable);
    }
    if (fault) {
        m_owner.ui->inform(fault->message);
        // The editor is looked up by the field's own name.
        for (QWidget *editor : m_controls->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (editor->objectName().compare(fault->field, Qt::CaseInsensitive) == 0) {
                editor->setFocus();
                break;
            }
        return false;
    }
    // storeRecord gives an error text, empty when the record was stored.
    const QString failure = storeRecord(*FTabTable);
    if (!failure.isEmpty()) {
        m_owner.ui->inform(failure);
        return false;
    }
    return true;
}

void TTorzsEdit::done(int result)
{
    // OK and Return store first; when storing fails the dialog stays open, with the focus where
    // storeConfirmed() put it.
    if (result == Accepted) {
        if (!FTabTable || !storeConfirmed())
            return;
    } else if (FTabTable) {
        // The form's editors no longer follow the table: a picker would
        // otherwise write its value into the record the table returns to.
        DataSource->setDataSet(nullptr);
        // Escape and Mégse both arrive here through reject().
        cancelRecord(*FTabTable);
    }
    QDialog::done(result);
}

static bool editRecord(Table *table, const EditorOwner &owner, bool newRecord)
{
    // The form lives on the stack; setTabTable() builds it before UjAdat is set, which ShowModal()
    // then reads.
    TTorzsEdit form(owner);
    form.setTabTable(table);
    form.UjAdat = newRecord;
    // True only when the record was stored, as done() accepts only after storeConfirmed()
    // succeeds.
    return form.ShowModal() == QDialog::Accepted;
}

bool NewRecord(Table *table, const EditorOwner &owner) { return editRecord(table, owner, true); }

bool ModifyRecord(Table *table, const EditorOwner &owner)
{
    return editRecord(table, owner, false);
}

} // namespace vantrel
