#include "LineAverages.h"
#include "MinuteTable.h"
#include "base/Parallel.h"
#include <cmath>
#include <limits>

namespace vantrel {

int averagingMinutes(int code)
{
    switch (code) {
    case 1: return 1;
    case 2: return 10;
    case 3: return 60;
    case 4: return 24 * 60;
    default: return 0;
    }
}

namespace {

// The intervals of one file; none when it can no longer be read.
std::vector<MinuteEntry> fileIntervals(const LineData &line, const LineData::File &f, int minutes)
{
    if (f.summary->empty())
        return {};
    if (f.held)
        return intervalsOf(minuteTable(f.held->table).minutes, minutes);
    if (minutes == 60 || minutes == 24 * 60)
        return minutes == 60 ? f.summary->hours : f.summary->days;
    if (minutes == 10) {
        std::vector<MinuteEntry> intervals;
        intervals.reserve(f.summary->tens.size());
        for (const IntervalSum &t : f.summary->tens) {
            MinuteEntry e; // lowest, highest and covered time are no part of a mean
            e.minute = t.minute;
            e.sum = t.sum;
            e.count = t.count;
            intervals.push_back(e);
        }
        return intervals;
    }
    const auto table = line.source() ? line.source()->minutes(f.path, *f.summary) : std::nullopt;
    if (!table)
        return {};
    // A file's minutes ascend: each interval gathers the run of them in it.
    std::vector<MinuteEntry> intervals;
    for (const MinuteEntry &m : *table) {
        const double start = std::floor(m.minute / minutes) * minutes;
        if (intervals.empty() || intervals.back().minute != start) {
            intervals.push_back(m);
            intervals.back().minute = start;
        } else {
            combine(intervals.back(), m);
        }
    }
    return intervals;
}

} // namespace

std::shared_ptr<LineData> averagedLine(const LineData &line, int minutes, int threads)
{
    const auto &files = line.files();
    std::vector<std::vector<MinuteEntry>> perFile(files.size());
    parallelFor(files.size(), threads,
                [&](std::size_t i) { perFile[i] = fileIntervals(line, files[i], minutes); });
    std::vector<MinuteEntry> all;
    std::size_t total = 0;
    for (const auto &f : perFile)
        total += f.size();
    all.reserve(total);
    for (auto &f : perFile) {
        all.insert(all.end(), f.begin(), f.end());
        std::vector<MinuteEntry>().swap(f);
    }
    const std::vector<MinuteEntry> intervals = intervalsOf(std::move(all), minutes);

    const double width = 60.0 * minutes;
    const auto timeOf = [](double key) { return daysOfKey(key); };
    SampleTable means;
    bool open = false; // the row before holds a mean up to here
    double openEnd = 0;
    // A run of intervals ends where the next instant belongs to an interval
    // without a mean: a stair holds the last mean up to that row, which is
    // no number and breaks the line.
    const auto close = [&] {
        means.append(timeOf(openEnd), std::numeric_limits<double>::quiet_NaN());
        open = false;
    };
    for (const MinuteEntry &e : intervals) {
        if (e.count == 0)
            continue;
        const double start = e.minute * 60;
        if (open && openEnd != start)
            close();
        const double mean = e.sum / double(e.count);
        means.append(timeOf(start), mean);
        open = true;
        openEnd = start + width;
    }
    if (open)
        close();
    return prepareLine(std::move(means));
}

} // namespace vantrel
