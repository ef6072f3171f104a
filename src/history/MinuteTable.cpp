#include "MinuteTable.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

// The reader adds a gap filler after a record more than this many seconds
// away from the one before it (not for a file's first record).
constexpr qint64 kFillerStep = 3;
// Log times are Unix seconds shifted by a fixed hour.
constexpr qint64 kShift = 3600;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

qint64 secondsAt(const SampleTable &t, std::size_t i)
{
    return t.compact() ? qint64(t.secondsData()[i]) : std::llround(chartKey(t.time(i))) - kShift;
}

struct Record {
    qint64 seconds;
    double value;
};

// The file's records in time order, without the gap fillers.
void recordsOf(const SampleTable &t, std::vector<Record> &records)
{
    records.clear();
    bool ascending = true;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const qint64 seconds = secondsAt(t, i);
        const bool filled =
            !records.empty() && std::abs(seconds - records.back().seconds) > kFillerStep;
        ascending = ascending && (records.empty() || seconds >= records.back().seconds);
        records.push_back({seconds, t.value(i)});
        if (filled)
            ++i; // its filler follows it
    }
    if (!ascending)
        std::stable_sort(records.begin(), records.end(),
                         [](const Record &a, const Record &b) { return a.seconds < b.seconds; });
}

std::uint32_t medianStep(const std::vector<Record> &records)
{
    std::vector<qint64> steps;
    steps.reserve(records.size());
    for (std::size_t i = 1; i < records.size(); ++i)
        if (const qint64 step = records[i].seconds - records[i - 1].seconds; step > 0)
            steps.push_back(step);
    if (steps.empty())
        return 0;
    const auto middle = steps.begin() + std::ptrdiff_t((steps.size() - 1) / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return std::uint32_t(std::min<qint64>(*middle, std::numeric_limits<std::uint32_t>::max()));
}

// The entries being made: ascending, the last one open.
struct Minutes {
    std::vector<MinuteEntry> &out;
    MinuteEntry &at(qint64 minute)
    {
        // Covered time may have opened minutes ahead of a record.
        for (auto it = out.rbegin(); it != out.rend() && it->minute >= double(minute); ++it)
            if (it->minute == double(minute))
                return *it;
        MinuteEntry e;
        e.minute = double(minute);
        e.lo = e.hi = std::numeric_limits<double>::quiet_NaN();
        out.push_back(e);
        return out.back();
    }
    void cover(qint64 from, qint64 to)
    {
        for (qint64 t = from; t < to;) {
            const qint64 minute = floorDiv(t + kShift, 60);
            const qint64 end = std::min(to, (minute + 1) * 60 - kShift);
            at(minute).covered += std::uint32_t(end - t);
            t = end;
        }
    }
};

} // namespace

void combine(MinuteEntry &into, const MinuteEntry &from)
{
    if (from.count > 0) {
        into.lo = into.count > 0 ? std::min(into.lo, from.lo) : from.lo;
        into.hi = into.count > 0 ? std::max(into.hi, from.hi) : from.hi;
        into.count += from.count;
        into.sum += from.sum;
    }
    into.covered += from.covered;
}

MinuteTable minuteTable(const SampleTable &fileRows)
{
    thread_local std::vector<Record> records;
    recordsOf(fileRows, records);
    MinuteTable table;
    table.usualStep = medianStep(records);
    const qint64 usual = table.usualStep;
    Minutes minutes{table.minutes};
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Record &r = records[k];
        MinuteEntry &e = minutes.at(floorDiv(r.seconds + kShift, 60));
        if (std::isfinite(r.value)) {
            MinuteEntry one;
            one.sum = one.lo = one.hi = r.value;
            one.count = 1;
            combine(e, one);
        }
        const qint64 next = k + 1 < records.size() ? records[k + 1].seconds : r.seconds + usual;
        if (next - r.seconds <= 2 * usual)
            minutes.cover(r.seconds, next);
    }
    return table;
}

std::vector<MinuteEntry> intervalsOf(std::vector<MinuteEntry> entries, int width)
{
    for (MinuteEntry &e : entries)
        e.minute = double(floorDiv(qint64(e.minute), width) * width);
    const auto earlier = [](const MinuteEntry &a, const MinuteEntry &b) {
        return a.minute < b.minute;
    };
    if (!std::is_sorted(entries.begin(), entries.end(), earlier))
        std::stable_sort(entries.begin(), entries.end(), earlier);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (kept > 0 && entries[kept - 1].minute == entries[i].minute)
            combine(entries[kept - 1], entries[i]);
        else
            entries[kept++] = entries[i];
    }
    entries.resize(kept);
    return entries;
}

} // namespace vantrel
