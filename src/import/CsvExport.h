#pragma once
#include "SampleTable.h"
#include <cstdio>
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
// Writes "idopont,avalue" and one line per row, in table order.
void writeCsv(const SampleTable &table, std::FILE *out);

} // namespace vantrel
