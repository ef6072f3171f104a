#pragma once
#include "chart/DrawProgress.h"
#include <QObject>
#include <QSize>
#include <memory>
#include <optional>

class QWidget;

namespace vantrel {

class ChartDrawer;
class ChartNavigator;
class ChartTabCore;
class CursorReadout;
class HeadlessDrawing;
class TDBChart;
class Workspace;
struct DrawingPlan;

// The chart of a workspace with what draws it: the chart with its cursor
// read-out, the drawing, and the tab's behaviour that runs one drawing at
// a time (the chart selector, the redraw timer). The chart tab shows it;
// the command line draws it without a window, or without a chart at all.
class ChartSession : public QObject {
    Q_OBJECT
public:
    // The chart is made a child of chartParent, or the session's own when
    // there is none. Without progress the drawing shows none.
    ChartSession(Workspace &core, DrawProgress *progress, QWidget *chartParent = nullptr,
                 QObject *parent = nullptr);
    // For the command line: with a size, a chart of that size drawn off
    // screen; without one no chart at all, and the drawing plans, stores
    // and fills the statistics without one (see HeadlessDrawing), so that
    // nothing needs a window system.
    ChartSession(Workspace &core, std::optional<QSize> offscreen);
    ~ChartSession() override;

    TDBChart *chart() const { return m_chart; }          // none without a chart
    CursorReadout *readout() const { return m_readout; } // none without a chart
    ChartDrawer *drawer() const { return m_drawer; }     // none without a chart
    ChartTabCore *logic() const { return m_logic; }
    ChartNavigator *navigator() const { return m_navigator; }

    // Draws the current chart definition at once, as the start button or
    // the redraw timer does, without waiting for a drawing that runs.
    void draw(bool startButton);
    // The plan of the drawing shown; none before a drawing, once the chart
    // was emptied, or when the logs could not be read.
    const DrawingPlan *plan() const;

private:
    void makeLogic(Workspace &core);

    class Unshown : public DrawProgress {
        void showInfo(const QString &) override {}
        void showLines(int, int) override {}
        void showFiles(int, int) override {}
    };
    Unshown m_unshown;
    std::unique_ptr<TDBChart> m_ownChart;
    TDBChart *m_chart = nullptr;
    CursorReadout *m_readout = nullptr;
    ChartDrawer *m_drawer = nullptr;
    std::unique_ptr<HeadlessDrawing> m_headless;
    ChartTabCore *m_logic = nullptr;
    ChartNavigator *m_navigator = nullptr; // none without a chart
};

} // namespace vantrel
