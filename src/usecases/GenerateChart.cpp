/*
 * Decides whether a finished download can shape a chart and, if so, writes the chart and its lines
 * in one transaction through ChartGeneration. Each step runs inside guardedStep, which reports a
 * failure under the step's label. Only the failure of creating the generation or of the commit
 * ends the run early.
 */
#include "GenerateChart.h"
#include "import/ChartGeneration.h"
#include "stores/ChartStore.h"
#include <optional>

namespace vantrel {

bool GenerateChart::usable(const ConnectionRecord &connection, const DownloadResult &result) const
{
    if (result.busy)
        return false; // it said so
    if (result.stopped)
        return false; // the user ended it: nothing to tell
    // Any folder with value names makes even a failed download usable. The folders are collected
    // here only to decide, and collected again in store.
    if (result.whole || !collectFolders(result.files, result.saveFolder).valueNames.isEmpty())
        return true;
    m_log(QStringLiteral("A letöltés hibával zárult, és egyetlen fájlt sem talált, ezért a "
                         "grafikon nem készült el, és nem is változott: ")
              + connection.name,
          true);
    return false;
}

std::optional<qint64> GenerateChart::store(const ConnectionRecord &connection,
                                           const DownloadResult &result) const
{
    const bool show = true;
    CollectedFolders folders;
    // A failed collection does not stop the run: folders stays empty and the later steps get no
    // names.
    guardedStep(m_log, QStringLiteral("Hiba on Fl.Add, Gl.Add: "), show,
                [&] { folders = collectFolders(result.files, result.saveFolder); });
    // Without the transaction, or without the chart, there is nothing to
    // write the lines to: the run ends, and the rollback undoes what it did.
    std::optional<ChartGeneration> generation;
    if (!guardedStep(m_log, QStringLiteral("Hiba on Add to Grafikon: "), show,
                     [&] { generation.emplace(m_db, connection.name, connection.id); }))
        return std::nullopt;
    // Failures to append or delete are reported but do not prevent the commit.
    guardedStep(m_log, QStringLiteral("Hiba on GrafikonLinesT Append: "), show,
                [&] { generation->appendMissingLines(folders.valueNames, folders.directories); });
    const QString deleteStep = QStringLiteral("Hiba on GrafikonLinesT Delete: ");
    guardedStep(m_log, deleteStep, show, [&] {
        // When result.whole is false, lines whose folders were not met are kept, and their names
        // are logged without being shown.
        const QStringList kept = generation->deleteVanishedLines(folders.valueNames, result.whole);
        if (!kept.isEmpty())
            m_log(QStringLiteral("A letöltés hibával zárult, ezért megmaradtak azok a vonalak, "
                                 "amelyek mappája nem volt a letöltöttek között: ")
                      + kept.join(QStringLiteral(", ")),
                  false);
    });
    // The commit reuses the delete step's label. Returning here, or at the creation failure,
    // leaves the generation uncommitted.
    if (!guardedStep(m_log, deleteStep, show, [&] { generation->commit(); }))
        return std::nullopt;
    return generation->chartId();
}

} // namespace vantrel
