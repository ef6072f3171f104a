#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vantrel {

// The lowest, highest and mean of the finite values of a span of rows,
// gathered from whole overview entries and single rows in any order. The
// sum is compensated (Neumaier): a year of rows, added entry by entry, keeps
// the mean to within a few units in the last place of the largest value.
struct SpanFigures {
    std::uint64_t count = 0; // finite values
    double lowest = 0, highest = 0;
    std::size_t rowsRead = 0; // rows read at the span's ends, from tables or files

    bool empty() const { return count == 0; }
    double mean() const { return count ? (m_sum + m_compensation) / double(count) : 0; }

    // A part of the span: its finite values' count, sum, lowest and highest.
    void add(std::uint64_t n, double sum, double lo, double hi)
    {
        if (n == 0)
            return;
        if (count == 0) {
            lowest = lo;
            highest = hi;
        } else {
            lowest = lo < lowest ? lo : lowest;
            highest = hi > highest ? hi : highest;
        }
        count += n;
        addToSum(sum);
    }
    // One row's value; not a finite number is no value.
    void add(double value)
    {
        if (std::isfinite(value))
            add(1, value, value, value);
    }
    // The figures of another part, its compensation kept.
    void add(const SpanFigures &o)
    {
        add(o.count, o.m_sum, o.lowest, o.highest);
        addToSum(o.m_compensation);
        rowsRead += o.rowsRead;
    }

    // Every value raised by `by`: the sum by count times it.
    void shift(double by)
    {
        if (count == 0 || by == 0)
            return;
        lowest += by;
        highest += by;
        addToSum(double(count) * by);
    }

private:
    void addToSum(double x)
    {
        const double t = m_sum + x;
        m_compensation += std::fabs(m_sum) >= std::fabs(x) ? (m_sum - t) + x : (x - t) + m_sum;
        m_sum = t;
    }
    double m_sum = 0, m_compensation = 0;
};

} // namespace vantrel
