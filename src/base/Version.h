#pragma once
#include <QDateTime>
#include <QString>

namespace vantrel {

// "v%d.%d.%d build %d" of the version compiled in.
QString GetVersionText();
QString FormatVersionText(int major, int minor, int patch, int build);
// The file's last-write time as the file system stores it (UTC fields, no
// conversion to local time); an invalid date-time when the file is missing.
QDateTime GetFileDate(const QString &path);
// GetFileDate of the running executable as "YYYY.MM.DD HH:NN".
QString GetBuildDateText();

} // namespace vantrel
