/*
 * Turns one log file's rows into per-minute sums, counts, extremes and covered seconds, then
 * groups minute entries into wider aligned intervals. recordsOf strips the reader's gap fillers
 * and puts the records in time order. minuteTable then walks those records, filling each record's
 * minute and spreading its covered time across minute borders through Minutes. intervalsOf and
 * intervalSums re-key finished entries to `width`-minute starts and merge entries that share an
 * interval.
 */
#include "MinuteTable.h"
#include "Coverage.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

// The reader adds a gap filler after a record more than this many seconds
// away from the one before it (not for a file's first record).
constexpr qint64 kFillerStep = 3;
// Log times are Unix seconds shifted by a fixed hour.
constexpr qint64 kShift = 3600;

// Rounds toward minus infinity, unlike `/`: floorDiv(-1, 60) is -1 where -1 / 60 is 0, so seconds
// before the shifted epoch land in the earlier minute.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

qint64 secondsAt(const SampleTable &t, std::size_t i)
{
    // Compact tables store log seconds as they are; other tables store a time that becomes a chart
    // key, rounded and shifted back by the hour.
    return t.compact() ? qint64(t.secondsData()[i]) : std::llround(chartKey(t.time(i))) - kShift;
}

// A file's records in time order: their times, and their values beside.
struct Records {
    std::vector<qint64> seconds;
    std::vector<double> values;
};

// The file's records in time order, without the gap fillers.
void recordsOf(const SampleTable &t, Records &records)
{
    auto &seconds = records.seconds;
    auto &values = records.values;
    seconds.clear();
    values.clear();
    seconds.reserve(t.size());
    values.reserve(t.size());
    // `filler` marks the next row as the reader's filler, to be dropped; `ascending` decides
    // whether a sort is needed at the end.
    bool ascending = true, filler = false;
    const auto take = [&](qint64 at, double value) {
        // The dropped row is never stored, so the next step is measured from the record before it.
        if (filler) { // the row after a record that got one
            filler = false;
            return;
        }
        if (!seconds.empty()) {
            const qint64 step = at - seconds.back();
            ascending = ascending && step >= 0;
            // A jump of more than 3 s either way means the reader put a filler after this record:
            // with records at 100 and 110, the row after 110 is skipped.
            filler = step > kFillerStep || step < -kFillerStep;
        }
        seconds.push_back(at);
        values.push_back(value);
    };
    if (t.compact()) {
        t.forEachRun([&](const qint32 *at, const quint32 *raw, bool isInt, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                take(at[i], sampleValue(raw[i], isInt));
        });
    } else {
        for (std::size_t i = 0; i < t.size(); ++i)
            take(secondsAt(t, i), t.value(i));
    }
    if (ascending)
        return;
    std::vector<std::size_t> order(seconds.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The sort is stable, so records of equal time keep their table order, and each value follows
    // its time through `order`.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return seconds[a] < seconds[b]; });
    Records sorted;
    sorted.seconds.reserve(order.size());
    sorted.values.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.seconds.push_back(seconds[i]);
        sorted.values.push_back(values[i]);
    }
    records = std::move(sorted);
}

// The entries being made, ascending; the records come in time order, so
// only the newest minutes are ever looked up.
struct Minutes {
    std::vector<MinuteEntry> &out;
    // Scans back from the newest entry only while minutes are at or after the wanted one, so an
    // entry that cover() opened ahead is found. An unknown minute is appended.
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
        // Splits [from, to) at minute borders. For from 50 and to 130, the minute from 0 to 60
        // gets 10 s, the minute from 60 to 120 gets 60 s, and the minute from 120 on gets 10 s.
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
        // Extremes come from `from` only when it has finite values; covered seconds add either
        // way.
        into.lo = into.count > 0 ? std::min(into.lo, from.lo) : from.lo;
        into.hi = into.count > 0 ? std::max(into.hi, from.hi) : from.hi;
        into.count += from.count;
        into.sum += from.sum;
    }
    into.covered += from.covered;
}

MinuteTable minuteTable(const SampleTable &fileRows)
{
    // Reuses one thread's buffers from call to call instead of allocating them anew.
    thread_local Records records;
    recordsOf(fileRows, records);
    const std::vector<qint64> &times = records.seconds;
    MinuteTable table;
    table.usualStep = usualStepOf(times);
    if (times.empty())
        return table;
    const qint64 usual = table.usualStep;
    const qint64 span = times.back() - times.front();
    // Only a capacity hint: a 600 s span of 1000 records reserves 12 entries.
    table.minutes.reserve(std::size_t(std::min<qint64>(span / 60 + 2, qint64(times.size()) + 1)));
    Minutes minutes{table.minutes};
    // The minute of the record before: [minuteStart, minuteEnd) in seconds.
    MinuteEntry *entry = nullptr;
    qint64 minuteStart = 0, minuteEnd = 0;
    for (std::size_t k = 0; k < times.size(); ++k) {
        const qint64 seconds = times[k];
        const double value = records.values[k];
        if (!entry || seconds >= minuteEnd) {
            const qint64 minute = floorDiv(seconds + kShift, 60);
            entry = &minutes.at(minute);
            // The minute's start in log seconds: minute 61 starts at 61*60 - 3600 = 60.
            minuteStart = minute * 60 - kShift;
            minuteEnd = minuteStart + 60;
        }
        if (std::isfinite(value)) {
            if (entry->count == 0) {
                entry->lo = entry->hi = value;
            } else {
                entry->lo = std::min(entry->lo, value);
                entry->hi = std::max(entry->hi, value);
            }
            ++entry->count;
            entry->sum += value;
        }
        const qint64 next = coverEnd(times, k, usual);
        // A record that covers no time leaves `covered` untouched.
        if (next == seconds)
            continue;
        if (next <= minuteEnd) {
            entry->covered += std::uint32_t(next - seconds);
        } else {
            // cover() may append and so reallocate `table.minutes`, which leaves `entry` dangling;
            // it is looked up anew at the next record.
            minutes.cover(seconds, next); // may open minutes ahead
            entry = nullptr;
        }
    }
    return table;
}

std::vector<MinuteEntry> intervalsOf(std::vector<MinuteEntry> entries, int width)
{
    // Floors to the interval's first minute: with width 10, minute 125 becomes 120 and minute -5
    // becomes -10.
    for (MinuteEntry &e : entries)
        e.minute = double(floorDiv(qint64(e.minute), width) * width);
    const auto earlier = [](const MinuteEntry &a, const MinuteEntry &b) {
        return a.minute < b.minute;
    };
    if (!std::is_sorted(entries.begin(), entries.end(), earlier))
        std::stable_sort(entries.begin(), entries.end(), earlier);
    std::size_t kept = 0;
    // Compacts in place: each entry either merges into the last kept one of the same minute or
    // becomes the next kept one.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (kept > 0 && entries[kept - 1].minute == entries[i].minute)
            combine(entries[kept - 1], entries[i]);
        else
            entries[kept++] = entries[i];
    }
    entries.resize(kept);
    return entries;
}

std::vector<IntervalSum> intervalSums(const std::vector<MinuteEntry> &entries, int width)
{
    std::vector<IntervalSum> sums;
    // Goes through intervalsOf, so entries that share an interval are merged exactly as they are
    // there.
    for (const MinuteEntry &e : intervalsOf(entries, width))
        sums.push_back({e.minute, e.sum, e.count});
    return sums;
}

} // namespace vantrel
