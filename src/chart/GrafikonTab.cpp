/*
 * Builds the chart tab from top to bottom: a row with the start button, an info label and two slim
 * progress bars; then the chart, which takes all spare height; then a fixed-height panel holding a
 * read-only grid over the core's statistics table. A private model turns that table around for the
 * grid, so each record becomes a column and each of its six fields becomes a row. A ChartDrawer is
 * made last, once the chart and the tab exist. The tab passes itself to the drawer as its
 * DrawProgress, whose three show methods write into the label and the two bars.
 */
#include "GrafikonTab.h"
#include "ChartDrawer.h"
#include "ChartLogic.h"
#include "ChartView.h"
#include "app/AppCore.h"
#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Shows the statistics records side by side: each record a column, each
// field a row.
class MinMaxModel : public QAbstractTableModel {
public:
    MinMaxModel(Table *t, QObject *parent) : QAbstractTableModel(parent), m_t(t)
    {
        // A table reset becomes a model reset only while the table's controls are enabled. While
        // they are disabled, views are not told to re-read, so they keep what they showed until a
        // reset arrives with controls enabled.
        connect(t, &Table::rowsReset, this, [this] {
            if (!m_t->controlsDisabled()) {
                beginResetModel();
                endResetModel();
            }
        });
    }
    // The six rows are the record's fields, fixed. A valid parent gets no rows because the model
    // is flat.
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : 6; }
    int columnCount(const QModelIndex &p = {}) const override
    {
        // While the table's controls are disabled, a view that asks anyway gets no columns, so it
        // shows an empty grid. Otherwise there is one column per record.
        return p.isValid() || m_t->controlsDisabled() ? 0 : m_t->recordCount();
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (role != Qt::DisplayRole || !i.isValid())
            return {};
        // Rows follow the fields: Grafikon, Now, Maximum, AvgValue, Minimum, Color.
        const QVariant v = m_t->valueAt(i.column(), i.row());
        // The first field is the chart's name and is shown as text. The other fields are numbers
        // passed through formatMinMax, and a null value shows as an empty cell rather than as
        // zero.
        if (i.row() == 0)
            return v.toString();
        return v.isNull() ? QString() : formatMinMax(v.toDouble());
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        static const char *captions[] = {"Graf", "Most", "Max", "Átlag", "Min", "Color"};
        // The range check keeps a header section outside the six rows from reading past the
        // captions array.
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
    // With maximum 0 the range becomes 0..1 with value 0, which is an empty bar. With maximum 10
    // and position 4, the bar shows 4 of 10.
    bar->setRange(0, std::max(maximum, 1));
    bar->setValue(maximum > 0 ? position : 0);
}

} // namespace

TGrafikonTab::TGrafikonTab(AppCore &core, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GrafikonTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(4, 4, 4, 0);
    StartGrafikonBtn = new QPushButton(QStringLiteral("Start grafikon"), this);
    StartGrafikonBtn->setObjectName(QStringLiteral("StartGrafikonBtn"));
    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setMinimumWidth(300);
    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    TBar = new QProgressBar(this);
    TBar->setObjectName(QStringLiteral("TBar"));
    for (QProgressBar *b : {Bar, TBar}) {
        b->setMaximumWidth(180);
        b->setMaximumHeight(16);
        b->setTextVisible(false);
    }
    top->addWidget(StartGrafikonBtn);
    top->addWidget(Info, 1);
    top->addWidget(Bar);
    top->addWidget(TBar);
    layout->addLayout(top);

    DBChart1 = new TDBChart(this);
    layout->addWidget(DBChart1, 1);

    GrafikonMinMaxPanel = new QWidget(this);
    GrafikonMinMaxPanel->setObjectName(QStringLiteral("GrafikonMinMaxPanel"));
    GrafikonMinMaxPanel->setFixedHeight(91);
    auto *panelLayout = new QVBoxLayout(GrafikonMinMaxPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    GMinMaxGrid = new QTableView(GrafikonMinMaxPanel);
    GMinMaxGrid->setObjectName(QStringLiteral("GMinMaxGrid"));
    // The model is parented to the grid, so it is deleted with it. It keeps a raw pointer to
    // core.GMinMaxT, so that table must outlive the grid.
    auto *model = new MinMaxModel(&core.GMinMaxT, GMinMaxGrid);
    model->setObjectName(QStringLiteral("GMinMaxS"));
    GMinMaxGrid->setModel(model);
    // Row 5, the colour field, stays in the model but is not shown.
    GMinMaxGrid->setRowHidden(5, true);
    GMinMaxGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GMinMaxGrid->setSelectionMode(QAbstractItemView::NoSelection);
    GMinMaxGrid->setFocusPolicy(Qt::NoFocus);
    // Each column is a record whose name appears in the first row, so column captions are not
    // needed.
    GMinMaxGrid->horizontalHeader()->hide();
    GMinMaxGrid->horizontalHeader()->setMinimumSectionSize(20);
    GMinMaxGrid->horizontalHeader()->setDefaultSectionSize(90);
    GMinMaxGrid->verticalHeader()->setFixedWidth(53);
    GMinMaxGrid->verticalHeader()->setMinimumSectionSize(10);
    GMinMaxGrid->verticalHeader()->setDefaultSectionSize(17);
    GMinMaxGrid->setShowGrid(true);
    GMinMaxGrid->setStyleSheet(QStringLiteral(
        "QTableView { background: #3a4a5c; color: yellow; gridline-color: #5a6a7c; border: none; }"
        "QHeaderView::section { background: #2c3a48; color: yellow; border: none; padding-left: 3px; }"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    f.setBold(true);
    GMinMaxGrid->setFont(f);
    GMinMaxGrid->verticalHeader()->setFont(f);
    panelLayout->addWidget(GMinMaxGrid);
    layout->addWidget(GrafikonMinMaxPanel);

    // Made after the chart exists because the drawer receives it, together with the tab as its
    // progress display. Parented to the tab.
    drawer = new ChartDrawer(core, DBChart1, *this, this);
    connect(StartGrafikonBtn, &QPushButton::clicked, this, &TGrafikonTab::StartGrafikonBtnClick);
}

// The button's click reaches the drawer tagged as coming from the start button.
void TGrafikonTab::StartGrafikonBtnClick() { drawer->StartGrafikonBtnClick(ChartDrawer::Sender::StartButton); }

void TGrafikonTab::showInfo(const QString &text)
{
    Info->setText(text);
    // repaint paints synchronously, whereas update would only queue the paint until control
    // returns to the event loop.
    Info->repaint(); // the drawing keeps the window busy between lines
}

// Bar tracks lines and TBar tracks log files. Both use showBar's rule that a zero maximum leaves
// the bar empty.
void TGrafikonTab::showLines(int position, int maximum) { showBar(Bar, position, maximum); }

void TGrafikonTab::showFiles(int position, int maximum) { showBar(TBar, position, maximum); }

} // namespace vantrel
