#include "SampleOverview.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <type_traits>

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
template<typename Visit> void forRange(const SampleTable &t, Row from, Row to, Visit visit)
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
                visit(r, double(seconds[r]) + SampleOverview::kKeyShift,
                      sampleValue(raw[r], false));
        }
    });
}

// The lowest and highest finite value of a run of rows with the first rows
// holding them, the sum and the count of finite values: what a bucket takes
// from rows that keep their time order.
struct Summary {
    Row finite = 0, loAt = 0, hiAt = 0;
    double lo = kInf, hi = -kInf, sum = 0;
};

// These loops run over every row a chart reads; where the processor has
// wider vectors they get a build of their own, chosen when the program
// starts.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VANTREL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VANTREL_VECTOR_CLONES
#endif

// Four values a step, as every x86-64 processor's vectors take them; what
// does not fill a step goes one at a time.
using Lanes = qint32 __attribute__((vector_size(16)));
constexpr Row kLanes = 4;

inline Lanes lanesAt(const quint32 *values)
{
    Lanes v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

inline Lanes lanesOf(qint32 x) { return Lanes{} + x; }

inline bool any(Lanes mask)
{
    qint32 x = 0;
    for (Row l = 0; l < kLanes; ++l)
        x |= mask[l];
    return x != 0;
}

// The first of the n rows whose key is k (keys(lanes) and key(bits) give
// it); n when none is.
template<typename Keys, typename Key>
inline Row firstWith(const quint32 *values, Row n, qint32 k, Keys keys, Key key)
{
    Row i = 0;
    while (i + kLanes <= n && !any(keys(lanesAt(values + i)) == k))
        i += kLanes;
    for (; i < n; ++i)
        if (key(values[i]) == k)
            return i;
    return n;
}

VANTREL_VECTOR_CLONES
Summary summarizeInts(const quint32 *values, Row n)
{
    Lanes low = lanesOf(std::numeric_limits<qint32>::max()),
          high = lanesOf(std::numeric_limits<qint32>::min());
    // The sum in doubles, four at once: exact, as no run of rows comes near
    // 2^53.
    using Doubles = double __attribute__((vector_size(32)));
    Doubles partial = {0, 0, 0, 0};
    qint64 total = 0;
    Row i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const Lanes v = lanesAt(values + i);
        low = v < low ? v : low;
        high = v > high ? v : high;
        partial += __builtin_convertvector(v, Doubles);
    }
    qint32 lo = std::numeric_limits<qint32>::max(), hi = std::numeric_limits<qint32>::min();
    for (Row l = 0; l < kLanes; ++l) {
        lo = std::min(lo, low[l]);
        hi = std::max(hi, high[l]);
    }
    for (; i < n; ++i) {
        lo = std::min(lo, qint32(values[i]));
        hi = std::max(hi, qint32(values[i]));
        total += qint32(values[i]);
    }
    total += qint64((partial[0] + partial[1]) + (partial[2] + partial[3]));
    const auto same = [](auto bits) { return bits; };
    const auto one = [](quint32 bits) { return qint32(bits); };
    return {n,
            firstWith(values, n, lo, same, one),
            firstWith(values, n, hi, same, one),
            double(lo),
            double(hi),
            double(total)};
}

// All ones for bits with an all-ones exponent, infinities and NaNs: gaps.
inline qint32 gapMask(quint32 bits) { return -qint32((bits & 0x7f800000u) == 0x7f800000u); }
inline Lanes gapMask(Lanes bits) { return (bits & 0x7f800000) == 0x7f800000; }

// A finite float's bits as an integer that orders as the float does, with
// -0 and 0 equal; a gap orders above every number when High, else below.
// Of one value or of a step's lanes.
template<bool High, typename Signed> inline Signed orderKeyOf(Signed s, Signed gap)
{
    const Signed negative = s >> 31;
    const Signed key = (s ^ (negative & 0x7fffffff)) - negative;
    constexpr qint32 kGap =
        High ? std::numeric_limits<qint32>::max() : std::numeric_limits<qint32>::min();
    return (key & ~gap) | (kGap & gap);
}
template<bool High> inline qint32 orderKey(quint32 bits)
{
    return orderKeyOf<High>(qint32(bits), gapMask(bits));
}
template<bool High> inline Lanes orderKey(Lanes bits)
{
    return orderKeyOf<High>(bits, gapMask(bits));
}

VANTREL_VECTOR_CLONES
Summary summarizeFloats(const quint32 *values, Row n)
{
    // The sum four rows a step, each into a sum of its own (a gap adds 0):
    // no add waits for the one before.
    using Floats = float __attribute__((vector_size(16)));
    using Doubles = double __attribute__((vector_size(32)));
    Doubles partial = {0, 0, 0, 0};
    Lanes low = lanesOf(std::numeric_limits<qint32>::max()),
          high = lanesOf(std::numeric_limits<qint32>::min()), gapLanes{};
    Row i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const Lanes bits = lanesAt(values + i);
        const Lanes up = orderKey<true>(bits), down = orderKey<false>(bits);
        const Lanes gap = gapMask(bits);
        low = up < low ? up : low;
        high = down > high ? down : high;
        gapLanes -= gap;
        partial += __builtin_convertvector(Floats(bits & ~gap), Doubles);
    }
    qint32 lo = std::numeric_limits<qint32>::max(), hi = std::numeric_limits<qint32>::min();
    qint32 gaps = 0;
    for (Row l = 0; l < kLanes; ++l) {
        lo = std::min(lo, low[l]);
        hi = std::max(hi, high[l]);
        gaps += gapLanes[l];
    }
    for (; i < n; ++i) {
        lo = std::min(lo, orderKey<true>(values[i]));
        hi = std::max(hi, orderKey<false>(values[i]));
        gaps -= gapMask(values[i]);
        if (!gapMask(values[i]))
            partial[0] += double(std::bit_cast<float>(values[i]));
    }
    Summary s;
    s.finite = n - Row(gaps);
    if (!s.finite)
        return s;
    s.sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
    const auto keys = [](Lanes bits) { return orderKey<true>(bits); };
    const auto key = [](quint32 bits) { return orderKey<true>(bits); };
    s.loAt = firstWith(values, n, lo, keys, key);
    s.hiAt = firstWith(values, n, hi, keys, key);
    // as stored there: of equal values (0 and -0) the first counts
    s.lo = sampleValue(values[s.loAt], false);
    s.hi = sampleValue(values[s.hiAt], false);
    return s;
}

// The lowest and highest finite value of rows [from, to) and the first rows
// holding them, with the count and sum of the finite values.
struct Extremes {
    bool any = false;
    double lo = 0, hi = 0;
    Row loAt = 0, hiAt = 0;
    Row finite = 0;
    double sum = 0;
};

Extremes extremes(const SampleTable &t, Row from, Row to)
{
    bool isInt = false;
    if (t.oneKind(from, to, isInt)) {
        // One kind: compared as it is stored, as a bucket takes its rows.
        const quint32 *values = t.rawData() + from;
        const Summary s =
            isInt ? summarizeInts(values, to - from) : summarizeFloats(values, to - from);
        return {s.finite > 0, s.lo, s.hi, from + s.loAt, from + s.hiAt, s.finite, s.sum};
    }
    Extremes x;
    forRange(t, from, to, [&](Row r, double, double v) {
        if (!std::isfinite(v))
            return;
        ++x.finite;
        x.sum += v;
        if (!x.any || v < x.lo) {
            x.lo = v;
            x.loAt = r;
        }
        if (!x.any || v > x.hi) {
            x.hi = v;
            x.hiAt = r;
        }
        x.any = true;
    });
    return x;
}

// Time order of two rows: by time, rows of equal time in table order.
inline bool before(const SampleTable &t, Row a, Row b)
{
    const double ka = keyAt(t, a), kb = keyAt(t, b);
    return ka < kb || (ka == kb && a < b);
}

Entry single(double key, double value)
{
    const bool isFinite = std::isfinite(value);
    const double finite = isFinite ? value : qQNaN();
    return {.firstKey = key,
            .lastKey = key,
            .first = value,
            .last = value,
            .lo = finite,
            .hi = finite,
            .lowFirst = true,
            .count = isFinite ? 1u : 0u,
            .loKey = key,
            .hiKey = key,
            .sum = isFinite ? value : 0};
}

// Appends a row that comes after every row of e in time order.
inline void extend(Entry &e, double key, double value)
{
    e.lastKey = key;
    e.last = value;
    if (!std::isfinite(value))
        return;
    ++e.count;
    e.sum += value;
    if (std::isnan(e.lo)) {
        e.lo = e.hi = value;
        e.loKey = e.hiKey = key;
        e.lowFirst = true;
    } else if (value < e.lo) {
        e.lo = value;
        e.loKey = key;
        e.lowFirst = false;
    } else if (value > e.hi) {
        e.hi = value;
        e.hiKey = key;
        e.lowFirst = true;
    }
}

// a followed in time by b; of equal extremes the earlier one counts.
Entry merged(const Entry &a, const Entry &b)
{
    Entry m = a;
    m.lastKey = b.lastKey;
    m.last = b.last;
    m.count = a.count + b.count;
    m.sum = a.sum + b.sum;
    const bool loFromB = !std::isnan(b.lo) && (std::isnan(a.lo) || b.lo < a.lo);
    const bool hiFromB = !std::isnan(b.hi) && (std::isnan(a.hi) || b.hi > a.hi);
    if (loFromB) {
        m.lo = b.lo;
        m.loKey = b.loKey;
    }
    if (hiFromB) {
        m.hi = b.hi;
        m.hiKey = b.hiKey;
    }
    m.lowFirst = loFromB ? (hiFromB && b.lowFirst) : (hiFromB || a.lowFirst);
    return m;
}
} // namespace

template<typename Visit> void SampleOverview::forRows(const Bucket &bucket, Visit visit) const
{
    if (bucket.listed) {
        for (Row p = bucket.begin; p < bucket.end; ++p)
            visit(m_order[p]);
    } else {
        for (Row r = bucket.begin; r < bucket.end; ++r)
            visit(r);
    }
}

void SampleOverview::clear()
{
    m_buckets.clear();
    m_order.clear();
    m_upper.clear();
    m_anyFinite = false;
    m_firstFinite = m_lastFinite = 0;
    m_build = Builder();
}

void SampleOverview::add(const SampleTable &table, std::size_t from, std::size_t to)
{
    if (to >= kMaxRows)
        throw std::length_error("A vonal túl sok mintát tartalmaz.");
    // Room for every bucket at once: growing would copy them into fresh
    // pages time and again. What stays unused is never touched, so it costs
    // address space only.
    const std::size_t wanted = m_buckets.size() + 2 * ((to - from) / kBucket) + 16;
    if (m_buckets.capacity() < wanted)
        m_buckets.reserve(std::max(wanted, 2 * m_buckets.capacity()));
    Builder b = m_build; // in registers while the rows stream by
    // The common row: a finite value at or after the last one, in a bucket
    // with room; everything else goes the long way.
    const auto row = [&](Row r, double k, double v) {
        if (b.open && k >= b.e.lastKey && b.count < kBucket
            && (k - b.e.lastKey) * (b.count - 1) <= (b.e.lastKey - b.e.firstKey + 1) * kBucket)
            [[likely]] {
            extend(b.e, k, v);
            ++b.count;
        } else {
            takeRow(b, r, k, v);
        }
        if (std::isfinite(v)) [[likely]] {
            b.sum += v;
            ++b.finite;
            b.minimum = v < b.minimum ? v : b.minimum;
            b.maximum = v > b.maximum ? v : b.maximum;
        }
    };
    if (!table.compact()) {
        for (Row r = Row(from); r < Row(to); ++r)
            row(r, keyAt(table, r), table.value(r));
    } else {
        const qint32 *const seconds = table.secondsData();
        table.forEachRun(
            [&](const qint32 *runSeconds, const quint32 *raw, bool isInt, std::size_t count) {
                const Row first = Row(runSeconds - seconds);
                const Row begin = std::max(Row(from), first),
                          end = std::min(Row(to), Row(first + count));
                raw -= first;
                const auto rows = [&](auto isInt) {
                    for (Row r = begin; r < end;) {
                        if (const Row n = takeInOrder<isInt()>(b, seconds, raw, r, end)) {
                            r += n;
                        } else {
                            row(r, double(seconds[r]) + kKeyShift, sampleValue(raw[r], isInt()));
                            ++r;
                        }
                    }
                };
                if (isInt)
                    rows(std::true_type());
                else
                    rows(std::false_type());
            });
    }
    m_build = b;
}

// The rows from r on that extend the open bucket in time order, taken
// together: the bucket's entry and the statistics come out as row by row,
// but the values are compared and summed as the raw kind in simple loops
// the compiler can vectorise. Returns how many rows were taken (0 when the
// next row needs the long way).
template<bool IsInt>
SampleOverview::Row SampleOverview::takeInOrder(Builder &b, const qint32 *seconds,
                                                const quint32 *raw, Row r, Row end)
{
    if (!b.open || b.count >= Row(kBucket))
        return 0;
    // The rows the bucket takes as they come: no step back and no gap that
    // closes it (the rule of the long way, in whole seconds).
    const Row room = std::min<Row>(Row(kBucket) - b.count, end - r);
    const qint32 *const s = seconds + r;
    qint64 previous = qint64(b.e.lastKey - kKeyShift);
    // Steps of 0 or 1 s, as a 1-second log makes, never close a bucket: one
    // pass in vector steps tells. Other paces go row by row.
    unsigned unsteady = s[0] < previous || s[0] - previous > 1;
    using Steps = quint32 __attribute__((vector_size(16)));
    Steps far{};
    Row i = 1;
    for (; i + kLanes <= room; i += kLanes) {
        Steps now, before;
        std::memcpy(&now, s + i, sizeof now);
        std::memcpy(&before, s + i - 1, sizeof before);
        far |= Steps(now - before > 1u) | Steps(Lanes(now) < Lanes(before));
    }
    unsteady |= unsigned((far[0] | far[1] | far[2] | far[3]) != 0);
    for (; i < room; ++i)
        unsteady |= unsigned(quint32(s[i]) - quint32(s[i - 1]) > 1u) | unsigned(s[i] < s[i - 1]);
    Row n = room;
    if (unsteady) {
        const qint64 firstSecond = qint64(b.e.firstKey - kKeyShift);
        n = 0;
        for (qint64 count = b.count, last = previous; n < room; ++n, ++count) {
            const qint64 step = s[n] - last;
            if (step < 0 || step * (count - 1) > (last - firstSecond + 1) * kBucket)
                break;
            last = s[n];
        }
        if (n == 0)
            return 0;
    }
    previous = s[n - 1];

    const quint32 *values = raw + r;
    const Summary taken = IsInt ? summarizeInts(values, n) : summarizeFloats(values, n);
    const double lo = taken.lo, hi = taken.hi;
    Entry &e = b.e;
    e.lastKey = double(previous) + kKeyShift;
    e.last = sampleValue(values[n - 1], IsInt);
    if (taken.finite) {
        // Row by row, the lowest value moves last at its first row when it
        // undercuts the bucket's, the highest likewise; the later move
        // decides which comes first.
        const bool none = std::isnan(e.lo);
        const bool lower = none || lo < e.lo, higher = none || hi > e.hi;
        if (lower) {
            e.lo = lo;
            e.loKey = double(s[taken.loAt]) + kKeyShift;
        }
        if (higher) {
            e.hi = hi;
            e.hiKey = double(s[taken.hiAt]) + kKeyShift;
        }
        if (lower && higher)
            e.lowFirst = taken.loAt <= taken.hiAt;
        else if (lower || higher)
            e.lowFirst = higher;
        e.count += taken.finite;
        e.sum += taken.sum;
        b.sum += taken.sum;
        b.finite += taken.finite;
        b.minimum = std::min(b.minimum, lo);
        b.maximum = std::max(b.maximum, hi);
    }
    b.count += n;
    return n;
}

void SampleOverview::takeRow(Builder &b, Row r, double k, double v)
{
    if (!b.open) {
        b.floorKey = -kInf;
    } else if (k >= b.e.lastKey) {
        // A full bucket closes, and so does one before a gap longer than a
        // bucket of rows at its pace: a stretch read later may fill it.
        const double floor = b.e.lastKey;
        closeBucket(b);
        b.floorKey = floor;
    } else if (k >= b.floorKey && b.count < 4 * kBucket) {
        b.inOrder = false; // a gap filler, or a short step back
    } else {
        closeBucket(b); // further back than this bucket may reach: a new stretch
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
}

void SampleOverview::closeBucket(Builder &b)
{
    if (!b.open)
        return;
    // Until the buckets are put in order, `listed` marks those to be listed.
    m_buckets.push_back({b.e, !b.inOrder, b.begin, b.begin + b.count});
    b.open = false;
}

SampleStats SampleOverview::finish(const SampleTable &table)
{
    closeBucket(m_build);
    putInTimeOrder(table);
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
        finiteKeys(*std::find_if(m_buckets.rbegin(), m_buckets.rend(), hasFinite), false,
                   m_lastFinite);
    }

    SampleStats stats;
    stats.count = m_build.finite;
    if (stats.count) {
        stats.maximum = m_build.maximum;
        stats.minimum = m_build.minimum;
        stats.sum = m_build.sum;
        stats.mean = m_build.sum / double(stats.count);
    }
    return stats;
}

void SampleOverview::putInTimeOrder(const SampleTable &table)
{
    // Usually the buckets follow each other in time, and only the few with a
    // gap filler or a short step back need their rows listed in order.
    const std::size_t n = m_buckets.size();
    bool ordered = true;
    for (std::size_t i = 1; i < n && ordered; ++i)
        ordered = m_buckets[i - 1].e.lastKey <= m_buckets[i].e.firstKey;
    const auto addRows = [](std::vector<Row> &rows, const Bucket &b) {
        for (Row r = b.begin; r < b.end; ++r)
            rows.push_back(r);
    };
    if (ordered) {
        for (Bucket &b : m_buckets)
            if (b.listed) {
                std::vector<Row> rows;
                addRows(rows, b);
                b = listSorted(table, std::move(rows), b.end - b.begin).front();
            }
        return;
    }

    std::vector<Row> byTime(n);
    std::iota(byTime.begin(), byTime.end(), Row(0));
    std::stable_sort(byTime.begin(), byTime.end(), [&](Row a, Row b) {
        return m_buckets[a].e.firstKey < m_buckets[b].e.firstKey;
    });
    LargeVector<Bucket> buckets;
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
                addRows(rows, m_buckets[byTime[g]]);
            const std::vector<Bucket> sorted = listSorted(table, std::move(rows), kBucket);
            buckets.insert(buckets.end(), sorted.begin(), sorted.end());
        }
        i = j;
    }
    m_buckets = std::move(buckets);
}

std::vector<SampleOverview::Bucket>
SampleOverview::listSorted(const SampleTable &table, std::vector<Row> rows, std::size_t per)
{
    const auto earlier = [&](Row a, Row b) { return before(table, a, b); };
    // Most lists are a bucket with a gap filler one place late: inserting
    // row by row puts those in order in one pass. Rows far from their
    // places are sorted the usual way.
    const std::size_t budget = 2 * rows.size();
    std::size_t moves = 0;
    for (std::size_t i = 1; i < rows.size() && moves <= budget; ++i) {
        const Row row = rows[i];
        std::size_t j = i;
        for (; j > 0 && earlier(row, rows[j - 1]); --j, ++moves)
            rows[j] = rows[j - 1];
        rows[j] = row;
    }
    if (moves > budget)
        std::sort(rows.begin(), rows.end(), earlier);
    const Row base = Row(m_order.size());
    m_order.insert(m_order.end(), rows.begin(), rows.end());
    std::vector<Bucket> buckets;
    for (std::size_t from = 0; from < rows.size(); from += per) {
        const std::size_t to = std::min(rows.size(), from + per);
        Entry e = single(keyAt(table, rows[from]), valueAt(table, rows[from]));
        for (std::size_t p = from + 1; p < to; ++p)
            extend(e, keyAt(table, rows[p]), valueAt(table, rows[p]));
        buckets.push_back({e, true, base + Row(from), base + Row(to)});
    }
    return buckets;
}

std::size_t SampleOverview::levelSize(int level) const
{
    return level == 1 ? m_buckets.size() : m_upper[std::size_t(level - 2)].size();
}

const SampleOverview::Entry &SampleOverview::entry(int level, std::size_t i) const
{
    return level == 1 ? m_buckets[i].e : m_upper[std::size_t(level - 2)][i];
}

std::vector<SampleOverview::Entry> SampleOverview::levelEntries(int level) const
{
    if (level > 1)
        return m_upper[std::size_t(level - 2)];
    std::vector<Entry> entries;
    entries.reserve(m_buckets.size());
    for (const Bucket &b : m_buckets)
        entries.push_back(b.e);
    return entries;
}

SampleOverview::Entry SampleOverview::whole() const
{
    const int top = levels();
    Entry e = entry(top, 0);
    for (std::size_t i = 1; i < levelSize(top); ++i)
        e = merged(e, entry(top, i));
    return e;
}

void SampleOverview::addSpan(const SampleTable &table, double lo, double hi,
                             SpanFigures &figures) const
{
    if (!m_buckets.empty() && lo <= hi)
        addSpanEntries(table, levels(), 0, levelSize(levels()), lo, hi, figures);
}

// The buckets lie in time order, so an entry of a level spans from its
// first bucket's first key to its last bucket's last key.
void SampleOverview::addSpanEntries(const SampleTable &table, int level, std::size_t from,
                                    std::size_t to, double lo, double hi,
                                    SpanFigures &figures) const
{
    for (std::size_t i = from; i < to; ++i) {
        const Entry &e = entry(level, i);
        if (e.lastKey < lo || e.firstKey > hi)
            continue;
        if (lo <= e.firstKey && e.lastKey <= hi) {
            figures.add(e.count, e.sum, e.lo, e.hi);
        } else if (level > 1) {
            addSpanEntries(table, level - 1, i * kFan,
                           std::min((i + 1) * kFan, levelSize(level - 1)), lo, hi, figures);
        } else {
            forRows(m_buckets[i], [&](Row r) {
                const double key = keyAt(table, r);
                if (lo <= key && key <= hi)
                    figures.add(valueAt(table, r));
            });
            figures.rowsRead += m_buckets[i].end - m_buckets[i].begin;
        }
    }
}

bool SampleOverview::keyRange(double &lower, double &upper) const
{
    lower = m_firstFinite;
    upper = m_lastFinite;
    return m_anyFinite;
}

void SampleOverview::PointWalk::add(qint64 column, const Entry &e)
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

void SampleOverview::PointWalk::put(double key, double value)
{
    const Point p{key, value};
    if (m_out.empty() || !(m_out.back() == p))
        m_out.push_back(p);
}

void SampleOverview::PointWalk::flush()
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

// One overview's part of a view: its entries from the coarsest level that
// still has one per column down to the rows where a column border cuts a
// bucket.
class SampleOverview::Descent {
public:
    Descent(const SampleOverview &o, const SampleTable &t, PointWalk &w) : m_o(o), m_t(t), m_w(w) {}

    void level(int level, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            const Entry &e = m_o.entry(level, i);
            const qint64 column = m_w.columnOf(e.firstKey);
            if (column == m_w.columnOf(e.lastKey)) {
                m_w.add(column, e);
            } else if (level > 1) {
                this->level(level - 1, i * kFan,
                            std::min((i + 1) * kFan, m_o.levelSize(level - 1)));
            } else if (const Bucket &b = m_o.m_buckets[i]; b.listed) {
                m_o.forRows(b, [this](Row r) {
                    const double k = keyAt(m_t, r);
                    m_w.add(m_w.columnOf(k), single(k, valueAt(m_t, r)));
                });
            } else {
                rows(b.begin, b.end);
            }
        }
    }

private:
    // Rows [from, to) in time order, cut by column borders, each column's
    // rows taken in one pass over their values. The rows lie far from those
    // of the last bucket read: all their memory is asked for at once, and
    // read front to back, rather than waited for a piece at a time.
    void rows(Row from, Row to)
    {
        if (m_t.compact()) {
            constexpr Row kLine = 64 / sizeof(quint32); // rows a cache line holds
            for (Row r = from; r < to; r += kLine) {
                __builtin_prefetch(m_t.secondsData() + r);
                __builtin_prefetch(m_t.rawData() + r);
            }
        }
        for (Row p = from; p < to;) {
            const qint64 column = m_w.columnOf(keyAt(m_t, p));
            // The rows keep their time order: the column's end is found in
            // steps that double, then halve, rather than row by row.
            const auto inColumn = [&](Row r) { return m_w.columnOf(keyAt(m_t, r)) == column; };
            Row q = p + 1, beyond = q;
            for (Row step = 1; beyond < to && inColumn(beyond); step *= 2) {
                q = beyond + 1;
                beyond = q + step;
            }
            beyond = std::min(beyond, to);
            while (q < beyond) {
                const Row mid = q + (beyond - q) / 2;
                if (inColumn(mid))
                    q = mid + 1;
                else
                    beyond = mid;
            }
            Entry e = single(keyAt(m_t, p), valueAt(m_t, p));
            e.lastKey = keyAt(m_t, q - 1);
            e.last = valueAt(m_t, q - 1);
            const Extremes x = extremes(m_t, p, q);
            e.lo = x.any ? x.lo : qQNaN();
            e.hi = x.any ? x.hi : qQNaN();
            e.loKey = keyAt(m_t, x.loAt);
            e.hiKey = keyAt(m_t, x.hiAt);
            e.lowFirst = x.loAt <= x.hiAt;
            e.count = x.finite;
            e.sum = x.sum;
            m_w.add(column, e);
            p = q;
        }
    }

    const SampleOverview &m_o;
    const SampleTable &m_t;
    PointWalk &m_w;
};

std::size_t SampleOverview::visiblePoints(const SampleTable &table, const Columns &columns,
                                          std::vector<Point> &out) const
{
    PointWalk w(columns, out);
    const std::size_t inView = walk(table, w);
    w.finish();
    return inView;
}

std::size_t SampleOverview::walk(const SampleTable &table, PointWalk &w) const
{
    const Columns &columns = w.columns();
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
    Descent(*this, table, w).level(level, from, to);
    const auto [first, last] = level == 1 ? std::pair(from, to) : range(1);
    return (last - first) * kBucket;
}

void SampleOverview::walkEntries(const SampleTable &table, PointWalk &w, int level,
                                 std::size_t from, std::size_t to) const
{
    Descent(*this, table, w).level(level, from, to);
}

std::size_t SampleOverview::bytes() const
{
    std::size_t n = m_buckets.size() * sizeof(Bucket) + m_order.capacity() * sizeof(Row);
    for (const auto &level : m_upper)
        n += level.capacity() * sizeof(Entry);
    return n;
}

} // namespace vantrel
