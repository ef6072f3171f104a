#include "SaveFile.h"
#include <QFileInfo>
#include <QSaveFile>

namespace vantrel {

QString saveFile(const QString &path, const std::function<QString(QIODevice &)> &write)
{
    // A device or a pipe cannot be replaced by a renamed file, and must not
    // be: only a regular file, or a name not taken yet, is written.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return QStringLiteral("not a regular file");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QString failed = write(file);
    // The last buffered bytes are flushed and checked here: commit() would
    // rename the file into place even when writing them out failed.
    if (failed.isEmpty() && file.flush() && file.commit())
        return {};
    // A failed write is the cause of whatever the writer saw go wrong; an
    // uncommitted file is removed when it goes out of scope.
    return file.error() != QFileDevice::NoError ? file.errorString() : failed;
}

} // namespace vantrel
