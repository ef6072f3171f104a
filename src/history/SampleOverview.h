#pragma once
#include "SpanFigures.h"
#include "import/SampleTable.h"
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace vantrel {

// The statistics of a line's finite values.
struct SampleStats {
    std::size_t count = 0;
    double maximum = 0;
    double minimum = 0;
    double mean = 0;
    double sum = 0; // of the finite values
};

// The rows of a sample table in time order, with a min/max overview in
// levels, so that a view of any width is drawn from about as many entries as
// it has pixel columns instead of from every row in it.
//
// The table keeps append order, which is time order but for a few rows: a
// gap filler follows the sample it belongs before, a clock may step back,
// files may overlap. Consecutive rows are gathered into buckets of about
// kBucket rows that do not overlap in time; rows out of order inside a bucket
// stay in it, and a row further back than its bucket opens a new stretch.
// The buckets are then put in time order, and only buckets whose rows are
// out of order, or whose stretches overlap in time, get a sorted list of
// their rows. Rows with equal times keep their table order.
class SampleOverview {
public:
    using Row = std::uint32_t;
    static constexpr int kBucket = 128;       // rows per bucket
    static constexpr int kFan = 8;            // entries of a level per entry of the next one
    static constexpr double kKeyShift = 3600; // the fixed hour sampleTime() adds to log times

    // A stretch of rows in time order: the times and values of its first
    // and last row (NaN when not a finite number), its lowest and highest
    // finite value (NaN when it holds none) and which of the two comes first,
    // and how many finite values it holds with their sum. The overview holds
    // them itself, so a view reads no table row it does not draw, and the
    // figures of a span read rows only where its ends cut an entry.
    struct Entry {
        double firstKey = 0, lastKey = 0;
        double first = 0, last = 0;
        double lo = 0, hi = 0;
        bool lowFirst = true;
        std::uint32_t count = 0;     // rows with a finite value
        double loKey = 0, hiKey = 0; // where the extremes lie (their first rows)
        double sum = 0;              // of the finite values
    };
    // A point to draw: a chart key (seconds) and a value; a value that is
    // not a finite number is a gap.
    struct Point {
        double key;
        double value;
        bool operator==(const Point &o) const
        {
            return key == o.key && (value == o.value || (value != value && o.value != o.value));
        }
    };

    // Maps times (chart keys) to pixel columns: column = floor(x0 + (key -
    // keyLo) * scale) inside [keyLo, keyHi]; the rows left and right of it
    // count as one column each.
    struct Columns {
        double keyLo = 0, keyHi = 0;
        double x0 = 0, scale = 1;
        int width = 1; // pixel columns in view
        bool operator==(const Columns &) const = default;
    };

    // The chart key of a row: for a compact table exactly its wall-clock
    // seconds, which chartKey(time(row)) gives to within a microsecond.
    static double keyOf(const SampleTable &table, std::size_t row)
    {
        return table.compact() ? double(table.secondsData()[row]) + kKeyShift
                               : chartKey(table.time(row));
    }

    // Empty again, keeping the room it had for the next table's rows.
    void clear();
    // Takes the table's rows [from, to) in append order, gathering their
    // statistics in the same pass; feeding a table in pieces gives the same
    // result as feeding it whole.
    void add(const SampleTable &table, std::size_t from, std::size_t to);
    // Puts the buckets in time order and builds the upper levels; call once,
    // after the last add. Returns the statistics of the rows added.
    SampleStats finish(const SampleTable &table);

    bool empty() const { return m_buckets.empty(); }
    // The times of the first and the last row with a finite value, in time
    // order; false when there is none.
    bool keyRange(double &lower, double &upper) const;

    // The points that draw the view, in time order: per pixel column its
    // first and last row, and its lowest and highest value where they lie
    // beyond those two (in their order, halfway between them), preceded by
    // the last row before the view and followed by the first row after it.
    // A point without a finite value breaks the line. Touches about as many
    // entries as the view has columns, times the levels, and reads table rows
    // only where a column border cuts a bucket. Returns roughly how many rows
    // lie in the view.
    std::size_t visiblePoints(const SampleTable &table, const Columns &columns,
                              std::vector<Point> &out) const;
    class PointWalk;
    // The same pass feeding a walk that other overviews feed too, so that
    // the rows of several tables that follow each other in time draw as one.
    std::size_t walk(const SampleTable &table, PointWalk &walk) const;
    // The entries [from, to) of a level, descending where a column border
    // cuts one, down to the rows.
    void walkEntries(const SampleTable &table, PointWalk &walk, int level, std::size_t from,
                     std::size_t to) const;
    std::size_t levelSize(int level) const;

    // The levels: 1 holds one entry per bucket, each level above one per
    // kFan entries of the level below; levels() is the coarsest.
    int levels() const { return 1 + int(m_upper.size()); }
    std::vector<Entry> levelEntries(int level) const;
    // One entry over every row (empty() first).
    Entry whole() const;
    // Adds the finite values of the rows whose keys lie in [lo, hi] to
    // `figures`: whole entries where they lie inside, the rows of a bucket
    // only where an end of the span cuts it.
    void addSpan(const SampleTable &table, double lo, double hi, SpanFigures &figures) const;

    // Bytes in use (what is reserved but untouched costs no memory).
    std::size_t bytes() const;

private:
    struct Bucket {
        Entry e;
        bool listed = false; // begin and end are positions in m_order, not rows
        Row begin = 0, end = 0;
    };
    // The pass over the table: the bucket being filled and the sums.
    struct Builder {
        bool open = false;
        bool inOrder = true;
        Row begin = 0, count = 0;
        Entry e;
        double floorKey = 0; // rows may lie back to here: the previous bucket's end
        std::size_t finite = 0;
        double sum = 0;
        double minimum = std::numeric_limits<double>::infinity();
        double maximum = -std::numeric_limits<double>::infinity();
    };
    class Descent; // one view's pass over the levels

    void takeRow(Builder &b, Row r, double key, double value);
    template<bool IsInt>
    static Row takeInOrder(Builder &b, const qint32 *seconds, const quint32 *raw, Row r, Row end);
    void closeBucket(Builder &b);
    void putInTimeOrder(const SampleTable &table);
    // Lists the rows in time order, in buckets of `per` rows.
    std::vector<Bucket> listSorted(const SampleTable &table, std::vector<Row> rows,
                                   std::size_t per);
    template<typename Visit> void forRows(const Bucket &bucket, Visit visit) const;
    const Entry &entry(int level, std::size_t i) const;
    void addSpanEntries(const SampleTable &table, int level, std::size_t from, std::size_t to,
                        double lo, double hi, SpanFigures &figures) const;

    LargeVector<Bucket> m_buckets;           // level 1, in time order
    std::vector<Row> m_order;                // rows of listed buckets, in time order
    std::vector<std::vector<Entry>> m_upper; // levels 2, 3, ...: kFan entries each
    bool m_anyFinite = false;
    double m_firstFinite = 0, m_lastFinite = 0; // keys
    Builder m_build;
};

// Gathers the entries of a view column by column, in time order, and hands
// each column's points on as soon as the next column begins: per pixel
// column its first and last row, and its lowest and highest value where
// they lie beyond those two (in their order, halfway between them),
// preceded by the last row before the view and followed by the first row
// after it.
class SampleOverview::PointWalk {
public:
    static constexpr qint64 kLeft = std::numeric_limits<qint64>::min();
    static constexpr qint64 kRight = std::numeric_limits<qint64>::max();

    PointWalk(const Columns &columns, std::vector<Point> &out) : m_c(columns), m_out(out)
    {
        out.clear();
    }
    const Columns &columns() const { return m_c; }
    // The column of a key: kLeft before the view, kRight after it.
    qint64 columnOf(double key) const
    {
        if (key < m_c.keyLo)
            return kLeft;
        if (key > m_c.keyHi)
            return kRight;
        // floor() of a number within the view's few thousand columns
        const double x = m_c.x0 + (key - m_c.keyLo) * m_c.scale;
        const qint64 truncated = qint64(x);
        return truncated - (x < double(truncated));
    }
    // Pixels from an entry's first to its last row.
    double pixels(const Entry &e) const { return (e.lastKey - e.firstKey) * m_c.scale; }
    // Takes an entry that lies in one column and after every entry taken.
    void add(qint64 column, const Entry &e);
    // Whether an entry after the view was taken: later ones change nothing.
    bool beyond() const { return m_have && m_column == kRight; }
    // Hands on the last column's points.
    void finish() { flush(); }

private:
    void put(double key, double value);
    void flush();

    const Columns &m_c;
    std::vector<Point> &m_out;
    bool m_have = false;
    qint64 m_column = 0;
    Entry m_e;
};

} // namespace vantrel
