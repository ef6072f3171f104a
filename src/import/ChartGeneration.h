#pragma once
#include "records/DownloadResult.h"
#include <QStringList>
#include <vector>

namespace vantrel {

// The variable folders a download's files lie in: value name k first
// appeared in directories[k].
struct CollectedFolders {
    QStringList valueNames;
    QStringList directories;
};

// Collects the folders of the ".dat" files (".dat" anywhere in the
// lower-cased address or local path). A file's path starts at the first
// occurrence of savepath in its local path; its folder is the path up to
// its last separator, and the innermost folder names the value. A name met
// again keeps its first folder. A file whose path is the save folder itself
// names no folder.
CollectedFolders collectFolders(const std::vector<LandedFile> &files, const QString &savepath);

} // namespace vantrel
