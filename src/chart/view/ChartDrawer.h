#pragma once
#include "base/StepGuard.h"
#include "history/LineCache.h"
#include <QColor>
#include <QObject>
#include <memory>
#include <optional>
#include <vector>

class QCPAbstractPlottable;

namespace vantrel {

class DrawProgress;
class TDBChart;
class Table;
struct ChartLineRecord;
struct ChartDefinition;

// What a drawing reads and fills besides the chart itself.
struct DrawSources {
    Table &charts;     // the chart definitions: the current one is drawn
    Table &lines;      // the lines of the current chart definition
    Table &statistics; // the statistics panel's records, rebuilt by every drawing
    StepLogger log;    // where a failed step is reported
};

// Draws the current chart definition with its lines into the chart, and
// fills the statistics panel. Every step runs under its own guard: a failed
// step is logged and shown, and the drawing goes on.
class ChartDrawer : public QObject {
    Q_OBJECT
public:
    enum class Sender { StartButton, Timer };

    ChartDrawer(const DrawSources &sources, TDBChart *chart, DrawProgress &progress,
                QObject *parent = nullptr);
    ~ChartDrawer() override;

    void StartGrafikonBtnClick(Sender sender);
    void CreateGrafikonSerie(const ChartLineRecord &line, std::shared_ptr<LineData> table,
                             bool &rightAxisUsed);
    void RemoveGrafikon(int I);
    void RemoveGrafikons();
    void GrafikonMinMax();

    QColor toColor(qint64 colorRef) const;
    qint64 cxGMinMax = 0; // the statistics style's colour, as stored
    bool drawing() const { return m_drawing; }
    int loaderThreads = 0; // 0 = one per core

private:
    struct Bar {
        int position = 0;
        int maximum = 0;
    };
    using Lines = std::optional<std::vector<ChartLineRecord>>;
    using LineTables = std::vector<std::shared_ptr<LineData>>;

    template<typename Body> void step(const QString &prefix, Body &&body);
    // The steps of a drawing, in their order.
    void savePendingEdits();
    void applyColours(const ChartDefinition &settings);
    void applyAxes(const ChartDefinition &settings);
    // Reads the lines and their logs; returns the span of the samples read.
    LoadSpan loadLines(Lines &lines, LineTables &lineTables);
    void storeSpan(const QVariant &chartId, const LoadSpan &span);
    void buildSeries(Lines &lines, const LineTables &lineTables, bool &rightAxisUsed);
    void finish(bool rightAxisUsed, const ChartDefinition &drawn);

    void showWindow(double start, double end);
    LoadSpan loadingPass(const std::vector<ChartLineRecord> &lines, LineTables &lineTables);
    void advanceLines();
    void showRightAxis(bool rightAxisUsed);
    void showSeries();

    Table &m_charts;
    Table &m_chartLines;
    Table &m_statistics;
    StepLogger m_log;
    TDBChart *m_chart;
    DrawProgress &m_progress;
    Bar m_lineBar; // one step per line
    Bar m_fileBar; // one step per log file
    bool m_drawing = false;
    LineCache m_cache;                     // the lines of the chart drawn last
    bool m_check = true;                   // this drawing asks every file's stamp
    std::optional<quint64> m_checkedAfter; // downloads finished at the last drawing
};

} // namespace vantrel
