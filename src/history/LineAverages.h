#pragma once
#include "LineData.h"
#include <memory>

namespace vantrel {

// The clock interval, in minutes, of a chart line's averaging code (its
// Average column): 1 "1 perc", 2 "10 perc", 3 "1 óra", 4 "1 nap"; 0 for no
// averaging (0, or a code this version does not know).
int averagingMinutes(int code);

// The means of a line's finite values over clock intervals of `minutes`
// minutes, aligned in the logs' own time, made of its files' minute tables
// without reading rows (rows only for a file whose minute table is not at
// hand); 10-minute, hourly and daily means of what the summaries keep,
// without reading a file. Files that share an interval, or overlap, count together. As a
// line held in memory, drawn as stairs: a row of each interval's mean at its
// start; a row that is no number at the end of each run of intervals, where
// the stair holding the last mean ends and the line breaks. Reads on up to
// `threads` threads (0 = one per core).
std::shared_ptr<LineData> averagedLine(const LineData &line, int minutes, int threads = 0);

} // namespace vantrel
