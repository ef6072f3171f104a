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
constexpr double kInf = std::numeric_limits<double>::infinity();

inline double keyAt(const SampleTable &t, Row r) { return chartKey(t[r].idopont); }
inline double valueAt(const SampleTable &t, Row r) { return t[r].avalue; }

// Time order of two rows: by time, rows of equal time in table order.
inline bool before(const SampleTable &t, Row a, Row b)
{
    const double ka = keyAt(t, a), kb = keyAt(t, b);
    return ka < kb || (ka == kb && a < b);
}
} // namespace

template <typename Visit>
void SampleOverview::forRows(std::size_t bucket, Visit visit) const
{
    const Bucket &b = m_buckets[bucket];
    if (m_sorted[bucket]) {
        for (Row p = b.begin; p < b.end; ++p)
            visit(m_order[p]);
    } else {
        for (Row r = b.begin; r < b.end; ++r)
            visit(r);
    }
}

void SampleOverview::add(const SampleTable &table, std::size_t from, std::size_t to)
{
    if (to >= kNone)
        throw std::length_error("A vonal túl sok mintát tartalmaz.");
    Builder &b = m_build;
    for (Row r = Row(from); r < Row(to); ++r) {
        const double k = keyAt(table, r);
        const double v = valueAt(table, r);
        if (!b.open) {
            b.floorKey = -kInf;
        } else if (k >= b.lastKey) {
            if (b.count >= kBucket) {
                const double floor = b.lastKey;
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
            b.e = {r, kNone, kNone, r};
            b.firstKey = b.lastKey = k;
        } else {
            if (k < b.firstKey) {
                b.e.first = r;
                b.firstKey = k;
            }
            if (k >= b.lastKey) {
                b.e.last = r;
                b.lastKey = k;
            }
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
            if (b.e.lo == kNone || v < b.loValue) {
                b.e.lo = r;
                b.loValue = v;
            }
            if (b.e.hi == kNone || v > b.hiValue) {
                b.e.hi = r;
                b.hiValue = v;
            }
        }
    }
}

void SampleOverview::closeBucket()
{
    Builder &b = m_build;
    if (!b.open)
        return;
    m_buckets.push_back({b.begin, b.begin + b.count, b.e});
    m_sorted.push_back(!b.inOrder); // to be listed in time order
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
            into = i % kFan == 0 ? e : merged(table, into, e);
        }
        m_upper.push_back(std::move(level));
        below = &m_upper.back();
    }

    for (std::size_t i = 0; i < m_buckets.size() && m_firstFinite == kNone; ++i)
        if (m_buckets[i].e.lo != kNone)
            forRows(i, [&](Row r) {
                if (m_firstFinite == kNone && std::isfinite(valueAt(table, r)))
                    m_firstFinite = r;
            });
    for (std::size_t i = m_buckets.size(); i-- > 0 && m_lastFinite == kNone;)
        if (m_buckets[i].e.lo != kNone)
            forRows(i, [&](Row r) {
                if (std::isfinite(valueAt(table, r)))
                    m_lastFinite = r;
            });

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
        ordered = keyAt(table, m_buckets[i - 1].e.last) <= keyAt(table, m_buckets[i].e.first);
    if (ordered && std::find(m_sorted.begin(), m_sorted.end(), true) == m_sorted.end())
        return;

    std::vector<Row> byTime(n);
    std::iota(byTime.begin(), byTime.end(), Row(0));
    if (!ordered)
        std::stable_sort(byTime.begin(), byTime.end(), [&](Row a, Row b) {
            return keyAt(table, m_buckets[a].e.first) < keyAt(table, m_buckets[b].e.first);
        });
    std::vector<Bucket> buckets;
    std::vector<bool> listed;
    buckets.reserve(n);
    listed.reserve(n);
    // Buckets overlapping in time, or holding rows of equal time in the
    // wrong table order, are merged into one sorted list.
    for (std::size_t i = 0; i < n;) {
        const Bucket &head = m_buckets[byTime[i]];
        double endKey = keyAt(table, head.e.last);
        Row endRow = head.end;
        std::size_t j = i + 1;
        for (; j < n; ++j) {
            const Bucket &next = m_buckets[byTime[j]];
            const double k = keyAt(table, next.e.first);
            if (k > endKey || (k == endKey && next.begin >= endRow))
                break;
            endKey = std::max(endKey, keyAt(table, next.e.last));
            endRow = std::max(endRow, next.end);
        }
        if (j == i + 1 && !m_sorted[byTime[i]]) {
            buckets.push_back(head);
            listed.push_back(false);
        } else {
            std::vector<Row> rows;
            for (std::size_t g = i; g < j; ++g)
                for (Row r = m_buckets[byTime[g]].begin; r < m_buckets[byTime[g]].end; ++r)
                    rows.push_back(r);
            listSorted(table, std::move(rows), buckets, listed);
        }
        i = j;
    }
    m_buckets = std::move(buckets);
    m_sorted = std::move(listed);
}

void SampleOverview::listSorted(const SampleTable &table, std::vector<Row> rows,
                                std::vector<Bucket> &into, std::vector<bool> &listed)
{
    std::sort(rows.begin(), rows.end(), [&](Row a, Row b) { return before(table, a, b); });
    const Row base = Row(m_order.size());
    m_order.insert(m_order.end(), rows.begin(), rows.end());
    for (std::size_t from = 0; from < rows.size(); from += kBucket) {
        const std::size_t to = std::min(rows.size(), from + kBucket);
        Entry e{rows[from], kNone, kNone, rows[to - 1]};
        for (std::size_t p = from; p < to; ++p) {
            const double v = valueAt(table, rows[p]);
            if (!std::isfinite(v))
                continue;
            if (e.lo == kNone || v < valueAt(table, e.lo))
                e.lo = rows[p];
            if (e.hi == kNone || v > valueAt(table, e.hi))
                e.hi = rows[p];
        }
        into.push_back({base + Row(from), base + Row(to), e});
        listed.push_back(true);
    }
}

SampleOverview::Entry SampleOverview::merged(const SampleTable &table, const Entry &a,
                                             const Entry &b) const
{
    Entry m{a.first, a.lo, a.hi, b.last};
    if (b.lo != kNone && (m.lo == kNone || valueAt(table, b.lo) < valueAt(table, m.lo)))
        m.lo = b.lo;
    if (b.hi != kNone && (m.hi == kNone || valueAt(table, b.hi) > valueAt(table, m.hi)))
        m.hi = b.hi;
    return m;
}

std::size_t SampleOverview::levelSize(int level) const
{
    return level == 1 ? m_buckets.size() : m_upper[std::size_t(level - 2)].size();
}

const SampleOverview::Entry &SampleOverview::entry(int level, std::size_t i) const
{
    return level == 1 ? m_buckets[i].e : m_upper[std::size_t(level - 2)][i];
}

bool SampleOverview::keyRange(const SampleTable &table, double &lower, double &upper) const
{
    if (m_firstFinite == kNone)
        return false;
    lower = keyAt(table, m_firstFinite);
    upper = keyAt(table, m_lastFinite);
    return true;
}

// Gathers the entries of a view column by column, in time order, and hands
// each column's rows on as soon as the next column begins.
class SampleOverview::Walk {
public:
    Walk(const SampleOverview &o, const SampleTable &t, const Columns &c, std::vector<Row> &out)
        : m_o(o), m_t(t), m_c(c), m_out(out)
    {
    }

    void level(int level, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            const Entry &e = m_o.entry(level, i);
            const qint64 column = columnOf(e.first);
            if (column == columnOf(e.last))
                add(column, e);
            else if (level > 1)
                this->level(level - 1, i * kFan, std::min((i + 1) * kFan, m_o.levelSize(level - 1)));
            else
                m_o.forRows(i, [this](Row r) {
                    const bool finite = std::isfinite(valueAt(m_t, r));
                    add(columnOf(r), Entry{r, finite ? r : kNone, finite ? r : kNone, r});
                });
        }
    }

    void finish() { flush(); }

private:
    static constexpr qint64 kLeft = LLONG_MIN, kRight = LLONG_MAX;

    qint64 columnOf(Row r) const
    {
        const double k = keyAt(m_t, r);
        if (k < m_c.keyLo)
            return kLeft;
        if (k > m_c.keyHi)
            return kRight;
        return qint64(std::floor(m_c.x0 + (k - m_c.keyLo) * m_c.scale));
    }

    void add(qint64 column, const Entry &e)
    {
        if (m_have && column == m_column) {
            m_e = m_o.merged(m_t, m_e, e);
            return;
        }
        flush();
        m_have = true;
        m_column = column;
        m_e = e;
    }

    void put(Row r)
    {
        if (m_out.empty() || m_out.back() != r)
            m_out.push_back(r);
    }

    void flush()
    {
        if (!m_have)
            return;
        // Of the rows outside the view only those next to it are drawn.
        if (m_column == kLeft) {
            put(m_e.last);
        } else if (m_column == kRight) {
            put(m_e.first);
        } else {
            put(m_e.first);
            if (m_e.lo != kNone) {
                const bool lowFirst = before(m_t, m_e.lo, m_e.hi);
                put(lowFirst ? m_e.lo : m_e.hi);
                put(lowFirst ? m_e.hi : m_e.lo);
            }
            put(m_e.last);
        }
        m_have = false;
    }

    const SampleOverview &m_o;
    const SampleTable &m_t;
    const Columns &m_c;
    std::vector<Row> &m_out;
    bool m_have = false;
    qint64 m_column = 0;
    Entry m_e;
};

std::size_t SampleOverview::visibleRows(const SampleTable &table, const Columns &columns,
                                        std::vector<Row> &out) const
{
    out.clear();
    if (m_buckets.empty())
        return 0;
    // The entries of a level that reach into the view, with one more on
    // each side for the rows next to it.
    const auto range = [&](int level) {
        const std::size_t n = levelSize(level);
        std::size_t lo = 0, hi = n;
        for (std::size_t count = n; count > 0;) { // first entry ending at or after keyLo
            const std::size_t half = count / 2;
            if (keyAt(table, entry(level, lo + half).last) < columns.keyLo) {
                lo += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        for (std::size_t from = lo, count = n - lo;;) { // first entry starting after keyHi
            if (count == 0) {
                hi = from;
                break;
            }
            const std::size_t half = count / 2;
            if (keyAt(table, entry(level, from + half).first) <= columns.keyHi) {
                from += half + 1;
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
    std::size_t n = m_buckets.capacity() * sizeof(Bucket) + m_order.capacity() * sizeof(Row)
                    + m_sorted.capacity() / 8;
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
