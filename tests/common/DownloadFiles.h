#pragma once
#include "records/ConnectionRecord.h"
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

// What the download tests need of records and files: a connection of given
// values, and files written, read and listed below a folder.
namespace testfiles {

// A connection of given values, as `vantrel-cli download --address` makes
// one: (url, address, port, extension, save folder).
inline vantrel::ConnectionRecord given(const QString &url, const QString &address,
                                       const QString &port, const QString &extension,
                                       const QString &savepath)
{
    return {QVariant(), QString(), address, port, url, extension, savepath};
}

inline bool writeFile(const QString &path, const QByteArray &content,
                      const QDateTime &modified = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()
        || !f.flush())
        return false;
    if (modified.isValid())
        f.setFileTime(modified, QFileDevice::FileModificationTime);
    return true;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The files below root, hidden ones too, relative to it and sorted; with
// QDir::System also links that lead nowhere, pipes and sockets.
inline QStringList filesBelow(const QString &root, QDir::Filters more = {})
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | more, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace testfiles
