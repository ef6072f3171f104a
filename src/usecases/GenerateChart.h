#pragma once
#include "base/StepGuard.h"
#include "records/ConnectionRecord.h"
#include "records/DownloadResult.h"
#include <optional>

namespace vantrel {

class Database;

// Chart generation: a connection's chart made or brought up to date from
// what its download met. Each step runs under its own guard and reports
// through the step logger with the step's label.
class GenerateChart {
public:
    GenerateChart(const Database &db, StepLogger log) : m_db(db), m_log(std::move(log)) {}

    // Whether the download tells the device's folders. One that found its
    // folder busy does not, nor one the user stopped; nor does one that failed before it met a
    // single file (a chart made of it would have no line and the window of no samples): that is
    // told. A whole download that met no file does.
    bool usable(const ConnectionRecord &connection, const DownloadResult &result) const;
    // Finds or makes the chart of the connection's name, appends the lines
    // of folders it lacks and deletes those of folders gone, in one write
    // transaction. Returns the chart's id; none when the transaction could
    // not start, the chart could not be found or made, or the commit
    // failed: then nothing is stored and the reason was told.
    std::optional<qint64> store(const ConnectionRecord &connection,
                                const DownloadResult &result) const;
    // Both, for a caller with nothing to do between them.
    std::optional<qint64> run(const ConnectionRecord &connection,
                              const DownloadResult &result) const
    {
        return usable(connection, result) ? store(connection, result) : std::nullopt;
    }

private:
    const Database &m_db;
    StepLogger m_log;
};

} // namespace vantrel
