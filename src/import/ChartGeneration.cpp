#include "ChartGeneration.h"
#include <QDir>

namespace vantrel {

CollectedFolders collectFolders(const std::vector<LandedFile> &files, const QString &savepath)
{
    static const QString dat = QStringLiteral(".dat");
    const QChar separator = QDir::separator();
    CollectedFolders found;
    for (const LandedFile &file : files) {
        if (!file.remoteAddress.toLower().contains(dat) && !file.localPath.toLower().contains(dat))
            continue;
        const qsizetype localAt = file.localPath.indexOf(savepath);
        // A local path that does not hold the save folder as given (its
        // separators written otherwise) is taken with its address, as the
        // listed line "address -> local path" was.
        const QString path = localAt < 0
                                 ? file.remoteAddress + QStringLiteral(" -> ") + file.localPath
                                 : file.localPath.mid(localAt);
        if (path == savepath)
            continue;
        const QString folder = path.left(path.lastIndexOf(separator) + 1);
        QString name = folder.chopped(folder.endsWith(separator) ? 1 : 0);
        name = name.mid(name.lastIndexOf(separator) + 1);
        if (found.valueNames.contains(name))
            continue;
        found.valueNames << name;
        found.directories << folder;
    }
    return found;
}

} // namespace vantrel
