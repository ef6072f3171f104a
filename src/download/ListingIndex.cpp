#include "ListingIndex.h"
#include "LinkRules.h"
#include "base/SaveFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <utility>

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
    // Read whole and cut in place: a device's index holds thousands of
    // lines, read after every download.
    const QByteArray text = f.readAll();
    files.reserve(std::size_t(text.count('\n')));
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArrayView line(text.constData() + at, end - at);
        at = end + 1;
        const qsizetype first = line.indexOf('\t');
        const qsizetype second = first < 0 ? -1 : line.indexOf('\t', first + 1);
        if (second < 0 || line.indexOf('\t', second + 1) >= 0)
            continue; // not the three fields of a line
        files.push_back({QString::fromUtf8(line.sliced(first + 1, second - first - 1)),
                         QString::fromUtf8(line.sliced(second + 1)), line.first(first) == "1"});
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
            text += f.remoteAddress.toUtf8();
            text += '\t';
            text += f.localPath.toUtf8();
            text += '\n';
        }
        return out.write(text) == text.size() ? QString() : out.errorString();
    });
}

ListingUpdate updateListing(const std::vector<ListedFile> &before, const DownloadResult &result,
                            const QDateTime &now)
{
    ListingUpdate u;
    // One table of the earlier entries, marked as the crawl meets them: an
    // index of thousands of files is brought up to date after every
    // download, mostly with every file met again.
    QHash<QString, std::size_t> earlier;
    earlier.reserve(qsizetype(before.size()));
    for (std::size_t i = 0; i < before.size(); ++i)
        earlier.insert(before[i].remoteAddress, i);
    std::vector<char> met(before.size(), 0);
    QSet<QString> fresh; // listed now, not before
    u.index.reserve(result.files.size());
    for (const LandedFile &f : result.files) {
        if (f.remoteAddress.contains(QLatin1Char('\t')) || f.remoteAddress.contains('\n')
            || f.localPath.contains(QLatin1Char('\t')) || f.localPath.contains('\n'))
            continue; // no line of the index can hold it
        const auto at = earlier.constFind(f.remoteAddress);
        bool whole = false;
        if (at != earlier.cend()) {
            if (std::exchange(met[*at], 1))
                continue; // listed twice
            whole = before[*at].whole;
        } else if (fresh.contains(f.remoteAddress)) {
            continue;
        } else {
            fresh.insert(f.remoteAddress);
        }
        u.index.push_back({f.remoteAddress, f.localPath, whole || landedWhole(f, now)});
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        const ListedFile &f = before[i];
        if (met[i] || met[earlier.value(f.remoteAddress)])
            continue;
        if (!result.whole)
            u.index.push_back(f);
        else if (!f.whole)
            u.lost.push_back(f);
    }
    return u;
}

} // namespace vantrel
