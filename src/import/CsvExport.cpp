/*
 * Turns sample tables into CSV text: times given as day counts, where day 25569 is 1970-01-01, are
 * written as civil dates to the millisecond, and values as the shortest text of their kind.
 * writeCsv fills one 64 KiB buffer row by row through formatRow, which joins formatTimeText and
 * formatValueText, and hands it to the caller's write function whenever another row might not fit.
 */
#include "CsvExport.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace vantrel {

namespace {

// Civil date of a count of days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long long z, int &y, unsigned &m, unsigned &d)
{
    // Counting from 0000-03-01 puts the leap day at the end of each year; era is the 400-year
    // cycle of 146097 days, floored so negative day counts land in the era before.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yy + (m <= 2));
}

// Writes the last `width` digits of a non-negative v, zero-padded, filling from the right.
char *put(char *p, long long v, int width)
{
    for (int i = width - 1; i >= 0; --i, v /= 10)
        p[i] = char('0' + v % 10);
    return p + width;
}

int formatTime(double days, char decimal, char *out)
{
    const long long ms = std::llround((days - 25569.0) * 86400000.0);
    // Floor division keeps rest in 0..86399999 before the epoch too: ms = -1 gives day -1 and rest
    // 86399999, shown as 1969-12-31 23:59:59.999.
    long long day = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    long long rest = ms - day * 86400000;
    int y;
    unsigned m, d;
    civilFromDays(day, y, m, d);
    char *p = out;
    p = put(p, y, 4);
    *p++ = '-';
    p = put(p, m, 2);
    *p++ = '-';
    p = put(p, d, 2);
    *p++ = ' ';
    p = put(p, rest / 3600000, 2);
    *p++ = ':';
    p = put(p, rest / 60000 % 60, 2);
    *p++ = ':';
    p = put(p, rest / 1000 % 60, 2);
    *p++ = decimal;
    p = put(p, rest % 1000, 3);
    return int(p - out);
}

} // namespace

std::string formatSampleTime(double days)
{
    char buf[32];
    return std::string(buf, size_t(formatTime(days, '.', buf)));
}

std::string formatShortest(double value)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

ValueKind kindAt(const SampleTable &table, std::size_t row)
{
    if (table.compact())
        return table.isIntAt(row) ? ValueKind::Integer : ValueKind::Single;
    const double v = table.value(row);
    // NaN compares unequal to itself, so it is named Single here explicitly.
    return std::isnan(v) || double(float(v)) == v ? ValueKind::Single : ValueKind::Double;
}

char *formatTimeText(double days, char decimal, char *out)
{
    return out + formatTime(days, decimal, out);
}

char *formatValueText(double value, ValueKind kind, char decimal, char *out)
{
    char *end = out + 32;
    char *p;
    // Below 9e15, under 2^53, a whole double is exact and fits a long long.
    if (kind == ValueKind::Integer && std::abs(value) < 9e15)
        p = std::to_chars(out, end, static_cast<long long>(value)).ptr;
    else if (kind == ValueKind::Single)
        p = std::to_chars(out, end, static_cast<float>(value)).ptr;
    else
        p = std::to_chars(out, end, value).ptr;
    if (decimal != '.')
        std::replace(out, p, '.', decimal);
    return p;
}

char *formatRow(const Sample &row, ValueKind kind, char *out)
{
    char *p = formatTimeText(row.idopont, '.', out);
    *p++ = ',';
    p = formatValueText(row.avalue, kind, '.', p);
    *p++ = '\n';
    return p;
}

bool writeCsv(const SampleTable &table, const std::function<bool(const char *, std::size_t)> &write,
              bool header)
{
    constexpr std::string_view kHeader = "idopont,avalue\n";
    std::vector<char> buf(1 << 16);
    std::size_t used = 0;
    if (header) {
        std::copy(kHeader.begin(), kHeader.end(), buf.begin());
        used = kHeader.size();
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        // A row never exceeds kMaxRowText, so flushing here keeps every row inside the buffer.
        if (used + kMaxRowText > buf.size()) {
            if (!write(buf.data(), used))
                return false;
            used = 0;
        }
        used = std::size_t(formatRow(table[i], kindAt(table, i), buf.data() + used) - buf.data());
    }
    // A table with no rows and no header writes nothing.
    return used == 0 || write(buf.data(), used);
}

} // namespace vantrel
