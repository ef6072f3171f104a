#pragma once
#include "ChartLogic.h"
#include "import/SampleTable.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel {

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
    static constexpr Row kNone = ~Row(0);
    static constexpr int kBucket = 64; // rows per bucket
    static constexpr int kFan = 8;     // entries of a level per entry of the next one

    // A stretch of rows in time order: its first and last row, and the rows
    // of its lowest and highest finite value (kNone when it holds none).
    struct Entry {
        Row first = kNone, lo = kNone, hi = kNone, last = kNone;
    };

    // Maps times (chart keys) to pixel columns: column = floor(x0 + (key -
    // keyLo) * scale) inside [keyLo, keyHi]; the rows left and right of it
    // count as one column each.
    struct Columns {
        double keyLo = 0, keyHi = 0;
        double x0 = 0, scale = 1;
        int width = 1; // pixel columns in view
    };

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
    bool keyRange(const SampleTable &table, double &lower, double &upper) const;

    // The rows that draw the view, in time order: per pixel column its first
    // row, its lowest and highest finite row and its last row (each once),
    // preceded by the last row before the view and followed by the first row
    // after it. A row without a finite value breaks the line. Touches about
    // as many entries as the view has columns, times the levels. Returns
    // roughly how many rows lie in the view.
    std::size_t visibleRows(const SampleTable &table, const Columns &columns,
                            std::vector<Row> &out) const;

    // Heap bytes held, for the memory figures.
    std::size_t bytes() const;

private:
    struct Bucket {
        Row begin, end; // rows, or positions in m_sorted when sorted is set
        Entry e;
    };
    // The pass over the table: the bucket being filled and the sums.
    struct Builder {
        bool open = false;
        bool inOrder = true;
        Row begin = 0, count = 0;
        Entry e;
        double firstKey = 0, lastKey = 0, loValue = 0, hiValue = 0;
        double floorKey = 0; // rows may lie back to here: the previous bucket's end
        std::size_t finite = 0;
        double sum = 0, minimum = 0, maximum = 0;
    };
    class Walk; // one view's pass over the levels

    void closeBucket();

    Entry merged(const SampleTable &table, const Entry &a, const Entry &b) const;
    void putInTimeOrder(const SampleTable &table);
    void listSorted(const SampleTable &table, std::vector<Row> rows, std::vector<Bucket> &into,
                    std::vector<bool> &listed);
    template <typename Visit>
    void forRows(std::size_t bucket, Visit visit) const;
    std::size_t levelSize(int level) const;
    const Entry &entry(int level, std::size_t i) const;

    std::vector<Bucket> m_buckets;           // level 1, in time order
    std::vector<bool> m_sorted;              // per bucket: its rows are listed in m_order
    std::vector<Row> m_order;                // rows of such buckets, in time order
    std::vector<std::vector<Entry>> m_upper; // levels 2, 3, ...: kFan entries each
    Row m_firstFinite = kNone, m_lastFinite = kNone;
    Builder m_build;
};

// A chart line's samples as the chart holds them: the sample table in append
// order, its statistics and its overview. Shared by the line's series and
// never changed once built.
struct LineData {
    SampleTable table;
    SampleStats stats;
    SampleOverview overview;
};

// Builds the statistics and the overview in one pass over the table; safe on
// any thread.
std::shared_ptr<LineData> prepareLine(SampleTable table);

} // namespace vantrel
