/*
 * Builds the chart tab. It stacks a wrapping selector bar, a settings bar, a vertical splitter
 * holding the chart above its lines panel, and a statistics panel below. The ChartSession made in
 * buildChartSplitter supplies the chart, read-out, drawer, logic and navigator pointers, and later
 * parts rely on them. For that reason the splitter is built before the statistics panel, and
 * handlers are connected only once every widget exists. User edits of bound fields and of lines
 * call the ChartTabCore, whose timer redraws. The tab is also the drawing's DrawProgress, and it
 * exports PNG, PDF or CSV files and prints through a preview of the report page.
 */
#include "chart/view/GrafikonTab.h"
#include "base/UserInteraction.h"
#include "chart/ChartLogic.h"
#include "chart/ChartNavigation.h"
#include "chart/ChartTabCore.h"
#include "chart/CsvExportRun.h"
#include "chart/ExportNaming.h"
#include "chart/LineProperties.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartReport.h"
#include "chart/view/ChartSession.h"
#include "chart/view/ChartView.h"
#include "chart/view/LineGrid.h"
#include "chart/view/LinePictures.h"
#include "chart/view/VarFindForm.h"
#include "chart/view/ViewFigures.h"
#include "db/Columns.h"
#include "db/DateTime.h"
#include "db/TableModel.h"
#include "editor/view/FieldEditors.h"
#include "editor/view/FileDialogs.h"
#include "editor/view/WrapBar.h"
#include "workspace/Workspace.h"
#include <QAbstractTableModel>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace vantrel {

namespace {

// Shows the statistics records side by side: each record a column, each
// field a row.
class MinMaxModel : public QAbstractTableModel {
public:
    // Exposes the statistics table transposed: the six fields are rows and each record is a
    // column, read through valueAt(column, row).
    MinMaxModel(Table *t, QObject *parent) : QAbstractTableModel(parent), m_t(t)
    {
        // A full reset is used because any change of the table can change the number of columns.
        const auto reset = [this] {
            beginResetModel();
            endResetModel();
        };
        // A reset while controls are disabled is skipped: columnCount already reports none, and
        // the resume resets anyway.
        connect(t, &Table::rowsReset, this, [this, reset] {
            if (!m_t->controlsDisabled())
                reset();
        });
        // The panel is filled with its controls suspended: it shows nothing
        // meanwhile and the whole table once they resume.
        connect(t, &Table::controlsSuspended, this, reset);
        connect(t, &Table::controlsResumed, this, reset);
    }
    // Always six rows for a top-level index; a valid parent has no children because the table is
    // flat.
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : 6; }
    int columnCount(const QModelIndex &p = {}) const override
    {
        // There are no columns while the table's controls are disabled, so the view never reads a
        // table that is being filled. With three records the grid shows three columns.
        return p.isValid() || m_t->controlsDisabled() ? 0 : m_t->recordCount();
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (role != Qt::DisplayRole || !i.isValid())
            return {};
        // Rows follow the fields: Grafikon, Now, Maximum, AvgValue, Minimum, Color.
        const QVariant v = m_t->valueAt(i.column(), i.row());
        // Row 0 holds the chart's name as text. The other rows are numbers formatted by
        // formatMinMax, and a null value shows as an empty cell rather than a zero.
        if (i.row() == 0)
            return v.toString();
        return v.isNull() ? QString() : formatMinMax(v.toDouble());
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        // These are the row captions in field order. The last row is hidden by buildMinMaxPanel.
        static const char *captions[] = {"Graf", "Most", "Max", "Átlag", "Min", "Color"};
        // Any section outside 0 to 5, or any other role or orientation, gets no caption.
        if (role == Qt::DisplayRole && o == Qt::Vertical && s >= 0 && s < 6)
            return QString::fromUtf8(captions[s]);
        return {};
    }

private:
    Table *m_t;
};

// A bar whose maximum is 0 would show a busy animation; with nothing to do
// it stays empty instead.
void showBar(QProgressBar *bar, int position, int maximum)
{
    // A maximum of 0 gives the range 0 to 1 with value 0. For example, showBar(b, 3, 0) leaves the
    // bar empty rather than busy.
    bar->setRange(0, std::max(maximum, 1));
    bar->setValue(maximum > 0 ? position : 0);
}

// Shown as the tool tip of each axis range editor and of its caption.
const QString kAxisHint =
    QStringLiteral("Automatikus léptékhez törölje ki a minimum és a maximum értékeket.");

// A caption as written, set off from its neighbours by margins rather than
// by blanks in its text.
QLabel *caption(const QString &text, QWidget *editor, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Ties the caption to its editor, so a shortcut in the caption's text would move focus to the
    // editor.
    label->setBuddy(editor);
    label->setContentsMargins(4, 0, 2, 0);
    return label;
}

// Makes a flat tool button with its text beside the parent style's standard icon and the given
// object name.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text,
                        QStyle::StandardPixmap icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

TGrafikonTab::TGrafikonTab(Workspace &core, QWidget *parent) : QWidget(parent), m_core(core)
{
    setObjectName(QStringLiteral("GrafikonTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The splitter has to come before the statistics panel: buildMinMaxPanel uses DBChart1 and
    // GrafikonViewFigures, which the splitter's line panel creates.
    layout->addWidget(buildSelectorBar(core));
    layout->addWidget(buildSettingsBar(core));
    layout->addWidget(buildChartSplitter(core), 1);
    layout->addWidget(buildMinMaxPanel(core));
    // Handlers are connected only after every button and the logic exist.
    connectHandlers();
    // Export and CSV export call these replaceable functions rather than the dialogs directly. By
    // default they ask the user.
    chooseExportFile = [this] { return askExportFile(); };
    chooseCsvOptions = [this] { return askCsvOptions(); };
    // Sets the editors' enabled state for the chart chosen at start.
    enableForChart();
}

QWidget *TGrafikonTab::buildChartSplitter(Workspace &core)
{
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("GrafikonSplitter"));
    // The tab is the drawing's progress target, the splitter is the chart's parent, and the tab
    // owns the session. Because a chart parent is given, every pointer below is non-null.
    auto *session = new ChartSession(core, this, splitter, this);
    DBChart1 = session->chart();
    readout = session->readout();
    drawer = session->drawer();
    logic = session->logic();
    navigator = session->navigator();
    splitter->addWidget(DBChart1);
    // The line panel also creates the ViewFigures check box used by the statistics panel.
    splitter->addWidget(buildLinePanel(core));
    splitter->setStretchFactor(0, 1);
    // The chart starts at 400 and the lines panel at 150. The stretch factor gives any further
    // height to the chart.
    splitter->setSizes({400, 150});
    return splitter;
}

QWidget *TGrafikonTab::buildMinMaxPanel(Workspace &core)
{
    GrafikonMinMaxPanel = new QWidget(this);
    GrafikonMinMaxPanel->setObjectName(QStringLiteral("GrafikonMinMaxPanel"));
    // The fixed height holds the five visible rows at 17 pixels each (85).
    GrafikonMinMaxPanel->setFixedHeight(91);
    auto *panelLayout = new QVBoxLayout(GrafikonMinMaxPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    GMinMaxGrid = new QTableView(GrafikonMinMaxPanel);
    GMinMaxGrid->setObjectName(QStringLiteral("GMinMaxGrid"));
    auto *model = new MinMaxModel(&core.GMinMaxT(), GMinMaxGrid);
    model->setObjectName(QStringLiteral("GMinMaxS"));
    // The grid shows the statistics through ViewFigures, which has DBChart1 at hand for the
    // figures of the span in view.
    viewFigures = new ViewFigures(DBChart1, model, GMinMaxGrid);
    GMinMaxGrid->setModel(viewFigures);
    // The check box built in the line panel switches the figures between the span in view and the
    // whole loaded window.
    connect(GrafikonViewFigures, &QCheckBox::toggled, viewFigures, &ViewFigures::showSpan);
    // Row 5 holds the line colour, which is not shown.
    GMinMaxGrid->setRowHidden(5, true);
    GMinMaxGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GMinMaxGrid->setSelectionMode(QAbstractItemView::NoSelection);
    GMinMaxGrid->setFocusPolicy(Qt::NoFocus);
    GMinMaxGrid->horizontalHeader()->hide();
    GMinMaxGrid->horizontalHeader()->setMinimumSectionSize(20);
    GMinMaxGrid->horizontalHeader()->setDefaultSectionSize(90);
    GMinMaxGrid->verticalHeader()->setFixedWidth(53);
    GMinMaxGrid->verticalHeader()->setMinimumSectionSize(10);
    GMinMaxGrid->verticalHeader()->setDefaultSectionSize(17);
    GMinMaxGrid->setShowGrid(true);
    GMinMaxGrid->setStyleSheet(QStringLiteral(
        "QTableView { background: #3a4a5c; color: yellow; gridline-color: #5a6a7c; border: none; }"
        "QHeaderView::section { background: #2c3a48; color: yellow; border: none; "
        "padding-left: 3px; }"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    f.setBold(true);
    GMinMaxGrid->setFont(f);
    GMinMaxGrid->verticalHeader()->setFont(f);
    panelLayout->addWidget(GMinMaxGrid);
    return GrafikonMinMaxPanel;
}

void TGrafikonTab::connectHandlers()
{
    // A change of the chosen chart re-enables or disables the chart's editors.
    connect(logic, &ChartTabCore::selectionChanged, this, &TGrafikonTab::enableForChart);
    connect(StartGrafikonBtn, &QPushButton::clicked, this, &TGrafikonTab::StartGrafikonBtnClick);
    connect(GrafikonAddLineBtn, &QToolButton::clicked, this,
            &TGrafikonTab::GrafikonAddLineBtnClick);
    connect(GrafikonModLineBtn, &QToolButton::clicked, this,
            &TGrafikonTab::GrafikonModLineBtnClick);
    connect(GrafikonDelLineBtn, &QToolButton::clicked, this,
            &TGrafikonTab::GrafikonDelLineBtnClick);
    connect(ExportBtn, &QToolButton::clicked, this, &TGrafikonTab::ExportBtnClick);
    connect(PrintBtn, &QToolButton::clicked, this, &TGrafikonTab::PrintBtnClick);
    connect(StoreViewBtn, &QToolButton::clicked, this, &TGrafikonTab::StoreViewBtnClick);
    // Every replot that shows another span, or a drawing or none, refreshes the span label and the
    // store button.
    connect(DBChart1, &TDBChart::viewChanged, this, &TGrafikonTab::showViewSpan);
}

QString TGrafikonTab::askExportFile()
{
    // The chart's name and the span in view, in the folder of the last export.
    // With the first kind's extension: choosing another kind swaps the
    // extension, which would otherwise take the minutes after the last dot.
    const QCPRange shown = DBChart1->xAxis->range();
    const QString name =
        suggestedExportName(DBChart1->title, shown.lower, shown.upper) + QStringLiteral(".png");
    // Without a remembered folder the bare name is offered.
    const QString folder = exportFolder(placementFile);
    QString filter;
    QString path = chooseFileToSave(
        this, QStringLiteral("Export"),
        QStringLiteral("PNG kép (*.png);;PDF dokumentum (*.pdf);;CSV adatok (*.csv)"), &filter,
        folder.isEmpty() ? name : QDir(folder).filePath(name));
    // When the user types no suffix, the chosen filter decides it. For example, "report" with the
    // PDF filter becomes "report.pdf". A typed suffix is kept whatever the filter.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += filter.contains(QLatin1String("pdf"))   ? QStringLiteral(".pdf")
                : filter.contains(QLatin1String("csv")) ? QStringLiteral(".csv")
                                                        : QStringLiteral(".png");
    return path;
}

QWidget *TGrafikonTab::buildSelectorBar(Workspace &core)
{
    // Bars that wrap: a narrow window shows every control, in more rows.
    auto *bar = new WrapBar(this);
    bar->setObjectName(QStringLiteral("GrafikonToolBar"));
    // Adds a widget to the bar without a caption.
    const auto add = [bar](QWidget *w) { bar->addWidget(w); };

    GrafikonID = new QComboBox(bar);
    GrafikonID->setObjectName(QStringLiteral("GrafikonID"));
    showRows(GrafikonID, 25);
    // Its width stays put whatever chart is chosen, so the controls beside it
    // do not move under the mouse; the list widens to its longest name.
    GrafikonID->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    GrafikonID->setMinimumContentsLength(18);
    // The chosen chart is written to the filter's GrafikonID field, listed from GrafikonS by id
    // with the Grafikon column as its text.
    postAtOnce(bindLookup(GrafikonID, core.source(QStringLiteral("FilterS")), ListCol::GrafikonID,
                          core.source(QStringLiteral("GrafikonS")), Col::id, ChartCol::Grafikon,
                          true));
    listFitsContent(GrafikonID);
    bar->addPair(caption(QStringLiteral("Grafikon neve"), GrafikonID, bar), GrafikonID);
    bar->addSeparator();

    DataSource *chart = core.source(QStringLiteral("GrafikonS"));
    GrafikonStartTime = new QDateTimeEdit(bar);
    GrafikonStartTime->setObjectName(QStringLiteral("GrafikonStartTime"));
    GrafikonEndTime = new QDateTimeEdit(bar);
    GrafikonEndTime->setObjectName(QStringLiteral("GrafikonEndTime"));
    // The start and the end of the window get the same editor setup, each bound to its own chart
    // field.
    for (auto [edit, field, text] : {std::tuple{GrafikonStartTime, &ChartCol::StartTime, "Kezd"},
                                     std::tuple{GrafikonEndTime, &ChartCol::EndTime, "Vége"}}) {
        edit->setDisplayFormat(QStringLiteral("yyyy.MM.dd. HH:mm:ss"));
        edit->setCalendarPopup(true);
        edit->setMinimumDateTime(fromDays(-1)); // shown blank: the day before day 0
        FieldBinding *binding = bindField(edit, chart, *field);
        postAtOnce(binding);
        // Only the user's edits restart the redraw timer, not values that
        // reach the editor from the table.
        connect(binding->link(), &FieldLink::userEdited, this,
                [this] { logic->GrafikonStartTimePropertiesEditValueChanged(); });
        bar->addPair(caption(QString::fromUtf8(text), edit, bar), edit);
        // Editors in m_chartEditors are enabled only while a chart is chosen; see enableForChart.
        m_chartEditors << edit;
    }
    bar->addSeparator();

    // The emphasised line: the redraw timer writes it to the lines and draws.
    GrafikonEmphaSized = new QComboBox(bar);
    GrafikonEmphaSized->setObjectName(QStringLiteral("GrafikonEmphaSized"));
    showRows(GrafikonEmphaSized, 25);
    GrafikonEmphaSized->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    GrafikonEmphaSized->setMinimumContentsLength(10);
    // The choice is listed from the chart's lines by id, shown by value name, and stored in the
    // chart's EmphaSized field.
    FieldBinding *emphasis = bindLookup(GrafikonEmphaSized, chart, ChartCol::EmphaSized,
                                        core.source(QStringLiteral("GrafikonLinesS")), Col::id,
                                        LineCol::ValueName, true);
    postAtOnce(emphasis);
    listFitsContent(GrafikonEmphaSized);
    // As with the window's bounds, only the user's choice restarts the redraw timer.
    connect(emphasis->link(), &FieldLink::userEdited, this,
            [this] { logic->GrafikonStartTimePropertiesEditValueChanged(); });
    bar->addPair(caption(QStringLiteral("Kiemelt"), GrafikonEmphaSized, bar), GrafikonEmphaSized);
    m_chartEditors << GrafikonEmphaSized;
    bar->addSeparator();

    StartGrafikonBtn = new QPushButton(QStringLiteral("Start grafikon"), bar);
    StartGrafikonBtn->setObjectName(QStringLiteral("StartGrafikonBtn"));
    add(StartGrafikonBtn);
    SettingsBtn = toolButton(bar, "SettingsBtn", QStringLiteral("Beállítások"),
                             QStyle::SP_FileDialogDetailedView);
    SettingsBtn->setEnabled(false); // nothing to set yet
    PrintBtn = toolButton(bar, "PrintBtn", QStringLiteral("Nyomtat"), QStyle::SP_DialogSaveButton);
    // The theme's print icon when there is one, otherwise the standard icon set above.
    PrintBtn->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), PrintBtn->icon()));
    ExportBtn = toolButton(bar, "ExportBtn", QStringLiteral("Export"), QStyle::SP_DialogSaveButton);
    for (QToolButton *b : {SettingsBtn, PrintBtn, ExportBtn})
        add(b);

    return bar;
}

QWidget *TGrafikonTab::buildSettingsBar(Workspace &core)
{
    auto *bar = new WrapBar(this);
    bar->setObjectName(QStringLiteral("GrafikonSettingsBar"));
    const auto add = [bar](QWidget *w) { bar->addWidget(w); };
    DataSource *chart = core.source(QStringLiteral("GrafikonS"));

    // Axis ranges and colours take effect at the next drawing.
    const auto number = [&](NumberEdit *&edit, const QString &field, const QString &text) {
        edit = new NumberEdit(bar);
        edit->setObjectName(QStringLiteral("Grafikon") + field);
        edit->setFixedWidth(60);
        edit->setToolTip(kAxisHint);
        bindField(edit, chart, field); // pending until the next drawing
        QLabel *label = caption(text, edit, bar);
        label->setToolTip(kAxisHint);
        bar->addPair(label, edit);
        m_chartEditors << edit;
    };
    number(GrafikonMinimumLeft, ChartCol::MinimumLeft, QStringLiteral("Bal lépték min"));
    number(GrafikonMaximumLeft, ChartCol::MaximumLeft, QStringLiteral("Max"));
    bar->addSeparator();
    number(GrafikonMinimumRight, ChartCol::MinimumRight, QStringLiteral("Jobb lépték min"));
    number(GrafikonMaximumRight, ChartCol::MaximumRight, QStringLiteral("Max"));
    bar->addSeparator();

    // Makes a clearable colour list bound to a chart colour field. A cleared list stores an empty
    // value that stands for the default colour.
    const auto color = [&](ColorCombo *&combo, const QString &field, const QString &text) {
        combo = new ColorCombo(bar, ColorList::Html4);
        combo->setObjectName(QStringLiteral("Grafikon") + field);
        combo->setPlaceholderText(QStringLiteral("(alap)")); // empty: the default colour
        combo->clearable = true;
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(8);
        listFitsContent(combo);
        bindField(combo, chart, field);
        bar->addPair(caption(text, combo, bar), combo);
        m_chartEditors << combo;
    };
    color(GrafikonBackGroundColor, ChartCol::BackGroundColor, QStringLiteral("Háttér"));
    color(GrafikonForeColor, ChartCol::ForeColor, QStringLiteral("Betű"));
    color(GrafikonGridLeftColor, ChartCol::GridLeftColor, QStringLiteral("Rács bal"));
    color(GrafikonGridColor, ChartCol::GridColor, QStringLiteral("Jobb"));
    bar->addSeparator();

    // The time labels' format: the next drawing takes it up, as it does the
    // axis ranges and colours.
    GrafikonIntervallum = new QComboBox(bar);
    GrafikonIntervallum->setObjectName(QStringLiteral("GrafikonIntervallum"));
    showRows(GrafikonIntervallum, 25);
    // The drop-down list is wider than the box, so that long texts can be read.
    GrafikonIntervallum->view()->setMinimumWidth(400);
    // Lists the formats from IntervallS by IdoValue with IdoStr as text, and stores the value in
    // the chart's Intervallum field.
    postAtOnce(bindLookup(GrafikonIntervallum, chart, ChartCol::Intervallum,
                          core.source(QStringLiteral("IntervallS")), ListCol::IdoValue,
                          ListCol::IdoStr));
    bar->addPair(caption(QStringLiteral("Intervallum"), GrafikonIntervallum, bar),
                 GrafikonIntervallum);
    m_chartEditors << GrafikonIntervallum;
    bar->addSeparator();

    GrafikonDim3 = new QCheckBox(QStringLiteral("3D grafikon"), bar);
    GrafikonDim3->setObjectName(QStringLiteral("GrafikonDim3"));
    // The depth view is a chart field like the others, edited only while a chart is chosen.
    bindField(GrafikonDim3, chart, ChartCol::Dim3);
    add(GrafikonDim3);
    m_chartEditors << GrafikonDim3;
    return bar;
}

QWidget *TGrafikonTab::buildLinePanel(Workspace &core)
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("GrafikonLinesPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(2, 0, 2, 0);
    GrafikonAddLineBtn =
        toolButton(panel, "GrafikonAddLineBtn", QStringLiteral("Új változó"), QStyle::SP_FileIcon);
    GrafikonModLineBtn = toolButton(panel, "GrafikonModLineBtn", QStringLiteral("Módosít"),
                                    QStyle::SP_FileDialogDetailedView);
    GrafikonDelLineBtn =
        toolButton(panel, "GrafikonDelLineBtn", QStringLiteral("Töröl"), QStyle::SP_TrashIcon);
    GrafLineUpBtn =
        toolButton(panel, "GrafLineUpBtn", QStringLiteral("Feljebb"), QStyle::SP_ArrowUp);
    GrafLineDownBtn =
        toolButton(panel, "GrafLineDownBtn", QStringLiteral("Lejjebb"), QStyle::SP_ArrowDown);
    for (QToolButton *b : {GrafikonAddLineBtn, GrafikonModLineBtn, GrafikonDelLineBtn,
                           GrafLineUpBtn, GrafLineDownBtn})
        tools->addWidget(b);
    // These buttons are built and placed but start hidden. Adding a line goes through
    // GrafikonModLineBtnClick.
    for (QToolButton *hidden : {GrafikonAddLineBtn, GrafLineUpBtn, GrafLineDownBtn})
        hidden->hide();
    tools->addSpacing(16);
    ViewSpanLabel = new QLabel(panel);
    ViewSpanLabel->setObjectName(QStringLiteral("ViewSpanLabel"));
    ViewSpanLabel->setToolTip(
        QStringLiteral("A grafikonon látható időszak. Nagyítás: görgő, +/-; mozgatás: "
                       "Shift+görgő vagy jobb gombbal húzás; vissza: Backspace."));
    StoreViewBtn = toolButton(panel, "StoreViewBtn", QStringLiteral("Nézet mentése ablakként"),
                              QStyle::SP_DialogApplyButton);
    StoreViewBtn->setToolTip(QStringLiteral(
        "A látható időszakot a grafikon Kezd és Vége értékébe írja, és újrarajzolja."));
    // The span's text is long: it takes the room there is and never widens
    // the window, which a laptop's screen has to hold.
    ViewSpanLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ViewSpanLabel->setMinimumWidth(40);
    tools->addWidget(ViewSpanLabel, 2);
    tools->addWidget(StoreViewBtn);
    // Its toggling is connected in buildMinMaxPanel, once the statistics proxy exists.
    GrafikonViewFigures = new QCheckBox(QStringLiteral("A látott szakasz értékei"), panel);
    GrafikonViewFigures->setObjectName(QStringLiteral("GrafikonViewFigures"));
    GrafikonViewFigures->setToolTip(
        QStringLiteral("Bekapcsolva az alsó táblázat minden vonal maximumát, átlagát és "
                       "minimumát a látott időszakaszban mutatja, minden nagyítást és "
                       "eltolást követve; kikapcsolva a teljes betöltött időablakét."));
    tools->addWidget(GrafikonViewFigures);
    tools->addSpacing(16);
    // The drawing's progress.
    Info = new QLabel(panel);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setMinimumWidth(40);
    Bar = new QProgressBar(panel);
    Bar->setObjectName(QStringLiteral("Bar"));
    TBar = new QProgressBar(panel);
    TBar->setObjectName(QStringLiteral("TBar"));
    tools->addWidget(Info, 1);
    // Both bars start empty; Bar shows lines and TBar shows files (see showLines and showFiles).
    for (QProgressBar *b : {Bar, TBar}) {
        b->setFixedSize(100, 16);
        b->setTextVisible(false);
        showBar(b, 0, 0);
        tools->addWidget(b);
    }
    column->addLayout(tools);

    GrafikonLinesGrid = new QTableView(panel);
    GrafikonLinesGrid->setObjectName(QStringLiteral("GrafikonLinesGrid"));
    // The grid edits the chart's lines table directly through a TableModel.
    auto *model = new TableModel(&core.GrafikonLinesT(), GrafikonLinesGrid);
    model->setObjectName(QStringLiteral("GrafikonLinesS"));
    VonalStyle = makeVonalStyle(this);
    VonalWidth = makeVonalWidth(this);
    // The grid's lookup columns are listed from the averaging and interval tables, with the style
    // and width editors made just above.
    setUpLineGrid(GrafikonLinesGrid, model, core.AvgT(), core.Intervall2T(), VonalStyle,
                  VonalWidth);
    // A failed edit is reported to the user and not stored.
    connect(model, &TableModel::editFailed, this,
            [&core](const QString &message) { core.ui()->inform(message); });
    // A line's settings act once stored, as the line dialog's do: the chart
    // draws again after the pause a change of the window waits.
    connect(model, &TableModel::edited, this,
            [this] { logic->GrafikonStartTimePropertiesEditValueChanged(); });
    column->addWidget(GrafikonLinesGrid, 1);
    // The line buttons and the grid also need a chosen chart.
    m_chartEditors << GrafikonModLineBtn << GrafikonDelLineBtn << GrafikonLinesGrid;
    return panel;
}

void TGrafikonTab::enableForChart()
{
    // Every chart editor follows whether a chart is chosen. The span label is refreshed after,
    // because the store button also needs a chosen chart.
    const bool chart = logic->hasChart();
    for (QWidget *w : std::as_const(m_chartEditors))
        w->setEnabled(chart);
    showViewSpan();
}

void TGrafikonTab::showViewSpan()
{
    const bool drawn = DBChart1->hasDrawing();
    // Without a drawing the label is empty.
    ViewSpanLabel->setText(drawn ? QStringLiteral("Nézet: ") + viewSpanText(DBChart1->view().keys)
                                 : QString());
    // Storing the view needs both a drawing to read the span from and a chart to write it to.
    StoreViewBtn->setEnabled(drawn && logic->hasChart());
}

void TGrafikonTab::StoreViewBtnClick()
{
    if (!DBChart1->hasDrawing())
        return;
    // The view's time span is converted into the chart's start and end, which the logic stores.
    const StoredWindow window = windowOfView(DBChart1->view().keys);
    logic->storeWindow(window.StartTime, window.EndTime);
}

void TGrafikonTab::StartGrafikonBtnClick() { logic->StartGrafikonBtnClick(); }

// Adding goes through the same dialog as modifying, on the current line.
void TGrafikonTab::GrafikonAddLineBtnClick() { GrafikonModLineBtnClick(); }

void TGrafikonTab::GrafikonModLineBtnClick()
{
    Table &L = m_core.GrafikonLinesT();
    // A closed table or a table with no current record opens no dialog.
    if (!L.isOpen() || L.recNo() < 0)
        return;
    const TVarFindForm::Lists lists{m_core.source(QStringLiteral("AvgS")),
                                    m_core.source(QStringLiteral("Intervall2S"))};
    // The dialog is a child of the window, and the unique_ptr deletes it when this method returns.
    const std::unique_ptr<TVarFindForm> form(new TVarFindForm(lists, placementFile, window()));
    loadLineProperties(L, form->GrafikonLinesT);
    // The first row as loaded, or an empty row when none was loaded. storeLineProperties compares
    // it with the edited row.
    const Table::Row loaded = form->GrafikonLinesT.rows().value(0);
    // The redraw timer restarts only when the dialog is accepted and storeLineProperties reports
    // true.
    if (form->exec() == QDialog::Accepted && storeLineProperties(loaded, form->GrafikonLinesT, L))
        logic->GrafikonStartTimePropertiesEditValueChanged();
}

void TGrafikonTab::GrafikonDelLineBtnClick() { logic->GrafikonDelLineBtnClick(); }

std::optional<TGrafikonTab::CsvChoice> TGrafikonTab::askCsvOptions()
{
    QDialog dialog(window());
    dialog.setWindowTitle(QStringLiteral("CSV export"));
    auto *layout = new QVBoxLayout(&dialog);
    // Adds a titled pair of radio buttons with the first one checked, and returns the second one.
    const auto group = [&](const QString &title, const QString &first, const QString &second) {
        auto *box = new QGroupBox(title, &dialog);
        auto *column = new QVBoxLayout(box);
        auto *one = new QRadioButton(first, box), *other = new QRadioButton(second, box);
        one->setChecked(true);
        column->addWidget(one);
        column->addWidget(other);
        layout->addWidget(box);
        return other;
    };
    // By default the CSV holds the span in view in the long layout. Each second button chooses the
    // alternative.
    QRadioButton *whole = group(QStringLiteral("Időszak"), QStringLiteral("A látott szakasz"),
                                QStringLiteral("Minden betöltött minta"));
    QRadioButton *wide =
        group(QStringLiteral("Elrendezés"), QStringLiteral("Hosszú: mintánként egy sor"),
              QStringLiteral("Széles: időpontonként egy sor, vonalanként egy oszlop"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Cancelling the dialog cancels the export.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return CsvChoice{whole->isChecked(), wide->isChecked()};
}

void TGrafikonTab::ExportBtnClick()
{
    // m_csvExport is set only while a CSV export runs. The export button is also disabled then.
    if (m_csvExport)
        return; // one export at a time
    const QString path = chooseExportFile();
    if (path.isEmpty())
        return;
    // The folder is remembered as soon as a path is chosen, whatever the export's outcome.
    rememberExportFolder(placementFile, path);
    readout->hide();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return exportCsv(path);
    // The PDF is the printed page: heading, chart and figures.
    const QString failed = suffix == QLatin1String("pdf") ? saveChartReport(DBChart1, path)
                                                          : saveChartPng(DBChart1, path);
    // An empty result means the file was written; otherwise the user is told the path and the
    // reason.
    if (!failed.isEmpty())
        m_core.ui()->inform(QStringLiteral("A fájl nem menthető: ") + QDir::toNativeSeparators(path)
                            + QStringLiteral(" (") + failed + QLatin1Char(')'));
}

void TGrafikonTab::exportCsv(const QString &path)
{
    const std::optional<CsvChoice> choice = chooseCsvOptions();
    if (!choice)
        return;
    // Numbers as the system's regional settings write them, so that a
    // spreadsheet there reads the columns.
    CsvJob job =
        chartCsvJob(DBChart1, choice->wholeSpan, choice->wide ? CsvLayout::Wide : CsvLayout::Long,
                    regionalFormat(QLocale()));
    // Above largeExportBytes the user is asked first, and No is the default. Any answer but Yes
    // ends the export.
    if (const std::uint64_t bytes = estimateBytes(job); bytes > largeExportBytes) {
        UserInteraction::Question q;
        q.text = QStringLiteral("A CSV fájl becsült mérete ") + sizeText(bytes)
                 + QStringLiteral(". Elkészíti?");
        q.caption = QStringLiteral("CSV export");
        q.buttons = UserInteraction::Yes | UserInteraction::No;
        q.defaultButton = UserInteraction::No;
        q.icon = UserInteraction::Icon::Confirmation;
        if (m_core.ui()->ask(q) != UserInteraction::Yes)
            return;
    }
    // The run belongs to the tab; csvExportEnded releases it.
    m_csvExport = new CsvExportRun(std::move(job), path, this);
    // The dialog reports progress in thousandths of the estimate.
    m_csvProgress =
        new QProgressDialog(QStringLiteral("CSV export: ") + QDir::toNativeSeparators(path),
                            QStringLiteral("Mégse"), 0, 1000, this);
    m_csvProgress->setObjectName(QStringLiteral("CsvExportProgress"));
    m_csvProgress->setWindowTitle(QStringLiteral("CSV export"));
    // With auto-close and auto-reset off, the dialog stays open until csvExportEnded closes it,
    // which also deletes it. It appears only for exports that take more than 300 ms.
    m_csvProgress->setAttribute(Qt::WA_DeleteOnClose);
    m_csvProgress->setAutoClose(false);
    m_csvProgress->setAutoReset(false);
    m_csvProgress->setMinimumDuration(300);
    m_csvProgress->setValue(0);
    // Pressing the dialog's cancel button cancels the run.
    connect(m_csvProgress, &QProgressDialog::canceled, m_csvExport, &CsvExportRun::cancel);
    // For example, 250 of an estimated 1000 bytes gives 250. A run that passes its estimate stays
    // at 990, and a total of 0 shows 0.
    connect(m_csvExport, &CsvExportRun::progressed, m_csvProgress,
            [bar = m_csvProgress](std::uint64_t done, std::uint64_t total) {
                // The total is an estimate: the bar waits short of its end.
                bar->setValue(total ? int(std::min<std::uint64_t>(done * 1000 / total, 990)) : 0);
            });
    connect(m_csvExport, &CsvExportRun::finished, this, &TGrafikonTab::csvExportEnded);
    // Disabled until csvExportEnded, so only one export runs at a time.
    ExportBtn->setEnabled(false);
    m_csvExport->start();
}

void TGrafikonTab::csvExportEnded(const QString &failure, bool cancelled)
{
    // The path is read before the run is handed to deleteLater. That is deferred because this slot
    // is called from the run's own signal.
    const QString path = m_csvExport->path();
    m_csvExport->deleteLater();
    m_csvExport = nullptr;
    if (m_csvProgress)
        m_csvProgress->close();
    ExportBtn->setEnabled(true);
    // A cancelled export reports nothing.
    if (cancelled)
        return; // nothing was left behind
    if (failure.isEmpty())
        m_core.ui()->inform(QStringLiteral("A CSV export elkészült: ")
                            + QDir::toNativeSeparators(path));
    else
        m_core.ui()->inform(QStringLiteral("A fájl nem menthető: ") + QDir::toNativeSeparators(path)
                            + QStringLiteral(" (") + failure + QLatin1Char(')'));
}

void TGrafikonTab::PrintBtnClick()
{
    // A high-resolution printer set to the report's A4 landscape page, named after the chart.
    QPrinter printer(QPrinter::HighResolution);
    setUpReportPage(&printer);
    printer.setDocName(DBChart1->title);
    QPrintPreviewDialog preview(&printer, window());
    // The preview asks for the page at each repaint, and each time the report is painted again
    // from the chart.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *p) { paintReport(DBChart1, p); });
    // Most of the screen, with the whole page in view.
    if (const QScreen *screen = window()->screen())
        preview.resize(screen->availableGeometry().size() * 0.85);
    // The preview dialog's own "fit page" action is looked up by name. When it is not found, the
    // preview keeps its default zoom.
    if (auto *fitPage = preview.findChild<QAction *>(QStringLiteral("fitPageAction")))
        fitPage->trigger();
    readout->hide();
    preview.exec();
}

void TGrafikonTab::showInfo(const QString &text)
{
    Info->setText(text);
    Info->repaint(); // the drawing keeps the window busy between lines
}

// Drawing progress: Bar counts lines and TBar counts files.
void TGrafikonTab::showLines(int position, int maximum) { showBar(Bar, position, maximum); }

void TGrafikonTab::showFiles(int position, int maximum) { showBar(TBar, position, maximum); }

} // namespace vantrel
