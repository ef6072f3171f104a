#include "LineData.h"
#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// The row a line shows at t among n rows in table order, time(i) giving
// their times; the range check is the caller's.
template<typename TimeAt>
std::optional<std::size_t> pickRow(std::size_t n, TimeAt time, double t, Pick pick)
{
    std::size_t low = 0, high = n; // the first row later than t lies in [low, high]
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (time(middle) <= t)
            low = middle + 1;
        else
            high = middle;
    }
    const std::size_t from = low >= 2 ? low - 2 : 0, to = std::min(n, low + 2);
    std::optional<std::size_t> best;
    for (std::size_t i = from; i < to; ++i) {
        const double at = time(i);
        const bool better = !best || [&] {
            const double was = time(*best);
            switch (pick) {
            case Pick::Previous: return at >= was;
            case Pick::Next: return at < was;
            default: return std::abs(at - t) < std::abs(was - t);
            }
        }();
        const bool fits = pick == Pick::Previous ? at <= t : pick == Pick::Next ? at >= t : true;
        if (fits && better)
            best = i;
    }
    return best;
}

// A point that breaks the line where a file could not be read.
SampleOverview::Entry gapAt(double key)
{
    SampleOverview::Entry e;
    e.firstKey = e.lastKey = key;
    e.first = e.last = e.lo = e.hi = qQNaN();
    return e;
}

} // namespace

std::optional<Sample> sampleAt(const SampleTable &table, double t, Pick pick)
{
    const std::size_t n = table.size();
    if (n == 0)
        return std::nullopt;
    // A filler stands out of order by one place at most: the span's ends
    // lie within the first two and the last two rows.
    const double first = n > 1 ? std::min(table.time(0), table.time(1)) : table.time(0);
    const double last = n > 1 ? std::max(table.time(n - 2), table.time(n - 1)) : table.time(0);
    if (t < first || t > last)
        return std::nullopt;
    const auto row = pickRow(
        n, [&](std::size_t i) { return table.time(i); }, t, pick);
    if (!row)
        return std::nullopt;
    return table[*row];
}

// --- RowSource

RowSource::RowSource(std::shared_ptr<SummaryStore> store) : m_store(std::move(store))
{
    m_rows.limit = kRowBytes;
    m_fine.limit = kFineBytes;
}

void RowSource::setReporter(std::function<void(const QString &)> reporter)
{
    std::lock_guard lock(m_mutex);
    m_reporter = std::move(reporter);
}

void RowSource::report(const QString &message)
{
    std::function<void(const QString &)> reporter;
    {
        std::lock_guard lock(m_mutex);
        if (!m_reported.insert(message).second)
            return;
        reporter = m_reporter;
    }
    if (reporter)
        reporter(message);
}

std::shared_ptr<const void> RowSource::Cache::find(const QString &path, const FileStamp &stamp)
{
    const auto at = index.constFind(path);
    if (at == index.constEnd())
        return {};
    const Items::iterator it = *at;
    if (!(it->second.stamp == stamp)) { // the file changed: what was kept is of no use
        bytes -= it->second.bytes;
        items.erase(it);
        index.erase(at);
        return {};
    }
    items.splice(items.begin(), items, it);
    return it->second.data;
}

void RowSource::Cache::put(const QString &path, Kept kept)
{
    if (const auto at = index.constFind(path); at != index.constEnd()) {
        bytes -= (*at)->second.bytes;
        items.erase(*at);
        index.erase(at);
    }
    bytes += kept.bytes;
    items.emplace_front(path, std::move(kept));
    index.insert(path, items.begin());
    // The newest stays even when it alone is over the limit.
    while (bytes > limit && items.size() > 1) {
        bytes -= items.back().second.bytes;
        index.remove(items.back().first);
        items.pop_back();
    }
}

std::shared_ptr<const DecodedFile> RowSource::rows(const QString &path, const FileSummary &s)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto kept = m_rows.find(path, s.stamp))
            return std::static_pointer_cast<const DecodedFile>(kept);
    }
    auto file = std::make_shared<DecodedFile>();
    file->read(path, s.stamp);
    if (!file->failure.isEmpty())
        report(file->failure);
    if (file->table.empty() && !file->failure.isEmpty())
        return {};
    std::lock_guard lock(m_mutex);
    m_rows.put(path, {s.stamp, file, file->bytes()});
    return file;
}

std::shared_ptr<const DecodedFile> RowSource::atHand(const QString &path, const FileSummary &s)
{
    std::lock_guard lock(m_mutex);
    return std::static_pointer_cast<const DecodedFile>(m_rows.find(path, s.stamp));
}

std::shared_ptr<const std::vector<RowSource::Entry>> RowSource::fine(const QString &path,
                                                                     const FileSummary &s)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto kept = m_fine.find(path, s.stamp))
            return std::static_pointer_cast<const std::vector<Entry>>(kept);
    }
    std::shared_ptr<const std::vector<Entry>> level;
    if (auto stored = m_store ? m_store->fine(path, s.stamp) : std::nullopt;
        stored && stored->size() == s.fineCount)
        level = std::make_shared<const std::vector<Entry>>(std::move(*stored));
    else if (const auto file = rows(path, s); file && file->table.size() == s.rows)
        level = std::make_shared<const std::vector<Entry>>(file->overview.levelEntries(1));
    if (!level)
        return {};
    std::lock_guard lock(m_mutex);
    m_fine.put(path, {s.stamp, level, level->size() * sizeof(Entry) + 64});
    return level;
}

std::optional<std::vector<MinuteEntry>> RowSource::minutes(const QString &path,
                                                           const FileSummary &s)
{
    if (auto stored = m_store ? m_store->minutes(path, s.stamp) : std::nullopt;
        stored && stored->size() == s.minuteCount)
        return stored;
    if (const auto file = rows(path, s); file && file->table.size() == s.rows)
        return minuteTable(file->table).minutes;
    return std::nullopt;
}

// --- LineData

LineData::LineData(std::vector<File> files, std::shared_ptr<RowSource> source)
    : m_files(std::move(files)), m_source(std::move(source))
{
    double sum = 0;
    for (const File &f : m_files) {
        const FileSummary &s = *f.summary;
        m_rows += s.rows;
        m_span.merge(s.span);
        if (s.finite) {
            m_stats.minimum = m_stats.count ? std::min(m_stats.minimum, s.lowest) : s.lowest;
            m_stats.maximum = m_stats.count ? std::max(m_stats.maximum, s.highest) : s.highest;
            m_firstFinite = m_anyFinite ? std::min(m_firstFinite, s.firstFinite) : s.firstFinite;
            m_lastFinite = m_anyFinite ? std::max(m_lastFinite, s.lastFinite) : s.lastFinite;
            m_anyFinite = true;
            m_stats.count += s.finite;
            sum += s.sum;
        }
    }
    if (m_stats.count) {
        m_stats.sum = sum;
        m_stats.mean = sum / double(m_stats.count);
    }
    orderFiles();
}

void LineData::orderFiles()
{
    for (std::size_t i = 0; i < m_files.size(); ++i)
        if (!m_files[i].summary->empty())
            m_byTime.push_back(i);
    std::stable_sort(m_byTime.begin(), m_byTime.end(), [this](std::size_t a, std::size_t b) {
        return m_files[a].summary->whole.firstKey < m_files[b].summary->whole.firstKey;
    });
    double reach = -qInf();
    for (std::size_t p = 0; p < m_byTime.size(); ++p)
        m_reach.push_back(reach = std::max(reach, summaryAt(p).whole.lastKey));
    // A filler stands out of order by one place at most: the line's ends lie
    // within its first two and its last two rows in table order.
    std::vector<double> head, tail;
    for (const File &f : m_files)
        for (std::uint64_t r = 0; r < f.summary->rows && head.size() < 2; ++r)
            head.push_back(f.summary->head[r].idopont);
    for (auto f = m_files.rbegin(); f != m_files.rend(); ++f)
        for (std::uint64_t r = std::min<std::uint64_t>(2, f->summary->rows);
             r-- > 0 && tail.size() < 2;)
            tail.push_back(f->summary->tail[r].idopont);
    if (!head.empty()) {
        m_firstTime = *std::min_element(head.begin(), head.end());
        m_lastTime = *std::max_element(tail.begin(), tail.end());
    }
}

std::size_t LineData::firstReaching(double key) const
{
    return std::size_t(std::partition_point(m_reach.begin(), m_reach.end(),
                                            [&](double reach) { return reach < key; })
                       - m_reach.begin());
}

bool LineData::keyRange(double &lower, double &upper) const
{
    lower = m_firstFinite;
    upper = m_lastFinite;
    return m_anyFinite;
}

std::shared_ptr<const DecodedFile> LineData::fileRows(std::size_t i) const
{
    const File &f = m_files[i];
    if (f.held)
        return f.held;
    return m_source ? m_source->rows(f.path, *f.summary) : nullptr;
}

std::shared_ptr<const DecodedFile> LineData::rowsOf(std::vector<std::size_t> files) const
{
    if (files.size() == 1)
        return fileRows(files.front());
    std::sort(files.begin(), files.end());
    auto merged = std::make_shared<DecodedFile>();
    for (const std::size_t i : files) {
        const auto rows = fileRows(i);
        if (!rows)
            continue; // reported; the others still draw
        const std::size_t from = merged->table.size();
        for (std::size_t r = 0; r < rows->table.size(); ++r)
            merged->table.append(rows->table.time(r), rows->table.value(r));
        merged->overview.add(merged->table, from, merged->table.size());
    }
    merged->stats = merged->overview.finish(merged->table);
    return merged;
}

// One view's pass over the line's files in time order: a file's entries
// from its coarsest level down, an entry narrower than a pixel column
// taken whole, rows read only for buckets a column border cuts that are
// wider than a pixel.
class LineData::View {
public:
    View(const LineData &line, SampleOverview::PointWalk &w) : m_line(line), m_w(w) {}

    std::size_t run()
    {
        const std::vector<std::size_t> &byTime = m_line.m_byTime;
        const Columns &c = m_w.columns();
        std::size_t p = m_line.firstReaching(c.keyLo);
        if (p > 0) { // the last row before the view: of the file reaching furthest
            std::size_t q = p - 1;
            while (q > 0 && m_line.summaryAt(q).whole.lastKey < m_line.m_reach[p - 1])
                --q;
            whole(byTime[q]);
        }
        while (p < byTime.size() && !m_w.beyond()) {
            if (m_line.summaryAt(p).whole.firstKey > c.keyHi) {
                whole(byTime[p]); // the first row after it
                break;
            }
            // Files whose times overlap by more than a pixel in the view are
            // drawn from their rows merged; a narrower overlap is no more
            // than a line's edge.
            std::vector<std::size_t> files{byTime[p]};
            double reach = m_line.summaryAt(p).whole.lastKey;
            for (++p; p < byTime.size(); ++p) {
                const double first = m_line.summaryAt(p).whole.firstKey;
                const double overlap = std::min(reach, c.keyHi) - std::max(first, c.keyLo);
                if (first >= reach || overlap * c.scale <= kSubPixel)
                    break;
                files.push_back(byTime[p]);
                reach = std::max(reach, m_line.summaryAt(p).whole.lastKey);
            }
            if (files.size() > 1 || m_line.m_files[files.front()].held) {
                if (const auto rows = m_line.rowsOf(files))
                    m_inView += rows->overview.walk(rows->table, m_w);
            } else {
                file(files.front());
            }
        }
        return m_inView ? m_inView + 2 * SampleOverview::kBucket : 0;
    }

private:
    static constexpr double kSubPixel = 0.25;

    void whole(std::size_t i)
    {
        const File &f = m_line.m_files[i];
        const Entry &e =
            f.held && !f.held->overview.empty() ? f.held->overview.whole() : f.summary->whole;
        m_w.add(m_w.columnOf(e.firstKey), e);
    }

    void file(std::size_t i)
    {
        m_file = i;
        m_fine.reset();
        m_rows.reset();
        m_rowsAsked = false;
        const FileSummary &s = *m_line.m_files[i].summary;
        if (s.coarse.empty())
            level(1, 0, s.fineCount);
        else
            level(int(s.coarse.size()) + 1, 0, s.coarse.back().size());
    }

    const std::vector<Entry> *entries(int level)
    {
        const FileSummary &s = *m_line.m_files[m_file].summary;
        if (level > 1)
            return &s.coarse[std::size_t(level - 2)];
        if (!m_fine && m_line.m_source)
            m_fine = m_line.m_source->fine(m_line.m_files[m_file].path, s);
        return m_fine.get();
    }

    void level(int level, std::size_t from, std::size_t to)
    {
        const std::vector<Entry> *list = entries(level);
        if (!list) { // the file can no longer be read: the line breaks there
            const Entry &w = m_line.m_files[m_file].summary->whole;
            const double mid = (w.firstKey + w.lastKey) / 2;
            m_w.add(m_w.columnOf(mid), gapAt(mid));
            return;
        }
        to = std::min(to, list->size());
        for (std::size_t i = from; i < to && !m_w.beyond(); ++i) {
            const Entry &e = (*list)[i];
            const qint64 column = m_w.columnOf(e.firstKey);
            if (column == m_w.columnOf(e.lastKey)) {
                take(column, e, level);
            } else if (m_w.pixels(e) <= kSubPixel) {
                split(e, level);
            } else if (level > 1) {
                this->level(level - 1, i * SampleOverview::kFan, (i + 1) * SampleOverview::kFan);
            } else {
                rows(i, column, e);
            }
        }
    }

    void take(qint64 column, const Entry &e, int level)
    {
        if (column != SampleOverview::PointWalk::kLeft
            && column != SampleOverview::PointWalk::kRight)
            m_inView += std::size_t(SampleOverview::kBucket)
                        << (3 * (level - 1)); // kFan entries a level
        m_w.add(column, e);
    }

    // An entry narrower than a pixel that a column border cuts: each
    // column takes the rows of it known to lie there, its first and last
    // and its extremes where they are.
    void split(const Entry &e, int level)
    {
        std::pair<double, double> known[4] = {
            {e.firstKey, e.first}, {e.loKey, e.lo}, {e.hiKey, e.hi}, {e.lastKey, e.last}};
        const int n = std::isnan(e.lo) ? 0 : 2; // the extremes, when it has finite values
        std::stable_sort(known + 1, known + 1 + n,
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        const auto points = n ? std::vector(known, known + 4)
                              : std::vector<std::pair<double, double>>{known[0], known[3]};
        bool counted = false;
        for (std::size_t i = 0; i < points.size();) {
            const qint64 column = m_w.columnOf(points[i].first);
            // Only its drawing counts: what the rows between hold is not known.
            Entry part = {.firstKey = points[i].first,
                          .lastKey = points[i].first,
                          .first = points[i].second,
                          .last = points[i].second,
                          .lo = qQNaN(),
                          .hi = qQNaN()};
            for (; i < points.size() && m_w.columnOf(points[i].first) == column; ++i) {
                const auto &[key, value] = points[i];
                part.lastKey = key;
                part.last = value;
                if (!std::isfinite(value))
                    continue;
                if (std::isnan(part.lo) || value < part.lo) {
                    part.lo = value;
                    part.loKey = key;
                }
                if (std::isnan(part.hi) || value > part.hi) {
                    part.hi = value;
                    part.hiKey = key;
                }
            }
            part.lowFirst = part.loKey <= part.hiKey;
            if (counted)
                m_w.add(column, part);
            else
                take(column, part, level);
            counted = true;
        }
    }

    // A bucket wider than a pixel that a column border cuts: its rows.
    void rows(std::size_t bucket, qint64 column, const Entry &e)
    {
        const File &f = m_line.m_files[m_file];
        // Asked once a file and view: the lines of a chart find their views
        // side by side, and would otherwise queue at the shared source for
        // every bucket.
        if (!m_rowsAsked && m_line.m_source)
            m_rows = m_line.m_source->rows(f.path, *f.summary);
        m_rowsAsked = true;
        const std::shared_ptr<const DecodedFile> &rows = m_rows;
        if (!rows) {
            const double mid = (e.firstKey + e.lastKey) / 2;
            m_w.add(m_w.columnOf(mid), gapAt(mid));
        } else if (rows->overview.levelSize(1) != f.summary->fineCount) {
            take(column, e, 1); // the file changed since: drawn as summarised
        } else {
            m_inView += SampleOverview::kBucket;
            rows->overview.walkEntries(rows->table, m_w, 1, bucket, bucket + 1);
        }
    }

    const LineData &m_line;
    SampleOverview::PointWalk &m_w;
    std::size_t m_file = 0;
    std::shared_ptr<const std::vector<Entry>> m_fine;
    std::shared_ptr<const DecodedFile> m_rows; // the file's, once asked
    bool m_rowsAsked = false;
    std::size_t m_inView = 0;
};

const std::vector<LineData::Point> &LineData::viewPoints(const Columns &columns,
                                                         std::size_t &inView) const
{
    if (!m_viewKept || !(m_viewColumns == columns)) {
        SampleOverview::PointWalk w(columns, m_viewPoints);
        m_inView = View(*this, w).run();
        w.finish();
        m_viewColumns = columns;
        m_viewKept = true;
    }
    inView = m_inView;
    return m_viewPoints;
}

std::optional<Sample> LineData::sampleAt(double t, Pick pick) const
{
    if (m_rows == 0)
        return std::nullopt;
    if (m_files.size() == 1 && m_files.front().held)
        return vantrel::sampleAt(m_files.front().held->table, t, pick);
    if (t < m_firstTime || t > m_lastTime)
        return std::nullopt;
    // The rows around t: those of the files reaching it (a second of room
    // for the keys' rounding), between the last two rows of the file before
    // and the first two of the file after.
    const double key = chartKey(t);
    const std::size_t p = firstReaching(key - 1);
    std::vector<std::size_t> files;
    std::size_t next = p;
    for (; next < m_byTime.size() && summaryAt(next).whole.firstKey <= key + 1; ++next)
        if (summaryAt(next).whole.lastKey >= key - 1)
            files.push_back(m_byTime[next]);
    // The rows in table order: the file's (or files') own, or for a file
    // whose records ascend only those around t; with the neighbours' rows
    // next to them where they reach the ends.
    std::vector<Sample> around, before, after;
    std::shared_ptr<const DecodedFile> read;
    bool fromStart = true, toEnd = true;
    if (files.size() == 1 && !m_files[files.front()].held && m_source) {
        const File &f = m_files[files.front()];
        read = m_source->atHand(f.path, *f.summary);
        if (!read)
            around = rowsAround(f.path, *f.summary, t, fromStart, toEnd);
    }
    if (!read && around.empty() && !files.empty()) {
        read = rowsOf(files);
        if (!read || read->table.empty())
            return std::nullopt; // the file under the cursor can no longer be read
    }
    if (p > 0 && fromStart) {
        const FileSummary &s = summaryAt(p - 1);
        before.assign(s.tail, s.tail + std::min<std::uint64_t>(2, s.rows));
    }
    if (next < m_byTime.size() && toEnd) {
        const FileSummary &s = summaryAt(next);
        after.assign(s.head, s.head + std::min<std::uint64_t>(2, s.rows));
    }
    const std::size_t a = before.size();
    const std::size_t m = read ? read->table.size() : around.size();
    const auto at = [&](std::size_t i) {
        return i < a       ? before[i]
               : i < a + m ? (read ? read->table[i - a] : around[i - a])
                           : after[i - a - m];
    };
    const auto row = pickRow(
        a + m + after.size(), [&](std::size_t i) { return at(i).idopont; }, t, pick);
    if (!row)
        return std::nullopt;
    return at(*row);
}

bool LineData::forEachFile(double fromKey, double toKey,
                           const std::function<void(const SampleTable &)> &f, QString *why) const
{
    DecodedFile scratch;
    for (const File &file : m_files) {
        const FileSummary &s = *file.summary;
        if (s.empty() || s.whole.firstKey > toKey + 1 || s.whole.lastKey < fromKey - 1)
            continue;
        if (file.held) {
            f(file.held->table);
            continue;
        }
        if (!scratch.read(file.path, s.stamp) && scratch.table.empty()) {
            if (why)
                *why = scratch.failure;
            return false;
        }
        f(scratch.table);
        if (!scratch.failure.isEmpty()) {
            if (why)
                *why = scratch.failure;
            return false;
        }
    }
    return true;
}

std::shared_ptr<LineData> prepareLine(SampleTable table)
{
    auto held = std::make_shared<DecodedFile>();
    held->table = std::move(table); // the rows keep their places
    held->overview.add(held->table, 0, held->table.size());
    held->stats = held->overview.finish(held->table);
    auto summary = std::make_shared<FileSummary>(held->summary(FileStamp{}, false));
    std::vector<FileSummary::Entry>().swap(summary->fine);
    std::vector<LineData::File> files{{QString(), std::move(summary), std::move(held)}};
    return std::make_shared<LineData>(std::move(files), nullptr);
}

} // namespace vantrel
