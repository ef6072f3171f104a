#pragma once
#include "SampleTable.h"
#include <functional>
#include <string>

namespace vantrel {

// "yyyy-MM-dd HH:mm:ss.zzz" of a day-based date-time, rounded to the
// millisecond, without any time-zone conversion.
std::string formatSampleTime(double days);
// The shortest decimal text that reads back to the same double.
std::string formatShortest(double value);
// Writes one row as CSV, "time,value" and a line feed, into out, which has
// room for kMaxRowText characters; returns the end of what it wrote.
constexpr std::size_t kMaxRowText = 64;
char *formatRow(const Sample &row, char *out);
// Writes "idopont,avalue" (unless header is false) and one line per row, in
// table order, in pieces through `write`, which returns false when it takes
// no more; then this stops and returns false.
bool writeCsv(const SampleTable &table, const std::function<bool(const char *, std::size_t)> &write,
              bool header = true);

} // namespace vantrel
