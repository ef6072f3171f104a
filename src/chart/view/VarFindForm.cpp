/*
 * Builds the line properties dialog: a grid of captioned editors, each bound by bindField,
 * bindItems or bindLookup to a column of the dialog's own table through GrafikonFieldS, above a
 * row holding OK and Cancel. The constructor registers the data source first, builds the rows,
 * moves the dialog to its stored place and then runs FormCreate. On accept, done has every
 * FieldLink write its editor into the record and posts an edit in progress. Every done saves the
 * position to the ini file while the dialog is still visible. A close deletes the dialog only when
 * FreeOnClose is set and the close is accepted.
 */
#include "chart/view/VarFindForm.h"
#include "chart/LineProperties.h"
#include "chart/view/LinePictures.h"
#include "db/Columns.h"
#include "editor/view/FieldEditors.h"
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// An editor of the dialog with its caption before it, in one row of the grid.
void addCaptioned(QDialog *dialog, QGridLayout *grid, const QString &text, QWidget *editor, int row,
                  int column)
{
    // Linking the caption to its editor makes the caption's keyboard shortcut, if it has one,
    // focus the editor; the caption takes the given column and the editor the one after it.
    auto *label = new QLabel(text, dialog);
    label->setBuddy(editor);
    grid->addWidget(label, row, column);
    grid->addWidget(editor, row, column + 1);
}

} // namespace

TVarFindForm::TVarFindForm(const Lists &lists, const QString &placementFile, QWidget *parent)
    : QDialog(parent), GrafikonLinesT(QString(), linePropertiesFields()),
      m_placementFile(placementFile)
{
    setObjectName(QStringLiteral("TVarFindForm"));
    setWindowTitle(QStringLiteral("Grafikon vonal tulajdonságok"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWhatsThis(QStringLiteral("változóhozzáadásaagrafikonhoz")); // the help keyword
    GrafikonLinesT.setObjectName(QStringLiteral("GrafikonLinesT"));
    // Must come before the build calls below, since every editor they make binds to
    // GrafikonFieldS.
    GrafikonFieldS = m_registry.add(&GrafikonLinesT, QStringLiteral("GrafikonFieldS"));

    auto *grid = new QGridLayout;
    buildPenRow(grid);
    buildOffsetRow(grid, lists);
    buildChecks(grid);
    QHBoxLayout *buttons = buildButtons();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(847, 168);
    // Placed before it is shown: the stored place is that of its frame, as
    // saved; moved once shown, the window system would put the inside there
    // and the frame would end up higher at every opening.
    restorePlacement();
    // Runs last because it touches InverzStair, which buildChecks creates.
    FormCreate();
}

void TVarFindForm::buildPenRow(QGridLayout *grid)
{
    auto *color = new ColorCombo(this, ColorList::Html4);
    color->setObjectName(LineCol::Color);
    bindField(color, GrafikonFieldS, LineCol::Color);
    addCaptioned(this, grid, QStringLiteral("Szín"), color, 0, 0);
    // Each caption takes one column and its combo the next, so columns 2, 4 and 6 put the combos
    // in 3, 5 and 7; these combos are bound through bindItems, not bindField.
    const auto pictures = [&](const QString &field, const QString &text,
                              const PictureChoice &choice, int column) {
        QComboBox *combo = pictureList(choice, this);
        combo->setObjectName(field);
        bindItems(combo, GrafikonFieldS, field);
        addCaptioned(this, grid, text, combo, 0, column);
    };
    pictures(LineCol::LineStyle, QStringLiteral("Vonal stílus"),
             lineStyleChoice(makeVonalStyle(this)), 2);
    pictures(LineCol::LineWidth, QStringLiteral("Vonal szélesség"),
             lineWidthChoice(makeVonalWidth(this)), 4);
    pictures(LineCol::GStyle, QStringLiteral("Grafikon stílus"),
             seriesKindChoice(makeSeriesKinds(this)), 6);
}

void TVarFindForm::buildOffsetRow(QGridLayout *grid, const Lists &lists)
{
    auto *offset = new QDoubleSpinBox(this);
    offset->setObjectName(LineCol::Offset);
    // Allows offsets from -1e9 to 1e9, shown with four decimals.
    offset->setRange(-1e9, 1e9);
    offset->setDecimals(4);
    bindField(offset, GrafikonFieldS, LineCol::Offset);
    addCaptioned(this, grid, QStringLiteral("Érték eltolás"), offset, 1, 0);
    auto *average = new QComboBox(this);
    average->setObjectName(LineCol::Average);
    showRows(average, 25);
    bindLookup(average, GrafikonFieldS, LineCol::Average, lists.averages, ListCol::ID,
               ListCol::Style);
    addCaptioned(this, grid, QStringLiteral("Átlagérték"), average, 1, 2);
    auto *timeOffsets = new QComboBox(this);
    timeOffsets->setObjectName(LineCol::TimeOffset);
    showRows(timeOffsets, 25);
    // The list and the time edit below are both bound to the same TimeOffset field, so either a
    // picked list entry or a typed time of day lands in it.
    postAtOnce(bindLookup(timeOffsets, GrafikonFieldS, LineCol::TimeOffset, lists.timeOffsets,
                          ListCol::IdoValue, ListCol::IdoStr));
    auto *timeOfDay = new QTimeEdit(this);
    timeOfDay->setObjectName(QStringLiteral("TimeOffsetTime"));
    timeOfDay->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    postAtOnce(bindField(timeOfDay, GrafikonFieldS, LineCol::TimeOffset));
    auto *timeBox = new QHBoxLayout;
    timeBox->addWidget(timeOffsets, 1);
    timeBox->addWidget(timeOfDay);
    // The caption is placed by hand because its editor is a layout of two widgets; the caption
    // links to the list, and the pair spans columns 5 to 7.
    auto *timeLabel = new QLabel(QStringLiteral("Idő eltolás"), this);
    timeLabel->setBuddy(timeOffsets);
    grid->addWidget(timeLabel, 1, 4);
    grid->addLayout(timeBox, 1, 5, 1, 3);
}

void TVarFindForm::buildChecks(QGridLayout *grid)
{
    // The lambda makes a check box and binds it but leaves placing it to the caller.
    const auto check = [&](const char *name, const QString &field, const QString &text) {
        auto *box = new QCheckBox(text, this);
        box->setObjectName(QString::fromLatin1(name));
        bindField(box, GrafikonFieldS, field);
        return box;
    };
    grid->addWidget(
        check("LeftAxis", LineCol::LeftAxis, QStringLiteral("Bal oldali léptéket használja")), 2, 0,
        1, 2);
    // Smooth is bound to its field but hidden and never put in the grid.
    check("Smooth", LineCol::Smooth, QStringLiteral("Kerekített töréspontokkal rajzoljon"))->hide();
    Stair = check("Stair", LineCol::Stair, QStringLiteral("Lépcsős"));
    grid->addWidget(Stair, 2, 2, 1, 2);
    InverzStair = check("InverzStair", LineCol::Invert, QStringLiteral("Inverz"));
    grid->addWidget(InverzStair, 2, 4, 1, 2);
    // From the first toggle on, Inverz can be edited only while Lépcsős is checked.
    connect(Stair, &QCheckBox::toggled, this, &TVarFindForm::StairPropertiesEditValueChanged);
}

QHBoxLayout *TVarFindForm::buildButtons()
{
    OkButton = new QPushButton(QStringLiteral("OKÉ"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    // As the default button, OK takes Enter.
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Mégse"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Both buttons end in done, OK with Accepted and Cancel with Rejected.
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    return buttons;
}

TVarFindForm::~TVarFindForm() = default;

void TVarFindForm::FormCreate()
{
    FreeOnClose = false;
    InverzStair->setEnabled(true); // until "Lépcsős" first changes
}

void TVarFindForm::FormClose(CloseAction &Action)
{
    // Only ever turns the action into Free; otherwise the caller's Hide stands.
    if (FreeOnClose)
        Action = CloseAction::Free;
}

void TVarFindForm::StairPropertiesEditValueChanged()
{
    InverzStair->setEnabled(Stair->isChecked());
}

void TVarFindForm::closeEvent(QCloseEvent *event)
{
    CloseAction action = CloseAction::Hide;
    FormClose(action);
    QDialog::closeEvent(event);
    // Deleted later rather than at once because the close event is still being handled; a close
    // the base class ignored deletes nothing.
    if (action == CloseAction::Free && event->isAccepted())
        deleteLater();
}

void TVarFindForm::done(int result)
{
    // "OKÉ" keeps what the editors hold; the caller takes it from the table.
    if (result == Accepted) {
        // Each link writes its editor's current value into the record before the post, so the
        // table holds what the editors show.
        for (FieldLink *link : findChildren<FieldLink *>())
            link->updateRecord();
        if (GrafikonLinesT.isEditing())
            GrafikonLinesT.post();
    }
    // Saved before QDialog::done hides the dialog: once hidden, isVisible is false and
    // savePlacement would keep nothing. It runs on Cancel as well as OK.
    savePlacement();
    QDialog::done(result);
}

void TVarFindForm::restorePlacement()
{
    // With no file, the position is neither restored nor saved.
    if (m_placementFile.isEmpty())
        return;
    QSettings ini(m_placementFile, QSettings::IniFormat);
    // Keys sit in a group named after objectName, "TVarFindForm".
    ini.beginGroup(objectName());
    // Only Left is checked; a missing Top reads as 0.
    if (ini.contains(QStringLiteral("Left")))
        move(ini.value(QStringLiteral("Left")).toInt(), ini.value(QStringLiteral("Top")).toInt());
}

void TVarFindForm::savePlacement()
{
    // A hidden dialog is not saved, keeping the last place it had while shown.
    if (m_placementFile.isEmpty() || !isVisible())
        return;
    QSettings ini(m_placementFile, QSettings::IniFormat);
    ini.beginGroup(objectName());
    ini.setValue(QStringLiteral("Left"), x());
    ini.setValue(QStringLiteral("Top"), y());
}

} // namespace vantrel
