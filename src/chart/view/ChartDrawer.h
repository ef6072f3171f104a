#pragma once
#include "chart/HeadlessDrawing.h"
#include <QColor>
#include <QObject>
#include <memory>
#include <optional>
#include <vector>

class QCPAbstractPlottable;

namespace vantrel {

class DrawProgress;
class TDBChart;

// Draws the current chart definition with its lines into the chart, and
// fills the statistics panel: it plans the drawing (see PlanDrawing) and
// maps the plan to series. Every step runs under its own guard: a failed
// step is logged and shown, and the drawing goes on.
class ChartDrawer : public QObject {
    Q_OBJECT
public:
    enum class Sender { StartButton, Timer };

    ChartDrawer(const DrawSources &sources, TDBChart *chart, DrawProgress &progress,
                QObject *parent = nullptr);
    ~ChartDrawer() override;

    void StartGrafikonBtnClick(Sender sender);
    // The series of a planned line: its companion first when it is emphasised.
    void CreateGrafikonSerie(const PlannedLine &line, bool &rightAxisUsed);
    void RemoveGrafikon(int I);
    void RemoveGrafikons();
    // Copies the plan's statistics records of the lines that got their
    // series into the statistics panel.
    void GrafikonMinMax();
    // The plan of the drawing shown: none before one, after the series were
    // removed, or when the logs could not be read.
    const DrawingPlan *plan() const { return m_plan ? &*m_plan : nullptr; }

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

    template<typename Body> void step(const QString &prefix, Body &&body);
    // The steps of a drawing, in their order.
    void applyColours(const ChartDefinition &settings);
    void applyAxes(const ChartDefinition &settings);
    // Reads the lines and plans the drawing; returns the span of the samples read.
    LoadSpan loadLines(const ChartDefinition &shown, Lines &lines);
    void storeSpan(const QVariant &chartId, const LoadSpan &span);
    void buildSeries(Lines &lines, bool &rightAxisUsed);
    void finish(bool rightAxisUsed, const ChartDefinition &drawn);

    void showWindow(double start, double end);
    LoadSpan loadingPass(const ChartDefinition &shown, const std::vector<ChartLineRecord> &lines);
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
    PlanDrawing m_planner; // keeps the lines of the chart drawn last
    std::optional<DrawingPlan> m_plan;
    std::size_t m_linesDrawn = 0; // the lines the series pass got through
    QString m_storeFailure;       // set on a reading thread, taken once the reading is over
    bool m_check = true;          // this drawing asks every file's stamp
    const quint64 *m_downloadsEnded;
    std::optional<quint64> m_checkedAfter; // downloads ended at the last drawing
};

} // namespace vantrel
