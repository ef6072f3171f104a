#include "KeepStatus.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "download/LinkRules.h"
#include "download/ListingIndex.h"
#include "history/Coverage.h"
#include "import/LogReader.h"
#include "stores/StatusStore.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>
#include <set>

namespace vantrel {

namespace {

struct ReadFile {
    QString folder, name;
    Coverage coverage;
};

// A file named by its day holds that day's records, give or take the hours
// by which a device's clock or naming may differ. Records far outside it are
// damage: left in, one would keep a device fresh for years, and a file of
// noise would reach over a century of days.
void keepNamedDay(const QString &name, std::vector<qint64> &times)
{
    const std::optional<QDate> date = nameDate(name);
    if (!date)
        return;
    const qint64 day = QDate(1970, 1, 1).daysTo(*date);
    const qint64 from = logDayStart(day - 1), to = logDayStart(day + 2);
    std::erase_if(times, [&](qint64 t) { return t < from || t >= to; });
}

ReadFile readFile(const QString &variable, const QString &path)
{
    thread_local std::vector<qint64> times;
    ReadFile f{variable, QFileInfo(path).fileName(), {}};
    if (readRecordTimes(path, times)) {
        keepNamedDay(f.name, times);
        f.coverage = coverageOf(times);
    }
    return f;
}

// Keeps the files and works out again the days they reach.
void keepFiles(const StatusStore &store, qint64 id, const std::vector<ReadFile> &files)
{
    std::map<QString, std::set<qint64>> touched;
    for (const ReadFile &f : files) {
        store.keepFile(id, f.folder, f.name, f.coverage);
        std::set<qint64> &days = touched[f.folder];
        if (f.coverage.records == 0)
            continue;
        const qint64 reach = f.coverage.spans.empty()
                                 ? f.coverage.last
                                 : std::max(f.coverage.last, f.coverage.spans.back().second - 1);
        for (qint64 d = logDayOf(f.coverage.first); d <= logDayOf(reach); ++d)
            days.insert(d);
    }
    for (const auto &[folder, days] : touched) {
        for (const qint64 day : days) {
            const qint64 from = logDayStart(day);
            const auto reaching = store.filesReaching(id, folder, from, from + kDaySeconds);
            std::vector<Span> spans;
            StatusStore::Day figures{folder, day, 0, 0, 0};
            qint64 longest = -1;
            for (const StatusStore::FileCover &c : reaching) {
                spans.insert(spans.end(), c.spans.begin(), c.spans.end());
                if (c.length > longest) { // the day's usual step is its longest file's
                    longest = c.length;
                    figures.step = c.step;
                }
            }
            const DayCover cover = dayCover(day, std::move(spans));
            figures.covered = cover.covered;
            figures.gaps = cover.gaps;
            store.putDay(id, folder, day, reaching.empty() ? std::nullopt : std::optional(figures));
        }
        store.refreshNewest(id, folder);
    }
}

} // namespace

QString variableOf(const QString &saveFolder, const QString &folder)
{
    QString relative = QDir(saveFolder).relativeFilePath(QDir::fromNativeSeparators(folder));
    // The save folder itself is the variable of no name: empty, never null,
    // for the status tables take no null folder.
    if (relative == QLatin1String("."))
        relative = QStringLiteral("");
    while (relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    return relative;
}

QString keepStatus(const Database &db, const ConnectionRecord &connection,
                   const DownloadResult &result, const QString &failure, const QDateTime &now)
{
    if (connection.id.isNull() || result.busy)
        return {};
    const qint64 id = connection.id.toLongLong();
    std::vector<ReadFile> read;
    for (const LandedFile &f : result.files)
        if (f.state == LandedFile::State::Fetched)
            read.push_back(readFile(variableOf(result.saveFolder, f.folder), f.localPath));
    const std::vector<ListedFile> before = readListingIndex(result.saveFolder);
    const ListingUpdate listing = updateListing(before, result, now);
    try {
        const StatusStore store(db);
        store.prepare();
        WriteTransaction transaction(db);
        const bool failed = result.counts.failed > 0;
        store.noteAttempt(id, now.toSecsSinceEpoch(),
                          !failed             ? QString()
                          : failure.isEmpty() ? QStringLiteral("A letöltés hibával zárult.")
                                              : failure.simplified());
        keepFiles(store, id, read);
        for (const ListedFile &f : listing.lost)
            store.noteLost(id, {f.remoteAddress, f.localPath, now.toSecsSinceEpoch()});
        transaction.commit();
    } catch (const DbError &e) {
        return e.message();
    }
    // Written once the lost files are stored: a file noted twice is noted
    // once. A crawl that found the listing as it was leaves the file be.
    if (std::equal(before.begin(), before.end(), listing.index.begin(), listing.index.end(),
                   [](const ListedFile &a, const ListedFile &b) {
                       return a.whole == b.whole && a.remoteAddress == b.remoteAddress
                              && a.localPath == b.localPath;
                   })
        && !before.empty())
        return {};
    return writeListingIndex(result.saveFolder, listing.index);
}

QString rebuildStatus(const Database &db, const ConnectionRecord &connection)
{
    if (connection.id.isNull())
        return {};
    const qint64 id = connection.id.toLongLong();
    std::vector<ReadFile> read;
    QStringList folders{connection.savepath};
    QDirIterator it(connection.savepath, QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    for (const QString &folder : folders)
        for (const QString &file : listLogFiles(folder))
            read.push_back(readFile(variableOf(connection.savepath, folder), file));
    try {
        const StatusStore store(db);
        store.prepare();
        WriteTransaction transaction(db);
        store.forgetFigures(id);
        keepFiles(store, id, read);
        transaction.commit();
    } catch (const DbError &e) {
        return e.message();
    }
    return {};
}

} // namespace vantrel
