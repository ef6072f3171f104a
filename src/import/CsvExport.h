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

// The type a value holds: a logged integer, a logged single-precision
// float, or a double a computation made. Each is written as the shortest
// text that reads back to the same value of that type, so a float sample
// shows as logged ("17.00351", not the double it widens to).
enum class ValueKind : quint8 { Integer, Single, Double };
// The kind of a table's row: compact rows know it; a wide table's value is
// a single when a float holds it exactly, else a double.
ValueKind kindAt(const SampleTable &table, std::size_t row);

// The time as formatSampleTime() gives it, with `decimal` before the
// milliseconds, into out (room for 32); returns the end of what it wrote.
char *formatTimeText(double days, char decimal, char *out);
// The value's shortest text for its kind, with `decimal` as the decimal
// mark, into out (room for 32); returns the end of what it wrote.
char *formatValueText(double value, ValueKind kind, char decimal, char *out);

// Writes one row as CSV, "time,value" and a line feed, into out, which has
// room for kMaxRowText characters; returns the end of what it wrote.
constexpr std::size_t kMaxRowText = 64;
char *formatRow(const Sample &row, ValueKind kind, char *out);
// Writes "idopont,avalue" (unless header is false) and one line per row, in
// table order, in pieces through `write`, which returns false when it takes
// no more; then this stops and returns false.
bool writeCsv(const SampleTable &table, const std::function<bool(const char *, std::size_t)> &write,
              bool header = true);

} // namespace vantrel
