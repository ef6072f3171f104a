#pragma once
#include <QtGlobal>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantrel {

// Log times are Unix seconds; the logs' own clock is a fixed UTC+1, and
// their days run from its midnight to the next.
inline constexpr qint64 kLogClockShift = 3600;
inline constexpr qint64 kDaySeconds = 86400;

// The day (counted from 1970-01-01 in the logs' own time) that holds the
// Unix second t, and the Unix second its midnight falls on.
inline qint64 logDayOf(qint64 t)
{
    const qint64 shifted = t + kLogClockShift;
    return shifted >= 0 ? shifted / kDaySeconds : -((-shifted + kDaySeconds - 1) / kDaySeconds);
}
inline qint64 logDayStart(qint64 day) { return day * kDaySeconds - kLogClockShift; }

// Half-open spans [first, second) of Unix seconds.
using Span = std::pair<qint64, qint64>;

// What a log file's records cover. The usual step is the median interval
// between records in time order (whole seconds; 0 with fewer than two
// distinct times). A record covers the time up to the next record unless
// that interval is a gap (more than twice the usual step); the last record
// covers one usual step. The spans are what is covered, ascending, neighbours
// separated by gaps.
struct Coverage {
    std::uint32_t usualStep = 0;
    std::vector<Span> spans;
    qint64 first = 0, last = 0; // the earliest and latest record
    std::uint64_t records = 0;
};

} // namespace vantrel
