/*
 * Shows a StatusBoard in a table. A model gives each row's name, state, times and failure text,
 * and a delegate paints the last column as a strip of day cells, shows a day's tip under the mouse
 * and turns a left click into dayClicked. refresh reloads the board and then resets the model,
 * because the model and the delegate read the board's rows by reference and hold nothing of their
 * own. The watch button asks for a limit and pause through the replaceable askWatch, writes them
 * with setWatch and refreshes. Callbacks set by the window receive the day to open and the new
 * caption.
 */
#include "status/view/StatusTab.h"
#include "db/DbError.h"
#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Columns is the number of columns, seven, and also the end of the valid section range.
enum Column { Name, State, Attempt, Success, Failure, Newest, Days, Columns };

const QColor kWarningColour(176, 96, 0);
const QColor kErrorColour(176, 0, 0);
const QColor kMutedColour(128, 128, 128);
const QColor kNoDataColour(225, 225, 225);

QColor toneColour(StateTone tone)
{
    switch (tone) {
    case StateTone::Warning: return kWarningColour;
    case StateTone::Error: return kErrorColour;
    case StateTone::Muted: return kMutedColour;
    case StateTone::Plain: break;
    }
    return {};
}

// From red (nothing) through yellow to green (whole).
QColor completenessColour(std::optional<double> share)
{
    if (!share)
        return kNoDataColour;
    // The share maps to hue share/3: 0 gives hue 0, 0.5 gives 1/6 and 1 gives 1/3 of the circle.
    // Shares outside 0..1 are held to that range first.
    return QColor::fromHsvF(float(std::clamp(*share, 0.0, 1.0) / 3.0), 0.75f, 0.85f);
}

// The cell of a strip of `count` days under x pixels of `width`.
int cellAt(int x, int width, int count)
{
    if (width <= 0 || count <= 0 || x < 0 || x >= width)
        return -1;
    // This is the same proportional split that paint uses, computed in 64 bits so x times count
    // cannot overflow. Example: x 155 of a width of 300 with 30 days gives cell 15. Positions
    // outside the strip, or an empty strip, give -1.
    return int(qint64(x) * count / width);
}

} // namespace

class StatusModel : public QAbstractTableModel {
public:
    explicit StatusModel(const StatusBoard &board, QObject *parent)
        : QAbstractTableModel(parent), m_board(board)
    {
    }
    void reset()
    {
        // load replaces the board's rows wholesale, so the view is told that everything changed
        // rather than given row changes.
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // The table is flat: only the invisible root has children.
        return parent.isValid() ? 0 : int(m_board.rows().size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : Columns;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const char *const titles[] = {"Kapcsolat",    "Állapot",     "Utolsó próba",
                                             "Utolsó siker", "Utolsó hiba", "Legújabb minta",
                                             "Napok"};
        if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= Columns)
            return {};
        // The strip's title counts the days the board holds, 30 or 365.
        if (section == Days)
            return QStringLiteral("Az utolsó %1 nap").arg(m_board.days());
        return QString::fromUtf8(titles[section]);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || std::size_t(index.row()) >= m_board.rows().size())
            return {};
        const StatusRow &r = m_board.rows()[std::size_t(index.row())];
        if (role == Qt::ForegroundRole && index.column() == State) {
            const QColor c = toneColour(toneOf(r.state));
            // The plain tone has no colour, and a null value leaves the view's default text
            // colour.
            return c.isValid() ? QVariant(c) : QVariant();
        }
        // Display and tooltip give the same text, so a cut-off cell shows in full on hover. The
        // Days column has no text, because its delegate paints it.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        switch (index.column()) {
        case Name: return r.name;
        case State: return stateText(r.state);
        case Attempt: return statusTime(r.lastAttempt);
        case Success: return statusTime(r.lastSuccess);
        case Failure: return r.failure;
        case Newest: return statusTime(r.newest);
        default: return {};
        }
    }

private:
    const StatusBoard &m_board;
};

namespace {

// Paints a row's strip of days and tells the day under the mouse.
class StripDelegate : public QStyledItemDelegate {
public:
    StripDelegate(const StatusBoard &board, QObject *parent)
        : QStyledItemDelegate(parent), m_board(board)
    {
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const auto &cells = m_board.rows()[std::size_t(index.row())].cells;
        // The strip is inset by one pixel at each side and by three at top and bottom. editorEvent
        // uses the same horizontal inset, so a click lands on the painted cell.
        const QRect box = option.rect.adjusted(1, 3, -1, -3);
        const int count = int(cells.size());
        for (int i = 0; i < count; ++i) {
            // Each cell's edges come from the same proportion, so rounding is spread out and the
            // cells together fill the box exactly.
            const int left = box.left() + int(qint64(box.width()) * i / count);
            const int right = box.left() + int(qint64(box.width()) * (i + 1) / count);
            // Strips of up to 60 days leave a one-pixel gap after each cell; a year's strip has no
            // gaps. Every cell stays at least one pixel wide. Example: with a width of 300 and 30
            // days, each cell spans 10 pixels and is painted 9 wide.
            const QRect cell(left, box.top(), std::max(1, right - left - (count <= 60)),
                             box.height());
            p->fillRect(cell, completenessColour(cells[std::size_t(i)].completeness));
        }
    }
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        const auto &cells = m_board.rows()[std::size_t(index.row())].cells;
        const int at =
            cellAt(event->pos().x() - option.rect.left(), option.rect.width(), int(cells.size()));
        // Outside the cells the base handler runs; the model gives this column no tooltip text.
        if (at < 0)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), cells[std::size_t(at)].tip, view);
        return true;
    }
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a left-button release picks a day; presses, moves and other buttons go on to the
        // base class.
        if (event->type() != QEvent::MouseButtonRelease || mouse->button() != Qt::LeftButton)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        const auto &cells = m_board.rows()[std::size_t(index.row())].cells;
        const QRect box = option.rect.adjusted(1, 0, -1, 0);
        const int at =
            cellAt(mouse->position().toPoint().x() - box.left(), box.width(), int(cells.size()));
        if (at >= 0 && onClick)
            onClick(index.row(), at);
        // The click is consumed only when it fell on a cell, even when no onClick is set.
        return at >= 0;
    }
    std::function<void(int row, int cell)> onClick;

private:
    const StatusBoard &m_board;
};

} // namespace

TStatusTab::TStatusTab(Database &db, QWidget *parent)
    : QWidget(parent), m_db(db), m_model(new StatusModel(m_board, this))
{
    setObjectName(QStringLiteral("StatusTab"));
    // These are the defaults for the two hooks that tests replace: the wall clock and the real
    // dialog.
    now = [] { return QDateTime::currentSecsSinceEpoch(); };
    askWatch = [this](const StatusRow &row) { return watchDialog(row); };
    StatusYear = new QCheckBox(QStringLiteral("Egy év"), this);
    StatusYear->setObjectName(QStringLiteral("StatusYear"));
    StatusWatchBtn = new QToolButton(this);
    StatusWatchBtn->setObjectName(QStringLiteral("StatusWatchBtn"));
    StatusWatchBtn->setText(QStringLiteral("Határ és szünet…"));
    StatusGrid = new QTableView(this);
    StatusGrid->setObjectName(QStringLiteral("StatusGrid"));
    StatusGrid->setModel(m_model);
    // The delegate is owned by the grid and serves only the Days column; it reads the same board
    // the model reads.
    auto *strip = new StripDelegate(m_board, StatusGrid);
    strip->onClick = [this](int row, int cell) { dayClicked(row, cell); };
    StatusGrid->setItemDelegateForColumn(Days, strip);
    StatusGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StatusGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are shown and never edited in place.
    StatusGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StatusGrid->verticalHeader()->hide();
    StatusGrid->horizontalHeader()->setStretchLastSection(true);
    auto *bar = new QHBoxLayout;
    bar->addWidget(StatusWatchBtn);
    bar->addWidget(StatusYear);
    bar->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(StatusGrid);
    // Toggling the year box reloads at once with a strip of 365 or 30 days.
    connect(StatusYear, &QCheckBox::toggled, this, &TStatusTab::refresh);
    connect(StatusWatchBtn, &QToolButton::clicked, this, &TStatusTab::StatusWatchBtnClick);
}

void TStatusTab::refresh()
{
    // The selected row is remembered by position, because the reset below clears the selection.
    // After a reload that position may hold another connection if the list changed.
    const int row = StatusGrid->currentIndex().row();
    m_board.load(m_db, now(),
                 StatusYear->isChecked() ? StatusBoard::kYearDays : StatusBoard::kMonthDays);
    m_model->reset();
    StatusGrid->resizeColumnsToContents();
    // The row is reselected only when that position still exists.
    if (row >= 0 && row < m_model->rowCount())
        StatusGrid->selectRow(row);
    // The caption goes out on every refresh, whether or not it changed.
    if (captionChanged)
        captionChanged(m_board.caption());
}

void TStatusTab::dayClicked(int row, int cell)
{
    if (row < 0 || cell < 0)
        return;
    // opening gives none for a connection without a chart, so such clicks do nothing.
    if (const std::optional<DayOpening> open = m_board.opening(std::size_t(row), std::size_t(cell));
        open && openDay)
        openDay(*open);
}

void TStatusTab::StatusWatchBtnClick()
{
    const int row = StatusGrid->currentIndex().row();
    if (row < 0 || std::size_t(row) >= m_board.rows().size())
        return;
    // r refers into the board's rows, which refresh replaces, so its id must be used before
    // refresh runs.
    const StatusRow &r = m_board.rows()[std::size_t(row)];
    const std::optional<std::pair<double, bool>> chosen = askWatch(r);
    if (!chosen)
        return;
    // The values are written first, then the board reloads so the row shows the new limit and
    // pause.
    setWatch(m_db, r.connectionId, chosen->first, chosen->second);
    refresh();
}

std::optional<std::pair<double, bool>> TStatusTab::watchDialog(const StatusRow &row)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("StatusWatchDialog"));
    dialog.setWindowTitle(row.name);
    auto *hours = new QDoubleSpinBox(&dialog);
    hours->setObjectName(QStringLiteral("StatusLimit"));
    // Zero is the lowest value and shows as the special text, which stands for the default limit.
    hours->setRange(0, 24.0 * 3660);
    hours->setDecimals(1);
    hours->setSpecialValueText(QStringLiteral("alapérték"));
    hours->setSuffix(QStringLiteral(" óra"));
    // The set limit in seconds is shown in hours: 7200 shows 2.0, and 0 shows the default text.
    hours->setValue(double(row.limitSet) / 3600.0);
    auto *paused = new QCheckBox(QStringLiteral("Szünetel: nem töltődik le, nem késik"), &dialog);
    paused->setObjectName(QStringLiteral("StatusPaused"));
    paused->setChecked(row.paused);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto *form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("Késés, ha a legújabb minta régebbi, mint:"), hours);
    form->addRow(paused);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The hours are returned as chosen, to one decimal; setWatch turns them into seconds.
    return std::pair(hours->value(), paused->isChecked());
}

} // namespace vantrel
