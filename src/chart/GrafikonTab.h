#pragma once
#include "chart/DrawProgress.h"
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace vantrel {

class AppCore;
class ChartDrawer;
class TDBChart;

// The chart tab: the start button with the progress display, the chart and
// the statistics panel below it.
class TGrafikonTab : public QWidget, public DrawProgress {
    Q_OBJECT
public:
    TGrafikonTab(AppCore &core, QWidget *parent = nullptr);

    QPushButton *StartGrafikonBtn;
    QLabel *Info;
    QProgressBar *Bar;
    QProgressBar *TBar;
    TDBChart *DBChart1;
    QWidget *GrafikonMinMaxPanel;
    QTableView *GMinMaxGrid;
    ChartDrawer *drawer;

    void StartGrafikonBtnClick();

    // The drawing's progress in Info, Bar (lines) and TBar (log files).
    void showInfo(const QString &text) override;
    void showLines(int position, int maximum) override;
    void showFiles(int position, int maximum) override;
};

} // namespace vantrel
