#pragma once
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
class TGrafikonTab : public QWidget {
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
};

} // namespace vantrel
