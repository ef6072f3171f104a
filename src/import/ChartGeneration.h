#pragma once
#include "base/StepGuard.h"
#include <QStringList>
#include <QVariant>
#include <functional>

namespace vantrel {

class Database;
class Table;

// The variable folders found in a download's progress lines: value name k
// first appeared in directories[k].
struct CollectedFolders {
    QStringList valueNames;
    QStringList directories;
};

// Collects the folders of the ".dat" lines ("address -> local path"). The
// local path starts at the first occurrence of savepath after " -> ", so a
// save folder that also appears inside the address is not taken from there.
// A line whose local path is the save folder itself (the download's summary
// line) names no file.
CollectedFolders collectFolders(const QStringList &entries, const QString &savepath);

// Colour (COLORREF) and pen style of the n-th line of a generated chart.
qint64 linePaletteColor(int n);
int generatedLineStyle(int n);

// "Grafikonba": turns what the download of the current connection record
// produced into its chart and draws it. Each step runs under its own guard;
// the hooks connect it to the download, the tabs and the drawing. The
// chart and its lines are found and written in one write transaction. A
// download that found its folder busy ends it at once, and so does one that
// failed before it met a single file: it tells nothing of the device's
// folders. When that transaction cannot start, or the chart cannot be
// found or made in it, or it cannot be committed, the command ends there
// with its reason: nothing is stored, selected or drawn.
class ChartGenerator {
public:
    ChartGenerator(Database &db, Table &loadTable, Table &grafikon, Table &lines, Table &filter);

    std::function<QStringList()> progressLines; // the download's progress list
    std::function<QString()> savepath;          // the save folder of the last download
    std::function<QVariant()> listedFor;        // the id of the record the list was downloaded for
    std::function<bool()> downloadWhole;        // the last download fetched everything it met
    // The last download found its save folder taken by another download
    // and did nothing: there is nothing of it to make a chart of.
    std::function<bool()> downloadBusy = [] { return false; };
    std::function<void()> download; // runs the download and returns when it ends
    std::function<void()> showChartTab;
    std::function<void()> startDrawing; // as a press of the start button
    StepLogger log;

    void ToGrafikonBtnClick();
    // Whether the last run ended without a chart to show (a busy or failed
    // download, a write transaction that failed; the reason was told).
    bool stopped() const { return m_stopped; }

private:
    // Runs the download unless the list holds the current record's; false
    // when there is nothing of it to make a chart of (it said why).
    bool downloadFirst();
    // From the search of the chart to the commit; false when it failed.
    bool storeChart(const CollectedFolders &folders);
    // Puts the table objects back in step with the database after a rollback.
    void restoreTables();
    void findOrCreateChart();
    void appendMissingLines(const CollectedFolders &folders);
    bool locateLine(const QString &valueName);
    void repairCutLine(const QString &valueName, const QString &directory);
    void deleteVanishedLines(const CollectedFolders &folders, bool wholeDownload);
    void selectChart();
    Database &m_db;
    Table &m_load;
    Table &m_grafikon;
    Table &m_lines;
    Table &m_filter;
    bool m_stopped = false;
};

} // namespace vantrel
