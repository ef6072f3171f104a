#pragma once
#include "chart/LineCache.h"
#include <QColor>
#include <QObject>
#include <memory>
#include <vector>

class QCPAbstractPlottable;

namespace vantrel {

class Workspace;
class DrawProgress;
class TDBChart;
struct ChartLine;

// Draws the current chart definition with its lines into the chart, and
// fills the statistics panel. Every step runs under its own guard: a failed
// step is logged and shown, and the drawing goes on.
class ChartDrawer : public QObject {
    Q_OBJECT
public:
    enum class Sender { StartButton, Timer };

    ChartDrawer(Workspace &core, TDBChart *chart, DrawProgress &progress, QObject *parent = nullptr);

    void StartGrafikonBtnClick(Sender sender);
    void CreateGrafikonSerie(const ChartLine &line, std::shared_ptr<LineData> table,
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
    // Reads the lines' logs; returns the span of the samples read.
    LoadSpan loadingPass(const std::vector<ChartLine> &lines,
                         std::vector<std::shared_ptr<LineData>> &lineTables);
    void storeSpan(const QVariant &chartId, const LoadSpan &span);
    void advanceLines();
    Workspace &m_core;
    TDBChart *m_chart;
    DrawProgress &m_progress;
    Bar m_lines; // one step per line
    Bar m_files; // one step per log file
    bool m_drawing = false;
    LineCache m_cache; // the lines of the chart drawn last
};

} // namespace vantrel
