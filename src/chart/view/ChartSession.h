#pragma once
#include "chart/DrawProgress.h"
#include <QObject>
#include <memory>

class QWidget;

namespace vantrel {

class ChartDrawer;
class ChartNavigator;
class ChartTabCore;
class CursorReadout;
class TDBChart;
class Workspace;

// The chart of a workspace with what draws it: the chart with its cursor
// read-out, the drawing, and the tab's behaviour that runs one drawing at
// a time (the chart selector, the redraw timer). The chart tab shows it;
// the command line draws it without a window.
class ChartSession : public QObject {
    Q_OBJECT
public:
    // The chart is made a child of chartParent, or the session's own when
    // there is none. Without progress the drawing shows none.
    ChartSession(Workspace &core, DrawProgress *progress, QWidget *chartParent = nullptr,
                 QObject *parent = nullptr);
    ~ChartSession() override;

    TDBChart *chart() const { return m_chart; }
    CursorReadout *readout() const { return m_readout; }
    ChartDrawer *drawer() const { return m_drawer; }
    ChartTabCore *logic() const { return m_logic; }
    ChartNavigator *navigator() const { return m_navigator; }

private:
    class Unshown : public DrawProgress {
        void showInfo(const QString &) override {}
        void showLines(int, int) override {}
        void showFiles(int, int) override {}
    };
    Unshown m_unshown;
    std::unique_ptr<TDBChart> m_ownChart;
    TDBChart *m_chart;
    CursorReadout *m_readout;
    ChartDrawer *m_drawer;
    ChartTabCore *m_logic;
    ChartNavigator *m_navigator;
};

} // namespace vantrel
