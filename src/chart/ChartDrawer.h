#pragma once
#include "import/SampleTable.h"
#include <QColor>
#include <QObject>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QCPAbstractPlottable;

namespace vantrel {

class AppCore;
class TDBChart;
struct LineData;

// Draws the current chart definition with its lines into the chart, and
// fills the statistics panel. Every step runs under its own guard: a failed
// step is logged and shown, and the drawing goes on.
class ChartDrawer : public QObject {
    Q_OBJECT
public:
    enum class Sender { StartButton, Timer };

    ChartDrawer(AppCore &core, TDBChart *chart, QLabel *info, QProgressBar *bar, QProgressBar *tbar,
                QObject *parent = nullptr);

    void StartGrafikonBtnClick(Sender sender);
    void CreateGrafikonSerie(std::shared_ptr<LineData> line, bool &rightAxisUsed);
    void RemoveGrafikon(int I);
    void RemoveGrafikons();
    void GrafikonMinMax();

    QColor toColor(qint64 colorRef) const;
    qint64 cxGMinMax = 0; // the statistics style's colour, as stored
    bool drawing() const { return m_drawing; }
    int loaderThreads = 0; // 0 = one per core

private:
    void loadingPass(std::vector<std::shared_ptr<LineData>> &lineTables);
    AppCore &m_core;
    TDBChart *m_chart;
    QLabel *m_info;
    QProgressBar *m_bar;
    QProgressBar *m_tbar;
    bool m_drawing = false;
};

} // namespace vantrel
