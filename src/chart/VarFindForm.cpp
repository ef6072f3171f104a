/*
 * A dialog that edits one chart line's drawing properties: colour, line style, width, series kind,
 * value offset, averaging, time offset, axis and stair options. Each editor is passed to bindField
 * with a field name of GrafikonFieldS, the source registered for GrafikonLinesT. On "OKÉ", done
 * makes every FieldLink child update the record and posts the table, so the caller reads the
 * result from the table. The window's position is read from an INI file when shown and written
 * back in done. The inverse-stair box is enabled only while the stair box is checked.
 */
#include "VarFindForm.h"
#include "LineProperties.h"
#include "LinePictures.h"
#include "app/AppCore.h"
#include "db/DateTime.h"
#include "editor/FieldEditors.h"
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimeEdit>
#include <cmath>

namespace vantrel {

namespace {

// The time of day of a day-based offset; its whole days stay as they were.
class TimeOfDayEdit : public QTimeEdit {
    Q_OBJECT
public:
    // The value is a number of days. The whole days are kept in m_days, and the fraction of a day
    // is shown as a time.
    explicit TimeOfDayEdit(QWidget *parent = nullptr) : QTimeEdit(parent)
    {
        setDisplayFormat(QStringLiteral("HH:mm:ss"));
        connect(this, &QTimeEdit::timeChanged, this, [this] {
            // While setValue loads a value, m_setting is true, so loading it is not reported as an
            // edit.
            if (!m_setting)
                Q_EMIT edited();
        });
    }
    // Adds the shown time back to the kept whole days as a fraction of a day. For example, 2 days
    // and 06:00:00 give 2.25.
    QVariant value() const { return m_days + time().msecsSinceStartOfDay() / kMsPerDay; }
    void setValue(const QVariant &days)
    {
        const double d = days.toDouble();
        // floor, not truncation, so a negative offset still shows a time of day inside the day.
        // For example, -0.25 keeps -1 day and shows 18:00:00, which gives back -1 + 0.75 = -0.25.
        m_days = std::floor(d);
        m_setting = true;
        // The % keeps the time below a full day when the rounded fraction reaches the day's
        // length.
        setTime(QTime::fromMSecsSinceStartOfDay(int(std::llround((d - m_days) * kMsPerDay)) % int(kMsPerDay)));
        m_setting = false;
    }

Q_SIGNALS:
    void edited();

private:
    double m_days = 0;
    bool m_setting = false;
};

// Builds a non-clearable combo with one icon entry per value, each stored as a qint64 and drawn by
// picture at the given icon size.
ValueCombo *pictures(QWidget *parent, const QList<int> &values, QPixmap (*picture)(int), QSize size)
{
    auto *combo = new ValueCombo(parent);
    combo->clearable = false;
    combo->setIconSize(size);
    for (int v : values)
        combo->addValue(qint64(v), QIcon(picture(v)));
    return combo;
}

} // namespace

TVarFindForm::TVarFindForm(AppCore &core, const QString &placementFile, QWidget *parent)
    : QDialog(parent), GrafikonLinesT(QString(), linePropertiesFields()), m_placementFile(placementFile)
{
    setObjectName(QStringLiteral("TVarFindForm"));
    setWindowTitle(QStringLiteral("Grafikon vonal tulajdonságok"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWhatsThis(QStringLiteral("változóhozzáadásaagrafikonhoz")); // the help keyword
    GrafikonLinesT.setObjectName(QStringLiteral("GrafikonLinesT"));
    // Every bindField call below refers to this source, so it must be registered before them.
    GrafikonFieldS = m_registry.add(&GrafikonLinesT, QStringLiteral("GrafikonFieldS"));

    auto *grid = new QGridLayout;
    // Puts a label in the given column, with the editor beside it in the next column; the label's
    // buddy is the editor.
    const auto caption = [this, grid](const QString &text, QWidget *editor, int row, int column) {
        auto *label = new QLabel(text, this);
        label->setBuddy(editor);
        grid->addWidget(label, row, column);
        grid->addWidget(editor, row, column + 1);
    };
    auto *color = new ColorCombo(html4Colors(), true, this);
    color->setObjectName(QStringLiteral("Color"));
    bindField(color, GrafikonFieldS, QStringLiteral("Color"));
    caption(QStringLiteral("Szín"), color, 0, 0);
    auto *lineStyle = pictures(this, lineStyleValues(), lineStylePicture, QSize(48, 24));
    lineStyle->setObjectName(QStringLiteral("LineStyle"));
    bindField(lineStyle, GrafikonFieldS, QStringLiteral("LineStyle"));
    caption(QStringLiteral("Vonal stílus"), lineStyle, 0, 2);
    auto *lineWidth = pictures(this, lineWidthValues(), lineWidthPicture, QSize(48, 24));
    lineWidth->setObjectName(QStringLiteral("LineWidth"));
    bindField(lineWidth, GrafikonFieldS, QStringLiteral("LineWidth"));
    caption(QStringLiteral("Vonal szélesség"), lineWidth, 0, 4);
    auto *kind = pictures(this, seriesKindValues(), seriesKindPicture, QSize(32, 32));
    kind->setObjectName(QStringLiteral("GStyle"));
    bindField(kind, GrafikonFieldS, QStringLiteral("GStyle"));
    caption(QStringLiteral("Grafikon stílus"), kind, 0, 6);

    auto *offset = new DoubleSpinEdit(this);
    offset->setObjectName(QStringLiteral("Offset"));
    bindField(offset, GrafikonFieldS, QStringLiteral("Offset"));
    caption(QStringLiteral("Érték eltolás"), offset, 1, 0);
    auto *average = new LookupCombo(this);
    average->setObjectName(QStringLiteral("Average"));
    average->setList(&core.AvgT, QStringLiteral("ID"), QStringLiteral("Style"));
    bindField(average, GrafikonFieldS, QStringLiteral("Average"));
    caption(QStringLiteral("Átlagérték"), average, 1, 2);
    auto *timeOffsets = new LookupCombo(this);
    timeOffsets->setObjectName(QStringLiteral("TimeOffset"));
    timeOffsets->setList(&core.Intervall2T, QStringLiteral("IdoValue"), QStringLiteral("IdoStr"));
    // Both the interval combo and the time-of-day edit are bound to TimeOffset. The combo picks a
    // value from Intervall2T's IdoValue. The time edit keeps that value's whole days and replaces
    // only its time of day.
    bindField(timeOffsets, GrafikonFieldS, QStringLiteral("TimeOffset"), Posting::AtOnce);
    auto *timeOfDay = new TimeOfDayEdit(this);
    timeOfDay->setObjectName(QStringLiteral("TimeOffsetTime"));
    bindField(timeOfDay, GrafikonFieldS, QStringLiteral("TimeOffset"), Posting::AtOnce);
    auto *timeBox = new QHBoxLayout;
    timeBox->addWidget(timeOffsets, 1);
    timeBox->addWidget(timeOfDay);
    auto *timeLabel = new QLabel(QStringLiteral("Idő eltolás"), this);
    timeLabel->setBuddy(timeOffsets);
    grid->addWidget(timeLabel, 1, 4);
    grid->addLayout(timeBox, 1, 5, 1, 3);

    auto *leftAxis = new CheckEdit(QStringLiteral("Bal oldali léptéket használja"), this);
    leftAxis->setObjectName(QStringLiteral("LeftAxis"));
    bindField(leftAxis, GrafikonFieldS, QStringLiteral("LeftAxis"));
    grid->addWidget(leftAxis, 2, 0, 1, 2);
    auto *smooth = new CheckEdit(QStringLiteral("Kerekített töréspontokkal rajzoljon"), this);
    smooth->setObjectName(QStringLiteral("Smooth"));
    bindField(smooth, GrafikonFieldS, QStringLiteral("Smooth"));
    // Bound like the others but hidden, and never placed in the grid.
    smooth->hide();
    auto *stair = new CheckEdit(QStringLiteral("Lépcsős"), this);
    stair->setObjectName(QStringLiteral("Stair"));
    bindField(stair, GrafikonFieldS, QStringLiteral("Stair"));
    Stair = stair;
    grid->addWidget(Stair, 2, 2, 1, 2);
    auto *invert = new CheckEdit(QStringLiteral("Inverz"), this);
    invert->setObjectName(QStringLiteral("InverzStair"));
    bindField(invert, GrafikonFieldS, QStringLiteral("Invert"));
    InverzStair = invert;
    grid->addWidget(InverzStair, 2, 4, 1, 2);
    // Runs again on every toggle; FormCreate runs it once at construction so the initial enabled
    // state matches the loaded value.
    connect(Stair, &QCheckBox::toggled, this, &TVarFindForm::StairPropertiesEditValueChanged);

    OkButton = new QPushButton(QStringLiteral("OKÉ"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Mégse"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(847, 168);
    FormCreate();
}

TVarFindForm::~TVarFindForm() = default;

void TVarFindForm::FormCreate()
{
    // With FreeOnClose false, FormClose leaves the action as Hide, so closing the window keeps the
    // dialog alive.
    FreeOnClose = false;
    StairPropertiesEditValueChanged();
}

void TVarFindForm::FormClose(CloseAction &Action)
{
    if (FreeOnClose)
        Action = CloseAction::Free;
}

void TVarFindForm::StairPropertiesEditValueChanged() { InverzStair->setEnabled(Stair->isChecked()); }

void TVarFindForm::closeEvent(QCloseEvent *event)
{
    CloseAction action = CloseAction::Hide;
    FormClose(action);
    QDialog::closeEvent(event);
    // The dialog is deleted only when FormClose chose Free and QDialog::closeEvent left the event
    // accepted.
    if (action == CloseAction::Free && event->isAccepted())
        deleteLater();
}

void TVarFindForm::done(int result)
{
    // "OKÉ" keeps what the editors hold; the caller takes it from the table.
    if (result == Accepted) {
        // Writes each bound editor's current contents into the record before posting; otherwise an
        // edit still in an editor would not reach the table.
        for (FieldLink *link : findChildren<FieldLink *>())
            link->updateRecord();
        if (GrafikonLinesT.isEditing())
            GrafikonLinesT.post();
    }
    // Runs before QDialog::done hides the dialog, because savePlacement does nothing once the
    // window is not visible.
    savePlacement();
    QDialog::done(result);
}

void TVarFindForm::showEvent(QShowEvent *event)
{
    if (!m_placementFile.isEmpty()) {
        QSettings ini(m_placementFile, QSettings::IniFormat);
        ini.beginGroup(objectName());
        // Moves only when a stored Left exists; a missing Top then reads as 0. The move happens
        // before the base showEvent, so the dialog appears in its stored place.
        if (ini.contains(QStringLiteral("Left")))
            move(ini.value(QStringLiteral("Left")).toInt(), ini.value(QStringLiteral("Top")).toInt());
    }
    QDialog::showEvent(event);
}

void TVarFindForm::savePlacement()
{
    // Skipped when no placement file was given, or when the window is hidden and its position is
    // not the one the user saw.
    if (m_placementFile.isEmpty() || !isVisible())
        return;
    QSettings ini(m_placementFile, QSettings::IniFormat);
    ini.beginGroup(objectName());
    ini.setValue(QStringLiteral("Left"), x());
    ini.setValue(QStringLiteral("Top"), y());
}

} // namespace vantrel

#include "VarFindForm.moc"
