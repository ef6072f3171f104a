#pragma once
#include <QtGlobal>
#include <bit>
#include <cstddef>
#include <iterator>
#include <vector>

namespace vantrel {

// Memory for large arrays that hold a chart's samples and what is built
// from them: mappings of their own, aligned to and faulted in as huge
// pages, and handed to the next such array when freed (see SampleTable.cpp).
// Small arrays come from the heap.
void *allocateLarge(std::size_t bytes);
void freeLarge(void *p, std::size_t bytes);

template<typename T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template<typename U> LargeAllocator(const LargeAllocator<U> &) noexcept {}
    T *allocate(std::size_t n) { return static_cast<T *>(allocateLarge(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { freeLarge(p, n * sizeof(T)); }
    template<typename U> bool operator==(const LargeAllocator<U> &) const noexcept { return true; }
};
template<typename T> using LargeVector = std::vector<T, LargeAllocator<T>>;

// One row of a sample table: the time (days since 1899-12-30, wall clock)
// and the value.
struct Sample {
    double idopont;
    double avalue;
};

// Sample time of a record: Unix seconds as days, shifted by a fixed hour.
inline double sampleTime(qint64 unixSeconds)
{
    return 25569.0 + double(unixSeconds + 3600) / 86400.0;
}

// Seconds since 1970-01-01 (wall clock) of a day-based date-time: the
// chart's key unit.
inline double chartKey(double days) { return (days - 25569.0) * 86400.0; }
inline double daysOfKey(double key) { return key / 86400.0 + 25569.0; }

// The value of a record's 32 raw bits: a signed integer or a single float.
inline double sampleValue(quint32 raw, bool isInt)
{
    return isInt ? double(qint32(raw)) : double(std::bit_cast<float>(raw));
}

// The samples of one chart line, in append order. Move-only.
//
// A log record holds a whole second and 32 raw bits whose kind (integer or
// float) is fixed per file, so a table normally keeps 8 bytes a row: the
// Unix seconds and the raw bits in two arrays, plus a short list of runs of
// rows of one kind. time() and value() turn them into exactly the doubles
// sampleTime() and sampleValue() give. A row that does not fit (a time off
// the whole second or outside 32-bit seconds, a value neither kind holds
// bit for bit) turns the whole table wide: 16 bytes a row as Samples. Of
// the rows the log reader makes, only the gap filler of a record at the
// first 32-bit second does.
//
// Drawing straight from the table: when compact(), secondsData() and
// rawData() are size() rows each, contiguous over the whole table (the
// seconds are sorted as far as the log is), and forEachRun calls
//     f(const qint32 *seconds, const quint32 *raw, bool isInt, std::size_t count)
// once per run of rows of one kind, in row order, never with count 0.
// A wide table has no runs: read it through time() and value().
class SampleTable {
public:
    static constexpr const char *kTimeField = "idopont";
    static constexpr const char *kValueField = "avalue";
    static constexpr std::size_t kRowBytes = sizeof(qint32) + sizeof(quint32); // a compact row

    SampleTable() = default;
    ~SampleTable();
    SampleTable(SampleTable &&other) noexcept;
    SampleTable &operator=(SampleTable &&other) noexcept;
    SampleTable(const SampleTable &) = delete;
    SampleTable &operator=(const SampleTable &) = delete;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    double time(std::size_t i) const
    {
        return m_wide ? m_wide[i].idopont : sampleTime(m_seconds[i]);
    }
    double value(std::size_t i) const
    {
        return m_wide ? m_wide[i].avalue : sampleValue(m_raw[i], isIntAt(i));
    }
    Sample operator[](std::size_t i) const { return {time(i), value(i)}; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Sample;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Sample;
        const_iterator() = default;
        Sample operator*() const { return (*m_table)[m_row]; }
        const_iterator &operator++()
        {
            ++m_row;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_row;
            return was;
        }
        bool operator==(const const_iterator &o) const { return m_row == o.m_row; }

    private:
        friend class SampleTable;
        const_iterator(const SampleTable *table, std::size_t row) : m_table(table), m_row(row) {}
        const SampleTable *m_table = nullptr;
        std::size_t m_row = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

    bool compact() const { return m_wide == nullptr; }
    const qint32 *secondsData() const { return m_seconds; }
    const quint32 *rawData() const { return m_raw; }
    bool isIntAt(std::size_t i) const;
    // Whether the rows [from, to) (from < to) lie in one run, and its kind.
    bool oneKind(std::size_t from, std::size_t to, bool &isInt) const;
    template<class F> void forEachRun(F f) const
    {
        if (m_wide)
            return;
        for (std::size_t k = 0; k < m_runs.size(); ++k) {
            const std::size_t first = m_runs[k].first;
            const std::size_t last = k + 1 < m_runs.size() ? m_runs[k + 1].first : m_size;
            if (last > first)
                f(m_seconds + first, m_raw + first, m_runs[k].isInt, last - first);
        }
    }

    // Room for this many rows in all; std::bad_alloc when it cannot be had.
    void reserve(std::size_t rows);
    // Any pair of doubles is kept exactly; see above for what it costs.
    void append(double idopont, double avalue);
    void clear();
    // No rows, but the room kept for the next ones (a compact table's).
    void clearRows();

    // Large tables hand their memory to the next ones when freed (see
    // MappingPool). This gives what is kept back to the system.
    static void releasePooledMemory();
    static std::size_t pooledBytes();

    // The log reader's hot loop: room for n more compact rows of one kind,
    // filled by the caller, then commit(rows written). Null arrays when the
    // table is wide: the caller appends row by row then.
    struct Space {
        qint32 *seconds;
        quint32 *raw;
    };
    Space appendSpace(std::size_t n, bool isInt);
    void commit(std::size_t n) { m_size += n; }

private:
    struct Run {
        std::size_t first;
        bool isInt;
    };
    void grow(std::size_t atLeast);
    void startRun(bool isInt);
    void widen();
    void release();
    void swap(SampleTable &other) noexcept;

    qint32 *m_seconds = nullptr;
    quint32 *m_raw = nullptr;
    Sample *m_wide = nullptr;
    std::size_t m_secondsBytes = 0, m_rawBytes = 0, m_wideBytes = 0;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0; // rows every array has room for
    std::vector<Run> m_runs;
};

} // namespace vantrel
