#pragma once
#include "records/ConnectionRecord.h"
#include "records/DownloadResult.h"
#include <QDateTime>
#include <QString>

namespace vantrel {

class Database;

// Keeps a connection's status after each of its downloads: the attempt and
// how it ended, the figures of the files it fetched (reading those alone,
// so the cost follows the new files), and the files its device let go
// before a whole copy landed (from the save folder's listing index). A
// download of given values (no record) and one that found its folder busy
// keep nothing. failure: the first failure the download reported. Returns
// why the status could not be kept, empty when it was.
QString keepStatus(const Database &db, const ConnectionRecord &connection,
                   const DownloadResult &result, const QString &failure, const QDateTime &now);

// Makes a connection's figures anew from the log files below its save
// folder (its attempts, limit and lost files stay). Returns why it could
// not, empty when it did.
QString rebuildStatus(const Database &db, const ConnectionRecord &connection);

// The variable a log file's folder belongs to: its path below the save
// folder, '/' between folders ("" for the save folder itself).
QString variableOf(const QString &saveFolder, const QString &folder);

} // namespace vantrel
