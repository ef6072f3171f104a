/*
 * Keeps the last chosen chart's id under one key of an ini file and brings it back at start-up.
 * restore locates the remembered id in the chart table and tabShown marks the tab as visible.
 * Whichever of the two runs second schedules drawRestored for the next pass of the event loop.
 * m_owed marks a restored chart that has not been drawn yet, and every later selection change
 * clears it, so a choice made before the timer fires takes precedence.
 */
#include "chart/LastChart.h"
#include "chart/ChartTabCore.h"
#include "db/Columns.h"
#include "db/Table.h"
#include <QSettings>
#include <QTimer>

namespace vantrel {

namespace {
// Its own section, so the window's placement keys stay as they are.
const QString kLastChartKey = QStringLiteral("Chart/Last");
} // namespace

LastChart::LastChart(const QString &iniPath, Table &charts, ChartTabCore &tab, QObject *parent)
    : QObject(parent), m_iniPath(iniPath), m_charts(charts), m_tab(tab)
{
}

QVariant LastChart::stored(const QString &iniPath)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    return ini.value(kLastChartKey);
}

void LastChart::store(const QString &iniPath, const QVariant &chartId)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    // A null id removes the key, so stored returns null on the next start.
    if (chartId.isNull())
        ini.remove(kLastChartKey);
    else
        ini.setValue(kLastChartKey, chartId.toLongLong());
}

void LastChart::restore()
{
    // restore acts only once, even if it is called again.
    if (m_restored)
        return;
    m_restored = true;
    Table &G = m_charts;
    const QVariant remembered = stored(m_iniPath);
    // A database that could not be opened says nothing of the chart: it
    // stays remembered for a start that opens it.
    if (!remembered.isNull() && G.isOpen() && !G.isEditing()) {
        bool number = false;
        const qint64 id = remembered.toString().toLongLong(&number);
        // The ini value comes back as text and is parsed here. If it is not a number or no longer
        // locates a chart, the key is removed. The drawing is owed only when the tab reports a
        // chart after the locate.
        if (number && G.locate(Col::id, id))
            m_owed = m_tab.hasChart();
        else
            store(m_iniPath, QVariant()); // no longer stored: forgotten
    }
    connect(&m_tab, &ChartTabCore::selectionChanged, this, &LastChart::remember);
    if (m_shown)
        QTimer::singleShot(0, this, &LastChart::drawRestored);
}

void LastChart::tabShown()
{
    if (m_shown)
        return;
    m_shown = true;
    if (m_restored)
        QTimer::singleShot(0, this, &LastChart::drawRestored);
}

void LastChart::remember()
{
    m_owed = false;
    const QVariant chosen = m_tab.hasChart() ? m_charts.value(Col::id) : QVariant();
    const QVariant was = stored(m_iniPath);
    // Writes only when the value actually changes, and compares the values as text because the ini
    // returns strings. For example, a stored "42" with chosen id 42 causes no write.
    if (chosen.isNull() ? !was.isNull() : was.toString() != chosen.toString())
        store(m_iniPath, chosen);
}

void LastChart::drawRestored()
{
    // If a selection came in between, remember has cleared m_owed and the restored chart is not
    // drawn.
    if (!m_owed)
        return;
    m_owed = false;
    if (m_tab.hasChart())
        m_tab.GrafikonStartTimerTimer();
}

} // namespace vantrel
