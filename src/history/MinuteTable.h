#pragma once
#include "import/SampleTable.h"
#include <cstdint>
#include <vector>

namespace vantrel {

// A clock-aligned interval of a log's records, in the logs' own time (the
// fixed UTC+1 of sampleTime()): the sum, count, lowest and highest of the
// finite values logged in it, and the seconds its records cover.
struct MinuteEntry {
    double minute = 0; // the interval's first minute, counted from 1970-01-01 in the logs' time
    double sum = 0;
    double lo = 0, hi = 0; // NaN when no value is finite
    std::uint32_t count = 0;
    std::uint32_t covered = 0; // seconds
};

// An interval reduced to what its mean needs: kept in memory with a file's
// summary for every file of a drawing, so it is half the size of an entry.
struct IntervalSum {
    double minute = 0; // as in MinuteEntry
    double sum = 0;
    std::uint32_t count = 0;
};

// A log file's records minute by minute, the minutes with a record or
// covered time only, ascending. The usual step is the median interval
// between the file's records in time order (whole seconds; 0 with fewer
// than two distinct times). A record covers the time to the next record
// unless that interval is a gap (more than twice the usual step); the last
// record covers one usual step. Covered time is split at minute borders.
//
// Only the file's own records count: the reader's gap fillers repeat a
// value to draw a held step, and would count it twice.
struct MinuteTable {
    std::vector<MinuteEntry> minutes;
    std::uint32_t usualStep = 0;
};

// The table of one file's rows as the log reader makes them.
MinuteTable minuteTable(const SampleTable &fileRows);

// Aligned intervals of `width` minutes (1, 10, 60, 1440) made of minute
// entries in any order, entries of one interval combined (files that share
// an interval, files that overlap): ascending, one per interval that had
// any entry.
std::vector<MinuteEntry> intervalsOf(std::vector<MinuteEntry> entries, int width);

// The intervals of `width` minutes as sums; of entries in ascending order,
// combined as intervalsOf does.
std::vector<IntervalSum> intervalSums(const std::vector<MinuteEntry> &entries, int width);

// Appends `from` to `into`, as one interval.
void combine(MinuteEntry &into, const MinuteEntry &from);

} // namespace vantrel
