#pragma once
#include <QString>

namespace vantrel::cli {

// The interval in seconds at which the schedule downloads the connections
// of the database at dbPath (absolute); 0 when no schedule runs for it.
qint64 scheduledSecondsFor(const QString &dbPath);

} // namespace vantrel::cli
