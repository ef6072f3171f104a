#include "base/StateFolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantrel {

QString installedDataFolder(const QString &exeFolder)
{
    const QDir bin(QFileInfo(exeFolder).absoluteFilePath());
    if (bin.dirName() != QLatin1String("bin"))
        return {};
    const QString data = QDir::cleanPath(bin.filePath(QStringLiteral("../share/vantrel")));
    return QFileInfo(data).isDir() ? data : QString();
}

QString userDataFolder()
{
    // One name for both executables: AppDataLocation would follow each
    // one's application name.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Vantrel"));
}

QString stateFolder(const QString &exeFolder)
{
    if (installedDataFolder(exeFolder).isEmpty())
        return exeFolder;
    const QString folder = userDataFolder();
    // A folder that cannot be made shows up as the database that cannot be
    // opened, with the path in the message.
    QDir().mkpath(folder);
    return folder;
}

QString stateFolder() { return stateFolder(QCoreApplication::applicationDirPath()); }

} // namespace vantrel
