#include "ChartTabCore.h"
#include "workspace/Workspace.h"
#include "base/StepGuard.h"
#include "base/UserInteraction.h"
#include <QScopeGuard>
#include <QScopedValueRollback>

namespace vantrel {

namespace {

// Keys compare as numbers whatever integer type carries them; empty equals empty.
bool sameKey(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.toLongLong() == b.toLongLong();
}

} // namespace

void writeEmphasis(Workspace &core)
{
    Table &G = core.GrafikonT();
    const QVariant chart = G.value(QStringLiteral("id"));
    const QVariant line = G.value(QStringLiteral("EmphaSized"));
    const StepLogger ignore = [](const QString &, bool) {};
    guardedStep(ignore, {}, false, [&] {
        core.ZConnection1().exec(
            QStringLiteral("Update GrafikonLines set emphasized=0 where GrafikonID=?"), {chart});
    });
    if (!G.text(QStringLiteral("EmphaSized")).isEmpty())
        guardedStep(ignore, {}, false, [&] {
            core.ZConnection1().exec(
                QStringLiteral("Update GrafikonLines set emphasized=1 where ID=?"), {line});
        });
}

void DrawQueue::request(const Request &request)
{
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
    const auto idle = qScopeGuard([this] { m_busy = false; });
    perform(request);
    while (!m_pending.isEmpty())
        perform(m_pending.takeFirst());
}

ChartTabCore::ChartTabCore(Workspace &core, QObject *parent) : QObject(parent), m_core(core)
{
    GrafikonStartTimer.setObjectName(QStringLiteral("GrafikonStartTimer"));
    GrafikonStartTimer.setInterval(150);
    GrafikonStartTimer.setSingleShot(true);
    connect(&GrafikonStartTimer, &QTimer::timeout, this, &ChartTabCore::GrafikonStartTimerTimer);

    // An error that escapes a request is shown as the program shows any
    // escaped error; the requests kept after it still run.
    m_queue.perform = [this](const DrawQueue::Request &request) {
        UserInteraction *ui = m_core.ui();
        guardedStep([ui](const QString &text, bool) { ui->inform(text); }, {}, true,
                    [&] { perform(request); });
    };

    Table &G = core.GrafikonT();
    connect(&G, &Table::currentChanged, this, &ChartTabCore::followChartTable);
    connect(&G, &Table::rowsReset, this, &ChartTabCore::followChartTable);
    connect(&G, &Table::fieldChanged, this, [this, &G](int, int field) {
        if (field == G.fieldIndex(QStringLiteral("id"))) // a new chart got its key
            followChartTable();
    });
    Table &F = core.FilterT();
    connect(&F, &Table::rowsReset, this, [this, &F] {
        if (m_syncing || !F.isOpen() || !F.isEmpty())
            return;
        m_followedId = QVariant(); // opened empty: it takes the current chart
        followChartTable();
    });
    connect(&F, &Table::fieldChanged, this, &ChartTabCore::followSelector);
    if (F.isOpen() && F.isEmpty()) // made after the tables were opened
        followChartTable();
}

QVariant ChartTabCore::selectorValue() const
{
    const Table &F = m_core.FilterT();
    return F.isOpen() && F.recNo() >= 0 ? F.value(QStringLiteral("GrafikonID")) : QVariant();
}

bool ChartTabCore::hasChart() const
{
    const QVariant id = selectorValue();
    const Table &G = m_core.GrafikonT();
    return !id.isNull() && G.isOpen() && G.recNo() >= 0 &&
           sameKey(G.value(QStringLiteral("id")), id);
}

void ChartTabCore::setSelector(const QVariant &id)
{
    Table &F = m_core.FilterT();
    if (!F.isOpen() || (F.isEmpty() && id.isNull()))
        return;
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    F.edit(); // on the empty table this appends the one row
    F.setValue(QStringLiteral("GrafikonID"), id);
    F.post();
}

void ChartTabCore::followChartTable()
{
    if (m_syncing)
        return;
    const Table &G = m_core.GrafikonT();
    const QVariant id = G.isOpen() && G.recNo() >= 0 ? G.value(QStringLiteral("id")) : QVariant();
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
    Table &G = m_core.GrafikonT();
    if (!id.isNull() && G.isOpen() && !sameKey(G.value(QStringLiteral("id")), id)) {
        const QScopedValueRollback<bool> syncing(m_syncing, true);
        G.locate(QStringLiteral("id"), id);
    }
    m_followedId = id;
    Q_EMIT selectionChanged();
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
    m_queue.request({DrawQueue::Request::Draw, true, false});
}

void ChartTabCore::GrafikonIDPropertiesEditValueChanged()
{
    m_queue.request({DrawQueue::Request::Select});
}

void ChartTabCore::perform(const DrawQueue::Request &request)
{
    Table &G = m_core.GrafikonT();
    Table &L = m_core.GrafikonLinesT();
    if (request.kind == DrawQueue::Request::Select) {
        L.close();
        L.open();
        removeSeries();
        return;
    }
    if (request.emphasis && G.isEditing())
        G.post();
    if (!hasChart())
        return;
    if (request.emphasis) {
        writeEmphasis(m_core);
        // It reads the new flags; the user's line stays the current one.
        const QVariant line = L.isOpen() && L.recNo() >= 0 ? L.value(QStringLiteral("id")) : QVariant();
        L.close();
        L.open();
        if (!line.isNull())
            L.locate(QStringLiteral("id"), line);
    }
    draw(request.startButton);
}

void ChartTabCore::GrafikonDelLineBtnClick()
{
    Table &L = m_core.GrafikonLinesT();
    if (!L.isOpen() || L.recNo() < 0)
        return;
    UserInteraction::Question question;
    question.text = QStringLiteral("Biztosan törölni akarod?");
    question.buttons = UserInteraction::Yes | UserInteraction::No;
    question.defaultButton = UserInteraction::No;
    question.icon = UserInteraction::Icon::Confirmation;
    if (m_core.ui()->ask(question) == UserInteraction::Yes)
        L.remove();
}

} // namespace vantrel
