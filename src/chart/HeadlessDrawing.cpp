/*
 * Carries out the non-graphic part of a chart drawing in a fixed order of steps. It posts pending
 * edits, plans the current chart from the store, stores the loaded span as the chart's window when
 * asked, and writes the statistics records. Each step runs under guardedStep with its own log
 * prefix, so a failing step is reported and the later steps still run. A store failure reported
 * from a reading thread is kept under a mutex and logged once planning is over.
 */
#include "HeadlessDrawing.h"
#include "chart/ChartLogic.h"
#include "db/Columns.h"
#include "db/Table.h"
#include "stores/ChartStore.h"

namespace vantrel {

void savePendingEdits(Table &charts, Table &lines)
{
    // Only a table that is in edit is posted and then refreshed. A table that is not being edited
    // is left untouched.
    for (Table *table : {&charts, &lines})
        if (table->isEditing()) {
            table->post();
            table->refresh();
        }
}

HeadlessDrawing::HeadlessDrawing(const DrawSources &sources, const Database &db)
    : m_charts(sources.charts), m_chartLines(sources.lines), m_statistics(sources.statistics),
      m_log(sources.log), m_db(db)
{
    // The store tells so once, on the reading thread whose put failed.
    m_planner.cache().store()->setReporter([this](const QString &why) {
        const std::lock_guard<std::mutex> hold(m_failureLock);
        m_storeFailure = why;
    });
}

void HeadlessDrawing::StartGrafikonBtnClick(bool startButton)
{
    const auto step = [this](const QString &prefix, const auto &body) {
        guardedStep(m_log, prefix, true, body);
    };
    // The previous plan is dropped first. If planning fails or finds no chart, the span step is
    // skipped and the statistics are written from no rows.
    m_plan.reset();
    step(QStringLiteral("Hiba GrafikonT.Refresh: "),
         [&] { savePendingEdits(m_charts, m_chartLines); });
    const QVariant id = m_charts.value(Col::id);
    const ChartStore store(m_db);
    step(QStringLiteral("Hiba SelTable: "), [&] {
        if (id.isNull())
            return; // no chart definition: nothing to draw
        if (const std::optional<ChartDefinition> chart = store.chartById(id.toLongLong()))
            m_plan = m_planner.plan(*chart, store.lines(id.toLongLong()), {});
    });
    QString failure;
    {
        const std::lock_guard<std::mutex> hold(m_failureLock);
        // exchange takes the message and leaves an empty string behind, so each failure is logged
        // once.
        failure = std::exchange(m_storeFailure, QString());
    }
    if (!failure.isEmpty())
        m_log(failure, false);
    if (startButton && m_plan)
        step(QStringLiteral("Hiba Sender= StartGrafikonBtn: "), [&] {
            // A chart deleted meanwhile gets no window.
            store.storeSpan(id.toLongLong(), m_plan->span.StartTime, m_plan->span.EndTime);
        });
    step(QStringLiteral("Hiba GrafikonMinMax: "), [&] {
        // Without a plan the statistics table is rewritten with no rows, so the previous drawing's
        // figures do not remain.
        writeStatistics(m_statistics, m_plan ? m_plan->statistics : std::vector<StatisticsRow>());
    });
}

} // namespace vantrel
