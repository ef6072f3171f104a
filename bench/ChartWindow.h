#pragma once
// The chart tab of a workspace holding the benchmarks' chart, its chart
// widget alone at 1920 x 1080, off screen. Shared by bench_chart and
// bench_history, so both draw the same window.
#include "LogHistory.h"
#include "chart/view/ChartView.h"
#include "chart/view/GrafikonTab.h"
#include "db/Columns.h"
#include <QApplication>

namespace benchhistory {

struct ChartWindow {
    vantrel::RecordingInteraction ui;
    vantrel::Workspace core;
    vantrel::TGrafikonTab tab;
    vantrel::TDBChart *chart;
    explicit ChartWindow(const QString &root) : core(root, &ui), tab((core.FormActivate(), core))
    {
        if (!core.GrafikonT().locate(vantrel::ChartCol::Grafikon, kChart))
            qFatal("no chart %s in %s", qPrintable(kChart), qPrintable(root));
        chart = tab.DBChart1;
        chart->setParent(nullptr);
        chart->setAttribute(Qt::WA_DontShowOnScreen);
        chart->resize(1920, 1080);
        chart->show();
        QApplication::processEvents();
    }
    ~ChartWindow() { delete chart; }
    ChartWindow(const ChartWindow &) = delete;
    ChartWindow &operator=(const ChartWindow &) = delete;
};

} // namespace benchhistory
