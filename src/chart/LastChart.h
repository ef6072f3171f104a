#pragma once
#include <QObject>
#include <QString>
#include <QVariant>

namespace vantrel {

class ChartTabCore;
class Table;

// The chart last chosen on the chart tab, kept in the program's ini file
// beside the window's placement, and brought back at the next start: it is
// chosen once the tables are open, and drawn as the redraw timer draws it
// (over its stored window, which stays as it is) when the chart tab is
// first shown. Without a remembered chart, or with one no longer stored,
// the start is as it would be without the file.
class LastChart : public QObject {
    Q_OBJECT
public:
    LastChart(const QString &iniPath, Table &charts, ChartTabCore &tab, QObject *parent = nullptr);

    // After the activation steps: chooses the remembered chart. From then
    // on every choice of the chart tab is remembered, and an emptied
    // choice forgets.
    void restore();
    // The chart tab is shown. The first time, the restored chart is drawn
    // right after the events at hand, unless a choice came first: the
    // download tab's chart generation shows the tab, then chooses its
    // chart (even the one chosen already) and draws it.
    void tabShown();

    // The remembered chart's id as the ini file holds it; null when none.
    static QVariant stored(const QString &iniPath);
    static void store(const QString &iniPath, const QVariant &chartId);

private:
    void remember();
    void drawRestored();

    QString m_iniPath;
    Table &m_charts;
    ChartTabCore &m_tab;
    bool m_restored = false;
    bool m_shown = false;
    bool m_owed = false; // the restored chart waits for its drawing
};

} // namespace vantrel
