#include "LineData.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace vantrel {

namespace {
using Row = SampleOverview::Row;
using Entry = SampleOverview::Entry;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Row kMaxRows = std::numeric_limits<Row>::max();

inline double keyAt(const SampleTable &t, Row r) { return SampleOverview::keyOf(t, r); }
inline double valueAt(const SampleTable &t, Row r) { return t.value(r); }

// Calls visit(row, key, value) for the rows [from, to) in row order, straight
// from a compact table's arrays, one run of one value kind at a time.
template <typename Visit>
void forRange(const SampleTable &t, Row from, Row to, Visit visit)
{
    if (!t.compact()) {
        for (Row r = from; r < to; ++r)
            visit(r, keyAt(t, r), t.value(r));
        return;
    }
    const qint32 *const seconds = t.secondsData();
    t.forEachRun([&](const qint32 *runSeconds, const quint32 *raw, bool isInt, std::size_t count) {
        const Row first = Row(runSeconds - seconds);
        const Row begin = std::max(from, first), end = std::min<Row>(to, Row(first + count));
        raw -= first;
        if (isInt) {
            for (Row r = begin; r < end; ++r)
                visit(r, double(seconds[r]) + SampleOverview::kKeyShift, sampleValue(raw[r], true));
        } else {
            for (Row r = begin; r < end; ++r)
                visit(r, double(seconds[r]) + SampleOverview::kKeyShift, sampleValue(raw[r], false));
        }
    });
}

// Time order of two rows: by time, rows of equal time in table order.
inline bool before(const SampleTable &t, Row a, Row b)
{
    const double ka = keyAt(t, a), kb = keyAt(t, b);
    return ka < kb || (ka == kb && a < b);
}

Entry single(double key, double value)
{
    const double finite = std::isfinite(value) ? value : qQNaN();
    return {key, key, value, value, finite, finite, true};
}

// Appends a row that comes after every row of e in time order.
inline void extend(Entry &e, double key, double value)
{
    e.lastKey = key;
    e.last = value;
    if (!std::isfinite(value))
        return;
    if (std::isnan(e.lo)) {
        e.lo = e.hi = value;
        e.lowFirst = true;
    } else if (value < e.lo) {
        e.lo = value;
        e.lowFirst = false;
    } else if (value > e.hi) {
        e.hi = value;
        e.lowFirst = true;
    }
}

// a followed in time by b; of equal extremes the earlier one counts.
Entry merged(const Entry &a, const Entry &b)
{
    Entry m = a;
    m.lastKey = b.lastKey;
    m.last = b.last;
    const bool loFromB = !std::isnan(b.lo) && (std::isnan(a.lo) || b.lo < a.lo);
    const bool hiFromB = !std::isnan(b.hi) && (std::isnan(a.hi) || b.hi > a.hi);
    if (loFromB)
        m.lo = b.lo;
    if (hiFromB)
        m.hi = b.hi;
    m.lowFirst = loFromB ? (hiFromB && b.lowFirst) : (hiFromB || a.lowFirst);
    return m;
}
} // namespace

template <typename Visit>
void SampleOverview::forRows(const Bucket &bucket, Visit visit) const
{
    if (bucket.listed) {
        for (Row p = bucket.begin; p < bucket.end; ++p)
            visit(m_order[p]);
    } else {
        for (Row r = bucket.begin; r < bucket.end; ++r)
            visit(r);
    }
}

void SampleOverview::add(const SampleTable &table, std::size_t from, std::size_t to)
{
    if (to >= kMaxRows)
        throw std::length_error("A vonal túl sok mintát tartalmaz.");
    Builder &b = m_build;
    forRange(table, Row(from), Row(to), [&](Row r, double k, double v) {
        if (!b.open) {
            b.floorKey = -kInf;
        } else if (k >= b.e.lastKey) {
            // A full bucket closes, and so does one before a gap longer than
            // a bucket of rows at its pace: a stretch read later may fill it.
            if (b.count >= kBucket
                || (k - b.e.lastKey) * (b.count - 1) > (b.e.lastKey - b.e.firstKey + 1) * kBucket) {
                const double floor = b.e.lastKey;
                closeBucket();
                b.floorKey = floor;
            }
        } else if (k >= b.floorKey && b.count < 4 * kBucket) {
            b.inOrder = false; // a gap filler, or a short step back
        } else {
            closeBucket(); // further back than this bucket may reach: a new stretch
            b.floorKey = -kInf;
        }
        if (!b.open) {
            b.open = true;
            b.inOrder = true;
            b.begin = r;
            b.count = 0;
            b.e = single(k, v);
        } else if (k >= b.e.lastKey) {
            extend(b.e, k, v);
        } else { // out of order: the bucket is listed anew, only its span counts now
            b.e.firstKey = std::min(b.e.firstKey, k);
        }
        ++b.count;
        if (std::isfinite(v)) [[likely]] {
            b.sum += v;
            if (b.finite++ == 0) {
                b.minimum = b.maximum = v;
            } else {
                b.minimum = v < b.minimum ? v : b.minimum;
                b.maximum = v > b.maximum ? v : b.maximum;
            }
        }
    });
}

void SampleOverview::closeBucket()
{
    Builder &b = m_build;
    if (!b.open)
        return;
    // Until the buckets are put in order, `listed` marks those to be listed.
    m_buckets.push_back({b.e, !b.inOrder, b.begin, b.begin + b.count});
    b.open = false;
}

SampleStats SampleOverview::finish(const SampleTable &table)
{
    closeBucket();
    putInTimeOrder(table);
    m_buckets.shrink_to_fit();
    m_order.shrink_to_fit();

    for (const std::vector<Entry> *below = nullptr;;) {
        const std::size_t n = below ? below->size() : m_buckets.size();
        if (n <= std::size_t(kFan))
            break;
        std::vector<Entry> level((n + kFan - 1) / kFan);
        for (std::size_t i = 0; i < n; ++i) {
            const Entry &e = below ? (*below)[i] : m_buckets[i].e;
            Entry &into = level[i / kFan];
            into = i % kFan == 0 ? e : merged(into, e);
        }
        m_upper.push_back(std::move(level));
        below = &m_upper.back();
    }

    const auto finiteKeys = [&](const Bucket &b, bool first, double &key) {
        forRows(b, [&](Row r) {
            if (std::isfinite(valueAt(table, r)) && (!first || !m_anyFinite)) {
                key = keyAt(table, r);
                m_anyFinite = true;
            }
        });
    };
    const auto hasFinite = [](const Bucket &b) { return !std::isnan(b.e.lo); };
    const auto firstFinite = std::find_if(m_buckets.begin(), m_buckets.end(), hasFinite);
    if (firstFinite != m_buckets.end()) {
        finiteKeys(*firstFinite, true, m_firstFinite);
        finiteKeys(*std::find_if(m_buckets.rbegin(), m_buckets.rend(), hasFinite), false, m_lastFinite);
    }

    SampleStats stats;
    stats.count = m_build.finite;
    if (stats.count) {
        stats.maximum = m_build.maximum;
        stats.minimum = m_build.minimum;
        stats.mean = m_build.sum / double(stats.count);
    }
    return stats;
}

void SampleOverview::putInTimeOrder(const SampleTable &table)
{
    // Usually the buckets follow each other in time and hold their rows in
    // order: then there is nothing to do.
    const std::size_t n = m_buckets.size();
    bool ordered = true;
    for (std::size_t i = 1; i < n && ordered; ++i)
        ordered = m_buckets[i - 1].e.lastKey <= m_buckets[i].e.firstKey;
    const auto toList = [](const Bucket &b) { return b.listed; };
    if (ordered && std::none_of(m_buckets.begin(), m_buckets.end(), toList))
        return;

    std::vector<Row> byTime(n);
    std::iota(byTime.begin(), byTime.end(), Row(0));
    if (!ordered)
        std::stable_sort(byTime.begin(), byTime.end(),
                         [&](Row a, Row b) { return m_buckets[a].e.firstKey < m_buckets[b].e.firstKey; });
    std::vector<Bucket> buckets;
    buckets.reserve(n);
    // Buckets overlapping in time, or holding rows of equal time in the
    // wrong table order, are merged into one sorted list.
    for (std::size_t i = 0; i < n;) {
        const Bucket &head = m_buckets[byTime[i]];
        double endKey = head.e.lastKey;
        Row endRow = head.end;
        std::size_t j = i + 1;
        for (; j < n; ++j) {
            const Bucket &next = m_buckets[byTime[j]];
            if (next.e.firstKey > endKey || (next.e.firstKey == endKey && next.begin >= endRow))
                break;
            endKey = std::max(endKey, next.e.lastKey);
            endRow = std::max(endRow, next.end);
        }
        if (j == i + 1 && !head.listed) {
            buckets.push_back(head);
        } else {
            std::vector<Row> rows;
            for (std::size_t g = i; g < j; ++g)
                for (Row r = m_buckets[byTime[g]].begin; r < m_buckets[byTime[g]].end; ++r)
                    rows.push_back(r);
            listSorted(table, std::move(rows), buckets);
        }
        i = j;
    }
    m_buckets = std::move(buckets);
}

void SampleOverview::listSorted(const SampleTable &table, std::vector<Row> rows, std::vector<Bucket> &into)
{
    std::sort(rows.begin(), rows.end(), [&](Row a, Row b) { return before(table, a, b); });
    const Row base = Row(m_order.size());
    m_order.insert(m_order.end(), rows.begin(), rows.end());
    for (std::size_t from = 0; from < rows.size(); from += kBucket) {
        const std::size_t to = std::min(rows.size(), from + kBucket);
        Entry e = single(keyAt(table, rows[from]), valueAt(table, rows[from]));
        for (std::size_t p = from + 1; p < to; ++p)
            extend(e, keyAt(table, rows[p]), valueAt(table, rows[p]));
        into.push_back({e, true, base + Row(from), base + Row(to)});
    }
}

std::size_t SampleOverview::levelSize(int level) const
{
    return level == 1 ? m_buckets.size() : m_upper[std::size_t(level - 2)].size();
}

const SampleOverview::Entry &SampleOverview::entry(int level, std::size_t i) const
{
    return level == 1 ? m_buckets[i].e : m_upper[std::size_t(level - 2)][i];
}

bool SampleOverview::keyRange(double &lower, double &upper) const
{
    lower = m_firstFinite;
    upper = m_lastFinite;
    return m_anyFinite;
}

// Gathers the entries of a view column by column, in time order, and hands
// each column's points on as soon as the next column begins.
class SampleOverview::Walk {
public:
    Walk(const SampleOverview &o, const SampleTable &t, const Columns &c, std::vector<Point> &out)
        : m_o(o), m_t(t), m_c(c), m_out(out)
    {
    }

    void level(int level, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            const Entry &e = m_o.entry(level, i);
            const qint64 column = columnOf(e.firstKey);
            if (column == columnOf(e.lastKey)) {
                add(column, e);
            } else if (level > 1) {
                this->level(level - 1, i * kFan, std::min((i + 1) * kFan, m_o.levelSize(level - 1)));
            } else if (const Bucket &b = m_o.m_buckets[i]; b.listed) {
                m_o.forRows(b, [this](Row r) {
                    const double k = keyAt(m_t, r);
                    add(columnOf(k), single(k, valueAt(m_t, r)));
                });
            } else {
                rows(b.begin, b.end);
            }
        }
    }
    void finish() { flush(); }

private:
    static constexpr qint64 kLeft = LLONG_MIN, kRight = LLONG_MAX;

    qint64 columnOf(double key) const
    {
        if (key < m_c.keyLo)
            return kLeft;
        if (key > m_c.keyHi)
            return kRight;
        return qint64(std::floor(m_c.x0 + (key - m_c.keyLo) * m_c.scale));
    }

    void add(qint64 column, const Entry &e)
    {
        if (m_have && column == m_column) {
            m_e = merged(m_e, e);
            return;
        }
        flush();
        m_have = true;
        m_column = column;
        m_e = e;
    }

    // Rows [from, to) in time order, cut by column borders: each column's run
    // of rows is found by galloping over the times and taken in one pass over
    // its values.
    void rows(Row from, Row to)
    {
        for (Row p = from; p < to;) {
            const qint64 column = columnOf(keyAt(m_t, p));
            Row inColumn = p, bound = p + 1;
            for (Row step = 1; bound < to && columnOf(keyAt(m_t, bound)) == column;) {
                inColumn = bound;
                step *= 2;
                bound = std::min<Row>(to, p + step);
            }
            Row q = inColumn + 1;
            for (Row hi = bound; q < hi;) { // the first row of the next column
                const Row mid = q + (hi - q) / 2;
                if (columnOf(keyAt(m_t, mid)) == column)
                    q = mid + 1;
                else
                    hi = mid;
            }
            Entry e = single(keyAt(m_t, p), valueAt(m_t, p));
            e.lastKey = keyAt(m_t, q - 1);
            e.last = valueAt(m_t, q - 1);
            double lo = kInf, hi = -kInf;
            Row loAt = p, hiAt = p;
            forRange(m_t, p, q, [&](Row r, double, double v) {
                if (!std::isfinite(v))
                    return;
                if (v < lo) {
                    lo = v;
                    loAt = r;
                }
                if (v > hi) {
                    hi = v;
                    hiAt = r;
                }
            });
            e.lo = lo <= hi ? lo : qQNaN();
            e.hi = lo <= hi ? hi : qQNaN();
            e.lowFirst = loAt <= hiAt; // first occurrences, so the later one was found last
            add(column, e);
            p = q;
        }
    }

    void put(double key, double value)
    {
        const Point p{key, value};
        if (m_out.empty() || !(m_out.back() == p))
            m_out.push_back(p);
    }

    void flush()
    {
        if (!m_have)
            return;
        const Entry &e = m_e;
        // Of the rows outside the view only those next to it are drawn.
        if (m_column != kRight)
            put(m_column == kLeft ? e.lastKey : e.firstKey, m_column == kLeft ? e.last : e.first);
        if (m_column != kLeft && m_column != kRight) {
            // The extremes matter where the line from first to last does not reach them.
            const bool ends = std::isfinite(e.first) && std::isfinite(e.last);
            const bool low = !std::isnan(e.lo) && (!ends || e.lo < std::min(e.first, e.last));
            const bool high = !std::isnan(e.hi) && (!ends || e.hi > std::max(e.first, e.last));
            const double mid = (e.firstKey + e.lastKey) / 2;
            if (e.lowFirst) {
                if (low)
                    put(mid, e.lo);
                if (high)
                    put(mid, e.hi);
            } else {
                if (high)
                    put(mid, e.hi);
                if (low)
                    put(mid, e.lo);
            }
        }
        if (m_column != kLeft)
            put(m_column == kRight ? e.firstKey : e.lastKey, m_column == kRight ? e.first : e.last);
        m_have = false;
    }

    const SampleOverview &m_o;
    const SampleTable &m_t;
    const Columns &m_c;
    std::vector<Point> &m_out;
    bool m_have = false;
    qint64 m_column = 0;
    Entry m_e;
};

std::size_t SampleOverview::visiblePoints(const SampleTable &table, const Columns &columns,
                                          std::vector<Point> &out) const
{
    out.clear();
    if (m_buckets.empty())
        return 0;
    // The entries of a level that reach into the view, with one more on
    // each side for the rows next to it.
    const auto range = [&](int level) {
        const std::size_t n = levelSize(level);
        std::size_t lo = 0;
        for (std::size_t count = n; count > 0;) { // first entry ending at or after keyLo
            const std::size_t half = count / 2;
            if (entry(level, lo + half).lastKey < columns.keyLo) {
                lo += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        std::size_t hi = lo;
        for (std::size_t count = n - lo; count > 0;) { // first entry starting after keyHi
            const std::size_t half = count / 2;
            if (entry(level, hi + half).firstKey <= columns.keyHi) {
                hi += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return std::pair(lo > 0 ? lo - 1 : 0, std::min(n, hi + 1));
    };
    // The coarsest level that still has an entry per column.
    int level = 1 + int(m_upper.size());
    auto [from, to] = range(level);
    while (level > 1 && to - from < std::size_t(columns.width)) {
        --level;
        std::tie(from, to) = range(level);
    }
    Walk walk(*this, table, columns, out);
    walk.level(level, from, to);
    walk.finish();
    const auto [first, last] = level == 1 ? std::pair(from, to) : range(1);
    return (last - first) * kBucket;
}

std::size_t SampleOverview::bytes() const
{
    std::size_t n = m_buckets.capacity() * sizeof(Bucket) + m_order.capacity() * sizeof(Row);
    for (const auto &level : m_upper)
        n += level.capacity() * sizeof(Entry);
    return n;
}

std::shared_ptr<LineData> prepareLine(SampleTable table)
{
    auto line = std::make_shared<LineData>();
    line->table = std::move(table);
    line->overview.add(line->table, 0, line->table.size());
    line->stats = line->overview.finish(line->table);
    return line;
}

} // namespace vantrel
