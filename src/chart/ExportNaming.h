#pragma once
#include <QString>
#include <cstdint>

namespace vantrel {

// The name an export suggests: the chart's name and the span in view
// (from–to, to the minute), without an extension, with what a file name
// may not hold replaced by '_'.
QString suggestedExportName(const QString &chart, double fromKey, double toKey);

// The folder the last export went to, kept in the program's ini file
// (section [Export]); empty when none was kept or there is no file.
QString exportFolder(const QString &iniPath);
void rememberExportFolder(const QString &iniPath, const QString &exportedFile);

// A size for people: "15,8 GB", "230 MB", "12 kB", "800 bájt".
QString sizeText(std::uint64_t bytes);

} // namespace vantrel
