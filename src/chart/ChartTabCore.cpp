/*
 * Keeps the chart selector row and the chart table on the same chart definition, and passes
 * redraws and selector changes through a DrawQueue so that only one runs at a time. A move of the
 * chart table reaches the selector through followChartTable, and a selector edit moves the chart
 * table through followSelector. m_syncing stops each side from reacting to the other's write. The
 * start button, timer ticks and the selector handler become requests, which perform() turns into
 * rereading the lines, writing the emphasis and calling draw or removeSeries. Window and
 * visibility changes are written back to the tables.
 */
#include "ChartTabCore.h"
#include "base/StepGuard.h"
#include "base/UserInteraction.h"
#include "db/Columns.h"
#include "db/Database.h"
#include "db/Table.h"
#include <QScopeGuard>
#include <QScopedValueRollback>

namespace vantrel {

namespace {

// Keys compare as numbers whatever integer type carries them; empty equals empty.
bool sameKey(const QVariant &a, const QVariant &b)
{
    // A null key equals only another null key. Two non-null keys compare as 64-bit integers, so 5
    // held as int equals 5 held as qint64.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.toLongLong() == b.toLongLong();
}

} // namespace

// Each statement runs in its own guarded step with a logger that drops the text, so a failed reset
// does not stop the later set to 1. The reset is keyed by the chart id, and the set by the line id
// held in EmphaSized.
void writeEmphasis(Database &db, const Table &G)
{
    const QVariant chart = G.value(Col::id);
    const QVariant line = G.value(ChartCol::EmphaSized);
    const StepLogger ignore = [](const QString &, bool) {};
    guardedStep(ignore, {}, false, [&] {
        db.exec(QStringLiteral("Update GrafikonLines set emphasized=0 where GrafikonID=?"),
                {chart});
    });
    // The set runs only when EmphaSized has text, so a cleared field leaves every line of the
    // chart at 0.
    if (!G.text(ChartCol::EmphaSized).isEmpty())
        guardedStep(ignore, {}, false, [&] {
            db.exec(QStringLiteral("Update GrafikonLines set emphasized=1 where ID=?"), {line});
        });
}

void DrawQueue::request(const Request &request)
{
    // A request may arrive while perform runs. It is kept, and a kept request of the same kind is
    // removed and its flags are ORed in. For example, pending [Draw(emphasis)] followed by
    // Draw(startButton) gives pending [Draw(emphasis, startButton)], now last in the list.
    if (m_busy) {
        Request merged = request;
        for (int i = 0; i < m_pending.size(); ++i) {
            if (m_pending[i].kind != request.kind)
                continue;
            merged.emphasis |= m_pending[i].emphasis;
            merged.startButton |= m_pending[i].startButton;
            m_pending.removeAt(i);
            break;
        }
        m_pending.append(merged);
        return;
    }
    m_busy = true;
    // The guard clears m_busy on every exit, including unwinding. Requests appended during a run
    // are drained in arrival order before request returns.
    const auto idle = qScopeGuard([this] { m_busy = false; });
    perform(request);
    while (!m_pending.isEmpty())
        perform(m_pending.takeFirst());
}

ChartTabCore::ChartTabCore(const Sources &sources, QObject *parent)
    : QObject(parent), m_charts(sources.charts), m_lines(sources.lines),
      m_selector(sources.selector), m_db(sources.db), m_ui(sources.ui)
{
    // The single-shot timer debounces window edits: each restart waits another 150 ms before one
    // Draw request is queued.
    GrafikonStartTimer.setObjectName(QStringLiteral("GrafikonStartTimer"));
    GrafikonStartTimer.setInterval(150);
    GrafikonStartTimer.setSingleShot(true);
    connect(&GrafikonStartTimer, &QTimer::timeout, this, &ChartTabCore::GrafikonStartTimerTimer);

    // An error that escapes a request is shown as the program shows any
    // escaped error; the requests kept after it still run.
    m_queue.perform = [this](const DrawQueue::Request &request) {
        UserInteraction *ui = m_ui;
        guardedStep([ui](const QString &text, bool) { ui->inform(text); }, {}, true,
                    [&] { perform(request); });
    };

    Table &G = m_charts;
    connect(&G, &Table::currentChanged, this, &ChartTabCore::followChartTable);
    connect(&G, &Table::rowsReset, this, &ChartTabCore::followChartTable);
    // A chart row that is newly posted gets its id only after it is current, so the selector is
    // synced again at that point.
    connect(&G, &Table::fieldChanged, this, [this, &G](int, int field) {
        if (field == G.fieldIndex(Col::id)) // a new chart got its key
            followChartTable();
    });
    Table &F = m_selector;
    // Reacts only to a reset that leaves an open selector empty outside a sync. Forgetting
    // m_followedId makes followChartTable write the current chart even if its id did not change.
    connect(&F, &Table::rowsReset, this, [this, &F] {
        if (m_syncing || !F.isOpen() || !F.isEmpty())
            return;
        m_followedId = QVariant(); // opened empty: it takes the current chart
        followChartTable();
    });
    connect(&F, &Table::fieldChanged, this, &ChartTabCore::followSelector);
    // No reset signal will come for tables that are already open, so the selector is filled now.
    if (F.isOpen() && F.isEmpty()) // made after the tables were opened
        followChartTable();
}

QVariant ChartTabCore::selectorValue() const
{
    const Table &F = m_selector;
    return F.isOpen() && F.recNo() >= 0 ? F.value(ListCol::GrafikonID) : QVariant();
}

bool ChartTabCore::hasChart() const
{
    const QVariant id = selectorValue();
    const Table &G = m_charts;
    // There is a chart only when the chart table stands on the row whose id the selector holds. A
    // mismatch or an empty selector means nothing is drawn or stored.
    return !id.isNull() && G.isOpen() && G.recNo() >= 0 && sameKey(G.value(Col::id), id);
}

void ChartTabCore::setSelector(const QVariant &id)
{
    Table &F = m_selector;
    // An empty selector given no id stays empty, because no row is appended for a null id.
    if (!F.isOpen() || (F.isEmpty() && id.isNull()))
        return;
    // The rollback restores m_syncing when this scope ends. The fieldChanged from post therefore
    // does not reach followSelector.
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    F.edit(); // on the empty table this appends the one row
    F.setValue(ListCol::GrafikonID, id);
    F.post();
}

void ChartTabCore::followChartTable()
{
    if (m_syncing)
        return;
    const Table &G = m_charts;
    const QVariant id = G.isOpen() && G.recNo() >= 0 ? G.value(Col::id) : QVariant();
    if (sameKey(id, m_followedId))
        return; // the same chart reread: an emptied selector stays empty
    m_followedId = id;
    setSelector(id);
    Q_EMIT selectionChanged();
}

void ChartTabCore::followSelector()
{
    if (m_syncing)
        return;
    const QVariant id = selectorValue();
    Table &G = m_charts;
    // The chart table moves only when it stands elsewhere. m_syncing keeps the move's
    // currentChanged from writing back into the selector.
    if (!id.isNull() && G.isOpen() && !sameKey(G.value(Col::id), id)) {
        const QScopedValueRollback<bool> syncing(m_syncing, true);
        G.locate(Col::id, id);
    }
    m_followedId = id;
    Q_EMIT selectionChanged();
    // The Select request reopens the lines for the newly chosen chart.
    GrafikonIDPropertiesEditValueChanged();
}

void ChartTabCore::GrafikonStartTimePropertiesEditValueChanged()
{
    GrafikonStartTimer.start(); // a running timer begins its 150 ms anew
}

void ChartTabCore::StartGrafikonBtnClick()
{
    m_queue.request({DrawQueue::Request::Draw, false, true});
}

void ChartTabCore::GrafikonStartTimerTimer()
{
    GrafikonStartTimer.stop();
    // A timer tick asks for the emphasis write without storing the span.
    m_queue.request({DrawQueue::Request::Draw, true, false});
}

void ChartTabCore::GrafikonIDPropertiesEditValueChanged()
{
    m_queue.request({DrawQueue::Request::Select});
}

void ChartTabCore::perform(const DrawQueue::Request &request)
{
    Table &G = m_charts;
    Table &L = m_lines;
    // Select only reopens the lines for the current chart and empties the chart; it draws nothing.
    if (request.kind == DrawQueue::Request::Select) {
        L.close();
        L.open();
        removeSeries();
        return;
    }
    // A pending chart edit is posted before hasChart and writeEmphasis read the chart row.
    if (request.emphasis && G.isEditing())
        G.post();
    if (!hasChart())
        return;
    if (request.emphasis) {
        writeEmphasis(m_db, G);
        // It reads the new flags; the user's line stays the current one.
        const QVariant line = L.isOpen() && L.recNo() >= 0 ? L.value(Col::id) : QVariant();
        L.close();
        L.open();
        if (!line.isNull())
            L.locate(Col::id, line);
    }
    draw(request.startButton);
}

void ChartTabCore::GrafikonDelLineBtnClick()
{
    Table &L = m_lines;
    // Without a current line there is nothing to delete and no question is asked.
    if (!L.isOpen() || L.recNo() < 0)
        return;
    UserInteraction::Question question;
    question.text = QStringLiteral("Biztosan törölni akarod?");
    question.buttons = UserInteraction::Yes | UserInteraction::No;
    question.defaultButton = UserInteraction::No;
    question.icon = UserInteraction::Icon::Confirmation;
    // Only Yes deletes; No is the default button.
    if (m_ui->ask(question) == UserInteraction::Yes)
        L.remove();
}

void ChartTabCore::storeWindow(double startTime, double endTime)
{
    // Without a synced chart, the window is not written to any row.
    if (!hasChart())
        return;
    Table &G = m_charts;
    // An edit already in progress is reused, so its pending changes are posted together with the
    // window.
    if (!G.isEditing())
        G.edit();
    G.setValue(ChartCol::StartTime, startTime);
    G.setValue(ChartCol::EndTime, endTime);
    G.post();
    // Restarting the timer redraws the chart 150 ms later, as an edit of the window does.
    GrafikonStartTimePropertiesEditValueChanged();
}

void ChartTabCore::storeLineShown(qint64 lineId, bool shown)
{
    Table &L = m_lines;
    if (!L.isOpen())
        return;
    L.post(); // what the user left pending in the grid, as moving to another line stores it
    const QVariant current = L.recNo() >= 0 ? L.value(Col::id) : QVariant();
    // The guard runs on every exit. It cancels an edit that post left open, then moves back to the
    // line that was current when it was not left there.
    const auto restore = qScopeGuard([&] {
        if (L.isEditing()) // the flag could not be stored
            L.cancel();
        if (!current.isNull() && !sameKey(L.value(Col::id), current))
            L.locate(Col::id, current);
    });
    if (!L.locate(Col::id, lineId))
        return; // deleted since it was drawn
    L.edit();
    // Visible is stored as 1 or -1, never 0.
    L.setValue(LineCol::Visible, qint64(shown ? 1 : -1));
    L.post();
}

} // namespace vantrel
