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
// Writes "idopont,avalue" and one line per row, in table order.
void writeCsv(const SampleTable &table, std::FILE *out);

} // namespace vantrel
