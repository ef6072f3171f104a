#pragma once
#include "base/StepGuard.h"
#include "usecases/PlanDrawing.h"
#include <QString>
#include <mutex>
#include <optional>

namespace vantrel {

class Database;
class Table;

// What a drawing reads and fills besides the chart itself.
struct DrawSources {
    Table &charts;     // the chart definitions: the current one is drawn
    Table &lines;      // the lines of the current chart definition
    Table &statistics; // the statistics panel's records, rebuilt by every drawing
    StepLogger log;    // where a failed step is reported
    // How many downloads ended: a redraw that sees another number asks every
    // log file's stamp again. None: no download runs beside the drawing.
    const quint64 *downloadsEnded = nullptr;
};

// A drawing's first step: what is being edited in the chart or the line
// table is posted, and the table read anew.
void savePendingEdits(Table &charts, Table &lines);

// The drawing of the current chart definition where there is no chart to
// draw into: it plans the drawing of the chart and its lines as they are
// stored, stores the span of the samples loaded as the chart's window when
// the start button asked, and fills the statistics panel. That is what the
// chart tab's drawing does apart from pixels, under the same step guards,
// for a command line that makes no picture and so needs no window system.
// A summary store that cannot be written is told to the log, once, as the
// chart tab tells it.
class HeadlessDrawing {
public:
    HeadlessDrawing(const DrawSources &sources, const Database &db);

    void StartGrafikonBtnClick(bool startButton);
    // The chart was emptied: the plan drawn last goes.
    void forget() { m_plan.reset(); }
    // The plan drawn last: none before a drawing, or when its logs could
    // not be read.
    const DrawingPlan *plan() const { return m_plan ? &*m_plan : nullptr; }

private:
    Table &m_charts;
    Table &m_chartLines;
    Table &m_statistics;
    StepLogger m_log;
    const Database &m_db;
    PlanDrawing m_planner;
    std::optional<DrawingPlan> m_plan;
    std::mutex m_failureLock;
    QString m_storeFailure; // set on a reading thread, taken once the reading is over
};

} // namespace vantrel
