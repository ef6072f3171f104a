#include "LineCache.h"
#include "base/Parallel.h"
#include <QHash>
#include <algorithm>

namespace vantrel {

LineCache::LineCache(std::shared_ptr<SummaryStore> store)
    : m_store(std::move(store)), m_rows(std::make_shared<RowSource>(m_store))
{
}

// The folder's files with their stamps; each takes the summary the kept
// line or the store has of it with that stamp, else none (to be read).
void LineCache::look(Kept &k, const Kept *was) const
{
    // A folder of years holds thousands of files: each found by its name.
    QHash<QString, std::size_t> known;
    if (was)
        for (std::size_t i = 0; i < was->files.size(); ++i)
            known.insert(was->files[i].path, i);
    for (const auto &[path, stamp] : stampedLogFiles(k.folder)) {
        LineData::File f;
        f.path = path;
        if (const auto same = known.constFind(path); same != known.constEnd()) {
            const std::size_t i = *same;
            if (was->files[i].summary->stamp == stamp && !was->partial[i])
                f.summary = was->files[i].summary;
        }
        if (!f.summary && m_store)
            if (auto found = m_store->find(path, stamp))
                f.summary = std::make_shared<const FileSummary>(std::move(*found));
        if (!f.summary) {
            auto unread = std::make_shared<FileSummary>();
            unread->stamp = stamp;
            f.summary = std::move(unread);
            k.partial.push_back(true);
        } else {
            k.partial.push_back(false);
        }
        k.files.push_back(std::move(f));
    }
}

void LineCache::summarise(Kept &k, std::size_t file) const
{
    LineData::File &f = k.files[file];
    thread_local DecodedFile decoded;
    const FileStamp stamp = f.summary->stamp;
    const bool whole = decoded.read(f.path, stamp);
    auto summary = std::make_shared<FileSummary>(decoded.summary(stamp));
    // A file that changed while it was read, or was not read whole, is
    // drawn as read but kept nowhere: the next drawing reads it again.
    const bool keep = whole && !decoded.changed;
    if (keep && m_store)
        m_store->put(f.path, *summary);
    std::vector<FileSummary::Entry>().swap(summary->fine); // kept on disk, not here
    std::vector<MinuteEntry>().swap(summary->minutes);
    f.summary = std::move(summary);
    k.partial[file] = !keep;
}

std::vector<LineCache::Line> LineCache::load(const QStringList &folders, int threads, bool check,
                                             std::atomic<int> *filesDone,
                                             std::atomic<int> *filesTotal)
{
    QStringList distinct = folders;
    distinct.removeDuplicates();
    std::vector<Kept> now(std::size_t(distinct.size()));
    std::vector<Kept *> was(now.size(), nullptr);
    for (std::size_t i = 0; i < now.size(); ++i) {
        now[i].folder = distinct[qsizetype(i)];
        const auto same = std::find_if(m_kept.begin(), m_kept.end(),
                                       [&](const Kept &o) { return o.folder == now[i].folder; });
        was[i] = same != m_kept.end() ? &*same : nullptr;
    }
    // Side by side: on a share, each stamp asked costs a round trip.
    std::vector<char> taken(now.size(), false); // written side by side: no bit vector
    parallelFor(now.size(), threads, [&](std::size_t i) {
        if (!check && was[i]) {
            now[i] = std::move(*was[i]);
            taken[i] = true;
        } else {
            look(now[i], was[i]);
        }
    });
    // Whatever was not taken over goes before the reading starts; the kept
    // lines' summaries live on in the new listing where they still hold.
    std::vector<Line> keptLines(now.size());
    for (std::size_t i = 0; i < now.size(); ++i)
        if (was[i] && !taken[i])
            keptLines[i] = was[i]->line;
    m_kept.clear();

    std::vector<std::pair<std::size_t, std::size_t>> toRead; // line, file
    for (std::size_t i = 0; i < now.size(); ++i)
        for (std::size_t j = 0; j < now[i].files.size(); ++j)
            if (!taken[i] && now[i].partial[j])
                toRead.emplace_back(i, j);
    if (filesTotal)
        *filesTotal = int(toRead.size());
    parallelFor(toRead.size(), threads, [&](std::size_t n) {
        summarise(now[toRead[n].first], toRead[n].second);
        if (filesDone)
            filesDone->fetch_add(1);
    });

    for (std::size_t i = 0; i < now.size(); ++i) {
        Kept &k = now[i];
        if (taken[i])
            continue;
        // Nothing changed in the folder: the same line, with the points of
        // its last view.
        const auto sameFile = [](const LineData::File &a, const LineData::File &b) {
            return a.path == b.path && a.summary == b.summary;
        };
        if (keptLines[i].data
            && std::equal(k.files.begin(), k.files.end(), keptLines[i].data->files().begin(),
                          keptLines[i].data->files().end(), sameFile)) {
            k.line = keptLines[i];
            continue;
        }
        k.line.data = std::make_shared<LineData>(k.files, m_rows);
        k.line.span = k.line.data->span();
    }
    m_kept = std::move(now);

    std::vector<Line> lines;
    lines.reserve(std::size_t(folders.size()));
    for (const QString &folder : folders)
        lines.push_back(m_kept[std::size_t(distinct.indexOf(folder))].line);
    return lines;
}

} // namespace vantrel
