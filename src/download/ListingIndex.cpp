#include "ListingIndex.h"
#include "LinkRules.h"
#include "base/SaveFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>

namespace vantrel {

namespace {

constexpr char kHeader[] = "vantrel-listing 1";

QString indexPath(const QString &saveFolder)
{
    return QDir(saveFolder).filePath(QLatin1String(kListingIndexName));
}

// A copy landed now is whole when the up-to-date rule would keep it.
bool landedWhole(const LandedFile &f, const QDateTime &now)
{
    if (f.state == LandedFile::State::UpToDate)
        return true;
    if (f.state != LandedFile::State::Fetched)
        return false;
    const QString name = QFileInfo(f.localPath).fileName();
    return !nameDate(name) || isUpToDate(name, now);
}

} // namespace

std::vector<ListedFile> readListingIndex(const QString &saveFolder)
{
    std::vector<ListedFile> files;
    const QFileInfo info(indexPath(saveFolder));
    if (!info.isFile() || info.isSymLink())
        return files;
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly) || f.readLine().trimmed() != kHeader)
        return files;
    while (!f.atEnd()) {
        const QList<QByteArray> parts = f.readLine().chopped(1).split('\t');
        if (parts.size() == 3)
            files.push_back(
                {QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2]), parts[0] == "1"});
    }
    return files;
}

QString writeListingIndex(const QString &saveFolder, const std::vector<ListedFile> &files)
{
    return saveFile(indexPath(saveFolder), [&files](QIODevice &out) {
        QByteArray text(kHeader);
        text += '\n';
        for (const ListedFile &f : files) {
            text += f.whole ? "1\t" : "0\t";
            text += f.remoteAddress.toUtf8() + '\t' + f.localPath.toUtf8() + '\n';
        }
        return out.write(text) == text.size() ? QString() : out.errorString();
    });
}

ListingUpdate updateListing(const std::vector<ListedFile> &before, const DownloadResult &result,
                            const QDateTime &now)
{
    ListingUpdate u;
    QHash<QString, bool> wasWhole;
    for (const ListedFile &f : before)
        wasWhole.insert(f.remoteAddress, f.whole);
    QHash<QString, bool> listed;
    for (const LandedFile &f : result.files) {
        if (f.remoteAddress.contains(QLatin1Char('\t')) || f.remoteAddress.contains('\n')
            || f.localPath.contains(QLatin1Char('\t')) || f.localPath.contains('\n'))
            continue; // no line of the index can hold it
        if (listed.contains(f.remoteAddress))
            continue;
        const bool whole = wasWhole.value(f.remoteAddress, false) || landedWhole(f, now);
        listed.insert(f.remoteAddress, whole);
        u.index.push_back({f.remoteAddress, f.localPath, whole});
    }
    for (const ListedFile &f : before) {
        if (listed.contains(f.remoteAddress))
            continue;
        if (!result.whole)
            u.index.push_back(f);
        else if (!f.whole)
            u.lost.push_back(f);
    }
    return u;
}

} // namespace vantrel
