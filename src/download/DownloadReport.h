#pragma once
#include "records/DownloadResult.h"
#include <QString>

namespace vantrel {

// Where a download stands, as its report names it.
enum class DownloadPhase { Running, Done, Failed, Stopped };

// How a download that ended stands: stopped by the user, failed when it
// reported a failure, else done.
DownloadPhase phaseOf(const DownloadResult &result);

// One line that tells a download's counts: listings read, files fetched,
// up to date and failed, the bytes that came and their rate over the
// elapsed time, in the program's language and number format.
QString downloadReport(const DownloadCounts &counts, qint64 elapsedMs, DownloadPhase phase);

// A count of bytes as people read it: "850 B", "12,3 kB", "4,5 MB".
QString byteText(qint64 bytes);

} // namespace vantrel
